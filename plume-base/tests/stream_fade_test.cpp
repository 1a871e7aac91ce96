// Streaming fade-in: which bytes of which leaf fade after an applied parse, how appended text is
// cut into staggered units, fades cut back when the text before them changed, and frames that
// run out with the clock or are suppressed by reduce motion.
#include "plume_base/text/state.h"
#include "plume_base/text/stream_fade.h"

#include "uifw/app.h"
#include "uifw/elements/animation.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace stream_fade_test {

namespace {

using namespace std::chrono_literals;
using plume_base::ByteRange;
using plume_base::text::document::ParsedDocument;
using plume_base::text::state::ParsedContent;
using plume_base::text::state::TextViewState;
using plume_base::text::stream_fade::fade_units;
using plume_base::text::stream_fade::FadeChange;
using plume_base::text::stream_fade::StreamFadeTracker;
using plume_base::text::stream_fade::TextLeafKey;
using plume_base::text::stream_fade::TextViewMotion;
using uifw::Context;
using Instant = plume_base::text::stream_fade::Instant;

ParsedDocument parse(const std::string& markdown) {
  auto outcome = plume_base::text::state::parse_content(false, {}, {markdown, nullptr, 1, false});
  return std::get<ParsedContent>(outcome).document;
}

TextViewMotion streaming(uifw::Duration stagger = 10ms) {
  TextViewMotion m;
  m.stream_fade_duration = 280ms;
  m.stream_fade_stagger = stagger;
  return m;
}

struct Start {
  ByteRange range;
  uifw::Duration after; // the segment's start minus the record time
};

std::vector<Start> segments_of(const StreamFadeTracker& tracker, TextLeafKey key, Instant at) {
  std::vector<Start> out;
  for (const auto& [k, segments] : tracker.leaves())
    if (k == key)
      for (const auto& s : segments)
        out.push_back({s.range, s.start - at});
  return out;
}

// The tracker after `before` grew into `after` by an append.
StreamFadeTracker grown(const std::string& before, const std::string& after, Instant at,
                        TextViewMotion motion = streaming()) {
  StreamFadeTracker tracker;
  tracker.set_motion(std::move(motion));
  tracker.change.append_from(before.size());
  tracker.record(parse(before), parse(after), at);
  return tracker;
}

TEST(StreamFade, AppendedWordsFadeInStaggeredUnits) {
  const Instant t0{};
  const struct {
    const char* name;
    std::string before, after;
    std::vector<std::pair<ByteRange, uifw::Duration>> expected;
  } cases[] = {
      {"words: each with the blank after it",
       "hel",
       "hello world",
       {{{3, 6}, 0ms}, {{6, 11}, 10ms}}},
      // Two kanji and three katakana: one unit per character, 280 ms >= 10 ms x 4.
      {"ideographs one by one",
       "x",
       "x漢字カタカ",
       {{{1, 4}, 0ms}, {{4, 7}, 10ms}, {{7, 10}, 20ms}, {{10, 13}, 30ms}, {{13, 16}, 40ms}}},
      // The strong marker's bytes were shown as text before the word closed: the fade restarts
      // from the bytes before the marker.
      {"closing emphasis cuts back", "Say **bo", "Say **bold**", {{{4, 8}, 0ms}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tracker = grown(c.before, c.after, t0);
    const auto got = segments_of(tracker, TextLeafKey{0, 0}, t0);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].range, c.expected[i].first) << i;
      EXPECT_EQ(got[i].after, c.expected[i].second) << i;
    }
  }
}

TEST(StreamFade, UnitsOfAppendedText) {
  EXPECT_EQ(fade_units("  lead word", 0, 11), (std::vector<ByteRange>{{0, 7}, {7, 11}}));
  EXPECT_EQ(fade_units("a漢 b", 0, 6), (std::vector<ByteRange>{{0, 1}, {1, 5}, {5, 6}}));
  // A stagger that does not fit into one duration is not used: all units start together.
  std::string words;
  for (int i = 0; i < 100; ++i)
    words += "w ";
  const auto tracker = grown("x", "x" + words, Instant{});
  const auto got = segments_of(tracker, TextLeafKey{0, 0}, Instant{});
  ASSERT_EQ(got.size(), 100u);
  for (const auto& s : got)
    EXPECT_EQ(s.after, 0ms);
}

TEST(StreamFade, EarlierFadesAreCutBackWhenTheirTextChanges) {
  const Instant t0{};
  auto tracker = grown("Say", "Say **bo", t0);
  ASSERT_EQ(segments_of(tracker, {0, 0}, t0).size(), 1u);
  tracker.change.append_from(8);
  tracker.record(parse("Say **bo"), parse("Say **bold**"), t0 + 5ms);
  // The old fade of " **bo" is cut to " " (before the changed marker); "bold" starts anew.
  const auto got = segments_of(tracker, {0, 0}, t0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].range, (ByteRange{3, 4}));
  EXPECT_EQ(got[1].range, (ByteRange{4, 8}));
  EXPECT_EQ(got[1].after, 5ms);
}

TEST(StreamFade, ATableCellKeepsItsKeyAsTheTableGrows) {
  const Instant t0{};
  const auto tracker = grown("| a | b |\n|---|---|\n| c | d", "| a | b |\n|---|---|\n| c | dee |\n",
                             t0, streaming(0ms));
  // Cells are numbered over the whole table: d is the fourth.
  const auto got = segments_of(tracker, {0, 4}, t0);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].range, (ByteRange{1, 3}));
}

TEST(StreamFade, FramesRunOutAndAreSuppressedWithoutMotion) {
  const Instant t0{};
  auto tracker = grown("hel", "hello world", t0);
  auto frame = tracker.frame(t0, false);
  ASSERT_TRUE(frame);
  const auto* ranges = frame->find({0, 0});
  ASSERT_TRUE(ranges);
  ASSERT_EQ(ranges->size(), 2u);
  EXPECT_FLOAT_EQ((*ranges)[0].second, 1.0f) << "invisible at the instant it starts";
  EXPECT_FLOAT_EQ((*ranges)[1].second, 1.0f);
  frame = tracker.frame(t0 + 140ms, false);
  ASSERT_TRUE(frame);
  EXPECT_GT(frame->find({0, 0})->front().second, 0.0f);
  EXPECT_LT(frame->find({0, 0})->front().second, 1.0f);
  EXPECT_FALSE(tracker.frame(t0 + 290ms, false)) << "after the duration and the stagger";
  EXPECT_TRUE(tracker.leaves().empty());

  auto reduced = grown("hel", "hello world", t0);
  EXPECT_FALSE(reduced.frame(t0, true));
  EXPECT_TRUE(reduced.leaves().empty());

  auto replaced = grown("hel", "hello world", t0);
  replaced.change = {FadeChange::Kind::Replaced, 0};
  replaced.record(parse("hello world"), parse("other"), t0);
  EXPECT_TRUE(replaced.leaves().empty());
}

// Through the view's state on the fake clock: a streamed append fades, the view repaints while
// it does, and reduce motion shows the text at once.
TEST(StreamFade, AStreamedAppendFadesInTheView) {
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce);
    uifw::TestApp t;
    uifw::set_reduce_motion(t.app(), reduce);
    auto state = t.app().new_entity<TextViewState>(
        [](Context<TextViewState>& cx) { return TextViewState(false, "hel", cx); });
    int notifies = 0;
    auto sub = t.app().observe(state, [&](auto, uifw::App&) { ++notifies; });
    state.update(t.app(), [](TextViewState& s, Context<TextViewState>& cx) {
      s.set_motion(streaming());
      s.set_text("hello world", cx);
    });
    t.run_until_parked();
    auto frame = state.update(
        t.app(), [](TextViewState& s, Context<TextViewState>& cx) { return s.fade_frame(cx); });
    EXPECT_EQ(static_cast<bool>(frame), !reduce);
    if (reduce)
      continue;
    const int before = notifies;
    t.advance_clock(40ms);
    EXPECT_GT(notifies, before) << "the fade tick repaints";
    t.advance_clock(300ms);
    frame = state.update(
        t.app(), [](TextViewState& s, Context<TextViewState>& cx) { return s.fade_frame(cx); });
    EXPECT_FALSE(frame);
  }
}

} // namespace

} // namespace stream_fade_test
