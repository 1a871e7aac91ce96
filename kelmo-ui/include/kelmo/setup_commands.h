// The set-up subcommands that connect kelmo to Claude Code and Codex from a terminal, as the
// settings panel does: they read their arguments, call the integrations and print the outcome
// in the interface language. Step lines go to standard output, flushed before any failure
// line goes to standard error, so a partial installation reads in order.
#pragma once

#include <filesystem>

#include "kelmo/main.h"

namespace kelmo {

// `kelmo install-claude [--dir <path>] [--no-mcp]`: 0 installed; 1 no home folder or a
// failure; 2 an unknown argument or --dir without a value.
int run_install_claude(Args args);

// `kelmo uninstall-claude [--no-mcp]`: 0 removed; 1 no home folder or a failure; 2 any
// other argument.
int run_uninstall_claude(Args args);

// `kelmo install-codex` and `kelmo uninstall-codex` (the name comes first in `args`); "--no-mcp"
// anywhere leaves the MCP registration alone, other arguments are ignored. 0 done; 1 no home
// folder or a failure.
int run_codex_integration(Args args);

// A --dir value as install-claude takes it: a relative path joined to the current folder
// (left relative when that cannot be read), then without its "." components; ".." stays.
std::filesystem::path script_dir_argument(const std::string& value);

} // namespace kelmo
