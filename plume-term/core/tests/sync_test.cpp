// Synchronized updates: output between their start and end is shown at once.
#include <gtest/gtest.h>

#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using namespace std::chrono_literals;
using vt_test::Vt;

constexpr const char* kBegin = "\x1b[?2026h";
constexpr const char* kEnd = "\x1b[?2026l";

size_t wakeups(const Vt& vt) {
  return vt.events_of<event::Wakeup>().size();
}

TEST(SyncUpdate, OutputBetweenStartAndEndAppearsWholeWithOneWakeup) {
  Vt vt(40, 5);
  vt.feed("before ");
  vt.clear_events();
  // The deadline counts from the time the start sequence was parsed. The clock moves only when a
  // test moves it, so the comparison can be exact.
  vt.feed(std::string(kBegin) + "one ");
  EXPECT_EQ(vt.processor.sync_deadline(), vt.clock + kSyncTimeout);
  vt.feed("two \x1b[?20"); // the end sequence split over two reads
  EXPECT_EQ(vt.screen(), "before");
  EXPECT_EQ(wakeups(vt), 0u);
  vt.feed("26lthree");
  EXPECT_EQ(vt.screen(), "before one two three");
  EXPECT_EQ(wakeups(vt), 1u);
  EXPECT_FALSE(vt.processor.sync_deadline());
}

TEST(SyncUpdate, AStartNeverClosedIsShownAfterItsTimeout) {
  Vt vt(40, 5);
  vt.feed(std::string(kBegin) + "stuck");
  vt.clear_events();
  // One millisecond short of the deadline nothing may show. The empty feed carries no output but
  // still runs the processor, which is where the timeout takes effect here.
  vt.clock += kSyncTimeout - 1ms;
  vt.feed("");
  EXPECT_EQ(vt.screen(), "");
  EXPECT_EQ(wakeups(vt), 0u);
  // The deadline itself already counts as expired.
  vt.clock += 1ms;
  vt.feed("");
  EXPECT_EQ(vt.screen(), "stuck");
  EXPECT_EQ(wakeups(vt), 1u);
  EXPECT_FALSE(vt.processor.sync_deadline());
  vt.feed(" on");
  EXPECT_EQ(vt.screen(), "stuck on");
}

TEST(SyncUpdate, AFullBufferIsShownWithoutWaiting) {
  Vt vt(100, 5, 10);
  vt.feed(kBegin);
  // 99 characters on 100 columns never wrap, so each 101-byte line fills one row, and the chunk
  // ends on a whole line past the limit.
  std::string line(99, 'x');
  line += "\r\n";
  std::string chunk;
  while (chunk.size() < kSyncBufferLimit + 4096)
    chunk += line;
  vt.clear_events();
  vt.feed(chunk);
  // The clock has not moved, so only the buffer limit can have ended the update.
  EXPECT_FALSE(vt.processor.sync_deadline());
  EXPECT_EQ(wakeups(vt), 1u);
  EXPECT_EQ(vt.line(0), std::string(99, 'x'));
}

TEST(SyncUpdate, AStartInsideTheUpdateExtendsIt) {
  Vt vt(40, 5);
  vt.feed(std::string(kBegin).append("a").append(kBegin).append("b"));
  EXPECT_EQ(vt.screen(), "");
  // Starts do not nest: this single end closes both, and "d" after it is shown directly.
  vt.feed(std::string("c") + kEnd + "d");
  EXPECT_EQ(vt.screen(), "abcd");
  EXPECT_FALSE(vt.processor.sync_deadline());
  // An end without a start changes nothing.
  vt.feed(std::string(kEnd) + "e");
  EXPECT_EQ(vt.screen(), "abcde");
}

} // namespace
