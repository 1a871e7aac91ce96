// The `worktrees` subcommand: the state of every worktree of one repository as one JSON
// document on standard output, for scripts and agents.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/main.h"
#include "kelmo_core/worktree.h"

namespace kelmo {

// `kelmo worktrees [--repo <path>]`: 0 after printing the document; 1 when the folder is in
// no repository or its worktrees cannot be listed; 2 for an argument it does not know.
// Errors go to standard error, and nothing to standard output.
int run_worktrees(Args args);

struct RepoWorktrees {
  std::filesystem::path root; // the main worktree's folder
  std::vector<kelmo_core::worktree::WorktreeInfo> worktrees;
};

// The repository that contains `folder` (the current folder when none) and its worktrees,
// for the reporting subcommands. On failure the reason is on standard error ("kelmo: 这里不是
// git 仓库(…)" or "kelmo: 读取 worktree 失败: …") and the caller exits with 1.
std::optional<RepoWorktrees> open_repo_worktrees(std::optional<std::filesystem::path> folder);

} // namespace kelmo
