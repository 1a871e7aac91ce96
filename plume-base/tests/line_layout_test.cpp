/*
 * Checks how a laid-out buffer line converts between byte offsets and pixel positions, and how a
 * laid-out line is found by its number. Most cases build rows from boxes of fixed width instead of
 * shaped text, so the expected positions follow from plain arithmetic. The rows go into a
 * LineLayout, which is then queried with layout parameters that carry the alignment and the
 * widths. One test uses really shaped text and compares the answers with the shaped line itself.
 */
#include "plume_base/input/line_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/layout.h"
#include "uifw/test_app.h"

namespace line_layout_test {

namespace {

using namespace plume_base::input::line_layout;
using plume_base::input::layout::LastLayout;
using uifw::Point;
using uifw::px;

// A row of one-byte boxes 10 px wide: index i sits at x = 10 i.
InputLine boxes(size_t n) {
  std::vector<InlineFragment> f;
  for (size_t i = 0; i < n; ++i)
    f.push_back({InlineFragment::Kind::Token, i, i + 1, px(10.0f * i), px(10), std::nullopt});
  return InputLine(std::move(f), n, px(10.0f * n));
}

// A buffer line wrapped into rows of 10 and 6 bytes, continuation rows indented by 20.
LineLayout wrapped() {
  LineLayout l;
  std::vector<InputLine> rows;
  rows.push_back(boxes(10));
  rows.push_back(boxes(6));
  l.inline_lines(std::move(rows));
  l.set_row_indent(px(20));
  return l;
}

// With these values a row is 20 px high, so the second row of a wrapped line starts at y = 20.
const LayoutParams kParams{px(20), uifw::TextAlign::Left, px(300), px(10)};

TEST(LineLayoutTest, AWrapBoundaryBelongsToTheUpperRowOnlyUpstream) {
  LineLayout l = wrapped();
  EXPECT_EQ(l.len(), 16u);
  // Offset 10 is both the end of the upper row, at x = 10 * 10 = 100, and the start of the lower
  // one, at x = 20 because of the indent. The last argument chooses between them.
  EXPECT_EQ(l.position_for_index(10, kParams, true), (Point<uifw::Pixels>{px(100), px(0)}));
  EXPECT_EQ(l.position_for_index(10, kParams, false), (Point<uifw::Pixels>{px(20), px(20)}));
  // Offset 16 ends the last row, at 20 + 6 * 10 = 80. No row follows, so both directions give the
  // same point.
  for (bool upstream : {true, false})
    EXPECT_EQ(l.position_for_index(16, kParams, upstream), (Point<uifw::Pixels>{px(80), px(20)}));
  EXPECT_EQ(l.position_for_index(17, kParams, false), std::nullopt);

  // A click right of the upper row stays on it; one below the last row finds nothing.
  EXPECT_EQ(l.closest_index_for_position({px(150), px(5)}, kParams), std::pair(size_t{10}, true));
  EXPECT_EQ(l.closest_index_for_position({px(150), px(25)}, kParams), std::pair(size_t{16}, false));
  // Two rows of 20 px end at y = 40, so y = 45 is below the line.
  EXPECT_EQ(l.closest_index_for_position({px(10), px(45)}, kParams), std::nullopt);
  EXPECT_EQ(l.index_for_position({px(150), px(5)}, kParams), std::nullopt); // past the extent
  EXPECT_EQ(l.closest_index_for_x(kParams, px(73)), 7u);
  // Far to the right the answer is the end of the whole line, 16, not the end of the upper row,
  // 10.
  EXPECT_EQ(l.closest_index_for_x(kParams, px(500)), 16u);
  // The width is that of the widest row: 100 px, against 20 + 60 = 80 for the indented one.
  EXPECT_EQ(l.size(px(20)), (uifw::Size<uifw::Pixels>{px(100), px(40)}));
}

TEST(LineLayoutTest, AlignmentVirtualColumnsTokensAndEmptyRows) {
  LineLayout one;
  {
    std::vector<InputLine> rows;
    rows.push_back(boxes(12)); // 120 px
    one.inline_lines(std::move(rows));
  }
  LayoutParams centred = kParams;
  centred.align = uifw::TextAlign::Center;
  centred.available_width = px(200);
  // Centring leaves (200 - 120) / 2 = 40 px on the left. The click below is 31 px into the row,
  // which is inside box 3 (30 to 40).
  EXPECT_EQ(one.position_for_index(0, centred, false)->x, px(40));
  EXPECT_EQ(one.index_for_position({px(40 + 31), px(1)}, centred), 3u);

  struct Case {
    const char* name;
    const LineLayout* line;
    float x, y, column;
    size_t columns;
  };
  LineLayout two = wrapped();
  const Case cases[] = {
      {"2.6 columns past the end round to 3", &one, 120 + 26, 1, 10, 3},
      {"on a wrapped row that is not the last", &two, 150, 1, 10, 0},
      {"a column width of 0", &one, 200, 1, 0, 0},
      {"left of the end", &one, 50, 1, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutParams p = kParams;
    p.column_width = px(c.column);
    EXPECT_EQ(c.line->columns_past_line_end(p, {px(c.x), px(c.y)}), c.columns);
  }

  // A two-byte token box 30 px wide: inside it is its right edge; a click picks its nearer end.
  InputLine token({{InlineFragment::Kind::Token, 0, 2, px(0), px(30), std::nullopt}}, 2, px(30));
  // Offset 1 is in the middle of an indivisible box and has no place of its own. For clicks the
  // box splits at 15 px, so 10 goes to offset 0 and 20 to offset 2.
  EXPECT_EQ(token.x_for_index(1), px(30));
  EXPECT_EQ(token.closest_index_for_x(px(10)), 0u);
  EXPECT_EQ(token.closest_index_for_x(px(20)), 2u);
  EXPECT_EQ(token.index_for_x(px(31)), std::nullopt);

  LineLayout empty;
  {
    std::vector<InputLine> rows;
    // A row without fragments still has one valid offset, 0, so a caret can stand on an empty
    // line.
    rows.push_back(InputLine({}, 0, px(0)));
    empty.inline_lines(std::move(rows));
  }
  EXPECT_TRUE(empty.position_for_index(0, kParams, false).has_value());
  EXPECT_FALSE(empty.position_for_index(1, kParams, true).has_value());
}

TEST(LineLayoutTest, ShapedRowsAnswerFromTheirShapingAndMarkWhitespace) {
  uifw::TestApp t;
  std::string text = "a b\tc";
  uifw::TextRun run;
  run.len = text.size();
  uifw::ShapedLine shaped = t.app().text_system().shape_line(text, px(14), {&run, 1});
  LineLayout l;
  l.lines({shaped});
  EXPECT_EQ(l.position_for_index(3, kParams, false)->x, shaped.x_for_index(3));
  uifw::TextRun dot_run;
  // The dot takes two bytes in UTF-8 and a run is measured in bytes, so a length of 1 would cut
  // the character in half.
  dot_run.len = std::string("·").size();
  auto space = t.app().text_system().shape_line("·", px(14), {&dot_run, 1});
  l.with_whitespaces(std::pair(space, space));
  ASSERT_EQ(l.whitespace_markers().size(), 2u);
  EXPECT_FALSE(l.whitespace_markers()[0].tab);
  EXPECT_TRUE(l.whitespace_markers()[1].tab);
  EXPECT_EQ(l.whitespace_markers()[1].x, shaped.x_for_index(3));
}

TEST(LastLayoutTest, FindsALaidOutLineByItsNumber) {
  LastLayout last;
  // The numbers run parallel to the layouts: 4 is second in the list and so gets layout 1. They
  // may have gaps, which is why 5 gives null although it lies between 4 and 7.
  last.lines = {3, 4, 7};
  last.layouts = std::make_shared<std::vector<LineLayout>>(3);
  EXPECT_EQ(last.line(4), &(*last.layouts)[1]);
  EXPECT_EQ(last.line(5), nullptr);
  EXPECT_EQ(last.line(8), nullptr);
}

} // namespace

} // namespace line_layout_test
