// The background half of the network state: plain functions over values, run on the
// background executor, never touching the entity; and the pure texts built from the model.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/state/network.h"
#include "kelmo_core/claude_sessions/index.h"
#include "state/kept_ledger.h"

namespace kelmo::state::network::load {

// What the entity shares with its background work.
struct Shared {
  // The Claude Code session logs, for finding whom to ask; none without a folder for them.
  std::mutex sessions_mu;
  std::optional<kelmo_core::claude_sessions::SessionIndex> sessions;
  // Numbers every read of the links, so the model keeps the newest of two overlapping reads.
  std::atomic<uint64_t> link_reads{0};
  // The refreshes' connection; one refresh reads at a time.
  KeptLedger ledger;
};

// Phase 1: what the ledger holds and which sessions live.
struct Overview {
  std::optional<std::string> error{}; // the ledger could not be read (as the ledger says it)
  std::vector<Project> projects{};
  std::vector<DepEdge> edges{};
  std::vector<Link> links{}; // newest first
  uint64_t links_read = 0;   // this read's place in `reads` order
  PathSet live{};
};

// Reads the ledger without creating it.
Overview overview(Shared& shared);

// Phase 2: every project's worktrees, and the dependency edges detected afresh.
struct Worktrees {
  std::vector<ProjectNode> nodes{};
  std::optional<std::vector<DepEdge>> edges{}; // none when the ledger could not be read
};

Worktrees worktrees(const std::vector<Project>& projects, Shared& shared);

// What an ask ended with.
struct Asked {
  std::optional<std::string> error{}; // in the agent language
  std::optional<std::vector<Link>> links{};
  uint64_t links_read = 0;
};

// Asks the agent of `worktree` for the user and records the exchange as an ask link: finished
// with the answer, or failed with the reason; then reads the links again. Blocks until the
// fork answers or kAskTimeoutSecs passed.
Asked ask(const std::filesystem::path& worktree, const std::string& question, Shared& shared);

// The texts of the model.

std::string place(const std::vector<ProjectNode>& nodes, const std::filesystem::path& path);

// The edges of the project at `root` as one line in the current language: "Depends on …" for
// each edge it starts, then "Used by …" for each edge it ends, joined by " · "; the other end
// named by its project, else by its path. Empty for a project without edges.
std::string dep_description(const std::vector<ProjectNode>& nodes,
                            const std::vector<DepEdge>& edges, const std::filesystem::path& root);
// That line for the edges the project starts and those it ends (NetworkState::dep_line).
std::string dep_line(std::span<const DepEdge* const> dependencies,
                     std::span<const DepEdge* const> dependents,
                     const std::function<std::string(const std::filesystem::path&)>& name);

} // namespace kelmo::state::network::load
