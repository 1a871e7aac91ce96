// NetworkState: the window-wide model of everything the ledger knows, for the inbox and the
// project board: the registered projects with their worktrees and live agents, the dependency
// edges between projects (with their "Depends on"/"Used by" line), the recent links between
// sessions with the places of their two ends, and which worktrees have a live session. It can
// also ask the agent working in a worktree a question, through a forked, read-only query.
//
// Threads: every operation runs on the UI thread and returns at once; the ledger, the agent
// state files, git and the forked query run on the framework's background executor, in tasks
// owned by the entity. A task of a released entity ends without applying anything.
//
// Refreshing has two phases. Phase 1 reads the ledger (projects, recent links, dependency
// edges) and the live sessions, and applies them at once; phase 2, run after it unless the
// refresh is quiet, lists every project's worktrees with their status and agent, refreshes the
// detected dependency edges and applies them. One refresh runs at a time: one asked while
// another runs is done once after it (a full one when any of those asked was full). While the
// network view is visible (`set_active`) a quiet refresh runs every 2 seconds and a full one
// every fifth tick.
//
// A refresh that fails keeps the last good model and sets `load_error`; the next one tries
// again. A refresh never creates the ledger: a missing file is an error until some other part
// of the system makes it (an agent hook, a project opened in a window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelmo_core/paths.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "uifw/app.h"

namespace kelmo::state::network {

namespace load {
struct Overview;
struct Worktrees;
struct Asked;
struct Shared;
} // namespace load

using kelmo_net::ledger::DepEdge;
using kelmo_net::ledger::Link;
using kelmo_net::ledger::Project;
using kelmo_net::look::AgentEntry;
using kelmo_net::look::WorktreeEntry;

using PathSet = std::set<std::filesystem::path, kelmo_core::paths::Less>;

// A ledger project on the board with its worktrees (main first, then the linked ones by path).
// A project whose folder is gone, or not listed yet, has none.
struct ProjectNode {
  Project project{};
  std::vector<WorktreeEntry> worktrees{};
};

// The seconds a forked answer may take before it is given up.
inline constexpr int64_t kAskTimeoutSecs = 300;

// How many of the newest links the model holds.
inline constexpr int64_t kRecentLinks = 100;

class NetworkState {
public:
  // An empty model, loading until the first refresh applies, with its own index over the
  // Claude Code session logs (for finding whom to ask). Starts no work.
  explicit NetworkState(uifw::Context<NetworkState>& cx);

  // ---- The model (read by the views; written only through the operations below)

  std::vector<ProjectNode> nodes{}; // in ledger order
  std::vector<DepEdge> edges{};     // in ledger order
  std::vector<Link> links{};        // newest first
  // Per link id, the places of its asking and its asked end (`place`).
  std::map<int64_t, std::pair<std::string, std::string>> link_places{};
  PathSet live{};                          // worktrees where a live agent session works
  PathSet asking{};                        // worktrees whose agent is being asked right now
  bool loading = true;                     // until the first refresh has applied
  bool visible = false;                    // the network view shows; see `set_active`
  std::optional<std::string> load_error{}; // why the last refresh failed, as kelmo-core says it
  std::optional<std::string> ask_error{};  // why the last ask failed; cleared by the next

  // ---- Reading

  // "{project} / {worktree}" of the worktree at the same place as `path`, else of the one
  // with the longest path containing it; when none holds it, its last component (the whole
  // path when it has none).
  std::string place(const std::filesystem::path& path) const;
  // The edges of the project at `root` as one line, what it depends on, then what uses it;
  // empty for a project without edges. Built on each call, in the language current then: a
  // language switch redraws the window without reloading the model.
  std::string dep_description(const std::filesystem::path& root) const;
  // The line of `dep_description` for the edges a project starts (`dependencies`) and those it
  // ends (`dependents`), each in ledger order, the other end named by `name`: for views that
  // find many projects' edges at once.
  static std::string dep_line(std::span<const DepEdge* const> dependencies,
                              std::span<const DepEdge* const> dependents,
                              const std::function<std::string(const std::filesystem::path&)>& name);
  // Worktree entries of every node.
  size_t worktree_count() const;
  // Worktree entries whose agent is working or running a tool.
  size_t working_agents() const;

  // ---- Operations

  // Phase 1, then phase 2 unless `quiet`.
  void refresh(bool quiet, uifw::Context<NetworkState>& cx);
  // The network view became visible or hidden. Visible: a full refresh now, then a quiet one
  // every 2 s and a full one every fifth tick, until hidden. Nothing for the same flag.
  void set_active(bool on, uifw::Context<NetworkState>& cx);
  // Asks the agent working in `worktree` the question for the user: the worktree is in
  // `asking` until the answer or the failure is in the ledger and the links were read again.
  // A failure sets `ask_error`. Ignored while that worktree is being asked already.
  void ask(const std::filesystem::path& worktree, std::string question,
           uifw::Context<NetworkState>& cx);

private:
  friend struct NetworkProbe; // benchmarks reach the phases

  void run_refresh(bool quiet, uifw::Context<NetworkState>& cx);
  void apply_overview(load::Overview loaded, uifw::Context<NetworkState>& cx);
  void apply_worktrees(load::Worktrees loaded, uifw::Context<NetworkState>& cx);
  void apply_asked(const std::filesystem::path& worktree, load::Asked asked,
                   uifw::Context<NetworkState>& cx);
  // Links are applied only when read after those in the model: two reads may overlap.
  void take_links(uint64_t read, std::vector<Link> fresh);
  // The places of the links' two ends, from the model.
  void rebuild_places();

  std::shared_ptr<load::Shared> shared_;    // with the background work
  bool running_ = false;                    // a refresh is under way
  std::optional<bool> queued_{};            // asked meanwhile: whether quiet
  uint64_t links_read_ = 0;                 // the read order of the links in the model
  std::optional<uifw::Task<void>> ticks_{}; // the 2-second loop while visible
};

} // namespace kelmo::state::network
