// Which agent process a hook process belongs to, and which application that agent runs in,
// found by walking up the process tree from the current process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kelmo_core/agent/state.h"

namespace kelmo_core::agent {

struct AgentOrigin {
  uint32_t pid = 0;   // the agent's own process
  std::string host{}; // "kelmo", the name of the first other application above it, or empty

  bool operator==(const AgentOrigin&) const = default;
};

// One process as the walk sees it: its parent and its name (the base name of argv[0], or
// the kernel's command name when argv[0] is empty or rewritten into a title with blanks).
struct ProcessInfo {
  uint32_t ppid = 0;
  std::string name{};
};

// Looks a process up; none when it does not exist or cannot be read.
using ProcessLookup = std::function<std::optional<ProcessInfo>(uint32_t pid)>;

// The process as /proc shows it.
std::optional<ProcessInfo> read_process(uint32_t pid);

// Walks at most 64 processes up from `start`. The agent is the first whose name begins with
// "claude" or "codex" (ASCII case ignored). Above it, shells and launchers (sh, bash, zsh,
// fish, dash, env, sudo, su, login, node, npm, npx; a login shell's leading "-" ignored) are
// passed over; the first other process is the host ("kelmo" for this app), except that
// systemd and pid 1 never are (empty host). None when no agent is found.
std::optional<AgentOrigin> origin_from(uint32_t start, const ProcessLookup& lookup);

// origin_from this process, through /proc.
std::optional<AgentOrigin> agent_origin();

// The application name to show for a state's host: the bundle name of an ".app" path, or the
// host text itself; none when empty or when it is this app ("kelmo", ASCII case ignored).
std::optional<std::string> host_name(const AgentState& state);

} // namespace kelmo_core::agent
