// The process entry: one executable serves as the desktop application and as the
// short-lived subcommands that agents and people run.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kelmo {

// The arguments behind a subcommand's name.
using Args = std::span<const std::string>;

// A subcommand handler gives the process exit code.
using Handler = int (*)(Args args);

// Runs the subcommand named by argv[1] and ends the process with its exit code, or, when
// argv[1] names none (or is absent), starts the GUI and returns when it quits.
int main(int argc, char** argv);

// Writes the usage text of the interface language to standard output.
void print_help();

// Removes the variables that mark a parent Claude Code session (CLAUDECODE, CLAUDE_PID, …),
// so that terminals and agents the GUI starts are not taken for that session's children.
void clear_parent_session_env();

// The handler of a subcommand name (exact and case-sensitive), or null.
Handler find_subcommand(std::string_view name);

} // namespace kelmo
