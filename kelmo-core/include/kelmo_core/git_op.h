// GitOp: the one-byte code of a git operation that the menus and buttons request. The
// workspace state, the menus and the message tables (a label per code) share this one
// definition; `git_ops::run_op` runs the operation behind each code.
#pragma once

#include <cstdint>

namespace kelmo_core {

enum class GitOp : uint8_t {
  Push = 0,
  PushForce = 1,
  PushBranch = 2,
  PushTag = 3,
  Pull = 4,
  PullRebase = 5,
  Fetch = 6,
  CreateMr = 7,
  Rebase = 8,
  Merge = 9,
  CherryPick = 10,
  CommitAll = 11,
  CommitStaged = 12,
  CommitAmend = 13,
  DiscardAll = 14,
  DiscardFile = 15,
  ResetSoft = 16,
  ResetMixed = 17,
  ResetHard = 18,
  BranchCreate = 19,
  BranchSwitch = 20,
  BranchDelete = 21,
  WorktreeAdd = 22,
  WorktreeRemove = 23,
  StashPush = 24,
  StashApply = 25,
  StashPop = 26,
  StashDrop = 27,
  Revert = 28,
  BranchCreateAt = 29,
  TagCreate = 30,
  BranchDeleteRemote = 31,
  BranchDeleteBoth = 32,
  TagDelete = 33,
  TagDeleteRemote = 34,
  TagDeleteBoth = 35,
  MergeAbort = 36,
  MergeContinue = 37,
  RebaseAbort = 38,
  RebaseContinue = 39,
  CherryPickAbort = 40,
  CherryPickContinue = 41,
};

inline constexpr uint8_t kGitOpCount = 42;

} // namespace kelmo_core
