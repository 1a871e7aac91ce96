// Which of a project's agents a teammate's message is handed to. Delivery itself is the root
// view's (`RootView::deliver_team_message`): typed into that agent's idle terminal, queued for
// its next step, or, without any agent, the first prompt of a new session.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "kelmo_core/agent/state.h"

namespace kelmo::views::network::delivery {

using kelmo_core::agent::AgentState;

// Working or running a tool.
bool busy(const AgentState& agent);

// The agent of `agents` to hand a message to: of those with a session outside an agent's
// temporary worktree, the busy ones before the others, each kind most recently updated first
// (the earlier of equals). None without such an agent.
std::optional<size_t> target(std::span<const AgentState> agents);

} // namespace kelmo::views::network::delivery
