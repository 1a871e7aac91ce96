// Past conversations from the main window: the history modal's highlight and keys, showing a
// conversation, and continuing it where it last ran (or in the tab that already runs it).
#include "kelmo/views/root.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <utility>

#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/chat.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/paths.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
using kelmo_core::claude_sessions::SessionSummary;
using Cx = uifw::Context<RootView>;
using HistoryCx = uifw::Context<HistoryState>;

namespace {

// Reads the agent records under the project's .git directory on each call, so a caller that needs
// several answers should load once and share the list. A workspace without a root gives an empty
// list, which makes the sets built from it empty too.
std::vector<kelmo_core::agent::AgentState> project_agents(const WorkspaceState& ws) {
  if (ws.root.empty())
    return {};
  return kelmo_core::agent::load_sessions(ws.root / ".git");
}

// Session ids of the project's recorded agents, whether or not their tab belongs to this window.
// The history code treats membership here as "an agent is running".
std::set<std::string> agent_session_ids(const WorkspaceState& ws) {
  std::set<std::string> out;
  for (const kelmo_core::agent::AgentState& agent : project_agents(ws))
    out.insert(agent.session);
  return out;
}

// The sessions of `agents` whose tab is a live tab of `terminals` (the window's, by worktree).
template <class Terminals>
std::set<std::string> open_here_of(const std::vector<kelmo_core::agent::AgentState>& agents,
                                   const Terminals& terminals) {
  // Tab ids are gathered over all the worktrees first, because an agent record names its tab but
  // not the worktree that holds it.
  std::set<std::string> tabs_here;
  for (const auto& [path, wt] : terminals)
    for (const AiTerminal& tab : wt.tabs)
      if (tab.live())
        tabs_here.insert(tab.tab_id());
  std::set<std::string> out;
  // An agent without a tab id can't be matched to this window, so its session is left out here and
  // falls into the set of live_elsewhere_of.
  for (const kelmo_core::agent::AgentState& agent : agents)
    if (!agent.tab.empty() && tabs_here.contains(agent.tab))
      out.insert(agent.session);
  return out;
}

// The sessions of `agents` not in `open_here`.
std::set<std::string> live_elsewhere_of(const std::vector<kelmo_core::agent::AgentState>& agents,
                                        const std::set<std::string>& open_here) {
  std::set<std::string> out;
  for (const kelmo_core::agent::AgentState& agent : agents)
    if (!open_here.contains(agent.session))
      out.insert(agent.session);
  return out;
}

} // namespace

// ---- Sets and rows

std::set<std::string> RootView::live_sessions(const std::set<std::string>& open_here,
                                              const uifw::App& cx) const {
  // The result is only as current as the `open_here` passed in: agent records are read afresh
  // here, so take that set from open_session_ids just before.
  return live_elsewhere_of(project_agents(active(cx)), open_here);
}

std::set<std::string> RootView::open_session_ids(const uifw::App& cx) const {
  return open_here_of(project_agents(active(cx)), agents.terminals);
}

std::optional<std::pair<fs::path, size_t>> RootView::session_tab(const std::string& session,
                                                                 const uifw::App& cx) const {
  for (const kelmo_core::agent::AgentState& agent : project_agents(active(cx))) {
    // The search goes on past a record without a usable tab, since another record may carry the
    // same session with a tab that is live here.
    if (agent.session != session || agent.tab.empty())
      continue;
    for (const auto& [path, wt] : agents.terminals)
      for (size_t i = 0; i < wt.tabs.size(); ++i)
        if (wt.tabs[i].live() && wt.tabs[i].tab_id() == agent.tab)
          return std::pair{path, i};
  }
  return std::nullopt;
}

std::vector<std::string> RootView::history_rows(const uifw::App& cx) const {
  return chat::visible_ids(projects.history->read(cx));
}

// ---- Where a conversation continues

std::optional<size_t> RootView::worktree_holding(const fs::path& folder,
                                                 const uifw::App& cx) const {
  // Both sides go through canonical_or_self, so the prefix test compares paths in the same form.
  const fs::path target = kelmo_core::paths::canonical_or_self(folder);
  std::optional<size_t> best;
  size_t best_depth = 0;
  const std::vector<state::workspace::WorktreeInfo>& worktrees = active(cx).worktrees;
  for (size_t i = 0; i < worktrees.size(); ++i) {
    const fs::path dir = kelmo_core::paths::canonical_or_self(worktrees[i].path);
    if (!kelmo_core::paths::starts_with(target, dir))
      continue;
    // Depth is the number of path components, so that a nested worktree wins over the one around
    // it. For /a/b/wt/src, worktree /a/b has depth 3 and /a/b/wt depth 4, so the second is chosen.
    // On equal depth the later entry wins.
    const auto depth = static_cast<size_t>(std::distance(dir.begin(), dir.end()));
    if (!best || depth >= best_depth) {
      best = i;
      best_depth = depth;
    }
  }
  return best;
}

// Has three outcomes: no transcript open gives neither worktree nor reason, a blocked conversation
// gives a reason only, and otherwise the worktree index is set. Callers must test `worktree`
// before they use it.
ResumeTarget RootView::resume_target(const uifw::App& cx) const {
  const auto& t = i18n::messages().root;
  const std::optional<state::history::Transcript>& open =
      projects.history->read(cx).open_transcript;
  if (!open)
    return {};
  if (open->loading || open->message)
    return {.reason = std::string(t.this_conversation_hasnt_finished_loading)};
  if (!open->summary.last_cwd)
    return {.reason = std::string(t.unknown_which_folder_this_conversation)};
  const std::optional<size_t> index = worktree_holding(*open->summary.last_cwd, cx);
  if (!index)
    return {.reason = std::string(t.worktree_it_last_ran_in)};
  // A recorded agent blocks continuing only when session_tab finds no live tab for it here. With a
  // tab here the target stays valid, because continue_history then moves to that tab instead of
  // starting another agent.
  for (const kelmo_core::agent::AgentState& agent : project_agents(active(cx)))
    if (agent.session == open->summary.session_id) {
      if (!session_tab(agent.session, cx))
        return {.reason = std::string(t.this_session_is_open_in)};
      break;
    }
  return {.worktree = index};
}

// ---- The modal

void RootView::open_history_modal(uifw::Window& window, Cx& cx) {
  // The modal opens only from the AI tab, and a second call while it is open does nothing, so the
  // highlight isn't reset under the user.
  if (tabs.tab != tab::kAi || overlays.history_open)
    return;
  // The flag must be set before history_autoselect, which returns at once while the modal is
  // closed. The old highlight is cleared first so that a fresh one is picked.
  overlays.history_open = true;
  overlays.history_sel.reset();
  refresh_history(cx);
  history_autoselect(cx);
  window.focus(fields.history_search_input->read(cx).focus_handle);
  cx.notify();
}

void RootView::close_history_modal(Cx& cx) {
  if (!overlays.history_open)
    return;
  overlays.history_open = false;
  overlays.history_sel.reset();
  tabs.focus_terminal = true;
  cx.notify();
}

// Moves the highlight by `step` rows and stops at both ends instead of wrapping. Without a
// highlight, or with one that has left the rows, the first row is taken whatever the step.
void RootView::history_move(int step, Cx& cx) {
  const std::vector<std::string> rows = history_rows(cx);
  if (rows.empty())
    return;
  size_t at = 0;
  const auto found = overlays.history_sel
                         ? std::find(rows.begin(), rows.end(), *overlays.history_sel)
                         : rows.end();
  // The sum is signed so that going up from row 0 gives -1, clamped to 0, where a size_t would
  // wrap. With 5 rows, step 10 from row 3 gives 13, clamped to 4.
  if (found != rows.end()) {
    const auto here = static_cast<long>(found - rows.begin());
    at = static_cast<size_t>(std::clamp(here + step, 0L, static_cast<long>(rows.size()) - 1));
  }
  history_select(rows[at], cx);
}

// The highlight is set even when row_of finds no place for the id; only the scrolling is skipped
// then.
void RootView::history_select(const std::string& id, Cx& cx) {
  if (const std::optional<size_t> row = chat::row_of(projects.history->read(cx), id))
    scrolls.history_rows.scroll_to_item(*row);
  overlays.history_sel = id;
  cx.notify();
}

// A summary opens that conversation and nullopt closes the open one. The replay is dropped in both
// cases, before the history state changes.
void RootView::select_history(std::optional<SessionSummary> summary, bool highlight, Cx& cx) {
  drop_replay();
  projects.history->update(cx, [&](HistoryState& h, HistoryCx& hc) {
    if (summary)
      h.open(std::move(*summary), highlight, hc);
    else
      h.close(hc);
  });
  cx.notify();
}

// Shows the highlighted conversation and, unless `view_only`, goes on to continue it. The modal
// closes whichever way this ends, provided something was highlighted.
void RootView::history_confirm(bool view_only, uifw::Window& window, Cx& cx) {
  if (!overlays.history_sel)
    return;
  // Copied because history_sel is reset below while the id is still needed.
  const std::string id = *overlays.history_sel;
  const HistoryState& h = projects.history->read(cx);
  // A conversation that is already open isn't opened again, so a loaded transcript can be
  // continued at once.
  if (!h.open_transcript || h.open_transcript->summary.session_id != id)
    if (std::optional<SessionSummary> summary = chat::summary_for(h, id))
      select_history(std::move(summary), chat::search_mode(h), cx);
  overlays.history_open = false;
  overlays.history_sel.reset();
  // A session open here passes through unless it is only viewed, since continuing it just moves to
  // its tab.
  if (open_session_ids(cx).contains(id)) {
    if (view_only) {
      cx.notify();
      return;
    }
  } else if (view_only || agent_session_ids(active(cx)).contains(id)) {
    // Its agent runs outside this window: continuing here would start a second one.
    cx.notify();
    return;
  }
  // Must be set before the call, because resume_if_loaded acts only on a pending request. If the
  // transcript is still loading, the request stays for a later call.
  overlays.pending_resume = id;
  resume_if_loaded(window, cx);
  cx.notify();
}

void RootView::resume_if_loaded(uifw::Window& window, Cx& cx) {
  if (!overlays.pending_resume)
    return;
  const std::optional<state::history::Transcript>& open =
      projects.history->read(cx).open_transcript;
  // The request belongs to one session. If another conversation was opened meanwhile, or none is
  // open, it is dropped rather than applied to the wrong one.
  if (!open || open->summary.session_id != *overlays.pending_resume) {
    overlays.pending_resume.reset();
    return;
  }
  if (open->loading)
    return;
  // Cleared before continuing, so one request leads to at most one attempt, even when
  // resume_target refuses it.
  overlays.pending_resume.reset();
  continue_history(window, cx);
}

// Ends in one of three ways: the live tab is made active, Codex is started, or Claude Code is
// started. Each then switches to the worktree and closes the transcript. `open` refers into the
// history state, so closing has to stay last.
void RootView::continue_history(uifw::Window& window, Cx& cx) {
  const ResumeTarget target = resume_target(cx);
  if (!target.worktree)
    return;
  const std::optional<state::history::Transcript>& open =
      projects.history->read(cx).open_transcript;
  if (!open)
    return;
  const std::string session = open->summary.session_id;
  size_t index = *target.worktree;
  // The tab may sit in another worktree than the one the conversation last ran in. If the target
  // is 2 but the tab belongs to worktree 0, index becomes 0, so that the switch below shows the
  // tab.
  if (std::optional<std::pair<fs::path, size_t>> tab = session_tab(session, cx)) {
    const std::vector<state::workspace::WorktreeInfo>& worktrees = active(cx).worktrees;
    for (size_t i = 0; i < worktrees.size(); ++i)
      if (kelmo_core::paths::equal(worktrees[i].path, tab->first)) {
        index = i;
        break;
      }
    agents.terminals[tab->first].active = tab->second;
  } else if (open->summary.codex) {
    // A Codex conversation goes on in Codex: Claude Code knows no Codex session.
    spawn_codex_terminal(active(cx).worktrees.at(index).path, window, cx, session);
  } else {
    const fs::path dir = active(cx).worktrees.at(index).path;
    ai_terminal::ShellCommand command = ai_terminal::shell_command(session, std::nullopt);
    push_terminal(dir, dir, std::move(command.program), std::move(command.args), true, "claude",
                  window, cx);
  }
  tabs.focus_terminal = true;
  projects.ws->update(cx, [&](WorkspaceState& w, uifw::Context<WorkspaceState>& wc) {
    w.switch_worktree(index, wc);
  });
  select_history(std::nullopt, false, cx);
}

uifw::AnyElement RootView::render_history_modal(uifw::Window& window, Cx& cx) {
  chat::RowCtx ctx;
  if (const state::workspace::WorktreeInfo* wt = active(cx).current_worktree())
    ctx.branch = wt->branch;
  // The project's agents are read from disk once for both sets: this runs on every frame.
  const std::vector<kelmo_core::agent::AgentState> running = project_agents(active(cx));
  // The second set is derived from the first, so a session is marked as here or elsewhere but not
  // both.
  ctx.here = open_here_of(running, agents.terminals);
  ctx.elsewhere = live_elsewhere_of(running, ctx.here);
  ctx.selected = overlays.history_sel;
  // The row list is created on the first draw and kept in overlays, so keep_rows works on the same
  // object from frame to frame.
  if (!overlays.history_list)
    overlays.history_list = std::make_shared<chat::ListRows>();
  chat::keep_rows(*overlays.history_list, projects.history->read(cx),
                  static_cast<int64_t>(std::time(nullptr)));
  return chat::render_history_modal({*projects.history, *overlays.history_list, std::move(ctx),
                                     *fields.history_search_input, scrolls.history_rows},
                                    window, cx);
}

// Keeps a highlight that is still among the rows. Otherwise it takes the first row without a
// running agent, or the first row if all are running: with rows A, B, C and A running, B is
// chosen.
void RootView::history_autoselect(Cx& cx) {
  if (!overlays.history_open)
    return;
  const std::vector<std::string> rows = history_rows(cx);
  if (overlays.history_sel &&
      std::find(rows.begin(), rows.end(), *overlays.history_sel) != rows.end())
    return;
  if (rows.empty())
    return;
  const std::set<std::string> running = agent_session_ids(active(cx));
  const auto idle = std::find_if(rows.begin(), rows.end(),
                                 [&](const std::string& id) { return !running.contains(id); });
  history_select(idle != rows.end() ? *idle : rows.front(), cx);
}

// With no roots nothing is refreshed, and the remembered roots stay as they were.
void RootView::refresh_history(Cx& cx) {
  std::vector<fs::path> roots = history_roots_now(cx);
  if (!roots.empty())
    refresh_history_with(std::move(roots), cx);
}

void RootView::refresh_history_with(std::vector<fs::path> roots, Cx& cx) {
  // Remembered by copy before the lambda moves `roots` away; sync_history_roots compares against
  // this value.
  projects.history_roots = roots;
  projects.history->update(
      cx, [&](HistoryState& h, HistoryCx& hc) { h.refresh(std::move(roots), hc); });
}

// Refreshes only when the roots differ from those of the last refresh. The comparison covers order
// as well, so the same folders in another order count as a change.
void RootView::sync_history_roots(Cx& cx) {
  std::vector<fs::path> roots = history_roots_now(cx);
  if (!roots.empty() && roots != projects.history_roots)
    refresh_history_with(std::move(roots), cx);
}

} // namespace kelmo::views::root
