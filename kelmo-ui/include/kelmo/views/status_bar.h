// The agents that work in a worktree from outside this window (another terminal, an editor,
// another kelmo window), grouped by the program they run in, as the status bar shows them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelmo_core/agent/state.h"

namespace kelmo::views::status_bar {

using kelmo_core::agent::AgentState;

// One host program and its agents, newest update first.
struct ElsewhereGroup {
  std::string label{}; // the host's name, or "another kelmo window" / "another terminal"
  std::optional<std::string> app{}; // an application bundle to bring forward; never set on Linux
  std::vector<AgentState> agents{};

  bool operator==(const ElsewhereGroup&) const = default;
};

// The groups of the agents working in `folder` (compared by components) that do not run in
// this process, in the order of each group's first agent, at the time `now` (Unix seconds). A
// working agent with neither process nor tab that has not reported for 601 s or more is
// dropped as stale; an idle or waiting one never is.
std::vector<ElsewhereGroup> elsewhere_groups(const std::vector<AgentState>& agents,
                                             const std::filesystem::path& folder, int64_t now);
// The same at the clock's time.
std::vector<ElsewhereGroup> elsewhere_groups(const std::vector<AgentState>& agents,
                                             const std::filesystem::path& folder);

// The menu row's title: the prompt on one line, "(no question yet)" when it has no words.
std::string row_title(const AgentState& agent);
// The menu row's second line: the age, the process id and, while working, what the agent does.
std::string row_meta(const AgentState& agent);

} // namespace kelmo::views::status_bar
