// The background half of the commit graph's loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kelmo/state/workspace.h"

namespace kelmo::state::workspace::load {

// Agent checkpoints older than this are left out of the graph.
inline constexpr int64_t kAgentTurnSecs = 3 * 24 * 3600;

struct GraphLoad {
  bool ok = false; // else `error` says why and the lists are empty
  std::string error{};
  std::vector<CommitNode> commits{};
  std::vector<GraphRow> rows{};
};

// At most `limit` commits of the repository, read from the worktree at `folder`: the history
// of `branches` (every branch and HEAD when empty, and then with `agents` the agent
// checkpoints not older than `since`), laid out in lanes.
GraphLoad graph(const std::filesystem::path& folder, size_t limit,
                const std::vector<std::string>& branches, bool agents, int64_t since);

} // namespace kelmo::state::workspace::load
