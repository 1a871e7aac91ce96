/*
 * Maps between byte indices and pixels for one line of text that may wrap over several rows, and
 * paints it. A row holds either one shaped line or a series of text and token fragments, and
 * InputLine hides that difference from LineLayout. Setting the rows fills the running row ends
 * that index lookups read. Whitespace markers store row numbers and positions, so they have to be
 * computed after the rows are set. Rows after the first are shifted by row_indent_, which is taken
 * off again when a point is mapped to an index.
 */
#include "plume_base/input/line_layout.h"

#include <algorithm>
#include <cmath>

#include "uifw/window.h"

namespace plume_base::input::line_layout {

using uifw::Point;
using uifw::px;

namespace {

Pixels max0(Pixels p) {
  return p.value > 0 ? p : px(0);
}

// Text wider than the space gets offset 0 and not a negative one. With 100 available and a width
// of 60, centered text starts at 20 and right-aligned text at 40.
Pixels offset_for(uifw::TextAlign align, Pixels available, Pixels width) {
  switch (align) {
  case uifw::TextAlign::Left:
    return px(0);
  case uifw::TextAlign::Center:
    return max0((available - width) / 2);
  case uifw::TextAlign::Right:
    return max0(available - width);
  }
  return px(0);
}

} // namespace

// Length and width are read before the body moves the shaped line away.
InputLine::InputLine(uifw::ShapedLine shaped) : len_(shaped.len()), width_(shaped.width()) {
  content_ = std::move(shaped);
}

InputLine::InputLine(std::vector<InlineFragment> fragments, size_t len, Pixels width)
    : content_(std::move(fragments)), len_(len), width_(width) {}

Pixels InputLine::x_for_index(size_t index) const {
  if (auto* shaped = std::get_if<uifw::ShapedLine>(&content_))
    return shaped->x_for_index(index);
  for (const InlineFragment& f : std::get<std::vector<InlineFragment>>(content_)) {
    // Fragments are expected in text order. An index on the border of two fragments belongs to the
    // later one.
    if (f.end <= index)
      continue;
    // A token has no positions inside it: for a token 3..7 at x 20 with width 30, index 3 gives 20
    // and index 5 gives 50.
    if (f.kind == InlineFragment::Kind::Token)
      return index <= f.start ? f.x : f.x + f.width;
    return f.x + (f.run ? f.run->x_for_index(index > f.start ? index - f.start : 0) : px(0));
  }
  return width_;
}

std::optional<size_t> InputLine::index_for_x(Pixels x) const {
  if (auto* shaped = std::get_if<uifw::ShapedLine>(&content_))
    return shaped->index_for_x(x);
  // For fragment rows this is the strict form: an x outside the row gives nothing, where
  // closest_index_for_x picks the nearest end.
  if (x.value < 0 || x > width_)
    return std::nullopt;
  return closest_index_for_x(x);
}

size_t InputLine::closest_index_for_x(Pixels x) const {
  if (auto* shaped = std::get_if<uifw::ShapedLine>(&content_))
    return shaped->closest_index_for_x(x);
  for (const InlineFragment& f : std::get<std::vector<InlineFragment>>(content_)) {
    if (f.x + f.width < x)
      continue;
    // The middle of the token decides: at x 20 with width 30, an x below 35 gives its start and
    // the rest its end.
    if (f.kind == InlineFragment::Kind::Token)
      return x < f.x + f.width / 2 ? f.start : f.end;
    return f.start + (f.run ? f.run->closest_index_for_x(x - f.x) : 0);
  }
  return len_;
}

void InputLine::paint_pass(uifw::TextAlign align, std::optional<Pixels> align_width,
                           bool background, uifw::Window& window, Point<Pixels> origin,
                           Pixels line_height) const {
  auto draw = [&](const uifw::ShapedLine& line, Point<Pixels> at, uifw::TextAlign a,
                  std::optional<Pixels> w) {
    if (background)
      line.paint_background(at, line_height, window, a, w);
    else
      line.paint(at, line_height, window, a, w);
  };
  if (auto* shaped = std::get_if<uifw::ShapedLine>(&content_)) {
    draw(*shaped, origin, align, align_width);
    return;
  }
  // A fragment row is aligned as a whole, and its runs are then drawn to the left at their own x.
  // Aligning each run by itself would break their spacing. Token fragments only leave their space
  // free here.
  Pixels offset = align_width ? offset_for(align, *align_width, width_) : px(0);
  for (const InlineFragment& f : std::get<std::vector<InlineFragment>>(content_))
    if (f.kind == InlineFragment::Kind::Text && f.run)
      draw(*f.run, {origin.x + offset + f.x, origin.y}, uifw::TextAlign::Left, std::nullopt);
}

void LineLayout::lines(std::vector<uifw::ShapedLine> shaped) {
  std::vector<InputLine> rows;
  rows.reserve(shaped.size());
  for (uifw::ShapedLine& s : shaped)
    rows.emplace_back(std::move(s));
  inline_lines(std::move(rows));
}

// row_ends_ holds running totals: rows of 5, 3 and 4 bytes give 5, 8 and 12, the last being len_.
// width_ is the widest row without row_indent_.
void LineLayout::inline_lines(std::vector<InputLine> rows) {
  rows_ = std::move(rows);
  len_ = 0;
  width_ = px(0);
  row_ends_.clear();
  row_ends_.reserve(rows_.size());
  for (const InputLine& r : rows_) {
    len_ += r.len();
    row_ends_.push_back(len_);
    width_ = std::max(width_, r.width());
  }
}

// Works out the marker positions once, so painting need not scan the text. Passing no glyphs
// removes the markers, and rows without a shaped line get none.
void LineLayout::with_whitespaces(
    std::optional<std::pair<uifw::ShapedLine, uifw::ShapedLine>> glyphs) {
  glyphs_ = std::move(glyphs);
  markers_.clear();
  if (!glyphs_)
    return;
  for (size_t r = 0; r < rows_.size(); ++r) {
    const uifw::ShapedLine* shaped = rows_[r].shaped();
    if (!shaped)
      continue;
    const std::string& text = shaped->text();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == ' ') {
        // The space glyph is centered in the gap: for a space from x 10 to 14, a glyph 2 wide goes
        // to 11. A tab's glyph starts at the tab's left edge.
        Pixels mid = (rows_[r].x_for_index(i) + rows_[r].x_for_index(i + 1)) / 2;
        markers_.push_back({r, mid - glyphs_->first.width() / 2, false});
      } else if (text[i] == '\t') {
        markers_.push_back({r, rows_[r].x_for_index(i), true});
      }
    }
  }
}

Pixels LineLayout::align_offset(const LayoutParams& p) const {
  return offset_for(p.align, p.available_width, width_);
}

std::optional<size_t> LineLayout::row_at(Pixels y, Pixels line_height) const {
  if (y.value < 0 || line_height.value <= 0)
    return std::nullopt;
  // With a line height of 20, y 39 falls in row 1 and y 40 in row 2.
  auto row = static_cast<size_t>(std::floor(y / line_height));
  if (row >= rows_.size())
    return std::nullopt;
  return row;
}

size_t LineLayout::row_start(size_t row) const {
  return row == 0 ? 0 : row_ends_[row - 1];
}

// An index where the line wraps has two places, and upstream picks the end of the earlier row over
// the start of the next. With rows ending at 5 and 8, index 5 is in row 0 if upstream and in row 1
// otherwise. Index 8 is found either way, as the last row accepts its own end.
std::optional<Point<Pixels>> LineLayout::position_for_index(size_t index, const LayoutParams& p,
                                                            bool upstream) const {
  // No row ending before the index can hold it: start at the first that ends at or after it.
  size_t first = static_cast<size_t>(std::lower_bound(row_ends_.begin(), row_ends_.end(), index) -
                                     row_ends_.begin());
  // An index past the last row makes first equal to the row count. The loop then does not run and
  // the result is empty.
  size_t start = row_start(std::min(first, rows_.size()));
  for (size_t r = first; r < rows_.size(); ++r) {
    size_t end = start + rows_[r].len();
    bool last = r + 1 == rows_.size();
    // An empty row has no index before its end, so it is matched by its start, which gives an
    // empty line a place for the caret.
    bool takes = rows_[r].len() == 0
                     ? index == start
                     : (start <= index && index < end) || ((upstream || last) && index == end);
    if (takes) {
      Pixels x =
          align_offset(p) + rows_[r].x_for_index(index - start) + (r > 0 ? row_indent_ : px(0));
      return Point<Pixels>{x, p.line_height * static_cast<float>(r)};
    }
    start = end;
  }
  return std::nullopt;
}

std::optional<size_t> LineLayout::index_for_position(Point<Pixels> point,
                                                     const LayoutParams& p) const {
  auto row = row_at(point.y, p.line_height);
  if (!row)
    return std::nullopt;
  Pixels x = point.x - align_offset(p) - (*row > 0 ? row_indent_ : px(0));
  auto index = rows_[*row].index_for_x(x);
  if (!index)
    return std::nullopt;
  return row_start(*row) + *index;
}

std::optional<std::pair<size_t, bool>>
LineLayout::closest_index_for_position(Point<Pixels> point, const LayoutParams& p) const {
  auto row = row_at(point.y, p.line_height);
  if (!row)
    return std::nullopt;
  Pixels x = point.x - align_offset(p) - (*row > 0 ? row_indent_ : px(0));
  size_t index = rows_[*row].closest_index_for_x(x);
  // Marks a hit on the end of a row that wraps on. Passed back to position_for_index, it keeps the
  // caret on this row instead of the start of the next.
  bool upstream = rows_.size() > 1 && *row + 1 < rows_.size() && index == rows_[*row].len();
  return std::pair(row_start(*row) + index, upstream);
}

// Works without a y: it takes the first row wide enough to reach x, or the end of the line if
// there is none.
size_t LineLayout::closest_index_for_x(const LayoutParams& p, Pixels x) const {
  if (rows_.empty())
    return 0;
  x -= align_offset(p);
  size_t row = 0, start = 0;
  if (x > rows_[0].width()) {
    while (row < rows_.size() && x > rows_[row].width() + (row > 0 ? row_indent_ : px(0))) {
      start += rows_[row].len();
      ++row;
    }
    if (row == rows_.size())
      return len_;
  }
  return start + rows_[row].closest_index_for_x(x - (row > 0 ? row_indent_ : px(0)));
}

// Only the last row has free space after it, since the text of earlier rows goes on below. The
// distance is rounded to the nearest column: with columns 10 wide, 24 past the end gives 2 and 26
// gives 3.
size_t LineLayout::columns_past_line_end(const LayoutParams& p, Point<Pixels> point) const {
  auto row = row_at(point.y, p.line_height);
  if (!row || (rows_.size() > 1 && *row + 1 < rows_.size()) || p.column_width.value <= 0)
    return 0;
  Pixels d = point.x - align_offset(p) - (*row > 0 ? row_indent_ : px(0)) - rows_[*row].width();
  if (d.value <= 0)
    return 0;
  return static_cast<size_t>(std::lround(d / p.column_width));
}

// Counts row_indent_ for the rows after the first, which width_ leaves out.
uifw::Size<Pixels> LineLayout::size(Pixels line_height) const {
  if (rows_.empty())
    return {width_, px(0)};
  Pixels w = rows_[0].width();
  for (size_t r = 1; r < rows_.size(); ++r)
    w = std::max(w, rows_[r].width() + row_indent_);
  return {w, line_height * static_cast<float>(rows_.size())};
}

void LineLayout::paint(uifw::TextAlign align, std::optional<Pixels> align_width,
                       uifw::Window& window, Point<Pixels> origin, Pixels line_height) const {
  // Only the rows inside the mask: a soft-wrapped line of megabytes has tens of thousands.
  const uifw::Bounds<Pixels> mask = window.content_mask();
  size_t first = 0, end = rows_.size();
  if (line_height.value > 0) {
    const float top = (mask.top() - origin.y).value / line_height.value;
    const float bottom = (mask.top() + mask.size.height - origin.y).value / line_height.value;
    // Rounding down here and up for the end keeps rows that are partly visible: with a line height
    // of 20 and a mask from 30 to 70 below the origin, rows 1 to 3 are painted. The clamp has to
    // come before the cast, because converting a negative float to size_t is undefined.
    first = static_cast<size_t>(std::clamp(std::floor(top), 0.0f, float(end)));
    end = static_cast<size_t>(std::clamp(std::ceil(bottom), 0.0f, float(end)));
  }
  for (size_t r = first; r < end; ++r) {
    Point<Pixels> at{origin.x + (r > 0 ? row_indent_ : px(0)),
                     origin.y + line_height * static_cast<float>(r)};
    rows_[r].paint_pass(align, align_width, false, window, at, line_height);
  }
  if (!glyphs_)
    return;
  // The markers are painted after the rows, so they lie on top of the text and its row positions
  // are worked out in the same way.
  for (const WhitespaceMarker& m : markers_) {
    const uifw::ShapedLine& glyph = m.tab ? glyphs_->second : glyphs_->first;
    glyph.paint({origin.x + m.x + (m.row > 0 ? row_indent_ : px(0)),
                 origin.y + line_height * static_cast<float>(m.row)},
                line_height, window);
  }
}

} // namespace plume_base::input::line_layout
