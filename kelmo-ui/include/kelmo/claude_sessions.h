// The `claude-sessions` subcommand: the Claude Code sessions that worked in a repository's
// worktrees, or a search of their prompts and answers, as one JSON document on standard
// output; the scan figures go to standard error.
#pragma once

#include <chrono>
#include <string>

#include "kelmo/main.h"

namespace kelmo {

// `kelmo claude-sessions [--repo <path>] [--search <text>]`: 0 after printing the document;
// 1 when the folder is in no repository, its worktrees cannot be listed or no home folder
// locates Claude Code's logs; 2 for an argument it does not know.
int run_claude_sessions(Args args);

// An elapsed time for people: two decimals with "s" from one second up, "ms" from one
// millisecond, "µs" below.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

} // namespace kelmo
