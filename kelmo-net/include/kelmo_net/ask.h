// Asking another agent: locating the `claude` program that runs the questions.
#pragma once

#include <optional>
#include <string>

namespace kelmo_net::ask {

// The `claude` program: KELMO_CLAUDE_BIN as it stands (even empty) when set; else the first
// regular file named "claude" in a PATH folder; else, with HOME set, the first that exists of
// ~/.local/bin/claude, ~/.claude/local/claude, /opt/homebrew/bin/claude, /usr/local/bin/claude.
// Whether it is executable is not checked.
std::optional<std::string> find_claude();

// True inside a fork: KELMO_FORK is set, whatever its value (also empty). A fork neither
// asks nor tells others, so questions cannot chain.
bool inside_fork();

} // namespace kelmo_net::ask
