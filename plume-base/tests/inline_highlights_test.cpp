// The highlight algebra of rich text runs: how overlapping highlights merge, the runs and size
// pieces they give, where the glyphs of a wrapped, aligned line lie and which character cells a
// drag selection takes.
#include "plume_base/text/inline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace inline_highlights_test {

namespace {

using namespace plume_base::text::inline_;
using plume_base::ByteRange;
using uifw::Hsla;
using uifw::px;

// These small builders each set a single field and leave the rest unset, so a case can tell which
// highlight a merged field came from.
InlineHighlight bold() {
  InlineHighlight h;
  h.style.font_weight = uifw::FontWeight::bold();
  return h;
}
InlineHighlight colored(Hsla c) {
  InlineHighlight h;
  h.style.color = c;
  return h;
}
// The argument is the share of opacity taken away, not the share kept: 0.25 leaves three quarters
// of the alpha, as the run colour checked further down shows.
InlineHighlight faded(float f) {
  InlineHighlight h;
  h.style.fade_out = f;
  return h;
}
InlineHighlight background(Hsla c) {
  InlineHighlight h;
  h.style.background_color = c;
  return h;
}
// The colours are full red and a blue, the second blue at half alpha. A fold that simply took the
// later colour would return that half-transparent blue itself, which differs from its blend over
// red.
const Hsla kRed = uifw::hsla(0.0f, 1.0f, 0.5f, 1.0f);
const Hsla kBlue = uifw::hsla(0.66f, 1.0f, 0.5f, 1.0f);
const Hsla kTranslucentBlue = uifw::hsla(0.66f, 1.0f, 0.5f, 0.5f);

// What bold and red must give where they overlap. Each sets a field the other leaves unset, so
// neither overrides the other.
InlineHighlight bold_red() {
  InlineHighlight h = bold();
  h.style.color = kRed;
  return h;
}

// Every start and end of a range is a possible cut, and the highlights covering a piece are folded
// into one. Bold 0..5 with red 3..8 has the edges 0, 3, 5 and 8, hence three pieces. Where two
// ranges open at the same byte, those of the first list count as the earlier. The fade case shows
// this order: (0.2 + 1) x 0.5 is 0.6, while the reverse order would give (0.5 + 1) x 0.2 = 0.3. An
// inverted range such as 2..1 is dropped like an empty one.
TEST(InlineHighlights, CombineSplitsOverlapsAndFoldsInOpeningOrder) {
  using List = std::vector<HighlightRange>;
  const struct {
    const char* name;
    List a, b, expected;
  } cases[] = {
      {"bold 0..5 and red 3..8",
       {{{0, 5}, bold()}},
       {{{3, 8}, colored(kRed)}},
       {{{0, 3}, bold()}, {{3, 5}, bold_red()}, {{5, 8}, colored(kRed)}}},
      {"an empty range contributes nothing", {{{4, 4}, bold()}}, {{{2, 1}, bold()}}, {}},
      {"touching at 5 leaves no empty piece",
       {{{0, 5}, bold()}},
       {{{5, 9}, colored(kRed)}},
       {{{0, 5}, bold()}, {{5, 9}, colored(kRed)}}},
      {"a gap gives no entry",
       {{{0, 2}, bold()}, {{6, 8}, bold()}},
       {},
       {{{0, 2}, bold()}, {{6, 8}, bold()}}},
      {"colours blend, the later over the earlier",
       {{{0, 4}, colored(kRed)}},
       {{{0, 4}, colored(kTranslucentBlue)}},
       {{{0, 4}, colored(kRed.blend(kTranslucentBlue))}}},
      {"a later background replaces an earlier one",
       {{{0, 4}, background(kRed)}},
       {{{2, 4}, background(kBlue)}},
       {{{0, 2}, background(kRed)}, {{2, 4}, background(kBlue)}}},
      {"fade-outs fold as clamp((later + 1) x earlier)",
       {{{0, 4}, faded(0.5f)}},
       {{{0, 4}, faded(0.2f)}},
       {{{0, 4}, faded(0.6f)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(combine_highlights(c.a, c.b), c.expected);
  }

  // Scale and font family: the later set one wins.
  InlineHighlight code;
  // The first highlight sets both family and scale, the second only the scale. The merge works
  // field by field, so the family must survive although the scale is replaced.
  code.font_family = plume_base::text::share("Menlo");
  code.text_scale = 0.9f;
  InlineHighlight bigger;
  bigger.text_scale = 1.5f;
  const auto both = combine_highlights(std::vector<HighlightRange>{{{0, 4}, code}},
                                       std::vector<HighlightRange>{{{0, 4}, bigger}});
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].second.text_scale, 1.5f);
  EXPECT_EQ(plume_base::text::view(*both[0].second.font_family), "Menlo");
}

// Both lists overlap themselves as well as each other: bold ranges are 13 long at steps of 7, red
// ones 9 long at steps of 5. The result begins at 0 with the first bold range, as red starts at 2,
// and ends with the last bold range at 499 x 7 + 13 = 3506, well past the last red end at 2506.
TEST(InlineHighlights, ManyOverlappingRangesStaySortedAndDisjoint) {
  std::vector<HighlightRange> a, b;
  for (size_t i = 0; i < 500; ++i) {
    a.push_back({{i * 7, i * 7 + 13}, bold()});
    b.push_back({{i * 5 + 2, i * 5 + 11}, colored(kRed)});
  }
  const auto out = combine_highlights(a, b);
  ASSERT_FALSE(out.empty());
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_LT(out[i].first.start, out[i].first.end);
    if (i > 0) {
      // Equality is allowed because neighbouring pieces may touch; only an overlap is an error.
      EXPECT_LE(out[i - 1].first.end, out[i].first.start);
    }
  }
  EXPECT_EQ(out.front().first.start, 0u);
  EXPECT_EQ(out.back().first.end, 499 * 7 + 13);
}

// Runs have to add up to the text's length, so stretches without a highlight get a run in the base
// style: 2..4 of 10 bytes gives 2, 2 and 6. An empty text gives no run at all, not one of length
// zero.
TEST(InlineHighlights, TextRunsCoverTheText) {
  uifw::TextStyle base;
  base.color = uifw::hsla(0.0f, 0.0f, 0.0f, 0.8f);
  const struct {
    const char* name;
    size_t len;
    std::vector<HighlightRange> highlights;
    std::vector<size_t> lengths;
  } cases[] = {
      {"one highlight 2..4 of 10 bytes", 10, {{{2, 4}, bold()}}, {2, 2, 6}},
      {"no highlights", 10, {}, {10}},
      {"an empty text", 0, {}, {}},
      {"highlights to the end", 6, {{{0, 3}, bold()}, {{3, 6}, colored(kRed)}}, {3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<size_t> lengths;
    for (const auto& run : text_runs(c.len, base, c.highlights))
      lengths.push_back(run.len);
    EXPECT_EQ(lengths, c.lengths);
  }

  // No colour is set here, so the fade acts on the base colour: 0.8 x (1 - 0.25) = 0.6.
  InlineHighlight code = faded(0.25f);
  code.font_family = plume_base::text::share("JetBrains Mono");
  code.style.strikethrough = uifw::StrikethroughStyle{};
  const auto runs = text_runs(4, base, std::vector<HighlightRange>{{{0, 4}, code}});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FLOAT_EQ(runs[0].color.a, 0.6f) << "alpha 0.8 faded out by 0.25";
  EXPECT_EQ(runs[0].font.family, "JetBrains Mono");
  EXPECT_TRUE(runs[0].strikethrough);
  EXPECT_FALSE(runs[0].underline);
}

// A highlight without a scale counts as 1.0, and so does text without any highlight. In the first
// case 0..2, 2..4 and the bare tail 4..6 therefore become one piece, 0..6.
TEST(InlineHighlights, SizeRangesJoinEqualScales) {
  InlineHighlight big;
  big.text_scale = 1.5f;
  using Pieces = std::vector<std::pair<ByteRange, float>>;
  const struct {
    const char* name;
    size_t len;
    std::vector<HighlightRange> highlights;
    Pieces expected;
  } cases[] = {
      {"unscaled neighbours join", 6, {{{0, 2}, bold()}, {{2, 4}, bold()}}, {{{0, 6}, 1.0f}}},
      {"a scaled middle", 9, {{{3, 6}, big}}, {{{0, 3}, 1.0f}, {{3, 6}, 1.5f}, {{6, 9}, 1.0f}}},
      {"nothing", 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_size_ranges(c.len, c.highlights), c.expected);
  }
}

// The fade 2..6 overlaps the mark 0..4 only in part. Where both apply the piece carries both, and
// beyond the mark, at 4..6, the fade makes an entry of its own.
TEST(InlineHighlights, FadesMergeIntoHighlights) {
  const std::vector<HighlightRange> marks = {{{0, 4}, bold()}};
  EXPECT_EQ(fade_highlights(marks, {}), marks) << "no fades: unchanged";
  const std::vector<FadeRange> fades = {{{2, 6}, 0.5f}};
  InlineHighlight bold_faded = bold();
  bold_faded.style.fade_out = 0.5f;
  const std::vector<HighlightRange> expected = {
      {{0, 2}, bold()}, {{2, 4}, bold_faded}, {{4, 6}, faded(0.5f)}};
  EXPECT_EQ(fade_highlights(marks, fades), expected);
}

// A line of one-byte glyphs 10 px apart, wrapped at `boundaries`.
uifw::WrappedLine line_of(const std::string& text, std::vector<size_t> boundaries) {
  auto layout = std::make_shared<uifw::LineLayout>();
  layout->len = text.size();
  layout->width = px(10.0f * static_cast<float>(text.size()));
  layout->runs.push_back({});
  for (size_t i = 0; i < text.size(); ++i) {
    // The loop index serves as both byte offset and glyph number, which holds only for one-byte
    // characters.
    layout->runs[0].glyphs.push_back({0, {px(10.0f * static_cast<float>(i)), px(0)}, i});
    layout->carets.emplace_back(i, px(10.0f * static_cast<float>(i)));
  }
  // There is one caret more than there are glyphs: the position after the last character, at the
  // line's full width.
  layout->carets.emplace_back(text.size(), layout->width);
  return uifw::WrappedLine(uifw::ShapedLine(layout, text, {}), std::move(boundaries));
}

TEST(InlineGlyphs, BoxesOfAWrappedCentredLineAndTheRangesTheyCover) {
  // "ab cd" wrapped after "ab ", then the hard line "ef"; rows centred in 100 px.
  const std::vector<uifw::WrappedLine> lines = {line_of("ab cd", {3}), line_of("ef", {})};
  // The first row is 30 px wide, its trailing space included, so centring starts it at (100 - 30)
  // / 2 = 35; the 20 px rows start at 40. Row numbers run on across hard lines, which makes "ef"
  // row 2. It starts at byte 6 because the line break takes byte 5 without getting a box.
  const auto boxes = glyph_boxes(lines, uifw::TextAlign::Center, px(100));
  const std::vector<GlyphBox> expected = {
      {0, 1, 0, px(35), px(45)}, {1, 2, 0, px(45), px(55)}, {2, 3, 0, px(55), px(65)},
      {3, 4, 1, px(40), px(50)}, {4, 5, 1, px(50), px(60)}, {6, 7, 2, px(40), px(50)},
      {7, 8, 2, px(50), px(60)},
  };
  EXPECT_EQ(boxes, expected);

  // The fourth box is the "c", at x 30 in the unwrapped line; the offset where its row begins is
  // taken off.
  const auto left = glyph_boxes(lines, uifw::TextAlign::Left, px(100));
  EXPECT_EQ(left[3].left, px(0)) << "a wrapped row starts at the left edge";
  const auto right = glyph_boxes(lines, uifw::TextAlign::Right, px(100));
  EXPECT_EQ(right[0].left, px(70));

  // Bytes 1..4 cover the end of the first row, merged into one piece, and the start of the next.
  EXPECT_EQ(range_boxes(boxes, {1, 4}),
            (std::vector<RowExtent>{{0, px(45), px(65)}, {1, px(40), px(50)}}));
  EXPECT_EQ(range_boxes(boxes, {5, 6}), (std::vector<RowExtent>{})) << "the line break";
  // A range reaching past the last glyph is simply cut to the boxes that exist.
  EXPECT_EQ(range_boxes(boxes, {7, 20}), (std::vector<RowExtent>{{2, px(50), px(60)}}));
}

TEST(InlineGlyphs, PointInTextSelection) {
  using uifw::Point;
  // The cell 40..50 on the row 20..40; its middle is x 45.
  const struct {
    const char* name;
    // The two ends of the drag in either order; the higher one acts as the start. On the cell's
    // own row a start at or left of x 45 takes the cell, and so does an end at or right of it. On
    // other rows x has no influence. The row includes its top edge, 20, but not its bottom edge,
    // 40.
    Point<uifw::Pixels> a, b;
    bool expected;
  } cases[] = {
      {"both on the row around the middle", {px(30), px(25)}, {px(60), px(30)}, true},
      {"both on the row, right of the middle", {px(46), px(25)}, {px(60), px(30)}, false},
      {"from above to below", {px(90), px(5)}, {px(0), px(50)}, true},
      {"from above to the row, past the middle", {px(0), px(5)}, {px(45), px(30)}, true},
      {"from above to the row, before the middle", {px(0), px(5)}, {px(44), px(30)}, false},
      {"from the row, before the middle, to below", {px(45), px(30)}, {px(0), px(50)}, true},
      {"from the row, past the middle, to below", {px(46), px(30)}, {px(0), px(50)}, false},
      {"reversed: below to the row", {px(0), px(50)}, {px(40), px(30)}, true},
      {"both above", {px(0), px(0)}, {px(90), px(19)}, false},
      {"both below (the bottom edge is outside)", {px(0), px(40)}, {px(90), px(60)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(point_in_text_selection(px(40), px(20), px(10), c.a, c.b, px(20)), c.expected);
  }
}

} // namespace

} // namespace inline_highlights_test
