// The background half of the commit graph's loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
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
  // The walk the commits came from, to take the next page from; none after a failure.
  std::shared_ptr<kelmo_core::graph::GraphPages> pages{};
};

// At most `limit` commits of the repository, read from the worktree at `folder`: the history
// of `branches` (every branch and HEAD when empty, and then with `agents` the agent
// checkpoints not older than `since`), laid out in lanes.
GraphLoad graph(const std::filesystem::path& folder, size_t limit,
                const std::vector<std::string>& branches, bool agents, int64_t since);
// The commits `pages` adds to reach `limit`, with their rows; `pages` is the load's.
GraphLoad more(std::shared_ptr<kelmo_core::graph::GraphPages> pages, size_t limit);

} // namespace kelmo::state::workspace::load
