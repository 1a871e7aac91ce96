// Repository and worktree discovery, and the status record of one worktree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelmo_core/git_ops/status.h"
#include "keel/result.h"

struct git_repository;

namespace kelmo_core::worktree {
using keel::Result;


// The status of one worktree, built once and then only read.
struct WorktreeInfo {
  std::string name{};           // last component of `path` (the whole path when it has none)
  std::filesystem::path path{}; // working folder; the git folder for a repository without one
  // Short name of HEAD's reference (an unborn branch keeps its name); when detached or
  // unreadable "(" + head + ")", or "HEAD" when there is no head either.
  std::string branch{};
  std::string head{};                      // first 7 hex digits of HEAD's commit; empty without one
  uint32_t change_count = 0;               // paths the status lists: staged, unstaged and untracked
  git_ops::UncommittedLines uncommitted{}; // all 0 when change_count is 0 or not gathered
  std::vector<std::string> changed{};      // the status's paths, when gathered
  std::vector<git_ops::StatusEntry> entries{};        // the status's entries, when gathered
  std::optional<git_ops::PendingState> pending_op{}; // the operation in progress, when gathered
  uint32_t ahead = 0;                      // commits of HEAD not in its upstream
  uint32_t behind = 0;                     // commits of the upstream not in HEAD
  bool detached = false;                   // `branch` was not taken from HEAD's reference
  bool is_main = false;                    // the repository's main worktree
  bool is_locked = false;                  // a linked worktree locked by `git worktree lock`
  bool dirty = false;                      // change_count != 0

  // `is_ai_temp_path` of `path`.
  bool is_ai_temp() const;

  bool operator==(const WorktreeInfo&) const = default;
};

// The main worktree's folder (its git folder when it has none) of the repository that
// contains `path`. A linked worktree leads to its main repository; when that cannot be
// opened, the discovered repository's own folder is used. A failed discovery is the error.
Result<std::filesystem::path> discover_workspace_root(const std::filesystem::path& path);

// What the status of a worktree gathers beyond its name, branch, head, change count and
// upstream counts. Each but the status's own paths and entries costs git processes (the line
// counts a walk of the whole worktree), so callers ask only for what they show.
struct Gather {
  bool line_counts = true;    // `uncommitted`
  bool changed_paths = false; // `changed`: the paths of `git_ops::status_entries`
  bool entries = false;       // `entries`: `git_ops::status_entries` (from the same status)
  bool pending_op = false;    // `pending_op`: `git_ops::pending_state`
};

// Every worktree of the repository that contains `path`: the main worktree first (always
// there), then the linked ones sorted by path component by component. A linked worktree
// that cannot be opened (its folder is gone) is left out with a logged warning; when the
// linked worktrees cannot be listed, only the main one is given. Fails only when `path`
// is in no repository.
Result<std::vector<WorktreeInfo>> list_worktrees(const std::filesystem::path& path,
                                                 Gather gather = {});

// The status of one opened worktree. Each git query that fails gives its empty or zero
// value; the status counts run git in the worktree's folder.
WorktreeInfo build_info(git_repository* repo, bool is_main, bool is_locked, Gather gather = {});

// build_info of the worktree whose top folder is exactly `folder` (no upward search), for a
// caller that already knows which worktree it is. Fails when no repository is there.
Result<WorktreeInfo> worktree_info(const std::filesystem::path& folder, bool is_main,
                                   bool is_locked, Gather gather = {});

// A linked worktree that can be taken over for new work instead of adding another.
struct Reusable {
  std::filesystem::path path{}; // its working folder
  std::string branch{};         // its branch's short name, or "(" + 7 hex digits + ")" detached

  bool operator==(const Reusable&) const = default;
};

// The file `merged-branches` in the folder `kelmo` of the repository's git common directory:
// the names of the branches found merged, shared by all worktrees.
std::filesystem::path merged_cache_file(const std::filesystem::path& common_dir);

// Stores `names` in the merged-branch file of the repository at or above `path`: one name per
// line, no line feed after the last. Replaced whole, so a reader never sees half of it;
// every failure is ignored.
void write_merged_cache(const std::filesystem::path& path, const std::vector<std::string>& names);

// The linked worktrees of the repository at or above `repo` that could be taken over, in the
// library's order: unlocked, not the caller's own (`own`, also through symbolic links), not
// an agent's temporary worktree nor under a temporary folder, existing, with no live agent
// session, on a branch that the merged-branch file lists or that is an ancestor of the merge
// target (a detached HEAD only by the latter), and without uncommitted changes. Empty when
// the repository or its linked worktrees cannot be read.
std::vector<Reusable> reusable(const std::filesystem::path& repo, const std::filesystem::path& own);

// True when two consecutive components of `path` are ".claude" and "worktrees" (exact
// case): the temporary worktrees that agents make for themselves.
bool is_ai_temp_path(const std::filesystem::path& path);

} // namespace kelmo_core::worktree
