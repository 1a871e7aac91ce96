// The made-up projects of the network pages: cards of worktrees with agents in given phases,
// dependencies between projects and exchanges between agents, all under /home/dev/code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelmo/state/network.h"
#include "kelmo_core/clock.h"

namespace kelmo_gallery::network_fixture {

inline const std::string kCode = "/home/dev/code/";

struct Wt {
  std::string name, branch;
  std::optional<kelmo_core::agent::AgentPhase> phase{};
  uint32_t changes = 0, ahead = 0;
};

inline kelmo::state::network::ProjectNode project(const std::string& name,
                                                  std::vector<Wt> worktrees) {
  kelmo::state::network::ProjectNode node;
  node.project.name = name;
  node.project.root = kCode + name;
  for (Wt& w : worktrees) {
    kelmo::state::network::WorktreeEntry e;
    e.project = name;
    e.root = node.project.root;
    e.name = w.name;
    e.path = kCode + w.name;
    e.branch = w.branch;
    e.change_count = w.changes;
    e.ahead = w.ahead;
    if (w.phase) {
      e.agent.emplace();
      e.agent->state.phase = *w.phase;
      e.agent->state.session = "s-" + w.name;
      e.agent->state.updated_at = kelmo_core::clock::now_secs() - 120;
    }
    node.worktrees.push_back(std::move(e));
  }
  return node;
}

// `from` uses `to` through an npm dependency, or as the user declared it; the labels are the
// ledger's own.
inline kelmo::state::network::DepEdge uses(const std::string& from, const std::string& to,
                                           bool manual = false) {
  return kelmo::state::network::DepEdge{.from = kCode + from,
                                        .to = kCode + to,
                                        .manual = manual,
                                        .via = manual ? "手动声明" : "npm 依赖 " + to};
}

// An exchange `age` seconds old from the worktree `from` (none: the user) to `to`.
inline kelmo_net::ledger::Link exchange(const std::string& from, const std::string& to,
                                        kelmo_net::ledger::LinkAction action,
                                        kelmo_net::ledger::LinkStatus status, int64_t age = 0) {
  kelmo_net::ledger::Link l;
  l.ts = kelmo_core::clock::now_secs() - age;
  if (!from.empty())
    l.from_workdir = kCode + from;
  l.to_workdir = kCode + to;
  l.action = action;
  l.status = status;
  return l;
}

} // namespace kelmo_gallery::network_fixture
