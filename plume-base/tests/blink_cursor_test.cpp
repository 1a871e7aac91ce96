/*
 * Checks when a blinking caret is shown, by driving it on a test clock and sampling it into
 * strings of ones and zeros. The fixture starts, pauses or stops the cursor through its entity,
 * lets pending work settle, then advances the clock step by step. A wrong or leftover timer shows
 * up as a digit out of place.
 */
#include "plume_base/input/blink_cursor.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "uifw/test_app.h"

namespace blink_cursor_test {

namespace {

using plume_base::input::blink_cursor::BlinkCursor;
using std::chrono::milliseconds;
using uifw::TestApp;

struct Blink {
  TestApp t;
  uifw::Entity<BlinkCursor> e = t.app().new_entity<BlinkCursor>(BlinkCursor{});
  // Runs `f` on the cursor, then lets the app settle so that work it started is waiting on the
  // clock before a test advances it.
  template <class F> void with(F f) {
    e.update(t.app(), [&](BlinkCursor& b, BlinkCursor::Cx& cx) { f(b, cx); });
    t.run_until_parked();
  }
  void start() {
    with([](BlinkCursor& b, auto& cx) { b.start(cx); });
  }
  void pause() {
    with([](BlinkCursor& b, auto& cx) { b.pause(cx); });
  }
  void stop() {
    with([](BlinkCursor& b, auto& cx) { b.stop(cx); });
  }
  bool showing() { return e.read(t.app()).showing(); }
  bool scheduled() { return e.read(t.app()).scheduled(); }
  // The caret, sampled every `step` over `total`: "1" shown, "0" hidden.
  std::string trace(milliseconds step, int samples) {
    std::string out;
    for (int i = 0; i < samples; ++i) {
      // The clock moves before each sample, so the first digit is the state one step in, not at
      // the start.
      t.advance_clock(step);
      out += showing() ? '1' : '0';
    }
    return out;
  }
};

TEST(BlinkCursorTest, AnUnfocusedFieldNeverBlinksAndPausesDoNothing) {
  Blink b;
  b.pause();
  EXPECT_FALSE(b.showing());
  EXPECT_FALSE(b.scheduled());
  EXPECT_EQ(b.trace(milliseconds(250), 8), "00000000");
}

TEST(BlinkCursorTest, StartShowsAtOnceThenTogglesEveryHalfSecond) {
  Blink b;
  b.start();
  EXPECT_TRUE(b.showing());
  // Toggles fall at 500, 1000, 1500 and 2000 ms, and a sample taken on a toggle sees the new
  // state.
  EXPECT_EQ(b.trace(milliseconds(250), 8), "10011001");
}

TEST(BlinkCursorTest, TypingKeepsTheCaretShownUntilAPauseAfterTheLastKey) {
  Blink b;
  b.start();
  // The five rounds last 1000 ms, well past the first 500 ms toggle, so without the pauses a "0"
  // would appear.
  for (int i = 0; i < 5; ++i) {
    b.pause();
    EXPECT_EQ(b.trace(milliseconds(100), 2), "11");
  }
  // The last key was 200 ms ago: hidden 300 ms after it, shown again 500 ms later.
  EXPECT_EQ(b.trace(milliseconds(100), 10), "0000011111");
}

TEST(BlinkCursorTest, LosingFocusDuringAPauseHidesAndCancelsTheResume) {
  Blink b;
  b.start();
  b.pause();
  b.stop();
  EXPECT_FALSE(b.showing());
  EXPECT_FALSE(b.scheduled());
  EXPECT_EQ(b.trace(milliseconds(250), 8), "00000000");
}

TEST(BlinkCursorTest, RefocusingQuicklyOrStartingTwiceLeavesOneTimer) {
  Blink b;
  b.start();
  b.t.advance_clock(milliseconds(30));
  b.stop();
  // A timer left from the first start would fire 440 ms after the second one, between the fourth
  // and fifth samples, and the fifth digit would change.
  b.t.advance_clock(milliseconds(30));
  b.start();
  EXPECT_TRUE(b.showing());
  // One timer: exactly one toggle per 500 ms, none from the first focus period.
  EXPECT_EQ(b.trace(milliseconds(100), 10), "1111000001");

  Blink twice;
  twice.start();
  twice.start(); // toggles at once and restarts the one timer
  EXPECT_FALSE(twice.showing());
  EXPECT_EQ(twice.trace(milliseconds(250), 4), "0110");
}

} // namespace

} // namespace blink_cursor_test
