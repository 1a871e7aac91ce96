/*
 * Drives a display map through random and tabled edits and checks its wrap rows, its folds and the
 * conversions between buffer and display positions. A small harness owns the map together with the
 * measurer that its calls need, and sends each edit first to the folds, with the text as it was,
 * and then to the wrapper. The tabled tests work in characters ten pixels wide, so expected rows
 * can be counted by hand. The randomized ones keep one map through many edits and compare it with
 * a wrapper built afresh from the same text and chips, so incremental re-wrapping must give
 * exactly the rows of a full wrap.
 */
#include "plume_base/input/display_map/display_map.h"

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

namespace display_map_test {

namespace {

using namespace plume_base::input::display_map;
using plume_base::ByteRange;
using plume_base::rope::Rope;
using text_wrapper::DisplayPoint;
using text_wrapper::InlineMetric;
using text_wrapper::LineItem;
using uifw::px;

// Row capacity is the width divided by this, rounded down: 65 px hold six characters and 35 px
// hold three, which is why "abcdefgh" at 35 px becomes "abc|def|gh".
constexpr float kAdvance = 10.0f;

// Keeps the map and its measurer together because the map does not hold one: whatever may wrap
// text takes the measurer as an argument. It is held by pointer, so a test can put in another
// measurer before it sets the text.
struct Field {
  std::unique_ptr<TextMeasurer> measurer = text_measurer::fixed_advance_measurer(px(kAdvance));
  DisplayMap map;
  // No width means no wrapping, so each line is one row. The default font and size 14 are the
  // values that later calls must repeat to count as no change.
  explicit Field(std::optional<float> width)
      : map(uifw::Font{}, width ? std::optional(px(*width)) : std::nullopt, px(14)) {}

  // Replaces everything from 0 to the old length, which is the empty range 0..0 on the first call.
  // Folds are not adjusted here, so fold candidates are set after the text.
  void set_text(const std::string& s) {
    Rope r(s);
    map.on_text_changed(r, {0, map.wrapper().text().len()}, s, *measurer);
  }
  // Takes a range in offsets of the text before the edit. The folds come first and get that old
  // text, because the range can only be turned into lines there; the wrapper then gets the new
  // text with the same old range.
  void edit(ByteRange range, const std::string& with) {
    Rope old = map.wrapper().text();
    Rope r = old;
    r.replace(range, with);
    map.adjust_folds_for_edit(old, range, with);
    map.on_text_changed(r, range, with, *measurer);
  }
  // Edits applied together (sorted, disjoint), as a field applies one edit at every caret.
  void edit_many(const std::vector<std::pair<ByteRange, std::string>>& edits) {
    // Edits are applied from the last to the first, so the ranges still waiting keep their
    // offsets. With "ab" inserted at 2 and 10..12 deleted, going forwards would shift the deletion
    // to 12..14; going backwards, both ranges hold as given. Each fold adjustment sees the text
    // just before its own edit.
    Rope r = map.wrapper().text();
    std::vector<DisplayMap::Edit> applied;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
      Rope old = r;
      r.replace(it->first, it->second);
      map.adjust_folds_for_edit(old, it->first, it->second);
    }
    // The wrapper gets the whole batch in one call, in ascending order: ranges in the offsets of
    // the text before any of the edits, each with the byte length of what replaced it.
    for (const auto& [range, with] : edits)
      applied.push_back({range, with.size()});
    map.on_text_changed(r, applied, *measurer);
  }
};

// The rows of every line as text, "|" between rows, one string per line.
std::vector<std::string> rows_of(const text_wrapper::TextWrapper& wrapper) {
  std::vector<std::string> out;
  auto c = wrapper.lines().cursor<text_wrapper::BufferRows>();
  // Row ranges count from their line's start, so this running offset turns them into text offsets.
  // It advances by the line's length plus one, since that length leaves out the line feed.
  size_t start = 0;
  for (; c.item(); c.next()) {
    std::string line;
    for (size_t r = 0; r < c.item()->rows.size(); ++r) {
      ByteRange row = c.item()->rows[r];
      if (r > 0)
        line += '|';
      line += wrapper.text().text_in({start + row.start, start + row.end});
    }
    out.push_back(line);
    start += c.item()->len + 1;
  }
  return out;
}

TEST(TextWrapperTest, RowsBreakAtOpportunitiesOnGraphemesAndHonourTheIndent) {
  struct Case {
    const char* name;
    std::optional<float> width;
    bool indent;
    std::string text;
    std::vector<std::string> rows;
    uint32_t indent_chars;
  };
  // Continuation rows lose the indent's width. In "  ab cd" at 40 px the first row takes four
  // characters, and later rows have 40 - 20 = 20 px: the space and "cd" together need 30, so the
  // space stands alone. When the indent leaves no room at all, as with six spaces at 50 px, a row
  // still takes one grapheme, so wrapping always moves forward.
  const Case cases[] = {
      {"no width: one row however long",
       std::nullopt,
       true,
       std::string(500, 'x'),
       {std::string(500, 'x')},
       0},
      {"words: the space stays on the upper row", 65, true, "aaa bbb ccc", {"aaa |bbb |ccc"}, 0},
      // "aaa bbb " is 80 px: the opportunity after the second word does not fit.
      {"a trailing space counts", 75, true, "aaa bbb ccc", {"aaa |bbb ccc"}, 0},
      {"two words fit", 85, true, "aaa bbb ccc", {"aaa bbb |ccc"}, 0},
      {"a word wider than the row breaks between graphemes",
       35,
       true,
       "abcdefgh",
       {"abc|def|gh"},
       0},
      {"narrower than one grapheme: one per row", 3, true, "abc", {"a|b|c"}, 0},
      {"indent on: continuation rows fit width minus the indent",
       100,
       true,
       "    aaaa bbbb cccc",
       {"    aaaa |bbbb |cccc"},
       4},
      {"indent off: continuation rows use the full width",
       100,
       false,
       "    aaaa bbbb cccc",
       {"    aaaa |bbbb cccc"},
       0},
      {"no break inside the leading spaces", 40, true, "  ab cd", {"  ab| |cd"}, 2},
      {"an indent wider than the width: one grapheme per row",
       50,
       true,
       "      abc",
       {"     | |a|b|c"},
       6},
      {"empty line: one empty row", 50, true, "", {""}, 0},
      {"lines are wrapped alone", 35, true, "abcd\nxy\n", {"abc|d", "xy", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(c.width);
    // Set before the text, so the first wrap already follows the case's indent setting.
    f.map.set_wrapping_indent(c.indent, *f.measurer);
    f.set_text(c.text);
    EXPECT_EQ(rows_of(f.map.wrapper()), c.rows);
    // A predicate that accepts everything stops at the first item, so only the first line's indent
    // is compared.
    EXPECT_EQ(f.map.wrapper().lines().find([](auto&) { return true; }).item->indent,
              c.indent_chars);
  }
}

TEST(TextWrapperTest, OffsetsAndWrapPositionsConvertBothWaysWithAffinity) {
  Field f(65.0f);
  f.set_text("aaa bbb ccc\nxy");
  ASSERT_EQ(rows_of(f.map.wrapper()), (std::vector<std::string>{"aaa |bbb |ccc", "xy"}));
  // A point holds the row counted over the whole text, the row within its line, and the column in
  // that row. Offset 13 is the "y" of the second line, which starts at 12 and is the fourth row
  // overall, hence {3, 0, 1}.
  struct Case {
    size_t offset;
    bool upstream;
    DisplayPoint point;
  };
  for (const Case& c : {
           Case{0, false, {0, 0, 0}},
           Case{4, false, {1, 1, 0}}, // at a boundary: start of the lower row
           Case{4, true, {0, 0, 4}},  // upstream: end of the upper row
           Case{9, false, {2, 2, 1}}, Case{11, false, {2, 2, 3}},  // line end
           Case{13, false, {3, 0, 1}}, Case{99, false, {3, 0, 2}}, // past the end: clamped
       }) {
    SCOPED_TRACE(testing::Message() << c.offset << (c.upstream ? " upstream" : ""));
    EXPECT_EQ(f.map.wrapper().offset_to_display_point_with_affinity(c.offset, c.upstream), c.point);
    // Both points of offset 4 lead back to 4, so affinity is lost on the way back. The text is 14
    // bytes long, and the clamped offset 99 cannot return to itself, so it is left out of the
    // round trip.
    if (c.offset <= 14) {
      EXPECT_EQ(f.map.wrapper().display_point_to_offset(c.point), c.offset);
    }
  }
  // Columns past a row's end stop at the row's end; rows past the end give the length.
  EXPECT_EQ(f.map.wrapper().display_point_to_offset({0, 0, 50}), 4u);
  EXPECT_EQ(f.map.wrapper().display_point_to_offset({9, 0, 0}), 14u);
  EXPECT_EQ(f.map.wrapper().line_wrap_rows(1), (text_wrapper::RowRange{3, 4}));
  // A line past the end gives an empty range at the row count, while a row past the end, below,
  // gives the last line.
  EXPECT_EQ(f.map.wrapper().line_wrap_rows(7), (text_wrapper::RowRange{4, 4}));
  EXPECT_EQ(f.map.wrapper().wrap_row_to_line(2), 0u);
  EXPECT_EQ(f.map.wrapper().wrap_row_to_line(3), 1u);
  EXPECT_EQ(f.map.wrapper().wrap_row_to_line(40), 1u);
}

TEST(TextWrapperTest, AnEmptyTextHasNoLinesUntilItsFirstUpdate) {
  Field f(50.0f);
  EXPECT_TRUE(f.map.wrapper().lines().empty());
  EXPECT_EQ(f.map.wrapper().offset_to_display_point_with_affinity(3, false),
            (DisplayPoint{0, 0, 0}));
  // Even an update from empty to empty creates the single line with its one empty row, so after
  // the first update a text has at least one line.
  f.set_text("");
  EXPECT_EQ(rows_of(f.map.wrapper()), std::vector<std::string>{""});
}

// Ten lines "l0".."l9"; line 2 wraps into two rows at 30 px ("l2 " and "xx").
Field ten_lines() {
  // Three characters fit in a row, so each two-character line is one row and the whole text has
  // eleven.
  Field f(30.0f);
  std::string text;
  for (int i = 0; i < 10; ++i)
    text += "l" + std::to_string(i) + (i == 2 ? " xx" : "") + (i < 9 ? "\n" : "");
  f.set_text(text);
  f.map.set_fold_candidates({FoldRange(3, 7), FoldRange(3, 4), FoldRange(1, 4), FoldRange(5, 9)});
  return f;
}

TEST(DisplayMapTest, FoldsHideTheLinesBetweenTheirEnds) {
  struct Case {
    const char* name;
    std::vector<size_t> fold;
    size_t display_rows;
    std::vector<size_t> hidden_lines;
  };
  for (const Case& c : {
           Case{"nothing folded", {}, 11, {}},
           Case{"(3, 7) hides 4 to 6", {3}, 8, {4, 5, 6}},
           Case{"(1, 4) hides the wrapped line 2 and line 3", {1}, 8, {2, 3}},
           Case{"overlapping folds merge", {1, 3}, 5, {2, 3, 4, 5, 6}},
           Case{"a line that starts no candidate", {2}, 11, {}},
       }) {
    SCOPED_TRACE(c.name);
    Field f = ten_lines();
    for (size_t line : c.fold)
      f.map.set_folded(line, true);
    EXPECT_EQ(f.map.display_row_count(), c.display_rows);
    for (size_t line = 0; line < 10; ++line) {
      bool hidden =
          std::find(c.hidden_lines.begin(), c.hidden_lines.end(), line) != c.hidden_lines.end();
      EXPECT_EQ(f.map.buffer_line_to_display_row_range(line).has_value(), !hidden) << line;
      if (!hidden) {
        // Checked in both directions: each display row in the line's range must lead back to that
        // same line, so a range shifted by one row fails even when its length is right.
        auto rows = *f.map.buffer_line_to_display_row_range(line);
        EXPECT_EQ(rows.len(), line == 2 ? 2u : 1u) << line;
        for (size_t r = rows.start; r < rows.end; ++r)
          EXPECT_EQ(f.map.display_row_to_buffer_line(r), line);
        EXPECT_EQ(f.map.wrap_map().visible_wrap_row_count_for_line(line), rows.len());
      } else {
        EXPECT_EQ(f.map.wrap_map().visible_wrap_row_count_for_line(line), 0u);
      }
    }
  }
}

TEST(DisplayMapTest, HiddenPositionsAndRowsPastTheEndFallBackAsDocumented) {
  Field f = ten_lines();
  f.map.set_folded(3, true);
  // Line 5 is hidden: its display row is the one of line 3's last row, and it has no range.
  EXPECT_EQ(f.map.buffer_line_to_display_row(5), f.map.buffer_line_to_display_row(3));
  EXPECT_EQ(f.map.buffer_line_to_display_row(5), 4u);
  EXPECT_EQ(f.map.buffer_line_to_display_row(7), 5u);
  EXPECT_FALSE(f.map.buffer_line_to_display_row_range(5));
  // A position inside the fold shows at the fold line, column 0.
  EXPECT_EQ(f.map.buffer_pos_to_display_pos(5, 1), (std::pair<size_t, size_t>{4, 0}));
  // Wrapped line 2: column 4 is on its second row; positions clamp to the text.
  EXPECT_EQ(f.map.buffer_pos_to_display_pos(2, 4), (std::pair<size_t, size_t>{3, 1}));
  EXPECT_EQ(f.map.buffer_pos_to_display_pos(99, 99), (std::pair<size_t, size_t>{7, 2}));
  // A display row past the end is taken as row 0.
  EXPECT_EQ(f.map.display_row_to_buffer_line(8), 0u);
  EXPECT_EQ(f.map.display_row_to_buffer_line(500), 0u);
  // Unfolding shows the lines again.
  f.map.set_folded(3, false);
  EXPECT_EQ(f.map.buffer_line_to_display_row(5), 6u);
}

TEST(DisplayMapTest, FoldsFollowEditsAndCandidatesStayOnePerLine) {
  struct Case {
    const char* name;
    ByteRange edit; // in the text of ten_lines()
    std::string with;
    std::vector<FoldRange> folded;
  };
  // Offsets: line n starts at 3n, plus 3 after line 2 (" xx").
  auto at = [](size_t line) { return line * 3 + (line > 2 ? 3 : 0); };
  for (const Case& c : {
           Case{"a line feed inside the fold drops it", {at(5), at(5)}, "\n", {}},
           Case{"two line feeds above move it down", {at(1), at(1)}, "\n\n", {FoldRange(5, 9)}},
           Case{"joining two lines above moves it up", {at(1) - 1, at(1)}, "", {FoldRange(2, 6)}},
           Case{"an edit below leaves it", {at(9), at(9)}, "z\n", {FoldRange(3, 7)}},
           Case{"an edit of its start line drops it", {at(3), at(3)}, "z", {}},
       }) {
    SCOPED_TRACE(c.name);
    Field f = ten_lines();
    f.map.set_folded(3, true);
    f.edit(c.edit, c.with);
    EXPECT_EQ(f.map.fold_map().folded(), c.folded);
    // Counts hidden lines, which equals hidden rows only because no wrapped line lies inside an
    // expected fold. Rows that the edit itself adds outside the fold are already in the wrapper's
    // count.
    size_t hidden = 0;
    for (const FoldRange& r : c.folded)
      hidden += r.end_line - r.start_line - 1;
    EXPECT_EQ(f.map.display_row_count(), f.map.wrapper().wrap_row_count() - hidden);
  }

  Field f = ten_lines();
  f.map.set_folded(3, true);
  f.map.set_folded(3, true); // folding the same start twice keeps one
  EXPECT_EQ(f.map.fold_map().folded(), std::vector<FoldRange>{FoldRange(3, 7)});
  // Two candidates on one line: the first after sorting stays.
  EXPECT_EQ(f.map.fold_map().candidates(),
            (std::vector<FoldRange>{FoldRange(1, 4), FoldRange(3, 7), FoldRange(5, 9)}));
  // Candidates that no longer start a fold drop it, and its rows show again, also while
  // another fold stays.
  f.map.set_fold_candidates({FoldRange(5, 9)});
  EXPECT_TRUE(f.map.fold_map().folded().empty());
  EXPECT_EQ(f.map.display_row_count(), 11u);
  f.map.set_fold_candidates({FoldRange(1, 4), FoldRange(5, 9)});
  f.map.set_folded(1, true);
  f.map.set_folded(5, true);
  EXPECT_EQ(f.map.display_row_count(), 5u);
  f.map.set_fold_candidates({FoldRange(1, 4)});
  EXPECT_EQ(f.map.fold_map().folded(), std::vector<FoldRange>{FoldRange(1, 4)});
  EXPECT_EQ(f.map.display_row_count(), 8u) << "only (1, 4) hides rows now";
  EXPECT_EQ(f.map.buffer_line_to_display_row(7), 5u);
}

// Merging an edit's candidates moves only the stretch the edit names: the result must be the one
// of erasing the edited lines' candidates, appending the fresh ones and sorting everything again.
TEST(DisplayMapTest, MergingAnEditsCandidatesEqualsSortingThemAllAgain) {
  // A fixed seed makes each run repeat the same rounds, so the round number in a failure is enough
  // to find it again.
  std::mt19937 rng(11);
  const auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  const auto ranges = [&](size_t count, size_t lines) {
    std::vector<FoldRange> out;
    for (size_t i = 0; i < count; ++i) {
      const size_t start = below(lines);
      // The end is at least two lines past the start, so each candidate would hide at least one
      // line.
      out.emplace_back(start, start + 2 + below(6));
    }
    return out;
  };
  for (int round = 0; round < 2000; ++round) {
    SCOPED_TRACE(round);
    folding::FoldMap map;
    map.set_candidates(ranges(below(40), 60));
    // Fresh candidates unsorted, with repeated start lines, inside, around and outside the
    // edited lines; an empty or reversed line span too.
    const size_t first = below(60), last = round % 7 == 0 ? first - 1 : first + below(5);
    const std::vector<FoldRange> fresh = ranges(below(6), 64);

    // The slow way serves as the reference. Both ends of the line span are inclusive, so a last
    // line below the first erases nothing. When first is 0 in such a round, first - 1 wraps to the
    // largest size_t and the span covers every candidate.
    std::vector<FoldRange> slow = map.candidates();
    std::erase_if(
        slow, [&](const FoldRange& r) { return r.start_line >= first && r.start_line <= last; });
    slow.insert(slow.end(), fresh.begin(), fresh.end());
    folding::sort_and_dedupe(slow);

    map.merge_candidates_for_edit(first, last, fresh);
    EXPECT_EQ(map.candidates(), slow);
  }
}

TEST(DisplayMapDeathTest, AFoldThatEndsBeforeItStartsStops) {
  // EXPECT_DEATH runs the statement in a child process and also matches its error output, so
  // stopping for another reason does not pass. Equal ends are allowed by the condition in the
  // message.
  EXPECT_DEATH(FoldRange(4, 3), "fold start_line must be <= end_line");
}

TEST(DisplayMapTest, OnlyRealChangesOfFontWidthIndentOrChipsRewrap) {
  Field f(40.0f);
  f.set_text("    aaaa bbbb\nshort\ncccc dddd eeee");
  // A copy of the tree from before the calls. Comparing roots asks whether it is the same tree
  // rather than an equal one, so a needless re-wrap shows even when it yields the same rows. The
  // three calls below repeat the values the field was built with, the indent being on from the
  // start.
  auto tree = f.map.wrapper().lines();
  f.map.set_font(uifw::Font{}, px(14), *f.measurer);
  f.map.on_layout_changed(px(40.0f), *f.measurer);
  f.map.set_wrapping_indent(true, *f.measurer);
  EXPECT_TRUE(f.map.wrapper().lines().same_root(tree)) << "nothing changed, nothing re-wrapped";

  f.map.set_font(uifw::Font{}, px(15), *f.measurer);
  EXPECT_FALSE(f.map.wrapper().lines().same_root(tree)) << "a new size re-wraps";
  f.map.on_layout_changed(std::nullopt, *f.measurer);
  EXPECT_EQ(f.map.display_row_count(), 3u);
  f.map.on_layout_changed(px(100.0f), *f.measurer);
  EXPECT_EQ(f.map.wrapper().line_wrap_rows(0), (RowRange{0, 2})) << "indented by 4";
  f.map.set_wrapping_indent(false, *f.measurer);
  EXPECT_EQ(f.map.wrapper().line_wrap_rows(0), (RowRange{0, 2}));
  EXPECT_EQ(f.map.wrapper().lines().find([](auto&) { return true; }).item->indent, 0u);

  EXPECT_EQ(f.map.wrapper().line_wrap_rows(2), (RowRange{3, 5})) << "cccc dddd |eeee";

  // "dddd" drawn as a chip 100 px wide gets a row of its own; the same list again is no change.
  auto chips = std::make_shared<std::vector<InlineMetric>>(
      std::vector<InlineMetric>{{{25, 29}, px(100.0f)}});
  f.map.set_inline_metrics(chips, *f.measurer);
  // The third line starts at 20, so 25..29 is "dddd". Drawn 100 px wide it fills the row, and
  // neither "cccc " before it nor "eeee" after it fits beside it.
  EXPECT_EQ(f.map.wrapper().line_wrap_rows(2), (RowRange{3, 6}));
  tree = f.map.wrapper().lines();
  // The list is a new object with equal content, so the check for a change must compare the chips
  // themselves and not the pointers.
  f.map.set_inline_metrics(std::make_shared<std::vector<InlineMetric>>(*chips), *f.measurer);
  EXPECT_TRUE(f.map.wrapper().lines().same_root(tree));
  // An edit before the chip moves it; one touching it drops it, and the line wraps as text.
  f.edit({14, 14}, "x");
  // One byte put in at 14 moves 25..29 to 26..30. The later deletion of 27..28 lies inside that
  // range, so the chip goes and "cccc ddd eeee" wraps as plain text in two rows.
  EXPECT_EQ((*f.map.wrapper().inline_metrics())[0].range, (ByteRange{26, 30}));
  EXPECT_EQ(f.map.wrapper().line_wrap_rows(2), (RowRange{3, 6}));
  f.edit({27, 28}, "");
  EXPECT_TRUE(f.map.wrapper().inline_metrics()->empty());
  EXPECT_EQ(f.map.wrapper().line_wrap_rows(2), (RowRange{3, 5}));
}

// ---- Incremental equals full

struct Rng {
  std::mt19937_64 gen{20261217};
  // Zero is answered without a draw, since a remainder by zero is undefined.
  size_t below(size_t n) { return n == 0 ? 0 : gen() % n; }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
};

std::string mixed_text(Rng& rng, size_t lines) {
  // Mixes plain words and punctuation with accented letters, scripts written without spaces,
  // characters built from several code points, and one word longer than a narrow row. Breaks
  // therefore fall at spaces, between characters and in the middle of words.
  static const char* const words[] = {"let",
                                      "value",
                                      "buffer",
                                      "return",
                                      "index",
                                      "=",
                                      "(",
                                      ")",
                                      "{",
                                      "}",
                                      ";",
                                      "->",
                                      "the",
                                      "quick",
                                      "brown",
                                      "fox",
                                      "jumps",
                                      "über",
                                      "naïve",
                                      "日本語",
                                      "の",
                                      "文字列",
                                      "中文",
                                      "e\u0301",
                                      "\U0001F44D\U0001F3FD",
                                      "\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                      "a-b",
                                      "x/y",
                                      "\"quoted\"",
                                      "averyveryverylongidentifierwithoutanybreaks"};
  std::string out;
  for (size_t i = 0; i < lines; ++i) {
    // One line in ten is empty, six have 2 to 11 words and three have 10 to 49, so that many lines
    // need several rows. Indents are 0, 4, 8 or 12 spaces, and the last line gets no line feed.
    size_t kind = rng.below(10);
    if (kind == 0) {
      // empty line
    } else {
      out.append(rng.below(4) * 4, ' ');
      size_t n = kind < 7 ? 2 + rng.below(10) : 10 + rng.below(40);
      for (size_t w = 0; w < n; ++w) {
        if (w > 0)
          out += ' ';
        out += words[rng.below(std::size(words))];
      }
    }
    if (i + 1 < lines)
      out += '\n';
  }
  return out;
}

// The chips go in before the text, so the one update wraps with them. It replaces the empty range
// 0..0 of a new wrapper, so no earlier rows can influence the result. The indent setting stays at
// its default, as in a field that did not change it.
text_wrapper::TextWrapper wrap_from_scratch(std::optional<float> width, const std::string& text,
                                            InlineMetrics chips, TextMeasurer& measurer) {
  text_wrapper::TextWrapper w(uifw::Font{}, width ? std::optional(px(*width)) : std::nullopt,
                              px(14));
  w.set_inline_metrics(std::move(chips));
  w.update(Rope(text), {0, 0}, {0, text.size()}, measurer);
  return w;
}

// The rows of a line wrapped on its own by a fresh wrapper, with its chips made relative.
struct Expected {
  std::optional<float> width;
  TextMeasurer& measurer;
  // With a transparent hash and equality the memo can be searched by string_view, so looking up a
  // line without chips builds no string.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  // The width is not part of the key, so an instance serves one width only. References handed out
  // stay valid as the memo grows, because an unordered_map does not move its elements when it
  // rehashes.
  std::unordered_map<std::string, LineItem, Hash, std::equal_to<>> memo;

  const LineItem& line(std::string_view text, const std::vector<InlineMetric>& chips) {
    if (chips.empty()) {
      if (auto it = memo.find(text); it != memo.end())
        return it->second;
    }
    // Chips change the rows, so they are added to the key after a control character that the
    // generated texts do not contain. A line with chips thus cannot share an entry with the same
    // text without them.
    std::string key(text);
    for (const InlineMetric& c : chips)
      key += "\x01" + std::to_string(c.range.start) + "," + std::to_string(c.range.end) + "," +
             std::to_string(c.width.value);
    auto it = memo.find(key);
    if (it != memo.end())
      return it->second;
    auto fresh = wrap_from_scratch(width, std::string(text),
                                   std::make_shared<std::vector<InlineMetric>>(chips), measurer);
    return memo.emplace(key, *fresh.lines().find([](auto&) { return true; }).item).first->second;
  }
};

bool same_rows(const LineItem& a, const LineItem& b) {
  return a.len == b.len && a.indent == b.indent && a.rows == b.rows;
}

void expect_same_lines(const LineItem& got, const LineItem& want, size_t line) {
  if (same_rows(got, want))
    return;
  auto rows = [](const LineItem& item) {
    std::string out;
    for (size_t r = 0; r < item.rows.size(); ++r)
      out += std::to_string(item.rows[r].start) + ".." + std::to_string(item.rows[r].end) + " ";
    return out + "indent " + std::to_string(item.indent);
  };
  // FAIL returns from this helper only, so the loops that call it go on; the tests look at
  // HasFatalFailure afterwards to stop.
  FAIL() << "line " << line << "\n got: " << rows(got) << "\nwant: " << rows(want);
}

// The whole check wraps the complete text again. The other wraps each line alone through the memo,
// which is cheap after an edit because the unchanged lines are found there, and which works
// because lines wrap independently of each other.
void check_against_fresh_wrap(const Field& f, Expected& expected, bool whole) {
  const auto& wrapper = f.map.wrapper();
  std::string text = wrapper.text().to_string();
  const std::vector<InlineMetric> none;
  const auto& metrics = wrapper.inline_metrics() ? *wrapper.inline_metrics() : none;
  if (whole) {
    // From scratch over the whole text.
    auto fresh =
        wrap_from_scratch(expected.width, text, wrapper.inline_metrics(), expected.measurer);
    auto a = wrapper.lines().cursor<text_wrapper::BufferRows>();
    auto b = fresh.lines().cursor<text_wrapper::BufferRows>();
    // The fresh wrapper sets the pace: a missing line fails inside the loop, and a surplus one is
    // caught by the check after it.
    for (size_t line = 0; b.item(); a.next(), b.next(), ++line) {
      ASSERT_TRUE(a.item());
      expect_same_lines(*a.item(), *b.item(), line);
    }
    ASSERT_FALSE(a.item());
    return;
  }
  auto cursor = wrapper.lines().cursor<text_wrapper::BufferRows>();
  size_t start = 0, m = 0;
  for (size_t line = 0;; ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::vector<InlineMetric> chips;
    // Chips are sorted by start, so one index moves forward with the lines and no chip is looked
    // at again for a later line. Offsets are made relative to the line, since the expected line is
    // wrapped as a text of its own.
    for (; m < metrics.size() && metrics[m].range.start <= end; ++m) {
      if (metrics[m].range.start < start)
        continue;
      InlineMetric c = metrics[m];
      c.range = {c.range.start - start, c.range.end - start};
      chips.push_back(c);
    }
    ASSERT_TRUE(cursor.item()) << "line " << line;
    expect_same_lines(*cursor.item(),
                      expected.line(std::string_view(text).substr(start, end - start), chips),
                      line);
    cursor.next();
    // The test comes after the comparison so that a final line feed still yields its empty last
    // line: for "a\n" the second pass starts at 2, finds no line feed, compares the empty line and
    // stops.
    if (end == text.size())
      break;
    start = end + 1;
  }
  ASSERT_FALSE(cursor.item());
}

TEST(DisplayMapTest, IncrementalRewrapEqualsAFreshWrapAfterRandomEdits) {
  static const char* const inserts[] = {"a",
                                        " ",
                                        "\n",
                                        "xy",
                                        "foo bar ",
                                        "    ",
                                        "日本",
                                        "e\u0301",
                                        "\U0001F44D\U0001F3FD",
                                        "\n\n",
                                        "unbreakablewordthatislongerthanarow",
                                        "- ",
                                        "(",
                                        "\n    indented line that is long enough to wrap"};
  for (float width : {150.0f, 430.0f}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    Rng rng;
    Field f(width);
    f.set_text(mixed_text(rng, 2000));
    Expected expected{width, *f.measurer, {}};
    for (int step = 0; step < 5000; ++step) {
      // Offsets for the new chips or edits are all drawn from this text before anything is
      // applied.
      const Rope& text = f.map.wrapper().text();
      if (rng.chance(4)) {
        // New chips: some kept, some new ones inside single lines.
        std::vector<InlineMetric> chips;
        const auto& current = f.map.wrapper().inline_metrics();
        if (current)
          for (const InlineMetric& c : *current)
            if (rng.chance(60))
              chips.push_back(c);
        for (int k = 0; k < 20; ++k) {
          size_t line = rng.below(text.line_count());
          size_t ls = text.line_start(line), le = text.line_end(line);
          if (le - ls < 2)
            continue;
          // Random byte offsets are clipped outwards, the start backwards and the end forwards.
          // The end may then pass the line's end, and such a chip is left out below, so each new
          // chip is non-empty and within one line.
          size_t s = text.clip(ls + rng.below(le - ls), plume_base::rope::Direction::Backward);
          size_t e = text.clip(s + 1 + rng.below(std::min<size_t>(8, le - s)),
                               plume_base::rope::Direction::Forward);
          if (e > le || e <= s)
            continue;
          chips.push_back({{s, e}, px(20.0f + static_cast<float>(rng.below(120)))});
        }
        std::sort(chips.begin(), chips.end(),
                  [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
        // Chips kept from before can overlap new ones. After sorting, the earlier start wins and
        // touching is allowed: of 10..14, 12..16 and 14..15, the first and the last remain.
        std::vector<InlineMetric> disjoint;
        for (const InlineMetric& c : chips)
          if (disjoint.empty() || c.range.start >= disjoint.back().range.end)
            disjoint.push_back(c);
        f.map.set_inline_metrics(std::make_shared<std::vector<InlineMetric>>(disjoint),
                                 *f.measurer);
      } else {
        // The start may equal the length, so text is also appended. Most edits are pure
        // insertions, and some replace nothing by nothing, which must leave the rows as they are.
        size_t len = text.len();
        size_t s = text.clip(rng.below(len + 1), plume_base::rope::Direction::Backward);
        size_t e = text.clip(std::min(len, s + (rng.chance(70) ? 0 : rng.below(40))),
                             plume_base::rope::Direction::Forward);
        std::string with = rng.chance(20) ? "" : inserts[rng.below(std::size(inserts))];
        if (rng.chance(75)) {
          f.edit({s, e}, with);
        } else {
          // Several edits at once, some on one line, some lines apart.
          std::vector<std::pair<ByteRange, std::string>> edits;
          size_t at = 0;
          for (int k = 0; k < 12 && at < len; ++k) {
            size_t a = text.clip(std::min(len, at + rng.below(rng.chance(50) ? 12 : 600)),
                                 plume_base::rope::Direction::Backward);
            size_t b = text.clip(std::min(len, a + (rng.chance(60) ? 0 : rng.below(6))),
                                 plume_base::rope::Direction::Forward);
            // A batch must be sorted and disjoint, so the list ends if clipping backwards would
            // put a start inside the previous range.
            if (!edits.empty() && a < edits.back().first.end)
              break;
            edits.push_back({{a, b}, rng.chance(20) ? "" : inserts[rng.below(std::size(inserts))]});
            at = b + 1;
          }
          f.edit_many(edits);
        }
      }
      SCOPED_TRACE(testing::Message() << "step " << step);
      // The line-by-line check runs on most steps and the full wrap on every 500th, the last step
      // included.
      check_against_fresh_wrap(f, expected, step % 500 == 499);
      if (testing::Test::HasFatalFailure())
        return;
    }
  }
}

// Counts the pieces of text shaped.
struct CountingMeasurer final : TextMeasurer {
  std::unique_ptr<TextMeasurer> inner = text_measurer::fixed_advance_measurer(px(kAdvance));
  // Only calls to carets count; advances and wrap_pieces pass through uncounted.
  size_t shaped = 0;
  uifw::Pixels advance(const uifw::Font& font, uifw::Pixels size, char32_t c) override {
    return inner->advance(font, size, c);
  }
  text_measurer::Carets carets(const uifw::Font& font, uifw::Pixels size,
                               std::string_view text) override {
    ++shaped;
    return inner->carets(font, size, text);
  }
  std::vector<uifw::WrapBoundary> wrap_pieces(const uifw::Font& font, uifw::Pixels size,
                                              std::span<const uifw::LineFragment> pieces,
                                              uifw::Pixels width) override {
    return inner->wrap_pieces(font, size, pieces, width);
  }
};

// One line of 240 KB of JSON, as minified files come: its breaks are evenly spaced, so a row
// moved onto another break by an edit kept every later row shifted to the line's end. A tab in
// each record makes every row shaped, so that the shaping counts the rows wrapped again.
TEST(TextWrapperTest, AnEditInAVeryLongLineRewrapsABoundedStretchAndEqualsAFreshWrap) {
  constexpr float kWidth = 800.0f;
  std::string text = "[";
  for (size_t i = 0; text.size() < 240'000; ++i)
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
            "\",\"ok\":\ttrue},";
  Field f(kWidth);
  // The reference is taken before the pointer moves into the field. Moving a unique_ptr leaves the
  // object where it is, so the test can go on reading the count.
  auto counting = std::make_unique<CountingMeasurer>();
  CountingMeasurer& measurer = *counting;
  f.measurer = std::move(counting);
  f.set_text(text);
  const size_t rows = f.map.wrapper().wrap_row_count();
  // About 80 characters fit in 800 px, so 240,000 bytes give some 3,000 rows. Without that many,
  // the bounds at the end would prove little.
  ASSERT_GT(rows, 3000u);

  Rng rng;
  std::vector<size_t> per_keystroke;
  for (int step = 0; step < 48; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const size_t len = f.map.wrapper().text().len();
    // Edits stay in the first half, so that a re-wrap running on to the line's end would have well
    // over a thousand rows to shape and would show in the count.
    const size_t at = rng.below(len / 2);
    const size_t before = measurer.shaped;
    // Of the 48 steps, 24 insert a character, 12 delete one, 6 paste and 6 delete 300 bytes. Only
    // the first two kinds are held to the bounds; the others must merely give the right rows.
    const bool keystroke = step % 4 != 3;
    if (keystroke && step % 2)
      f.edit({at, at + 1}, ""); // a backspace
    else if (keystroke)
      f.edit({at, at}, "x");
    else if (step % 8 == 3)
      f.edit({at, at}, ",\"more\":\"a few words pasted in\""); // a paste
    else
      f.edit({at, at + 300}, ""); // a selection deleted
    if (keystroke)
      per_keystroke.push_back(measurer.shaped - before);
    const std::string now = f.map.wrapper().text().to_string();
    // Goes through the inner measurer, so the reference wrap adds nothing to the count.
    auto fresh = wrap_from_scratch(kWidth, now, nullptr, *measurer.inner);
    expect_same_lines(*f.map.wrapper().lines().find([](auto&) { return true; }).item,
                      *fresh.lines().find([](auto&) { return true; }).item, 0);
    if (testing::Test::HasFatalFailure())
      return;
  }
  // Each keystroke wraps again from its row to a sync point past it: a few dozen rows of the
  // thousands after it (without sync points some took over 10,000 shapings).
  std::sort(per_keystroke.begin(), per_keystroke.end());
  // The median bounds the usual keystroke and the largest value bounds the worst, so a single edit
  // that re-wraps to the line's end fails the test.
  EXPECT_LT(per_keystroke[per_keystroke.size() / 2], 100u);
  EXPECT_LT(per_keystroke.back(), rows / 10);
}

// The same with characters of two, three and four bytes and some that are shaped rather than
// summed (combining marks, emoji with modifiers): a line this long is read from the text a
// window at a time, so rows, their windows and the text before a sync point meet the windows'
// edges. Each row starts on a character and is no wider than the width when shaped alone, and
// the rows equal a fresh wrap after every edit.
TEST(TextWrapperTest, AVeryLongLineOfManyScriptsWrapsTheSameReadInWindows) {
  constexpr float kWidth = 600.0f;
  std::string text;
  for (size_t i = 0; text.size() < 300'000; ++i)
    text += "{\"名前\":\"項目 " + std::to_string(i) + "\",\"note\":\"e\u0301 café " +
            (i % 3 ? "\U0001F44D\U0001F3FD" : "ok") + " Привет\"},";
  Field f(kWidth);
  f.set_text(text);
  const auto& wrapper = f.map.wrapper();
  ASSERT_GT(wrapper.wrap_row_count(), 4000u);

  auto check_rows = [&] {
    const std::string now = wrapper.text().to_string();
    const LineItem& item = *wrapper.lines().find([](auto&) { return true; }).item;
    // The text is a single line, so row offsets are text offsets too. In UTF-8 the bytes after a
    // character's first have 10 as their top bits: "é" is C3 A9, and A9 & C0 gives 80, so a row
    // starting there would split it. A row may also start at the end of the text, where there is
    // no byte to test.
    for (size_t r = 0; r < item.rows.size(); ++r) {
      const ByteRange row = item.rows[r];
      ASSERT_TRUE(row.start == now.size() ||
                  (static_cast<unsigned char>(now[row.start]) & 0xC0) != 0x80)
          << "row " << r << " starts inside a character at " << row.start;
      const std::string_view shown = std::string_view(now).substr(row.start, row.len());
      // The last caret of the row shaped alone stands at its right edge, so its position is the
      // row's full width, trailing spaces included.
      ASSERT_LE(f.measurer->carets(uifw::Font{}, px(14), shown).back().second.value, kWidth)
          << "row " << r << " at " << row.start;
    }
    auto fresh = wrap_from_scratch(kWidth, now, nullptr, *f.measurer);
    expect_same_lines(item, *fresh.lines().find([](auto&) { return true; }).item, 0);
  };
  // Run once before any edit, so that a fault of the first wrap is not put down to an edit.
  check_rows();
  if (testing::Test::HasFatalFailure())
    return;
  Rng rng;
  // None of these holds a line feed, so the text stays one line and checking the first item covers
  // all of it.
  const char* const inserts[] = {"x", "日本", "e\u0301", "\U0001F44D\U0001F3FD", " ", "Привет мир "};
  for (int step = 0; step < 24; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    const Rope& now = wrapper.text();
    // Edits all along the line, some near its end, so that they fall in later windows.
    const size_t at = now.clip(step % 3 == 2 ? now.len() - rng.below(2000) : rng.below(now.len()),
                               plume_base::rope::Direction::Backward);
    // Every fourth step deletes from 1 to about 400 bytes, with the end held within the text and
    // clipped forwards to a boundary; the other steps insert.
    if (step % 4 == 3)
      f.edit({at, now.clip(std::min(now.len(), at + 1 + rng.below(400)),
                           plume_base::rope::Direction::Forward)},
             "");
    else
      f.edit({at, at}, inserts[rng.below(std::size(inserts))]);
    check_rows();
    if (testing::Test::HasFatalFailure())
      return;
  }
}

} // namespace

} // namespace display_map_test
