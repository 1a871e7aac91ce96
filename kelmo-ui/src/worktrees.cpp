#include "kelmo/worktrees.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/clock.h"
#include "kelmo_core/git_ops/relations.h"
#include "keel/json.h"
#include "kelmo_core/parallel.h"
#include "kelmo_core/paths.h"

namespace kelmo {
namespace fs = std::filesystem;
namespace git_ops = kelmo_core::git_ops;
using keel::json::Json;

namespace {

// A worktree's branch against the default branch and origin; all false when detached.
struct BranchRelations {
  bool on_default = false;
  bool pushed = false;
  bool merged = false; // never for the default branch
};

// Only "merged" costs git processes, and only for a branch other than the default.
BranchRelations relations_of(const kelmo_core::worktree::WorktreeInfo& info,
                             const git_ops::DefaultBranchFacts& facts) {
  BranchRelations r;
  r.on_default = !info.detached && info.branch == facts.default_branch();
  r.pushed = !info.detached && facts.has_remote_branch(info.branch);
  r.merged = !info.detached && !r.on_default && facts.is_merged(info.path.string(), info.branch);
  return r;
}

Json worktree_json(const kelmo_core::worktree::WorktreeInfo& info,
                   const BranchRelations& relations) {
  const auto [on_default, pushed, merged] = relations;
  Json object = Json::object();
  object["name"] = info.name;
  object["path"] = kelmo_core::paths::to_text(info.path);
  object["branch"] = info.branch;
  object["head"] = info.head;
  object["detached"] = info.detached;
  object["is_main_worktree"] = info.is_main;
  object["is_default_branch"] = on_default;
  object["is_locked"] = info.is_locked;
  object["dirty"] = info.dirty;
  object["change_count"] = info.change_count;
  object["ahead"] = info.ahead;
  object["behind"] = info.behind;
  object["pushed"] = pushed;
  object["merged"] = merged;
  object["merge_request"] = nullptr;
  return object;
}

} // namespace

std::optional<RepoWorktrees> open_repo_worktrees(std::optional<fs::path> folder) {
  if (!folder) {
    std::error_code ec;
    folder = fs::current_path(ec); // an unreadable current folder is the empty path
  }
  auto root = kelmo_core::worktree::discover_workspace_root(*folder);
  if (!root) {
    fmt::print(stderr, "kelmo: 这里不是 git 仓库({})\n", root.error().message());
    return std::nullopt;
  }
  // The reports show no line counts, which would cost two more git processes per dirty
  // worktree.
  auto list = kelmo_core::worktree::list_worktrees(*root, {.line_counts = false});
  if (!list) {
    fmt::print(stderr, "kelmo: 读取 worktree 失败: {}\n", list.error().message());
    return std::nullopt;
  }
  return RepoWorktrees{std::move(*root), std::move(*list)};
}

int run_worktrees(Args args) {
  std::optional<fs::path> folder;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--repo") {
      fmt::print(stderr, "kelmo: 未知参数 {};用法: kelmo worktrees [--repo <path>]\n", args[i]);
      return 2;
    }
    // The value is taken as it stands; a trailing "--repo" drops an earlier one.
    if (i + 1 < args.size())
      folder = args[++i];
    else
      folder.reset();
  }
  const auto repo = open_repo_worktrees(folder);
  if (!repo)
    return 1;
  const git_ops::DefaultBranchFacts facts(repo->root.string());
  // A merge test is a git process or two per worktree: run them side by side.
  std::vector<BranchRelations> relations(repo->worktrees.size());
  kelmo_core::parallel::for_each_index(
      relations.size(), [&](size_t i) { relations[i] = relations_of(repo->worktrees[i], facts); });

  Json worktrees = Json::array();
  for (size_t i = 0; i < relations.size(); ++i)
    worktrees.push_back(worktree_json(repo->worktrees[i], relations[i]));
  Json doc = Json::object();
  doc["repo"] = kelmo_core::paths::to_text(repo->root);
  doc["default_branch"] = facts.default_branch();
  doc["generated_at"] = kelmo_core::clock::now_secs();
  doc["worktrees"] = std::move(worktrees);
  const std::string text = keel::json::pretty(doc) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

} // namespace kelmo
