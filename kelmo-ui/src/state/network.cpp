/*
 * Keeps the model of projects, worktrees, dependency edges and links current, and puts the user's
 * questions to agents. A refresh has up to two background phases, each followed by an update that
 * applies its result on the entity: first what the ledger holds, then, unless the refresh is
 * quiet, the worktree listing for the projects just read. running_ and queued_ keep refreshes from
 * overlapping. Asks run beside them, so links can arrive from both sides and are ordered by read
 * number. Background work uses only the shared state, as the entity may be gone when it ends.
 */
#include "kelmo/state/network.h"

#include <chrono>
#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

#include "kelmo/i18n/translate.h"
#include "state/network_load.h"

namespace kelmo::state::network {
namespace fs = std::filesystem;
using kelmo_core::claude_sessions::SessionIndex;
using uifw::AsyncApp;
using uifw::WeakEntity;
using Cx = uifw::Context<NetworkState>;

namespace {

constexpr auto kTick = std::chrono::seconds(2);
// Every this many ticks the refresh is a full one.
constexpr uint64_t kFullEvery = 5;

// `work()` on the background executor; what throws is logged and answered by `failed(what)`.
template <class Work, class Failed, class R = std::invoke_result_t<Work&>>
uifw::Task<R> in_background(AsyncApp& acx, Work work, Failed failed) {
  return acx.background_executor().spawn(
      [work = std::move(work), failed = std::move(failed)]() mutable -> R {
        // Turning the exception into a value lets the awaiting coroutine go on to its last step:
        // clearing running_ after a refresh, or taking the worktree out of asking after an ask.
        try {
          return work();
        } catch (const std::exception& e) {
          spdlog::error("network load failed: {}", e.what());
          return failed(std::string(e.what()));
        }
      });
}

} // namespace

// Background tasks hold copies of this pointer, so the mutexes and the kept connection outlive the
// entity while work is under way.
NetworkState::NetworkState(Cx&) : shared_(std::make_shared<load::Shared>()) {
  if (auto projects = SessionIndex::default_projects_dir())
    shared_->sessions.emplace(std::move(*projects));
}

// ---- Reading

std::string NetworkState::place(const fs::path& path) const {
  return load::place(nodes, path);
}

std::string NetworkState::dep_description(const fs::path& root) const {
  return load::dep_description(nodes, edges, root);
}

std::string NetworkState::dep_line(std::span<const DepEdge* const> dependencies,
                                   std::span<const DepEdge* const> dependents,
                                   const std::function<std::string(const fs::path&)>& name) {
  return load::dep_line(dependencies, dependents, name);
}

// Counts what the last listing found; a project new to the ledger adds 0 until a full refresh
// lists its worktrees.
size_t NetworkState::worktree_count() const {
  size_t n = 0;
  for (const ProjectNode& node : nodes)
    n += node.worktrees.size();
  return n;
}

size_t NetworkState::working_agents() const {
  using kelmo_core::agent::AgentPhase;
  size_t n = 0;
  for (const ProjectNode& node : nodes)
    for (const WorktreeEntry& wt : node.worktrees)
      n += wt.agent && (wt.agent->state.phase == AgentPhase::Working ||
                        wt.agent->state.phase == AgentPhase::Tool);
  return n;
}

// ---- Refreshing

void NetworkState::refresh(bool quiet, Cx& cx) {
  if (running_) {
    // Requests made during a run fold into one follow-up, which is quiet only if all of them were:
    // a quiet tick (true) and then a full request (false) leave false.
    queued_ = queued_ ? *queued_ && quiet : quiet;
    return;
  }
  run_refresh(quiet, cx);
}

void NetworkState::run_refresh(bool quiet, Cx& cx) {
  running_ = true;
  cx.spawn([quiet, shared = shared_](WeakEntity<NetworkState> self,
                                     AsyncApp acx) -> uifw::Async<void> {
      // Named tasks: g++ 12 destroys a temporary of the awaited expression twice.
      uifw::Task<load::Overview> first = in_background(
          acx, [shared] { return load::overview(*shared); },
          [](std::string what) { return load::Overview{.error = std::move(what)}; });
      load::Overview overview = co_await std::move(first);
      std::optional<std::vector<Project>> projects;
      // Copied here because the update below moves the overview away. After a failed read there
      // are no projects to list, so the second phase is skipped.
      if (!quiet && !overview.error)
        projects = overview.projects;
      if (!self.update(acx,
                       [&](NetworkState& s, Cx& c) { s.apply_overview(std::move(overview), c); }))
        co_return;
      if (projects) {
        uifw::Task<std::optional<load::Worktrees>> second = in_background(
            acx,
            [projects = std::move(*projects), shared]() -> std::optional<load::Worktrees> {
              return load::worktrees(projects, *shared);
            },
            [](std::string) { return std::optional<load::Worktrees>(); });
        std::optional<load::Worktrees> listed = co_await std::move(second);
        // An empty result means the listing threw; the model then keeps what the first phase
        // applied, and the run still reaches the step that clears running_.
        if (listed && !self.update(acx, [&](NetworkState& s, Cx& c) {
              s.apply_worktrees(std::move(*listed), c);
            }))
          co_return;
      }
      // Each run must end here while the entity lives, or refresh() would only queue from then on.
      // The queue is emptied before the follow-up starts, so requests made during that one are
      // gathered anew.
      self.update(acx, [](NetworkState& s, Cx& c) {
        s.running_ = false;
        if (const auto next = std::exchange(s.queued_, std::nullopt))
          s.run_refresh(*next, c);
      });
    }).detach();
}

void NetworkState::apply_overview(load::Overview loaded, Cx& cx) {
  loading = false;
  if (loaded.error) {
    // The model stays as it was: a ledger locked for a moment is read at the next tick.
    load_error = std::move(loaded.error);
    cx.notify();
    return;
  }
  load_error.reset();
  // The nodes follow the ledger's projects; each keeps the worktrees of the last listing until
  // the next one.
  std::vector<ProjectNode> next;
  next.reserve(loaded.projects.size());
  for (Project& project : loaded.projects) {
    ProjectNode node{std::move(project), {}};
    // Moving out of the old nodes is fine because the whole vector is replaced after the loop. A
    // project that left the ledger drops out with its worktrees, and a new one starts with none.
    for (ProjectNode& old : nodes)
      if (kelmo_core::paths::equal(old.project.root, node.project.root)) {
        node.worktrees = std::move(old.worktrees);
        break;
      }
    next.push_back(std::move(node));
  }
  nodes = std::move(next);
  edges = std::move(loaded.edges);
  take_links(loaded.links_read, std::move(loaded.links));
  live = std::move(loaded.live);
  rebuild_places();
  cx.notify();
}

void NetworkState::apply_worktrees(load::Worktrees loaded, Cx& cx) {
  // Refreshes run one at a time, so these are the projects the phase before read.
  nodes = std::move(loaded.nodes);
  // Without fresh edges, those the overview brought stay.
  if (loaded.edges)
    edges = std::move(*loaded.edges);
  rebuild_places();
  cx.notify();
}

void NetworkState::take_links(uint64_t read, std::vector<Link> fresh) {
  // If a refresh takes read 7 and an ask takes read 8 but is applied first, the late 7 is ignored
  // and the list from 8 stays.
  if (read <= links_read_)
    return;
  links_read_ = read;
  links = std::move(fresh);
}

// The texts depend on both the links and the nodes' worktrees, so this has to run after either
// changes.
void NetworkState::rebuild_places() {
  link_places.clear();
  for (const Link& link : links)
    link_places.emplace(link.id, std::pair(place(link.from_workdir), place(link.to_workdir)));
}

void NetworkState::set_active(bool on, Cx& cx) {
  // Repeating the current state must do nothing: a second "on" would otherwise start another
  // refresh and replace the ticking task.
  if (visible == on)
    return;
  visible = on;
  cx.notify();
  // Only the ticking task is held in ticks_. A refresh or ask already under way is detached and
  // still applies its result while hidden.
  if (!on) {
    ticks_.reset();
    return;
  }
  refresh(false, cx);
  ticks_ = cx.spawn([](WeakEntity<NetworkState> self, AsyncApp acx) -> uifw::Async<void> {
    for (uint64_t tick = 1;; ++tick) {
      co_await acx.foreground_executor().timer(kTick);
      // Ticks 1 to 4 are quiet and tick 5 is full, so worktrees are listed about every 10 seconds.
      // A tick that falls into a running refresh is queued by refresh().
      if (!self.update(acx,
                       [tick](NetworkState& s, Cx& c) { s.refresh(tick % kFullEvery != 0, c); }))
        co_return;
    }
  });
}

// ---- Asking

void NetworkState::ask(const fs::path& worktree, std::string question, Cx& cx) {
  // One question per worktree at a time; asks to different worktrees may overlap.
  if (asking.contains(worktree))
    return;
  ask_error.reset();
  asking.insert(worktree);
  cx.notify();
  cx.spawn([worktree, question = std::move(question),
            shared = shared_](WeakEntity<NetworkState> self, AsyncApp acx) -> uifw::Async<void> {
      uifw::Task<load::Asked> job = in_background(
          acx, [worktree, question, shared] { return load::ask(worktree, question, *shared); },
          [](std::string what) { return load::Asked{.error = std::move(what)}; });
      load::Asked asked = co_await std::move(job);
      self.update(acx,
                  [&](NetworkState& s, Cx& c) { s.apply_asked(worktree, std::move(asked), c); });
    }).detach();
}

void NetworkState::apply_asked(const fs::path& worktree, load::Asked asked, Cx& cx) {
  // Error and links are taken separately, since an ask that failed at the agent still brings the
  // links, with its failed entry among them.
  if (asked.error)
    ask_error = std::move(asked.error);
  if (asked.links)
    take_links(asked.links_read, std::move(*asked.links));
  rebuild_places();
  asking.erase(worktree);
  cx.notify();
}

} // namespace kelmo::state::network
