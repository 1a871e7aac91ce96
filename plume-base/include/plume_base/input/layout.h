// The geometry of a text field's last painted frame. Pointer handlers never lay text out: they
// hit-test against this, and fall back to offset 0 before the first paint.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/line_layout.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

namespace plume_base::input::layout {

struct LastLayout {
  std::vector<size_t> lines;       // buffer line numbers laid out, ascending
  std::vector<size_t> line_starts; // byte offset of each of those lines
  // The lines' layouts, in the same order.
  std::shared_ptr<const std::vector<line_layout::LineLayout>> layouts;
  ByteRange visible_range; // bytes of the visible lines (of the display text)
  // Relative to the element: the text's left edge (gutter and horizontal scroll included) and
  // the first laid-out line's top (vertical scroll included).
  uifw::Point<uifw::Pixels> content_origin;
  uifw::Pixels line_height{0};
  uifw::Pixels width{0}; // the element's
  std::optional<uifw::Pixels> wrap_width;
  uifw::TextAlign align = uifw::TextAlign::Left;
  size_t first_line = 0; // buffer lines first_line..end_line were visible
  size_t end_line = 0;
  // The primary caret's rectangle: x after the horizontal scroll, y before the vertical one.
  std::optional<uifw::Bounds<uifw::Pixels>> cursor_bounds;
  uifw::Pixels visible_top{0}; // content y of the first laid-out line
  uifw::Pixels gutter_width{0};
  uifw::Pixels space_width{0};
  bool wrapping_indent = true;

  // The layout of the buffer line in that frame; none when it was not laid out.
  const line_layout::LineLayout* line(size_t buffer_line) const;
};

} // namespace plume_base::input::layout
