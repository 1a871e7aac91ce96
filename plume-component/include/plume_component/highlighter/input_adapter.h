// What the code editor takes from a syntax tree besides colours: the fold candidates, the line
// ranges of the nodes that span three lines or more.
#pragma once

#include <cstddef>
#include <vector>

#include "plume_base/input/display_map/folding.h"
#include "plume_component/highlighter/highlighter.h"

namespace plume_component::highlighter::input_adapter {

using plume_base::input::display_map::folding::FoldRange;

// The fold candidates among the named nodes that overlap bytes [start, end): from the root's
// named children down through the named children of every candidate, each node spanning three
// lines or more gives (its start row, its end row); nodes of two lines or fewer end the descent.
// Ordered by start line; of several starting on one line only the outermost stays. None without
// a tree.
std::vector<FoldRange> extract_fold_ranges_in_range(const highlighter::SyntaxTree& tree,
                                                    size_t start, size_t end);

} // namespace plume_component::highlighter::input_adapter
