// Files changed in more than one worktree of a repository: uncommitted changes and the
// changes committed on each branch since it left the other's, compared pair by pair.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/worktree.h"

namespace kelmo_core::overlap {

// From the most to the least serious.
enum class OverlapKind : uint8_t {
  DirtyDirty = 0,         // uncommitted in both worktrees
  DirtyCommitted = 1,     // uncommitted in one, committed on the other's branch
  CommittedCommitted = 2, // committed on both branches
};

// The variant's name, which is also its text form.
std::string_view kind_name(OverlapKind kind);

// One worktree's share in an overlap.
struct OverlapParty {
  std::string name{};     // the worktree's `name`
  std::string branch{};   // the worktree's `branch` as WorktreeInfo gives it
  bool committed = false; // committed on its branch, rather than uncommitted

  bool operator==(const OverlapParty&) const = default;
};

// One file changed in more than one worktree.
struct OverlapEntry {
  std::string path{};                  // as git prints it, relative to the worktree root
  std::vector<OverlapParty> parties{}; // every distinct share, in the order found
  OverlapKind kind = OverlapKind::CommittedCommitted; // the most serious over all pairs

  bool operator==(const OverlapEntry&) const = default;
};

// The files shared by the worktrees (agents' temporary worktrees left out), sorted by kind,
// most serious first, then by path. A worktree's uncommitted changes are read from the status
// entries the listing gathered for it (Gather::entries), else from a status of its own. Never
// fails: a git command that fails counts as no changes.
std::vector<OverlapEntry> detect_overlaps(const std::vector<worktree::WorktreeInfo>& worktrees);

} // namespace kelmo_core::overlap
