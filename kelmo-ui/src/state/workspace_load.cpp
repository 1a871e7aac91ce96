#include "state/workspace_load.h"

#include <spdlog/spdlog.h>

#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_core/parallel.h"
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
  if (pending)
    if (const size_t at = find_path(worktrees, *pending); at != kNoWorktree)
      return at;
  return find_path(worktrees, remembered);
}

FullLoad full(const fs::path& root, const std::optional<fs::path>& pending,
              const fs::path& remembered) {
  FullLoad out;
  auto listed = kelmo_core::worktree::list_worktrees(root);
  if (!listed) {
    out.error = listed.error().to_string();
    return out;
  }
  out.listed = true;
  out.worktrees = std::move(*listed);
  out.pending_ops.resize(out.worktrees.size());
  kelmo_core::parallel::for_each_index(out.worktrees.size(), [&](size_t i) {
    out.pending_ops[i] = git_ops::pending_state(out.worktrees[i].path.string());
  });
  if (auto branches = kelmo_core::branch::list_branches(root))
    out.branches = std::move(*branches);
  else
    spdlog::warn("could not list the branches of {}: {}", root.string(),
                 branches.error().to_string());
  if (const size_t at = pick_current(out.worktrees, pending, remembered); at != kNoWorktree) {
    out.status_of = out.worktrees[at].path;
    out.status = git_ops::status_entries(out.status_of->string());
  }
  return out;
}

std::map<std::string, MrInfo> merge_requests(const fs::path& root,
                                             const std::vector<BranchInfo>& branches) {
  std::vector<std::string> local;
  for (const BranchInfo& b : branches)
    if (!b.is_remote)
      local.push_back(b.name);
  if (local.empty())
    return {};
  return kelmo_core::mr::lookup(root.string(), local);
}

MergeState merge_state(const fs::path& root, const std::vector<WorktreeInfo>& worktrees) {
  MergeState out;
  for (std::string& name : git_ops::merged_refs(root.string()))
    out.merged.insert(std::move(name));
  out.overlaps = kelmo_core::overlap::detect_overlaps(worktrees);
  return out;
}

std::vector<AgentState> agents(const fs::path& common_dir) {
  if (common_dir.empty())
    return {};
  return kelmo_core::agent::load_sessions(common_dir);
}

} // namespace kelmo::state::workspace::load
