// The `worktrees` subcommand: the state of every worktree of one repository as one JSON
// document on standard output, for scripts and agents.
#pragma once

#include <string>

#include "kelmo/main.h"
#include "kelmo_core/json.h"
#include "kelmo_core/worktree.h"

namespace kelmo {

// `kelmo worktrees [--repo <path>]`: 0 after printing the document; 1 when the folder is in
// no repository or its worktrees cannot be listed; 2 for an argument it does not know.
// Errors go to standard error, and nothing to standard output.
int run_worktrees(Args args);

// One worktree's object of the document, with its relations to the default branch and to
// origin ("pushed", "merged"), which cost git queries only for an attached worktree.
kelmo_core::json::Json worktree_json(const kelmo_core::worktree::WorktreeInfo& info,
                                     const std::string& default_branch);

} // namespace kelmo
