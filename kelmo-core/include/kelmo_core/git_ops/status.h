// Working-tree status: what is uncommitted in one worktree, an operation git stopped in the
// middle of, and throwing uncommitted work away. Readers never fail: a failing git command
// gives an empty list, zero counts or no state.
#pragma once

#include <cstdint>

namespace kelmo_core::git_ops {

// Uncommitted line counts of one worktree. `added` and `removed` saturate instead of wrapping.
struct UncommittedLines {
  uint32_t added = 0;     // added lines of tracked files plus lines of untracked text files
  uint32_t removed = 0;   // removed lines of tracked files
  uint32_t untracked = 0; // untracked files
  uint32_t files = 0;     // changed tracked files plus untracked files

  bool operator==(const UncommittedLines&) const = default;
};

} // namespace kelmo_core::git_ops
