#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/decorations.h"

namespace decorations_test {

namespace {

using namespace plume_base::input::decorations;
using plume_base::ByteRange;

RangeDecoration band(size_t start, size_t end) {
  return {{start, end}, std::nullopt, false};
}

uifw::HighlightStyle colored(float hue) {
  uifw::HighlightStyle s;
  s.color = uifw::hsla(hue, 1.0f, 0.5f, 1.0f);
  return s;
}

std::vector<ByteRange> ranges_of(const DecorationCollections<RangeDecoration>& d,
                                 DecorationCollectionId id) {
  return d.collections().at(id).ranges;
}

// The largest end over the positions lo..hi of `order`, as the implicit tree holds it.
size_t subtree_max(const std::vector<ByteRange>& ranges, const std::vector<size_t>& order, size_t lo,
                   size_t hi, std::vector<size_t>& max_end) {
  if (lo >= hi)
    return 0;
  const size_t mid = lo + (hi - lo) / 2;
  max_end[mid] = std::max({ranges[order[mid]].end, subtree_max(ranges, order, lo, mid, max_end),
                           subtree_max(ranges, order, mid + 1, hi, max_end)});
  return max_end[mid];
}

// What any index of the entries must hold: every entry once, ranked by start, and each node's
// largest end that of its subtree (entries starting alike may rank either way).
void expect_index_consistent(const DecorationCollections<RangeDecoration>& d,
                             DecorationCollectionId id) {
  const DecorationIndex& a = d.collections().at(id).index;
  const auto& entries = d.collections().at(id);
  ASSERT_EQ(a.order.size(), entries.size());
  ASSERT_EQ(entries.looks.size(), entries.size());
  std::vector<size_t> each = a.order;
  std::sort(each.begin(), each.end());
  for (size_t i = 0; i < each.size(); ++i)
    ASSERT_EQ(each[i], i);
  for (size_t i = 1; i < a.order.size(); ++i)
    EXPECT_LE(entries.ranges[a.order[i - 1]].start, entries.ranges[a.order[i]].start);
  std::vector<size_t> want(entries.size(), 0);
  subtree_max(entries.ranges, a.order, 0, entries.size(), want);
  EXPECT_EQ(a.max_end, want);
}

} // namespace

// One edit applied to one decoration: the rows of insertion, deletion and replacement before,
// touching, inside and covering it.
TEST(DecorationsAdjust, InsertionsDeletionsAndReplacementsMoveClipOrDrop) {
  struct Case {
    ByteRange decoration;
    ByteRange edit;
    size_t inserted;
    std::optional<ByteRange> after;
  };
  const Case cases[] = {
      // Insertion of 3 bytes.
      {{5, 8}, {5, 5}, 3, ByteRange{8, 11}}, // at its start: moves right, does not cover it
      {{5, 8}, {8, 8}, 3, ByteRange{5, 8}},  // at its end: does not grow
      {{5, 8}, {6, 6}, 3, ByteRange{5, 11}}, // inside: grows
      {{5, 8}, {2, 2}, 3, ByteRange{8, 11}}, // before: shifts
      {{5, 8}, {9, 9}, 3, ByteRange{5, 8}},  // after: stays
      // Deletion of 3..10.
      {{5, 8}, {3, 10}, 0, std::nullopt}, // covered: empty 3..3, dropped
      {{2, 8}, {3, 10}, 0, ByteRange{2, 3}},
      {{5, 12}, {3, 10}, 0, ByteRange{3, 5}},
      {{1, 3}, {3, 10}, 0, ByteRange{1, 3}},   // touching the deletion's start
      {{10, 12}, {3, 10}, 0, ByteRange{3, 5}}, // touching its end
      {{3, 10}, {3, 10}, 0, std::nullopt},     // exactly the deleted bytes
      // Replacement of 3..10 by 3 bytes.
      {{5, 8}, {3, 10}, 3, ByteRange{3, 6}}, // covers the whole new text
      {{2, 8}, {3, 10}, 3, ByteRange{2, 6}},
      {{5, 12}, {3, 10}, 3, ByteRange{3, 8}},
      {{1, 3}, {3, 10}, 3, ByteRange{1, 3}},
      {{10, 12}, {3, 10}, 3, ByteRange{6, 8}},
      // A reversed edit range counts as an insertion at its start.
      {{5, 8}, {6, 4}, 2, ByteRange{5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.decoration.start << ".." << c.decoration.end << " edit "
                                      << c.edit.start << ".." << c.edit.end << " +" << c.inserted);
    DecorationCollections<RangeDecoration> d;
    d.set(1, {band(c.decoration.start, c.decoration.end)});
    d.adjust_for_edit(c.edit, c.inserted);
    if (c.after)
      EXPECT_EQ(ranges_of(d, 1), std::vector<ByteRange>{*c.after});
    else
      EXPECT_TRUE(ranges_of(d, 1).empty());
    expect_index_consistent(d, 1);
  }
}

// Entries keep the order they were given in (not their start order) through edits that drop
// some of them, and the index still finds the rest; a collection ending before the edit is not
// touched at all.
TEST(DecorationsAdjust, KeepsEntryOrderRebuildsTheIndexAndSkipsCollectionsBeforeTheEdit) {
  DecorationCollections<RangeDecoration> d;
  d.set(2, {band(20, 30), band(0, 4), band(12, 14), band(5, 9), band(40, 41)});
  d.set(9, {band(0, 3)});
  const DecorationIndex before = d.collections().at(9).index;
  d.adjust_for_edit({10, 16}, 0); // drops 12..14; 20..30 and 40..41 shift by 6
  EXPECT_EQ(ranges_of(d, 2), (std::vector<ByteRange>{{14, 24}, {0, 4}, {5, 9}, {34, 35}}));
  expect_index_consistent(d, 2);
  EXPECT_EQ(ranges_of(d, 9), (std::vector<ByteRange>{{0, 3}}));
  EXPECT_EQ(d.collections().at(9).index.max_end, before.max_end);

  // A deletion at the largest end leaves everything as it was.
  const auto entries = d.collections().at(2).decorations();
  d.adjust_for_edit({35, 50}, 0);
  EXPECT_EQ(d.collections().at(2).decorations(), entries);

  // Dropping every entry keeps the collection, empty, and later edits skip it.
  d.adjust_for_edit({0, 40}, 0);
  EXPECT_TRUE(d.collections().at(2).empty());
  d.adjust_for_edit({0, 0}, 5);
  EXPECT_TRUE(d.collections().at(2).empty());
  EXPECT_EQ(ranges_of(d, 9), std::vector<ByteRange>{});
}

// Each entry keeps its own colour and frame through edits that drop others before it, and the
// lookup hands them back with their ranges.
TEST(DecorationsAdjust, LooksStayWithTheirRangesWhenOthersAreDropped) {
  auto hue = [](float h) { return uifw::hsla(h, 1.0f, 0.5f, 1.0f); };
  DecorationCollections<RangeDecoration> d;
  d.set(1, {{{20, 30}, hue(0.1f), true},
            {{4, 6}, hue(0.2f), false},
            {{12, 14}, std::nullopt, true},
            {{40, 44}, hue(0.4f), false}});
  d.adjust_for_edit({3, 7}, 0); // drops 4..6 and shifts the rest by 4
  const std::vector<RangeDecoration> want{
      {{16, 26}, hue(0.1f), true}, {{8, 10}, std::nullopt, true}, {{36, 40}, hue(0.4f), false}};
  EXPECT_EQ(d.collections().at(1).decorations(), want);
  expect_index_consistent(d, 1);
  const std::vector<ByteRange> query{{9, 37}};
  EXPECT_EQ(d.intersecting(query), want);

  DecorationCollections<TextDecoration> t;
  t.set(1, {{colored(0.1f), {0, 2}}, {colored(0.2f), {5, 6}}, {colored(0.3f), {8, 9}}});
  t.adjust_for_edit({4, 7}, 0);
  EXPECT_EQ(t.collections().at(1).decorations(),
            (std::vector<TextDecoration>{{colored(0.1f), {0, 2}}, {colored(0.3f), {5, 6}}}));
}

// Random edits over a collection of overlapping decorations, most of them dropping nothing: each
// entry ends where it would alone, and the index is the one a fresh installation builds.
TEST(DecorationsAdjust, EachEntryMovesAsItWouldAloneAndTheIndexStaysFresh) {
  std::mt19937 rng(7);
  DecorationCollections<RangeDecoration> d;
  std::vector<RangeDecoration> entries;
  for (int i = 0; i < 300; ++i) {
    const size_t s = rng() % 5000;
    entries.push_back(band(s, s + 1 + rng() % 300));
  }
  d.set(1, entries);
  for (int round = 0; round < 200; ++round) {
    const size_t at = rng() % 5400;
    const ByteRange edit = round % 4 == 0 ? ByteRange{at, at + rng() % 40} : ByteRange{at, at};
    const size_t inserted = rng() % 3;
    SCOPED_TRACE(::testing::Message() << "edit " << edit.start << ".." << edit.end << " +"
                                      << inserted);
    std::vector<ByteRange> want;
    for (const RangeDecoration& e : d.collections().at(1).decorations()) {
      DecorationCollections<RangeDecoration> alone;
      alone.set(1, {e});
      alone.adjust_for_edit(edit, inserted);
      for (ByteRange r : ranges_of(alone, 1))
        want.push_back(r);
    }
    d.adjust_for_edit(edit, inserted);
    ASSERT_EQ(ranges_of(d, 1), want);
    expect_index_consistent(d, 1);
  }
}

// Installing drops empty and reversed ranges rather than keeping entries the index cannot hold.
TEST(DecorationsAdjust, InstallationLeavesOutEmptyRanges) {
  DecorationCollections<RangeDecoration> d;
  d.set(1, {band(3, 3), band(4, 6), band(9, 2)});
  EXPECT_EQ(ranges_of(d, 1), (std::vector<ByteRange>{{4, 6}}));
  expect_index_consistent(d, 1);
}

// Overlap is strict: touching finds nothing; contiguous ranges find a spanning decoration once;
// collections come in identifier order, entries of one in entry order.
TEST(DecorationsIntersecting, TouchingRulesDuplicatesAndOrder) {
  DecorationCollections<RangeDecoration> d;
  d.set(5, {band(5, 8)});
  struct Case {
    std::vector<ByteRange> query;
    size_t found;
  };
  const Case cases[] = {
      {{{8, 10}}, 0},         {{{2, 5}}, 0}, {{{6, 6}}, 0},   {{{7, 9}}, 1},
      {{{0, 6}, {6, 12}}, 1}, {{}, 0},       {{{0, 100}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.empty()
                     ? std::string("no ranges")
                     : std::to_string(c.query[0].start) + ".." + std::to_string(c.query[0].end));
    EXPECT_EQ(d.intersecting(c.query).size(), c.found);
  }

  d.set(1, {band(30, 40), band(0, 2), band(10, 20)});
  const std::vector<ByteRange> all{{0, 50}};
  std::vector<ByteRange> got;
  for (const RangeDecoration& r : d.intersecting(all))
    got.push_back(r.range);
  EXPECT_EQ(got, (std::vector<ByteRange>{{30, 40}, {0, 2}, {10, 20}, {5, 8}}));
}

// The index against a plain scan over random collections and queries.
TEST(DecorationsIntersecting, FindsWhatAScanFinds) {
  std::mt19937 rng(83);
  for (int round = 0; round < 50; ++round) {
    std::vector<RangeDecoration> entries;
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      const size_t s = rng() % 200;
      entries.push_back(band(s, s + 1 + rng() % 40));
    }
    DecorationCollections<RangeDecoration> d;
    d.set(0, entries);
    for (int q = 0; q < 20; ++q) {
      const size_t a = rng() % 240, b = a + rng() % 30;
      const std::vector<ByteRange> query{{a, b}};
      std::vector<RangeDecoration> want;
      for (const RangeDecoration& e : d.collections().at(0).decorations())
        if (e.range.start < b && e.range.end > a && a < b)
          want.push_back(e);
      EXPECT_EQ(d.intersecting(query), want) << a << ".." << b;
    }
  }
}

// Decorations over syntax runs: clipped to the visible bytes, seeded runs when there are none,
// the later layer winning per member and the lower collection identifier merged last.
TEST(DecorationsCompose, ClipsSeedsAndLayersInOrder) {
  using Runs = std::vector<HighlightRun>;
  DecorationCollections<TextDecoration> none;
  EXPECT_FALSE(compose_decoration_collections({}, none, 0, 20));

  DecorationCollections<TextDecoration> outside;
  outside.set(1, {{colored(0.1f), {30, 40}}});
  const Runs syntax{{{0, 10}, colored(0.5f)}};
  EXPECT_EQ(compose_decoration_collections(syntax, outside, 0, 20), syntax);
  EXPECT_FALSE(compose_decoration_collections({}, outside, 0, 20));

  DecorationCollections<TextDecoration> one;
  one.set(1, {{colored(0.1f), {4, 9}}});
  EXPECT_EQ(compose_decoration_collections({}, one, 0, 20),
            (Runs{{{0, 4}, {}}, {{4, 9}, colored(0.1f)}, {{9, 20}, {}}}));

  // Over a bold syntax run the decoration's colour wins and the weight stays.
  uifw::HighlightStyle bold;
  bold.font_weight = uifw::FontWeight::bold();
  bold.color = uifw::hsla(0.7f, 1.0f, 0.5f, 1.0f);
  uifw::HighlightStyle both = bold;
  both.highlight(colored(0.1f));
  EXPECT_EQ(compose_decoration_collections({{{2, 6}, bold}}, one, 0, 20),
            (Runs{{{2, 4}, bold}, {{4, 6}, both}, {{6, 9}, colored(0.1f)}}));

  // A decoration reaching past the visible bytes is cut to them.
  DecorationCollections<TextDecoration> wide;
  wide.set(1, {{colored(0.1f), {0, 100}}});
  EXPECT_EQ(compose_decoration_collections({}, wide, 10, 20), (Runs{{{10, 20}, colored(0.1f)}}));

  // Two collections over the same bytes: the lower identifier is laid on last.
  DecorationCollections<TextDecoration> two;
  two.set(3, {{colored(0.3f), {0, 5}}});
  two.set(8, {{colored(0.8f), {0, 5}}});
  uifw::HighlightStyle lower_last = colored(0.8f);
  lower_last.highlight(colored(0.3f));
  EXPECT_EQ(compose_decoration_collections({}, two, 0, 5), (Runs{{{0, 5}, lower_last}}));
}

} // namespace decorations_test
