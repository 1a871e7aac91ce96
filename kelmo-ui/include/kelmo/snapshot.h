// The `snapshot` subcommand: records a round of a worktree's changed files in its snapshot
// store, prints one line and raises a desktop notification.
#pragma once

#include "kelmo/main.h"

namespace kelmo {

// `kelmo snapshot [--repo <path>] [--label <text>]` (the current folder without --repo;
// other arguments are ignored): 0 when a round was recorded or nothing changed since the
// last one; 1 with "kelmo: snapshot failed: …" on standard error when recording failed.
int run_snapshot(Args args);

} // namespace kelmo
