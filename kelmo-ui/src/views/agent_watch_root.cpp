// The root view's side of the agent watch: the loop of the window, applying a scan, the jump of
// a clicked waiting notification, the phase the network views show and the inbox count.
#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/notify.h"
#include "kelmo/views/agent_watch.h"
#include "kelmo/views/root.h"
#include "kelmo_core/paths.h"
#include "kelmo_net/look.h"
#include "uifw/executor.h"
#include "uifw/window.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
namespace aw = agent_watch;
using Cx = uifw::Context<RootView>;

// Starts a detached loop that lives until the window or the view is gone, which it learns from an
// update or read that yields nothing. The project list and the state cache belong to the coroutine
// and are moved into the background scan and back, so the two threads never share them and no lock
// is needed.
void RootView::start_agent_watch(uifw::Window& window, Cx& cx) {
  cx.spawn_in(
        window,
        [](uifw::WeakEntity<RootView> self, uifw::AsyncWindowContext acx) -> uifw::Async<void> {
          uint32_t tick = 0;
          std::vector<aw::Project> kept;
          aw::StateCache states;
          for (;;) {
            // The wait comes first, so nothing is scanned at the moment the window opens. Since
            // the scan below is awaited before the next wait, two scans cannot overlap; a slow one
            // just delays the ticks.
            co_await acx.foreground_executor().timer(std::chrono::milliseconds(aw::kTickMs));
            // Looked at on each tick, ahead of the scan's own slower rhythm, so that a clicked
            // notification does not wait for the next scan.
            if (std::optional<fs::path> jump = notify::take_pending_jump()) {
              const bool done = acx.update([&](uifw::Window& w, uifw::App& app) {
                                     return self.update(app, [&](RootView& v, Cx& c) {
                                       v.jump_to_waiting(*jump, w, c);
                                     });
                                   })
                                    .value_or(false);
              if (!done)
                co_return;
            }
            // Were kScanEvery 4, ticks 1 to 3 would stop here and tick 4 would scan.
            if (++tick % aw::kScanEvery != 0)
              continue;
            // The open projects are read here and passed on as plain values, because the
            // background task must not touch the view's entities.
            std::optional<std::vector<aw::Project>> open =
                self.read_with(acx, [&](const RootView& v) { return v.watch_projects(acx); });
            if (!open)
              co_return;
            // Must be worked out before the task below is made, which moves `kept` away. As only
            // scan ticks get here, a regular reload falls on ticks divisible by both kScanEvery
            // and kReloadEvery.
            const bool reload = aw::reload_due(tick, kept.empty());
            // A named task: g++ 12 destroys a temporary of the awaited expression twice.
            uifw::Task<aw::ScanResult> job = acx.background_executor().spawn(
                [kept = std::move(kept), reload, open = std::move(*open),
                 states = std::move(states)]() mutable {
                  return aw::scan(std::move(kept), reload, open, std::move(states));
                });
            aw::ScanResult scanned = co_await std::move(job);
            // Both were moved into the task; without refilling them the next round would begin
            // without its projects and cache and read everything again.
            kept = std::move(scanned.projects);
            states = std::move(scanned.states);
            const bool applied =
                acx.update([&](uifw::Window& w, uifw::App& app) {
                     return self.update(app, [&](RootView& v, Cx& c) {
                       v.apply_watch(std::move(scanned.watched), w.is_window_active(), c);
                     });
                   })
                    .value_or(false);
            if (!applied)
              co_return;
          }
        })
      .detach();
}

// These names come to replace the ledger's in `merge_open`, so an open project is labelled as the
// window shows it.
std::vector<aw::Project> RootView::watch_projects(const uifw::App& cx) const {
  std::vector<aw::Project> out;
  out.reserve(projects.projects.size());
  for (const uifw::Entity<WorkspaceState>& project : projects.projects) {
    const WorkspaceState& ws = project.read(cx);
    out.push_back(aw::Project{ws.root, ws.display_name()});
  }
  return out;
}

// Takes over a finished scan. The order matters: notifications, the redraw test and the finder
// test compare the old map with the new one and must run before the swap, while the badge counts
// from the stored map and must follow it.
void RootView::apply_watch(aw::WatchedMap fresh, bool window_active, Cx& cx) {
  // False for the first scan only. From then on `net_agent` trusts the watch instead of the state
  // that came with an entry.
  const bool primed = std::exchange(agents.watch_primed, true);
  // Seconds on the framework's clock: the marks only measure how long ago a notification went.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(cx.now().time_since_epoch()).count();
  // The user looks at a worktree while the active window shows its agent tab; this runs on
  // the UI thread.
  aw::LookingAt looking;
  if (window_active && tabs.tab == tab::kAi && projects.ws) {
    const WorkspaceState& ws = projects.ws->read(cx);
    // `current` may point past the list, for instance while it is empty; `looking` then stays
    // unset and no notification is held back for it.
    if (ws.current < ws.worktrees.size())
      looking = ws.worktrees[ws.current].path;
  }
  std::vector<fs::path> tell;
  if (primed) // agents already waiting when the window opened raise nothing
    tell = aw::waits_to_notify(agents.watched, fresh, looking, agents.notified_at, now);
  const auto& texts = i18n::messages().network;
  for (const fs::path& worktree : tell) {
    const aw::Watched& agent = fresh.at(worktree);
    std::string body = i18n::agent_detail(agent.detail);
    // A detail of nothing but white space would give a notification without a body, so a general
    // sentence replaces it.
    if (keel::text::trim(body).empty())
      body = std::string(texts.ai_stopped_and_is_waiting);
    notify::waiting(texts.is_waiting_for_you(agent.label), body, worktree);
  }
  const bool redraw = aw::changed(agents.watched, fresh);
  // Remembered answers hold while the keys are spelt the same, even if phases changed. The native
  // text is compared because == on paths takes "a//b" and "a/b" as equal, whereas the finder
  // stores its answers by spelling.
  if (!std::ranges::equal(agents.watched, fresh, [](const auto& a, const auto& b) {
        return a.first.native() == b.first.native();
      }))
    agents.watch_finder.forget();
  // From here `fresh` holds the old entries, which the task below takes along to free.
  std::swap(agents.watched, fresh);
  // Hundreds of entries are freed off the UI thread.
  cx.background_executor().spawn([old = std::move(fresh)] {}).detach();
  notify::set_dock_badge(static_cast<uint32_t>(inbox_count(cx)));
  if (redraw)
    cx.notify();
}

// A click can come long after its scan, so there are three outcomes: the worktree is gone and only
// a log line is written; its agent is still watched and its conversation can be opened; or the
// agent has ended and just the worktree's agent tab is shown.
void RootView::jump_to_waiting(const fs::path& worktree, uifw::Window& window, Cx& cx) {
  std::error_code ec;
  // With `ec` given a failed check returns false instead of throwing, so a path that cannot be
  // examined counts as gone.
  if (!fs::exists(worktree, ec)) {
    spdlog::info("waiting notification: the worktree {} is gone",
                 kelmo_core::paths::to_text(worktree));
    return;
  }
  if (const auto found = agents.watched.find(worktree); found != agents.watched.end()) {
    // Its conversation only when no tab here runs its agent.
    std::string session;
    if (ai_terminal_status(worktree, cx).first == sidebar::phase::kNone)
      session = found->second.session;
    // Root and session are copies, so nothing passed to `jump_to` refers into `agents.watched`,
    // should that map change on the way.
    const fs::path root = found->second.root;
    jump_to(worktree, root, session, window, cx);
    return;
  }
  agents.pending_worktree = worktree;
  apply_pending_worktree(cx);
  set_tab(tab::kAi, cx);
}

// Returns the phase to show and whether the agent's terminal here is running. After the first scan
// the watch alone supplies the watched phase: a worktree missing from it counts as kNone even if
// the entry still carries an agent.
std::pair<uint8_t, bool> RootView::net_agent(const state::network::WorktreeEntry& entry,
                                             const uifw::App& cx) const {
  using namespace sidebar::phase;
  uint8_t watched = kNone;
  if (agents.watch_primed) {
    if (const aw::Watched* agent = agents.watch_finder.find(agents.watched, entry.path))
      watched = agent->phase;
  } else if (entry.agent) {
    // The enum's value is used directly as a sidebar phase, so the two numberings have to stay in
    // step.
    watched = static_cast<uint8_t>(entry.agent->state.phase);
  }
  const auto [terminal, running] = ai_terminal_status(entry.path, cx);
  // A range test, so it depends on the phases from kWorking to kError staying next to each other.
  // A watched phase in that range wins over the terminal's; otherwise the terminal's is shown if
  // it has one, and the watched phase, such as idle, comes last.
  if (watched >= kWorking && watched <= kError)
    return {watched, running};
  return {terminal != kNone ? terminal : watched, running};
}

// The number on the dock badge: waiting agents, errors not dismissed, collisions on the same lines
// not dismissed, and team messages. A wait cannot be dismissed here and counts until its phase
// changes.
size_t RootView::inbox_count(const uifw::App& cx) const {
  using namespace sidebar::phase;
  // The conditions below are added as 0 or 1. For example, two waiting agents, one dismissed error
  // and three messages make 5.
  size_t count = 0;
  for (const auto& [worktree, agent] : agents.watched)
    count += agent.phase == kWaiting ||
             (agent.phase == kError &&
              !agents.net_dismissed.contains(aw::err_key(worktree, agent.updated_at)));
  for (const uifw::Entity<WorkspaceState>& project : projects.projects) {
    const auto& team = project.read(cx).team;
    for (const auto& collision : team.collisions)
      count += collision.same_lines &&
               !agents.net_dismissed.contains(aw::team_key(
                   collision.teammate.who, collision.teammate.branch, collision.file, true));
    // Messages count in full, with no look at `net_dismissed`.
    count += team.messages.size();
  }
  return count;
}

} // namespace kelmo::views::root
