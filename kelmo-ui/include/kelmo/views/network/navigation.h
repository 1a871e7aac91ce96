// How the network tab's clicks reach an agent: where a jump leads, and which of a worktree's
// terminal tabs a jump shows. The operations themselves are the root view's (root.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelmo::views::network {

// Where a jump to a worktree leads.
struct JumpTarget {
  enum class Kind : uint8_t {
    None,     // no agent is known there
    Terminal, // an agent runs in one of the worktree's terminal tabs
    Session,  // the network knows an agent there by its session id
  };
  Kind kind = Kind::None;
  std::string session{}; // for Session
  bool operator==(const JumpTarget&) const = default;
};

// The tab a jump shows among tabs of the phases `phases` (AgentPhase bytes, 255 for none): the
// first waiting or failed one, else the first working or running a tool, else the first with
// any agent; none when no tab has an agent.
std::optional<size_t> tab_to_show(std::span<const uint8_t> phases);

} // namespace kelmo::views::network
