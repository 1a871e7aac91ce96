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
  ByteRange visible_range;                  // bytes of the visible lines
  uifw::Point<uifw::Pixels> content_origin; // of the first laid-out line, scroll included
  uifw::Pixels line_height{0};
  uifw::Pixels width{0};
  std::optional<uifw::Pixels> wrap_width;
  uifw::TextAlign align = uifw::TextAlign::Left;

  // The layout of the buffer line in that frame; none when it was not laid out.
  const line_layout::LineLayout* line(size_t buffer_line) const;
};

} // namespace plume_base::input::layout
