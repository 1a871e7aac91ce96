// What an edit changed in a main tree, found from the top-level nodes of the tree before it.
//
// After an edit the runtime's incremental parse takes over every subtree the edit did not reach
// as it is. So a top-level node of the new tree that is the very subtree the old tree had at the
// same place (shifted by the edits) is unchanged without a look inside; so is, as the runtime's
// own comparison of two trees takes it, one of the same symbol over the same bytes where no edit
// reached the old node (comments its scanner makes anew) and no error is. Only the other nodes
// are compared with the old tree's node at the same place, child by child, as that comparison
// does. The old tree's top level is not walked again (a large file's top level holds thousands
// of nodes, and walking both trees' was a third of a keystroke's work).
//
// A node can be told by its subtree's address only while that subtree is alive: the list keeps a
// copy of its tree, which keeps every subtree it names from being freed and its address taken by
// another.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "plume_component/highlighter/highlighter.h"

namespace plume_component::highlighter::top_level {

using highlighter::SyntaxTree;

// The root's children of one tree, by start.
class TopLevelNodes {
public:
  static std::shared_ptr<const TopLevelNodes> of(const SyntaxTree& tree);

  struct Node {
    const void* id = nullptr; // the subtree
    uint32_t start = 0;
    uint32_t end = 0;
    TSSymbol symbol = 0;
  };
  std::span<const Node> nodes() const { return nodes_; }

private:
  friend struct Comparison;
  SyntaxTree tree_;
  std::vector<Node> nodes_;
};

// The bytes of a new tree whose nodes differ from the old tree's: inside a top-level node that
// differs, the children that differ (down to the leaves, as `ts_tree_get_changed_ranges` finds
// them), and a top-level node of either tree without a partner in the other whole. A node's
// bytes start where the node before it ends (the whitespace before it counts as its, as the
// runtime counts it). With the new tree's top-level nodes, for the next comparison.
struct Comparison {
  using Span = std::pair<uint32_t, uint32_t>;
  std::vector<Span> changed; // by start; they may overlap
  std::shared_ptr<const TopLevelNodes> nodes;

  // `old` are the top-level nodes of the tree that `previous` is, shifted by `edits` (in order),
  // and `tree` was parsed from `previous`.
  static Comparison of(const TopLevelNodes& old, std::span<const TSInputEdit> edits,
                       const SyntaxTree& previous, const SyntaxTree& tree);
};

} // namespace plume_component::highlighter::top_level
