// What the main window does with each git operation before it runs: ask for a text, offer the
// branch list, ask for confirmation or run at once; where it runs and which button confirms it.
// One table over every code, so the menus, the prompt and the run cannot disagree.
#pragma once

#include <array>
#include <cstdint>

#include "kelmo_core/git_op.h"

namespace kelmo::views::root {

// How an operation opened from a menu without its argument asks for it.
enum class GitEntry : uint8_t {
  Run,        // nothing to ask: runs at once
  Prompt,     // a text: a message, a name or a revision
  BranchList, // a branch, picked from the filterable list
  Confirm,    // only yes or no
};

// The label of the button that confirms a parked operation.
enum class ConfirmButton : uint8_t { Confirm, ForcePush, Reset, ResetHard, Delete };

struct GitOpRow {
  GitEntry entry = GitEntry::Run;
  // Parked for confirmation when its argument is already known (a branch picked, a reference
  // or commit menu, a revision typed into the prompt).
  bool asks_when_known = false;
  // Runs in the project's first worktree rather than the chosen one.
  bool in_main = false;
  ConfirmButton button = ConfirmButton::Confirm;
};

namespace detail {
using E = GitEntry;
using B = ConfirmButton;
constexpr GitOpRow run{E::Run, false};
constexpr GitOpRow prompt{E::Prompt, false};
constexpr GitOpRow confirm{E::Confirm, true};
} // namespace detail

// Indexed by the code.
inline constexpr std::array<GitOpRow, kelmo_core::kGitOpCount> kGitOpRows{{
    detail::run,                                             // 0 Push
    {detail::E::Confirm, true, false, detail::B::ForcePush}, // 1 PushForce
    detail::run,                                             // 2 PushBranch
    detail::run,                                             // 3 PushTag
    detail::run,                                             // 4 Pull
    detail::run,                                             // 5 PullRebase
    detail::run,                                             // 6 Fetch
    detail::run,                                             // 7 CreateMr
    {detail::E::BranchList, true},                           // 8 Rebase
    detail::confirm,                                         // 9 Merge
    detail::confirm,                                         // 10 CherryPick
    detail::prompt,                                          // 11 CommitAll
    detail::run,                                             // 12 CommitStaged
    detail::prompt,                                          // 13 CommitAmend
    detail::confirm,                                         // 14 DiscardAll
    detail::confirm,                                         // 15 DiscardFile
    {detail::E::Prompt, true, false, detail::B::Reset},      // 16 ResetSoft
    {detail::E::Prompt, true, false, detail::B::Reset},      // 17 ResetMixed
    {detail::E::Prompt, true, false, detail::B::ResetHard},  // 18 ResetHard
    detail::prompt,                                          // 19 BranchCreate
    {detail::E::BranchList, false},                          // 20 BranchSwitch
    {detail::E::BranchList, true},                           // 21 BranchDelete
    {detail::E::Prompt, false, true},                        // 22 WorktreeAdd
    {detail::E::Confirm, true, true, detail::B::Delete},     // 23 WorktreeRemove
    detail::run,                                             // 24 StashPush
    detail::run,                                             // 25 StashApply
    detail::run,                                             // 26 StashPop
    detail::confirm,                                         // 27 StashDrop
    detail::confirm,                                         // 28 Revert
    detail::prompt,                                          // 29 BranchCreateAt
    detail::prompt,                                          // 30 TagCreate
    detail::confirm,                                         // 31 BranchDeleteRemote
    detail::confirm,                                         // 32 BranchDeleteBoth
    detail::confirm,                                         // 33 TagDelete
    detail::confirm,                                         // 34 TagDeleteRemote
    detail::confirm,                                         // 35 TagDeleteBoth
    detail::confirm,                                         // 36 MergeAbort
    detail::run,                                             // 37 MergeContinue
    detail::confirm,                                         // 38 RebaseAbort
    detail::run,                                             // 39 RebaseContinue
    detail::confirm,                                         // 40 CherryPickAbort
    detail::run,                                             // 41 CherryPickContinue
}};

constexpr const GitOpRow& row_of(kelmo_core::GitOp op) {
  return kGitOpRows[static_cast<uint8_t>(op)];
}

// The stash list changes with these, so their runs reload it too.
constexpr bool changes_stashes(kelmo_core::GitOp op) {
  return op >= kelmo_core::GitOp::StashPush && op <= kelmo_core::GitOp::StashDrop;
}

} // namespace kelmo::views::root
