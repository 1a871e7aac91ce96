/*
 * Gathers what the workspace shows about a repository: worktrees, branches, status, merge
 * requests, merge state and agent sessions. The functions share no state and hand their results
 * back by value. `full` comes first in the data's path: its branches can feed `merge_requests`,
 * and its worktrees, still carrying their status entries, suit `merge_state`.
 */
#include "state/workspace_load.h"

#include <future>

#include <spdlog/spdlog.h>

#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_core/paths.h"

namespace kelmo::state::workspace::load {
namespace fs = std::filesystem;
namespace git_ops = kelmo_core::git_ops;

namespace {

size_t find_path(const std::vector<WorktreeInfo>& worktrees, const fs::path& path) {
  for (size_t i = 0; i < worktrees.size(); ++i)
    if (kelmo_core::paths::equal(worktrees[i].path, path))
      return i;
  return kNoWorktree;
}

} // namespace

size_t pick_current(const std::vector<WorktreeInfo>& worktrees,
                    const std::optional<fs::path>& pending, const fs::path& remembered) {
  // A pending path that is not listed falls through to the remembered one: with only /w/a listed,
  // pending /w/b and remembered /w/a give index 0.
  if (pending)
    if (const size_t at = find_path(worktrees, *pending); at != kNoWorktree)
      return at;
  return find_path(worktrees, remembered);
}

FullLoad full(const fs::path& root, const std::optional<fs::path>& pending,
              const fs::path& remembered) {
  FullLoad out;
  // The branches are read while the worktrees are listed; each worktree's operation in
  // progress and its status entries come from the listing's own pass over the worktrees. The
  // entries stay with each worktree: the overlap check reads them instead of another status.
  auto branches = std::async(std::launch::async,
                             [&root] { return kelmo_core::branch::list_branches(root); });
  auto listed = kelmo_core::worktree::list_worktrees(root, {.entries = true, .pending_op = true});
  // Returning here still waits for the branch task, because a future from `std::async` blocks in
  // its destructor. The task's reference to `root` therefore stays valid.
  if (!listed) {
    out.error = listed.error().to_string();
    return out;
  }
  out.listed = true;
  out.worktrees = std::move(*listed);
  if (const size_t at = pick_current(out.worktrees, pending, remembered); at != kNoWorktree) {
    out.status_of = out.worktrees[at].path;
    out.status = out.worktrees[at].entries;
  }
  for (WorktreeInfo& worktree : out.worktrees) {
    out.pending_ops.push_back(std::move(worktree.pending_op));
    // A moved-from optional still holds a value, so it is reset explicitly. `pending_ops` keeps
    // the order of `worktrees`: index i means the same worktree in both.
    worktree.pending_op.reset();
  }
  // Unlike a failed listing, a failure here is only logged: the load still counts as listed, with
  // no branches.
  if (auto read = branches.get())
    out.branches = std::move(*read);
  else
    spdlog::warn("could not list the branches of {}: {}", root.string(),
                 read.error().to_string());
  return out;
}

std::map<std::string, MrInfo> merge_requests(const fs::path& root,
                                             const std::vector<BranchInfo>& branches) {
  std::vector<std::string> local;
  for (const BranchInfo& b : branches)
    if (!b.is_remote)
      local.push_back(b.name);
  // With no local branch there is nothing to ask for, so the lookup is skipped.
  if (local.empty())
    return {};
  return kelmo_core::mr::lookup(root.string(), local);
}

MergeState merge_state(const fs::path& root, const std::vector<WorktreeInfo>& worktrees) {
  MergeState out;
  for (std::string& name : git_ops::merged_refs(root.string()))
    out.merged.insert(std::move(name));
  // The overlap check relies on the status entries that `full` leaves in each worktree.
  out.overlaps = kelmo_core::overlap::detect_overlaps(worktrees);
  return out;
}

std::vector<AgentState> agents(const fs::path& common_dir) {
  if (common_dir.empty())
    return {};
  return kelmo_core::agent::load_sessions(common_dir);
}

} // namespace kelmo::state::workspace::load
