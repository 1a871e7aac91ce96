// The composer's submit and the jumps that bring an agent into view, from the board, the inbox,
// a clicked notification, the sidebar and the status bar.
#include "kelmo/views/network/navigation.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo_core/paths.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "uifw/executor.h"

namespace kelmo::views::network {

using sidebar::phase::kNone;

// Ranks tabs in three passes over the phases: waiting or error first, then working or tool, then
// anything except kNone. Within a pass the lowest index wins, so {kWorking, kNone, kError} gives 2
// and {kTool, kWorking} gives 0. An empty span, or one holding only kNone, gives nullopt.
std::optional<size_t> tab_to_show(std::span<const uint8_t> phases) {
  auto first = [&](auto wanted) -> std::optional<size_t> {
    for (size_t i = 0; i < phases.size(); ++i)
      if (wanted(phases[i]))
        return i;
    return std::nullopt;
  };
  using namespace sidebar::phase;
  if (auto i = first([](uint8_t p) { return p == kWaiting || p == kError; }))
    return i;
  if (auto i = first([](uint8_t p) { return p == kWorking || p == kTool; }))
    return i;
  return first([](uint8_t p) { return p != kNone; });
}

} // namespace kelmo::views::network

namespace kelmo::views::root {

namespace fs = std::filesystem;
using Cx = uifw::Context<RootView>;
using kelmo_net::look::same_path;
using network::JumpTarget;

namespace navigation {

// The project of the network that lists a worktree at the same place as `workdir`: its root.
std::optional<fs::path> project_holding(const NetworkState& net, const fs::path& workdir) {
  // Takes the first match in node order. same_path compares places on disk, so a differently
  // spelled path still finds its project.
  for (const state::network::ProjectNode& node : net.nodes)
    for (const state::network::WorktreeEntry& entry : node.worktrees)
      if (same_path(entry.path, workdir))
        return node.project.root;
  return std::nullopt;
}

// Records a session started from the composer as a finished hand-off to `workdir`. Failures
// are dropped: the tab is open either way.
void record_delegate(const fs::path& workdir, const std::string& prompt) {
  using kelmo_net::ledger::Ledger;
  using kelmo_net::ledger::LinkAction;
  using kelmo_net::ledger::LinkStatus;
  auto ledger = Ledger::open_default();
  if (!ledger)
    return;
  auto id = ledger->start_link({.action = LinkAction::Delegate,
                                .to_workdir = workdir,
                                .question = prompt,
                                .status = LinkStatus::Done});
  // Without an id there is no link to close, so a failed start ends the record here.
  if (id)
    (void)ledger->finish_link(*id, LinkStatus::Done, "已在这里新开 claude 会话", 0, 0.0, "");
}

} // namespace navigation

// Sends the composer's text to its target worktree, either as a question through the network state
// or as the prompt of a new session. Blank input changes only the hint and keeps the target, so
// the user can go on typing.
void RootView::net_submit(bool ask, uifw::Window& window, Cx& cx) {
  if (!agents.composer_target)
    return;
  const std::string text = std::string(keel::text::trim(fields.composer_input->read(cx).value()));
  if (text.empty()) {
    agents.composer_hint = std::string(i18n::messages().network.write_down_question_to_ask);
    cx.notify();
    return;
  }
  agents.composer_hint.reset();
  fields.composer_input->update(cx,
                                [&](auto& s, auto& c) { s.set_value(std::string(), window, c); });
  // A copy, not a reference: the reset further down empties composer_target while the path is
  // still needed to start the session.
  const fs::path target = *agents.composer_target;
  if (ask) {
    projects.network->update(
        cx, [&](NetworkState& n, uifw::Context<NetworkState>& nc) { n.ask(target, text, nc); });
    // The ask path leaves composer_target set, so another question can go to the same worktree;
    // starting a session clears it.
    cx.notify();
    return;
  }
  agents.composer_target.reset();
  net_start_session(target, text, window, cx);
}

void RootView::net_start_session(const fs::path& workdir, const std::string& prompt,
                                 uifw::Window& window, Cx& cx) {
  if (std::optional<fs::path> root =
          navigation::project_holding(projects.network->read(cx), workdir))
    open_workspace(*root, window, cx);
  // Set after the workspace is opened, because apply_pending_worktree looks the path up in the
  // current workspace's list. If it isn't listed yet, the request stays pending for a later call.
  agents.pending_worktree = workdir;
  apply_pending_worktree(cx);
  ai_terminal::ShellCommand command = ai_terminal::shell_command(std::nullopt, prompt);
  push_terminal(workdir, workdir, std::move(command.program), std::move(command.args), true,
                "claude", window, cx);
  // Ledger work runs off the UI thread. The lambda copies both strings because the references may
  // be gone by the time it runs, and detaching lets it outlive this call.
  cx.background_executor()
      .spawn([workdir, prompt] { navigation::record_delegate(workdir, prompt); })
      .detach();
  set_tab(tab::kAi, cx);
}

// Decides what a jump to `workdir` would show. A terminal with a live phase wins over the session
// id the network reports for that worktree; with neither, the default target comes back.
JumpTarget RootView::net_jump_target(const fs::path& workdir, const uifw::App& cx) const {
  if (ai_terminal_status(workdir, cx).first != sidebar::phase::kNone)
    return JumpTarget{JumpTarget::Kind::Terminal};
  const std::vector<state::network::ProjectNode>& nodes = projects.network->read(cx).nodes;
  const auto target_of = [](const state::network::WorktreeEntry& entry) {
    if (entry.agent && !entry.agent->state.session.empty())
      return JumpTarget{JumpTarget::Kind::Session, entry.agent->state.session};
    return JumpTarget{};
  };
  // The spelling the network uses first: the board asks this for each of its own rows, and
  // comparing on disk resolves both paths of every entry passed on the way.
  for (const state::network::ProjectNode& node : nodes)
    for (const state::network::WorktreeEntry& entry : node.worktrees)
      if (kelmo_core::paths::equal(entry.path, workdir))
        return target_of(entry);
  // Reached only when no entry has the same spelling. An exact match without a session has already
  // returned, so it never falls through to this slower pass.
  for (const state::network::ProjectNode& node : nodes)
    for (const state::network::WorktreeEntry& entry : node.worktrees)
      if (same_path(entry.path, workdir))
        return target_of(entry);
  return JumpTarget{};
}

void RootView::net_jump(const fs::path& workdir, uifw::Window& window, Cx& cx) {
  const JumpTarget target = net_jump_target(workdir, cx);
  if (target.kind == JumpTarget::Kind::None)
    return;
  // The empty session passed for a terminal target is what makes jump_to pick among the open tabs
  // instead of opening history.
  jump_to(workdir, navigation::project_holding(projects.network->read(cx), workdir),
          target.kind == JumpTarget::Kind::Session ? target.session : std::string(), window, cx);
}

void RootView::net_go(const fs::path& workdir, const std::optional<std::string>& session,
                      uifw::Window& window, Cx& cx) {
  // With no agent to show, this still opens the project and its worktree on the AI tab; the
  // requested session is not used in this branch.
  if (net_jump_target(workdir, cx).kind == JumpTarget::Kind::None) {
    if (std::optional<fs::path> root =
            navigation::project_holding(projects.network->read(cx), workdir))
      open_workspace(*root, window, cx);
    agents.pending_worktree = workdir;
    apply_pending_worktree(cx);
    set_tab(tab::kAi, cx);
    return;
  }
  net_jump(workdir, window, cx);
  if (!session || session->empty())
    return;
  // The session asked for wins over the most pressing tab `jump_to` chose.
  if (std::optional<std::pair<fs::path, size_t>> at = session_tab(*session, cx)) {
    // The index is checked against the current tab list before it becomes active, so a stale
    // position can't point past the end.
    const auto tabs_of = agents.terminals.find(at->first);
    if (tabs_of != agents.terminals.end() && at->second < tabs_of->second.tabs.size())
      tabs_of->second.active = at->second;
    tabs.focus_terminal = true;
    cx.notify();
  }
}

// Shared landing step for jumps: selects project and worktree, closes the composer, then branches
// on `session`. Empty means live terminals; otherwise that session is opened by id from history.
void RootView::jump_to(const fs::path& workdir, std::optional<fs::path> project,
                       const std::string& session, uifw::Window& window, Cx& cx) {
  if (project)
    open_workspace(*project, window, cx);
  agents.pending_worktree = workdir;
  apply_pending_worktree(cx);
  agents.composer_target.reset();
  set_tab(tab::kAi, cx);
  if (session.empty()) {
    select_history(std::nullopt, false, cx);
    const auto tabs_of = agents.terminals.find(workdir);
    if (tabs_of != agents.terminals.end()) {
      std::vector<uint8_t> phases;
      for (const AiTerminal& tab : tabs_of->second.tabs) {
        const std::optional<kelmo_core::agent::AgentPhase> phase = tab.status(cx).phase;
        // Tabs without a phase still push kNone, keeping positions in `phases` equal to tab
        // indices, which the chosen index relies on.
        phases.push_back(phase ? static_cast<uint8_t>(*phase) : sidebar::phase::kNone);
      }
      // When every tab is at kNone nothing is chosen, and the active tab and focus stay as they
      // were.
      if (std::optional<size_t> chosen = network::tab_to_show(phases)) {
        tabs_of->second.active = *chosen;
        tabs.focus_terminal = true;
      }
    }
  } else {
    drop_replay();
    projects.history->update(
        cx, [&](HistoryState& h, uifw::Context<HistoryState>& hc) { h.open_by_id(session, hc); });
  }
  cx.notify();
}

// Switches to the pending worktree once the workspace lists it. With no workspace or no match the
// request is kept, so calling this repeatedly is harmless.
void RootView::apply_pending_worktree(Cx& cx) {
  if (!agents.pending_worktree || !projects.ws)
    return;
  const WorkspaceState& ws = projects.ws->read(cx);
  for (size_t i = 0; i < ws.worktrees.size(); ++i)
    if (same_path(ws.worktrees[i].path, *agents.pending_worktree)) {
      // Cleared before the switch, so a nested call during the update would find nothing pending
      // and not switch again.
      agents.pending_worktree.reset();
      projects.ws->update(cx, [&](WorkspaceState& w, uifw::Context<WorkspaceState>& wc) {
        w.switch_worktree(i, wc);
      });
      return;
    }
}

void RootView::network_visibility(bool visible, Cx& cx) {
  projects.network->update(
      cx, [&](NetworkState& n, uifw::Context<NetworkState>& nc) { n.set_active(visible, nc); });
}

} // namespace kelmo::views::root
