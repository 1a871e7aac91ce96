// One buffer line of a text field as drawn: its wrap rows shaped into drawable rows, with the
// hit testing every pointer action, caret placement and the platform's text input rely on
// (byte index to point, point to nearest index, columns past the line's end) and its painting.
// A row is either one shaped line or, when it holds inline tokens, fragments: shaped text runs
// and fixed-width token boxes, which the field's element draws itself.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "uifw/geometry.h"
#include "uifw/style.h"
#include "uifw/text.h"

namespace uifw {
class Window;
}

namespace plume_base::input::line_layout {

using uifw::Pixels;

struct InlineFragment {
  enum class Kind { Text, Token };
  Kind kind = Kind::Text;
  size_t start = 0; // byte range within the row
  size_t end = 0;
  Pixels x{0}; // from the row's start
  Pixels width{0};
  std::optional<uifw::ShapedLine> run; // the shaped text of a text run
};

// One drawn row.
class InputLine {
public:
  explicit InputLine(uifw::ShapedLine shaped);
  InputLine(std::vector<InlineFragment> fragments, size_t len, Pixels width);

  size_t len() const { return len_; }
  Pixels width() const { return width_; }
  Pixels x_for_index(size_t index) const;
  // The index at x within the drawn extent, else none.
  std::optional<size_t> index_for_x(Pixels x) const;
  size_t closest_index_for_x(Pixels x) const;
  void paint_pass(uifw::TextAlign align, std::optional<Pixels> align_width, bool background,
                  uifw::Window& window, uifw::Point<Pixels> origin, Pixels line_height) const;
  // The shaped line of a row that is one, else none.
  const uifw::ShapedLine* shaped() const { return std::get_if<uifw::ShapedLine>(&content_); }

private:
  std::variant<uifw::ShapedLine, std::vector<InlineFragment>> content_;
  size_t len_ = 0;
  Pixels width_{0};
};

// What the element passes to every query.
struct LayoutParams {
  Pixels line_height{0};
  uifw::TextAlign align = uifw::TextAlign::Left;
  Pixels available_width{0};
  Pixels column_width{0}; // for virtual columns
};

struct WhitespaceMarker {
  size_t row = 0;
  Pixels x{0};
  bool tab = false;
};

class LineLayout {
public:
  // Each shaped line becomes a row.
  void lines(std::vector<uifw::ShapedLine> rows);
  void inline_lines(std::vector<InputLine> rows);
  // With glyphs (space marker, tab marker), places a marker on every space and tab.
  void with_whitespaces(std::optional<std::pair<uifw::ShapedLine, uifw::ShapedLine>> glyphs);
  void set_row_indent(Pixels indent) { row_indent_ = indent; }

  size_t len() const { return len_; }
  Pixels width() const { return width_; }
  Pixels row_indent() const { return row_indent_; }
  const std::vector<InputLine>& rows() const { return rows_; }
  const std::vector<WhitespaceMarker>& whitespace_markers() const { return markers_; }

  // x from the line's left edge, y the row's top. At a wrap boundary the upstream affinity
  // gives the end of the upper row, otherwise the start of the lower one.
  std::optional<uifw::Point<Pixels>> position_for_index(size_t index, const LayoutParams& p,
                                                        bool upstream) const;
  // Only on a row and within its drawn extent.
  std::optional<size_t> index_for_position(uifw::Point<Pixels> point, const LayoutParams& p) const;
  // The nearest index on the row at y, and whether it is the end of a wrapped (not last) row.
  std::optional<std::pair<size_t, bool>> closest_index_for_position(uifw::Point<Pixels> point,
                                                                    const LayoutParams& p) const;
  size_t closest_index_for_x(const LayoutParams& p, Pixels x) const;
  // Whole columns between the end of the last row and x (0 on a wrapped, not last row).
  size_t columns_past_line_end(const LayoutParams& p, uifw::Point<Pixels> point) const;
  uifw::Size<Pixels> size(Pixels line_height) const;
  void paint(uifw::TextAlign align, std::optional<Pixels> align_width, uifw::Window& window,
             uifw::Point<Pixels> origin, Pixels line_height) const;

private:
  Pixels align_offset(const LayoutParams& p) const;
  std::optional<size_t> row_at(Pixels y, Pixels line_height) const;
  size_t row_start(size_t row) const;

  std::vector<WhitespaceMarker> markers_;
  std::optional<std::pair<uifw::ShapedLine, uifw::ShapedLine>> glyphs_;
  size_t len_ = 0;
  std::vector<InputLine> rows_;
  // Where each row ends in the line: a line wrapped into many rows finds an index's row by
  // binary search.
  std::vector<size_t> row_ends_;
  Pixels row_indent_{0};
  Pixels width_{0};
};

} // namespace plume_base::input::line_layout
