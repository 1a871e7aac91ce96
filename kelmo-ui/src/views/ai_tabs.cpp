// The root view's agent tabs: opening a terminal tab (Claude Code, Codex or a login shell),
// selecting, moving, removing and closing tabs with the confirmation, the worktree's combined
// phase and topic, and pasting into an idle agent.
#include "kelmo/views/root.h"

#include "root_parts.h"

#include <algorithm>
#include <utility>

#include "kelmo/alert.h"
#include "kelmo/claude_integration.h"
#include "kelmo/codex_integration.h"
#include "kelmo/i18n.h"
#include "kelmo/prefs.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/worktree.h"
#include "plume_component/theme.h"
#include "plume_term/terminal.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
using ai_terminal::AgentPhase;
using ai_terminal::TabStatus;
using plume_component::theme::Theme;
using plume_term::terminal::Terminal;
using plume_term::terminal_view::TerminalView;
using Cx = uifw::Context<RootView>;

namespace {

// The preference that, at 0, closes working agents' tabs without asking.
constexpr const char* kConfirmClose = "confirm_close_claude";

// The sidebar's byte for a phase; none for no phase.
uint8_t phase_byte(std::optional<AgentPhase> phase) {
  // The enumerator's number is passed on as it is, so renumbering AgentPhase changes what the
  // callers receive.
  return phase ? static_cast<uint8_t>(*phase) : sidebar::phase::kNone;
}

} // namespace

plume_term::theme::TerminalTheme RootView::ai_terminal_theme(const uifw::App& cx) {
  const Theme& theme = Theme::global(cx);
  return ai_terminal::terminal_theme(theme.mode == plume_component::theme::ThemeMode::Dark,
                                     theme.colors.background, theme.colors.foreground);
}

// The common end of the methods that open a tab. The worktree is the key the tab is filed under,
// while cwd is where the program starts; they can differ for a login shell. A failed spawn still
// yields a tab, one that carries the error text and has no view.
void RootView::push_terminal(const fs::path& worktree, const fs::path& cwd, std::string program,
                             std::vector<std::string> args, bool new_tab, std::string label,
                             uifw::Window& window, Cx& cx) {
  // Made before the spawn because the program's environment has to carry it. The guard takes over
  // the same id afterwards.
  std::string tab_id = kelmo_core::agent::new_tab_id();
  plume_term::terminal::TerminalOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.working_directory = cwd;
  // Child processes inherit the environment, so whatever the tab's program starts can see the id
  // as well.
  options.env["KELMO_TAB"] = tab_id;
  keel::Result<uifw::Entity<Terminal>> spawned =
      Terminal::spawn(std::move(options), ai_terminal_theme(cx), cx);
  AiTerminal tab{.label = std::move(label)};
  if (spawned) {
    // Output, exit, scrolling and selection of the terminal draw the window again.
    tab.observation =
        cx.observe(*spawned, [](RootView&, uifw::Entity<Terminal>, Cx& c) { c.notify(); });
    tab.guard = ai_terminal::TabGuard(std::move(tab_id), worktree, cx.background_executor());
    tab.view = TerminalView::create(*spawned, window, cx);
  } else {
    tab.failed = i18n::messages().ai.couldnt_start_terminal(spawned.error().message());
  }
  // Here operator[] is wanted: the worktree's first tab creates its entry. The other methods look
  // it up and do nothing without one.
  WtTerminals& wt = agents.terminals[worktree];
  if (!new_tab && !wt.tabs.empty()) {
    // The min keeps the index inside the list: an active index of 3 with two tabs replaces tab 1.
    // The assignment drops the old tab, which ends its processes.
    wt.tabs[std::min(wt.active, wt.tabs.size() - 1)] = std::move(tab);
  } else {
    wt.tabs.push_back(std::move(tab));
    wt.active = wt.tabs.size() - 1;
  }
  tabs.focus_terminal = true;
  cx.notify();
}

void RootView::open_claude_tab(const fs::path& worktree, bool new_tab, uifw::Window& window,
                               Cx& cx) {
  ai_terminal::ShellCommand command = ai_terminal::shell_command(std::nullopt, std::nullopt);
  push_terminal(worktree, worktree, std::move(command.program), std::move(command.args), new_tab,
                "claude", window, cx);
}

void RootView::spawn_codex_terminal(const fs::path& worktree, uifw::Window& window, Cx& cx,
                                    const std::optional<std::string>& resume) {
  // Codex asks whether to trust a folder it has not seen; the project is marked trusted first.
  // A failure there leaves Codex to ask.
  if (std::optional<claude_integration::Env> env = claude_integration::Env::current())
    if (keel::Result<fs::path> root = kelmo_core::worktree::discover_workspace_root(worktree))
      (void)codex_integration::trust_project(*env, *root);
  // Codex is looked up anew for each tab, after the trust step, since it may ask its question as
  // soon as it starts.
  ai_terminal::ShellCommand command =
      ai_terminal::codex_command(codex_integration::find_codex(), resume);
  push_terminal(worktree, worktree, std::move(command.program), std::move(command.args), true,
                "codex", window, cx);
}

void RootView::spawn_shell_terminal(const fs::path& worktree, const fs::path& folder,
                                    uifw::Window& window, Cx& cx) {
  // The tab belongs to the worktree's strip even when the shell starts in another folder. The -l
  // flag makes it a login shell.
  push_terminal(worktree, folder, ai_terminal::login_shell(), {"-l"}, true, "shell", window, cx);
}

void RootView::select_ai_tab(const fs::path& worktree, size_t index, Cx& cx) {
  const auto found = agents.terminals.find(worktree);
  // The index comes from an element drawn earlier, so it may be past the end by now.
  if (found == agents.terminals.end() || index >= found->second.tabs.size())
    return;
  found->second.active = index;
  // An open transcript takes the selection away from the tabs, so it has to close even when the
  // clicked tab was already the active one.
  if (projects.history->read(cx).open_transcript)
    select_history(std::nullopt, false, cx);
  tabs.focus_terminal = true;
  cx.notify();
}

void RootView::move_ai_tab(const fs::path& worktree, size_t from, size_t to, Cx& cx) {
  const auto found = agents.terminals.find(worktree);
  if (found == agents.terminals.end())
    return;
  WtTerminals& wt = found->second;
  if (from == to || from >= wt.tabs.size() || to >= wt.tabs.size())
    return;
  AiTerminal moved = std::move(wt.tabs[from]);
  wt.tabs.erase(wt.tabs.begin() + static_cast<ptrdiff_t>(from));
  // The target counts positions after the erase, so it is where the tab ends up. In A B C D,
  // moving 0 to 2 leaves B C D and then gives B C A D; moving 3 to 1 gives A D B C.
  wt.tabs.insert(wt.tabs.begin() + static_cast<ptrdiff_t>(to), std::move(moved));
  // The tabs between the two positions have shifted, so the active index must be worked out again.
  wt.active = ai_terminal::active_after_move(wt.active, from, to);
  cx.notify();
}

void RootView::remove_ai_tab(const fs::path& worktree, size_t index, Cx& cx) {
  const auto found = agents.terminals.find(worktree);
  if (found == agents.terminals.end())
    return;
  WtTerminals& wt = found->second;
  if (index < wt.tabs.size())
    // Dropping the tab ends its child's process tree and forgets its agents.
    wt.tabs.erase(wt.tabs.begin() + static_cast<ptrdiff_t>(index));
  // Runs after the erase, because it is given the number of tabs that remain.
  wt.active = ai_terminal::active_after_remove(wt.active, index, wt.tabs.size());
  tabs.focus_terminal = true;
  cx.notify();
}

// An id stays with its tab while positions change, which is why the delayed close uses it. An
// empty id is refused before the search, so it cannot match a tab without one.
void RootView::remove_ai_tab_by_id(const fs::path& worktree, const std::string& tab_id, Cx& cx) {
  const auto found = agents.terminals.find(worktree);
  if (found == agents.terminals.end() || tab_id.empty())
    return;
  const std::vector<AiTerminal>& list = found->second.tabs;
  const auto tab = std::find_if(list.begin(), list.end(),
                                [&](const AiTerminal& t) { return t.tab_id() == tab_id; });
  if (tab != list.end())
    remove_ai_tab(worktree, static_cast<size_t>(tab - list.begin()), cx);
}

// Returns false when there is no tab to close. True means the request was taken up, even if the
// tab is still open because a question is pending.
bool RootView::close_current_ai_tab(uifw::Window&, Cx& cx) {
  const std::optional<fs::path> dir = parts::current_folder(active(cx));
  if (!dir)
    return false;
  const auto found = agents.terminals.find(*dir);
  if (found == agents.terminals.end() || found->second.active >= found->second.tabs.size())
    return false;
  const size_t index = found->second.active;
  const AiTerminal& tab = found->second.tabs[index];
  // A tab with no agent phase closes without a question. An unset preference compares unequal to
  // 0, so the question is asked by default.
  if (!tab.status(cx).phase || prefs::get_i64(kConfirmClose) == std::optional<int64_t>(0)) {
    remove_ai_tab(*dir, index, cx);
    return true;
  }
  const auto& t = i18n::messages();
  std::optional<uifw::Channel<alert::Answer>> answer = alert::confirm_suppressible(
      cx, std::string(t.ai.close_this_claude_session),
      std::string(t.ai.session_will_end_transcript_is), std::string(t.ai.close),
      std::string(t.common.cancel), std::string(t.ai.dont_ask_again));
  // Without a channel there is no answer to wait for: the tab stays open.
  if (!answer)
    return true;
  // The tabs may change while the question is open: the answer closes the tab that was asked
  // about, wherever it is by then, and nothing once it is gone.
  cx.spawn([answer = std::move(*answer), dir = *dir, tab_id = tab.tab_id()](
               uifw::WeakEntity<RootView> self, uifw::AsyncApp acx) -> uifw::Async<void> {
      std::optional<alert::Answer> got = co_await answer.recv();
      if (!got || !got->confirmed)
        co_return;
      // Reached after a confirmation alone, so ticking the box and then cancelling does not change
      // the preference.
      if (got->suppress)
        (void)prefs::set_i64(kConfirmClose, 0);
      self.update(acx, [&](RootView& v, Cx& c) { v.remove_ai_tab_by_id(dir, tab_id, c); });
    }).detach();
  return true;
}

std::pair<uint8_t, bool> RootView::ai_terminal_status(const fs::path& worktree,
                                                      const uifw::App& cx) const {
  const auto found = agents.terminals.find(worktree);
  if (found == agents.terminals.end())
    return {sidebar::phase::kNone, false};
  std::optional<AgentPhase> phase;
  bool running = false;
  for (const AiTerminal& tab : found->second.tabs) {
    const TabStatus status = tab.status(cx);
    running = running || status.running;
    // The highest rank wins, and the strict comparison keeps the earlier tab's phase on a tie.
    if (ai_terminal::phase_rank(status.phase) > ai_terminal::phase_rank(phase))
      phase = status.phase;
  }
  return {phase_byte(phase), running};
}

std::string RootView::ai_terminal_topic(const fs::path& worktree, const uifw::App& cx) const {
  const auto found = agents.terminals.find(worktree);
  if (found == agents.terminals.end())
    return std::string();
  // The first tab with an agent at work gives the topic, even when another tab is shown; failing
  // that, the shown tab does.
  for (const AiTerminal& tab : found->second.tabs) {
    const std::optional<AgentPhase> phase = tab.status(cx).phase;
    if (phase == AgentPhase::Working || phase == AgentPhase::Tool)
      return tab.topic(cx);
  }
  const AiTerminal* shown = found->second.current();
  return shown ? shown->topic(cx) : std::string();
}

// True means that the text was pasted and submitted; in the other cases nothing was typed.
bool RootView::paste_into_claude(const fs::path& worktree, const std::string& text, Cx& cx) {
  const auto found = agents.terminals.find(worktree);
  if (found == agents.terminals.end())
    return false;
  for (const AiTerminal& tab : found->second.tabs) {
    const TabStatus status = tab.status(cx);
    // The tab's label is not checked, so an idle Codex session qualifies too. The view read below
    // is set just for a successful spawn, so this relies on a failed tab not reporting itself as
    // running.
    if (!status.running || status.phase != AgentPhase::Idle)
      continue;
    // Only the first idle agent is asked: typing into a later one would surprise more than
    // waiting.
    const uifw::Entity<Terminal> term = tab.view->read(cx).terminal();
    const Terminal& now = term.read(cx);
    // A draft in the input box would be sent together with the text. Without bracketed paste, line
    // breaks in the text would arrive as presses of Enter and could submit it in pieces.
    if (!ai_terminal::input_box_empty(now.text()) || !now.bracketed_paste())
      return false;
    term.update(cx, [&](Terminal& t, uifw::Context<Terminal>& tc) {
      t.paste(text, tc);
      // Sent apart from the paste, so it counts as the Enter key and submits the text.
      t.input("\r", tc);
    });
    return true;
  }
  return false;
}

// Counts over the tabs of all worktrees; a tab without an agent phase, such as a plain shell, does
// not add to it.
size_t RootView::running_agent_sessions(const uifw::App& cx) const {
  size_t count = 0;
  for (const auto& [path, wt] : agents.terminals)
    for (const AiTerminal& tab : wt.tabs)
      if (tab.status(cx).phase)
        ++count;
  return count;
}

void RootView::new_agent_session(uifw::Window& window, Cx& cx) {
  const std::optional<fs::path> dir = parts::current_folder(active(cx));
  if (!dir)
    return;
  if (ai_terminal::codex_available(cx)) {
    // Opens the picker with Claude Code highlighted. The focus has to move with it, since the
    // picker's keys are handled on the focused layer.
    overlays.agent_picker = 0;
    window.focus(picker_focus);
    cx.notify();
    return;
  }
  open_claude_tab(*dir, true, window, cx);
}

void RootView::agent_picker_confirm(size_t index, uifw::Window& window, Cx& cx) {
  overlays.agent_picker.reset();
  // The folder is read at the moment of the choice, not when the picker opened. If there is none
  // by then, the picker just closes.
  if (const std::optional<fs::path> dir = parts::current_folder(active(cx))) {
    if (index == 1)
      spawn_codex_terminal(*dir, window, cx);
    else
      open_claude_tab(*dir, true, window, cx);
  }
  // Set even when no tab was opened, because the picker had taken the focus and has to give it
  // back.
  tabs.focus_terminal = true;
  cx.notify();
}

void RootView::close_agent_picker(Cx& cx) {
  // A second close, such as a click after Escape, must not pull the focus to the terminal again.
  if (!overlays.agent_picker)
    return;
  overlays.agent_picker.reset();
  tabs.focus_terminal = true;
  cx.notify();
}

} // namespace kelmo::views::root
