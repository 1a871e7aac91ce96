/*
 * Finds a buffer line's layout by binary search: lines must be sorted and match layouts by
 * position, and a line without a layout gives null.
 */
#include "plume_base/input/layout.h"

#include <algorithm>

namespace plume_base::input::layout {

const line_layout::LineLayout* LastLayout::line(size_t buffer_line) const {
  auto it = std::lower_bound(lines.begin(), lines.end(), buffer_line);
  if (it == lines.end() || *it != buffer_line || !layouts)
    return nullptr;
  auto i = static_cast<size_t>(it - lines.begin());
  return i < layouts->size() ? &(*layouts)[i] : nullptr;
}

} // namespace plume_base::input::layout
