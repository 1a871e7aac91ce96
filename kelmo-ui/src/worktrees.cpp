#include "kelmo/worktrees.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/clock.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_core/paths.h"

namespace kelmo {
namespace fs = std::filesystem;
namespace git_ops = kelmo_core::git_ops;
using kelmo_core::json::Json;

Json worktree_json(const kelmo_core::worktree::WorktreeInfo& info,
                   const std::string& default_branch) {
  const std::string dir = info.path.string();
  const bool on_default = !info.detached && info.branch == default_branch;
  const bool pushed = !info.detached && git_ops::has_remote_branch(dir, info.branch);
  const bool merged = !info.detached && !on_default && git_ops::is_merged(dir, info.branch);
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
  auto list = kelmo_core::worktree::list_worktrees(*root);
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
  const std::string default_branch = git_ops::default_branch(repo->root.string());

  Json worktrees = Json::array();
  for (const auto& info : repo->worktrees)
    worktrees.push_back(worktree_json(info, default_branch));
  Json doc = Json::object();
  doc["repo"] = kelmo_core::paths::to_text(repo->root);
  doc["default_branch"] = default_branch;
  doc["generated_at"] = kelmo_core::clock::now_secs();
  doc["worktrees"] = std::move(worktrees);
  const std::string text = kelmo_core::json::pretty(doc) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

} // namespace kelmo
