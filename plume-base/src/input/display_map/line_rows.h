// Finding a buffer line in the wrapper's line tree. Caret motions ask for a line's wrap rows
// several times per key; a seek that adds up only the two counts it needs is several times
// cheaper on a long text than one that adds up whole line summaries.
#pragma once

#include <cstddef>

#include "plume_base/input/display_map/text_wrapper.h"

namespace plume_base::input::display_map::text_wrapper {

struct LineAt {
  const LineItem* item = nullptr;
  size_t first_wrap_row = 0; // the wrap row the line starts on
};

// Line `line` of a non-empty tree, or its last line when `line` lies past it.
LineAt line_at(const LineTree& lines, size_t line);

// Where byte `column` of the line (at most its length) falls among its wrap rows: upstream takes
// a row that ends at the column before the row that starts there.
DisplayPoint display_point_in_line(const LineAt& at, size_t column, bool upstream);

} // namespace plume_base::input::display_map::text_wrapper
