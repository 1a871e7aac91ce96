#include "plume_component/highlighter/input_adapter.h"

namespace plume_component::highlighter::input_adapter {

std::vector<FoldRange> extract_fold_ranges_in_range(const highlighter::SyntaxTree& tree,
                                                    size_t start, size_t end) {
  std::vector<FoldRange> folds;
  if (!tree)
    return folds;
  // Depth first with a tree cursor rather than by recursion, so that deeply nested text cannot
  // exhaust the stack, and rather than by child index, which the runtime finds from the first
  // child each time.
  TSTreeCursor cursor = ts_tree_cursor_new(tree.root());
  size_t depth = 0;
  bool more = ts_tree_cursor_goto_first_child(&cursor);
  if (more)
    ++depth;
  while (more) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    const size_t node_start = ts_node_start_byte(node), node_end = ts_node_end_byte(node);
    bool descend = false;
    bool later_siblings = true;
    if (node_start >= end) {
      later_siblings = false; // children come in text order
    } else if (ts_node_is_named(node) && start < node_end) {
      const size_t first = ts_node_start_point(node).row, last = ts_node_end_point(node).row;
      if (last - first >= 2) {
        folds.emplace_back(first, last);
        descend = true;
      }
    }
    if (descend && ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      continue;
    }
    // On to the next sibling, or to the parent's next sibling.
    while (!later_siblings || !ts_tree_cursor_goto_next_sibling(&cursor)) {
      later_siblings = true;
      if (--depth == 0 || !ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);
  // Parents come before their children, so the first candidate of a line is the outermost.
  plume_base::input::display_map::folding::sort_and_dedupe(folds);
  return folds;
}

} // namespace plume_component::highlighter::input_adapter
