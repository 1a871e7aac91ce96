// The background half of the workspace state's loaders: plain functions over paths and
// values, run on the background executor, never touching the entity.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kelmo/state/workspace.h"

namespace kelmo::state::workspace::load {

// What a full reload reads.
struct FullLoad {
  bool listed = false; // the worktrees could be listed; else only `error` holds anything
  std::string error{};
  std::vector<WorktreeInfo> worktrees{};
  std::vector<std::optional<PendingState>> pending_ops{}; // one per worktree
  std::vector<BranchInfo> branches{};
  std::optional<std::filesystem::path> status_of{}; // the worktree whose status was read
  std::vector<StatusEntry> status{};
};

// The index of the worktree to make current: the one at `pending` when that is listed, else
// the one at `remembered`; kNoWorktree when neither is.
size_t pick_current(const std::vector<WorktreeInfo>& worktrees,
                    const std::optional<std::filesystem::path>& pending,
                    const std::filesystem::path& remembered);

// The worktrees of the repository at `root` with their line counts, the operation in progress
// in each, the branches, and the status of the worktree that `pick_current` chooses.
FullLoad full(const std::filesystem::path& root,
              const std::optional<std::filesystem::path>& pending,
              const std::filesystem::path& remembered);

// The merge request of each local branch among `branches`.
std::map<std::string, MrInfo> merge_requests(const std::filesystem::path& root,
                                             const std::vector<BranchInfo>& branches);

struct MergeState {
  std::set<std::string> merged{};
  std::vector<OverlapEntry> overlaps{};
};

// The branches merged into the main branch and the files changed in more than one worktree.
MergeState merge_state(const std::filesystem::path& root,
                       const std::vector<WorktreeInfo>& worktrees);

// The live agent sessions of the repository whose shared git folder is `common_dir`.
std::vector<AgentState> agents(const std::filesystem::path& common_dir);

} // namespace kelmo::state::workspace::load
