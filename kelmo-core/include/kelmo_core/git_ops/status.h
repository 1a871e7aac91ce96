// Working-tree status: what is uncommitted in one worktree, an operation git stopped in the
// middle of, and throwing uncommitted work away. Readers never fail: a failing git command
// gives an empty list, zero counts or no state. The discards report git's own messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/git_ops.h"
#include "kelmo_core/git_ops/relations.h"

namespace kelmo_core::git_ops {

// One entry of `git status --porcelain=v2`.
struct StatusEntry {
  std::string path{};  // relative to the worktree root, as shown (UTF-8); a rename's new path
  char index = '.';    // staged status letter; '.' unchanged, untracked or conflicted
  char worktree = '.'; // unstaged status letter; '.' unchanged, untracked or conflicted
  bool untracked = false;
  bool conflicted = false;
  // The path's own bytes when they are not UTF-8 (`path` then shows them with replacement
  // marks, which name no file); empty otherwise.
  std::string bytes{};

  // The path as it is on disk, for handing to git.
  const std::string& disk_path() const { return bytes.empty() ? path : bytes; }

  bool operator==(const StatusEntry&) const = default;
};

enum class PendingKind : uint8_t { Merge = 0, Rebase = 1, CherryPick = 2 };

// An operation git stopped in the middle of.
struct PendingState {
  PendingKind kind = PendingKind::Merge;
  std::vector<std::string> conflicted_files{}; // still unmerged, in git's order

  bool operator==(const PendingState&) const = default;
};

// Uncommitted line counts of one worktree. `added` and `removed` saturate instead of wrapping.
struct UncommittedLines {
  uint32_t added = 0;     // added lines of tracked files plus lines of untracked text files
  uint32_t removed = 0;   // removed lines of tracked files
  uint32_t untracked = 0; // untracked files
  uint32_t files = 0;     // changed tracked files plus untracked files

  bool operator==(const UncommittedLines&) const = default;
};

// Every entry of the worktree's status.
std::vector<StatusEntry> status_entries(const std::string& dir);

// The status of a worktree and where its branch stands against its upstream, from one git
// process.
struct BranchStatus {
  std::vector<StatusEntry> entries{};    // as status_entries gives them
  std::optional<AheadBehind> upstream{}; // as ahead_behind gives it: none without an upstream
};

// status_entries and ahead_behind of the worktree at once; empty entries and no upstream
// when git fails.
BranchStatus branch_status(const std::string& dir);

// The records of `git status --porcelain=v2 -z` output in order, each without its NUL,
// headers ("# ...") included. The original path that follows a rename or copy there is a
// field of its own; it is left out, so that it is never read as a record.
std::vector<std::string_view> status_v2_records(std::string_view out);

// Reads one record of status_v2_records: ordinary changes ("1"), renames and copies ("2"),
// untracked ("?") and unmerged ("u") entries. Headers, ignored entries and anything
// malformed give none.
std::optional<StatusEntry> parse_status_v2_record(std::string_view record);

// The changed paths of the worktree from its status: staged, unstaged and untracked alike,
// or with `worktree_only` only those with an unstaged change (conflicted ones included).
// Untracked folders are one entry ending in "/" unless `all_untracked` lists every file in
// them. Empty when git fails.
std::vector<std::string> status_paths_filtered(const std::string& dir, bool worktree_only,
                                               bool all_untracked);

// A path of status_paths_filtered(dir, false, true) with what HEAD holds there, as far as its
// status line tells.
struct ChangedPath {
  std::string path{};
  std::string bytes{}; // the path's own bytes when they are not UTF-8, as in `StatusEntry`
  // The line told what HEAD holds at `path` (an ordinary change of a file or link):
  // `head_blob` is then the id of HEAD's blob there in 40 hex digits, empty when HEAD has no
  // file there. Renames, conflicts, untracked files and submodules tell nothing.
  bool head_known = false;
  std::string head_blob{};

  const std::string& disk_path() const { return bytes.empty() ? path : bytes; }
  bool operator==(const ChangedPath&) const = default;
};

// status_paths_filtered(dir, false, true), each path with what HEAD holds there.
std::vector<ChangedPath> changed_against_head(const std::string& dir);

// status_paths_filtered(dir, worktree_only, true) from the `entries` of a status of `dir`
// just read with the user's settings (status_entries, branch_status): only its untracked
// folders are read again, unless `status.showUntrackedFiles` left untracked files out of it,
// when the status is read anew.
std::vector<std::string> paths_with_untracked_files(const std::string& dir,
                                                    const std::vector<StatusEntry>& entries,
                                                    bool worktree_only);

// Lines added and removed against HEAD, plus untracked files: their count and the lines of
// those that are text of at most 1 MiB.
UncommittedLines uncommitted_lines(const std::string& dir);

// A rebase, merge or cherry-pick in progress (checked in that order), with its unmerged
// files.
std::optional<PendingState> pending_state(const std::string& dir);

// pending_state of the worktree at `dir` whose own git folder (".git", or
// ".git/worktrees/<name>" of a linked worktree) is known to be `git_folder`: the markers of
// the operations live there, so no git process is asked where they are.
std::optional<PendingState> pending_state_in(const std::string& dir,
                                             const std::filesystem::path& git_folder);

// Throws away every change to `path` (staged, unstaged, or the untracked path itself).
// Succeeds only when the path is back as in HEAD or, being untracked, is gone.
OpResult discard_file(const std::string& dir, const std::string& path);

// Throws away every change in the worktree, untracked files and folders included (ignored
// files stay). ok only when both the restore and the clean succeeded.
OpResult discard_all(const std::string& dir);

} // namespace kelmo_core::git_ops
