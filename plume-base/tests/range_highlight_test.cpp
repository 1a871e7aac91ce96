// Highlights and a pending reveal kept on their text across re-parses: which old leaf maps to
// which new one and how much of its text is known unchanged, highlights clipped or dropped with
// the text under them, and a reveal completed, counted and given up across frames.
#include "plume_base/text/range_highlight.h"
#include "plume_base/text/state.h"

#include "uifw/app.h"
#include "uifw/test_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace range_highlight_test {

namespace {

using namespace std::chrono_literals;
using plume_base::ByteRange;
using plume_base::text::document::ParsedDocument;
using plume_base::text::range_highlight::LeafRemap;
using plume_base::text::range_highlight::LeafTarget;
using plume_base::text::range_highlight::MappedLeaf;
using plume_base::text::range_highlight::PendingReveal;
using plume_base::text::range_highlight::RangeHighlight;
using plume_base::text::range_highlight::RangeHighlightFrame;
using plume_base::text::state::ParsedContent;
using plume_base::text::state::TextViewState;
using plume_base::text::stream_fade::TextLeafKey;
using uifw::Context;
using Instant = plume_base::text::range_highlight::Instant;

ParsedDocument parse(const std::string& markdown) {
  auto outcome = plume_base::text::state::parse_content(false, {}, {markdown, nullptr, 1, false});
  return std::get<ParsedContent>(outcome).document;
}

// `before` grown by `tail`, re-parsed from its last block as the view does.
ParsedDocument appended(const std::string& before, const std::string& tail) {
  ParsedContent base{parse(before), {}};
  auto outcome =
      plume_base::text::state::parse_content(false, base, {tail, nullptr, 2, true});
  return std::get<ParsedContent>(outcome).document;
}

const uifw::Hsla kYellow = uifw::hsla(0.15f, 1.0f, 0.5f, 0.4f);

RangeHighlightFrame frame_of(
    std::vector<std::pair<TextLeafKey, std::vector<ByteRange>>> leaves) {
  RangeHighlightFrame frame;
  for (auto& [key, ranges] : leaves) {
    std::vector<RangeHighlight> hs;
    for (const auto& r : ranges)
      hs.push_back({r, kYellow});
    frame.leaves.emplace_back(key, std::move(hs));
  }
  return frame;
}

std::vector<std::pair<TextLeafKey, std::vector<ByteRange>>>
ranges_of(const std::shared_ptr<const RangeHighlightFrame>& frame) {
  std::vector<std::pair<TextLeafKey, std::vector<ByteRange>>> out;
  if (!frame)
    return out;
  for (const auto& [key, hs] : frame->leaves) {
    std::vector<ByteRange> ranges;
    for (const auto& h : hs)
      ranges.push_back(h.range);
    out.emplace_back(key, std::move(ranges));
  }
  return out;
}

TEST(LeafRemap, WhereEachOldLeafGoes) {
  const std::string table = "| a | b |\n|---|---|\n| c | d |\n| e | f |\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
    bool incremental;
    TextLeafKey old_key;
    std::optional<MappedLeaf> expected;
  } cases[] = {
      {"an append leaves earlier blocks alone", "one\n\ntwo", "one\n\ntwo three", true, {0, 0},
       MappedLeaf{{0, 0}, std::nullopt}},
      {"an append keeps the grown last block's old text", "one\n\ntwo", "one\n\ntwo three", true,
       {5, 0}, MappedLeaf{{5, 0}, 3}},
      {"an append that turns the text before into markup keeps none of it", "one\n\n*two",
       "one\n\n*two*", true, {5, 0}, MappedLeaf{{5, 0}, 0}},
      {"a leaf in the unchanged prefix keeps its text up to the change", "alpha beta\n\nsecond",
       "alpha bXeta\n\nsecond", false, {0, 0}, MappedLeaf{{0, 0}, 7}},
      {"a leaf in the unchanged suffix moves with the text", "alpha beta\n\nsecond",
       "alpha bXeta\n\nsecond", false, {12, 0}, MappedLeaf{{13, 0}, 6}},
      {"a leaf beginning in the changed region is lost", "one\n\ntwo\n\nthree",
       "one\n\nTWO!\n\nthree", false, {5, 0}, std::nullopt},
      {"a leaf that vanished is lost", "one\n\ntwo", "one", false, {5, 0}, std::nullopt},
      {"a cell whose row ends before the change stays", table, "| a | b |\n|---|---|\n| c | d |\n| E | f |\n",
       false, {0, 4}, MappedLeaf{{0, 4}, 1}},
      {"a cell whose row reaches the change is lost", table,
       "| a | b |\n|---|---|\n| c | d |\n| e | F |\n", false, {0, 5}, std::nullopt},
      {"cells of a table after the change move with it", "edit\n\n" + table, "edited\n\n" + table,
       false, {6, 3}, MappedLeaf{{8, 3}, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedDocument before = parse(c.before);
    const ParsedDocument after = c.incremental
                                     ? appended(c.before, c.after.substr(c.before.size()))
                                     : parse(c.after);
    ASSERT_EQ(plume_base::text::view(after.source), c.after);
    const LeafRemap remap(before, after, c.incremental);
    EXPECT_EQ(remap.leaf(c.old_key), c.expected);
  }
}

TEST(LeafRemap, PrefixAndSuffixNeverOverlap) {
  // "abba" -> "aba": "ab" leads both and "ba" ends both; together they exceed the shorter text.
  const LeafRemap remap(parse("abba"), parse("aba"), false);
  EXPECT_EQ(remap.prefix, 1u);
  EXPECT_EQ(remap.suffix, 2u);
  // An append needs no comparison: all of the old text leads the new.
  const LeafRemap grown(parse("one\n\ntwo"), appended("one\n\ntwo", " more"), true);
  EXPECT_EQ(grown.boundary, 5u);
  EXPECT_EQ(grown.prefix, 8u);
  EXPECT_EQ(grown.suffix, 0u);
  // Only the re-parsed tail's leaves are collected.
  ASSERT_EQ(grown.old_leaves.size(), 1u);
  EXPECT_EQ(grown.old_leaves[0].first, (TextLeafKey{5, 0}));
}

TEST(RangeHighlightFrame, RangesAreClippedToTheUnchangedTextOrDropped) {
  const std::string before = "alpha beta gamma\n\nsecond\n\nthird";
  const std::string after = "alpha beta GAMMA\n\nsecond!\n\nthird";
  const LeafRemap remap(parse(before), parse(after), false);
  const auto frame = frame_of({
      {{0, 0}, {{0, 5}, {6, 12}, {11, 16}}}, // kept, clipped to 11, dropped
      {{18, 0}, {{0, 3}}},                   // begins in the changed region
      {{26, 0}, {{1, 4}}},                   // in the suffix: moves by one
  });
  const auto moved = frame.remap(remap);
  const decltype(ranges_of(moved)) expected = {{{0, 0}, {{0, 5}, {6, 11}}},
                                               {{27, 0}, {{1, 4}}}};
  EXPECT_EQ(ranges_of(moved), expected);

  // A frame with nothing left is none.
  const auto gone = frame_of({{{18, 0}, {{0, 3}}}}).remap(remap);
  EXPECT_EQ(gone, nullptr);
}

struct StateFixture {
  uifw::TestApp t;
  uifw::Entity<TextViewState> state;

  explicit StateFixture(std::string text)
      : state(t.app().new_entity<TextViewState>([&](Context<TextViewState>& cx) {
          return TextViewState(false, std::move(text), cx);
        })) {
    t.run_until_parked();
  }
  const TextViewState& read() { return state.read(t.app()); }
  void set_text(const std::string& text) {
    state.update(t.app(),
                 [&](TextViewState& s, Context<TextViewState>& cx) { s.set_text(text, cx); });
    t.run_until_parked();
  }
};

TEST(TextViewStateHighlights, AnAppendKeepsHighlightsBeforeTheLastBlock) {
  StateFixture f("First para.\n\nSecond para.\n\n*third");
  f.state.update(f.t.app(), [&](TextViewState& s, Context<TextViewState>& cx) {
    s.set_range_highlights(std::make_shared<RangeHighlightFrame>(frame_of({
                               {{0, 0}, {{0, 11}}},  // to the end of its leaf
                               {{13, 0}, {{7, 12}}}, // the same
                               {{27, 0}, {{0, 2}}},  // on the last block, which is re-parsed
                           })),
                           cx);
  });
  // The closing star turns the last block's leading "*" into emphasis: its text changes from
  // the start, so its highlight cannot be placed.
  f.set_text("First para.\n\nSecond para.\n\n*third* and more");
  const decltype(ranges_of(nullptr)) expected = {{{0, 0}, {{0, 11}}}, {{13, 0}, {{7, 12}}}};
  EXPECT_EQ(ranges_of(f.read().range_highlights()), expected);
  EXPECT_EQ(f.read().applied_seq(), f.read().update_seq());
}

TEST(TextViewStateHighlights, ARevealSurvivesOnlyOnItsLeafsUnchangedText) {
  StateFixture f("Intro.\n\nTarget paragraph here.");
  const auto reveal = [&](plume_base::text::range_highlight::RevealTarget target) {
    f.state.update(f.t.app(), [&](TextViewState& s, Context<TextViewState>& cx) {
      s.reveal(std::move(target), cx);
    });
  };
  // A block index is one-shot: any re-parse drops it.
  reveal(size_t{1});
  f.set_text("Intro.\n\nTarget paragraph here, longer.");
  EXPECT_FALSE(f.read().pending_reveal());
  // A leaf offset moves with its leaf while its text before the offset is unchanged.
  reveal(LeafTarget{{8, 0}, 7});
  f.set_text("Intro, edited.\n\nTarget paragraph here, longer.");
  ASSERT_TRUE(f.read().pending_reveal());
  EXPECT_EQ(std::get<LeafTarget>(f.read().pending_reveal()->target()).key, (TextLeafKey{16, 0}));
  // An edit before the offset within the leaf drops it.
  f.set_text("Intro, edited.\n\nTorget paragraph here, longer.");
  EXPECT_FALSE(f.read().pending_reveal());
}

TEST(PendingReveal, ReportsCountAttemptsAndTheViewGivesUp) {
  const Instant t0{};
  PendingReveal reveal(LeafTarget{{4, 0}, 10}, t0);
  EXPECT_FALSE(reveal.given_up(t0 + 1s));
  EXPECT_TRUE(reveal.given_up(t0 + 1001ms)) << "never laid out for a second";

  const auto request = reveal.request();
  ASSERT_TRUE(request);
  EXPECT_FALSE(reveal.was_laid_out());
  EXPECT_FALSE(reveal.progress());
  // Only the run holding the offset gets it, relative to the run's start.
  EXPECT_FALSE(request->at(std::nullopt, 0, 20));
  EXPECT_FALSE(request->at(TextLeafKey{4, 1}, 0, 20));
  EXPECT_FALSE(request->at(TextLeafKey{4, 0}, 0, 10)) << "end is exclusive";
  const auto at = request->at(TextLeafKey{4, 0}, 6, 14);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->offset, 4u);

  const uifw::Bounds<uifw::Pixels> where{{uifw::px(0), uifw::px(900)}, {uifw::px(8), uifw::px(16)}};
  for (unsigned i = 1; i <= 8; ++i) {
    at->report(where, false);
    EXPECT_TRUE(reveal.was_laid_out());
    const auto progress = reveal.progress();
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->visible);
    EXPECT_EQ(progress->bounds, where);
    EXPECT_EQ(reveal.attempts(), i);
    EXPECT_EQ(reveal.given_up(t0), i > 7) << i;
  }
  // A new frame's request forgets the last report; a visible one counts nothing.
  PendingReveal fresh(LeafTarget{{4, 0}, 10}, t0);
  fresh.request()->at(TextLeafKey{4, 0}, 0, 20)->report(where, true);
  EXPECT_TRUE(fresh.progress()->visible);
  EXPECT_EQ(fresh.attempts(), 0u);
  EXPECT_TRUE(fresh.request());
  EXPECT_FALSE(fresh.was_laid_out());
  EXPECT_FALSE(PendingReveal(size_t{3}, t0).request()) << "a block target scrolls itself";
}

} // namespace

} // namespace range_highlight_test
