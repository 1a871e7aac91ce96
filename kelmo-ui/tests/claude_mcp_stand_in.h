// A stand-in `claude` for the MCP registration: a shell script that keeps the registration
// beside itself.
#pragma once

#include <string_view>

namespace kelmo_test {

// Answers `claude mcp` like the real program: `add` stores the registration, `get` prints it
// with its Command and Args lines, `remove` drops it. Every call is appended to "calls"; with
// a file "hang" present, `mcp add` never ends (it sleeps for the seconds the file names, 1000
// when it is empty); with a file "broken", every call fails as with an unreadable configuration.
inline constexpr std::string_view kClaudeMcpStandIn = R"SH(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$*" >> "$here/calls"
[ -f "$here/broken" ] && { echo 'Configuration error in ~/.claude.json: JSON Parse error' >&2; exit 1; }
case "$1 $2" in
"mcp add")
  [ -f "$here/hang" ] && exec sleep "$(cat "$here/hang" | grep . || echo 1000)"
  while [ "$1" != "--" ]; do shift; done; shift
  cmd=$1; shift
  printf '  Command: %s\n  Args: %s\n' "$cmd" "$*" > "$here/state" ;;
"mcp get")
  [ -f "$here/state" ] || { echo 'No MCP server named "kelmo" found.' >&2; exit 1; }
  printf 'kelmo:\n  Scope: User config\n  Type: stdio\n'; cat "$here/state" ;;
"mcp remove")
  [ -f "$here/state" ] || { echo 'No MCP server named "kelmo" found.' >&2; exit 1; }
  rm "$here/state"; echo 'Removed MCP server kelmo from user config' ;;
esac
)SH";

} // namespace kelmo_test
