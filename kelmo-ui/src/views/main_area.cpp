// The main area: the view of each tab, and the agent tab in full: the uncommitted changes or an
// agent turn of the current worktree, else its conversation around the live terminal or the
// replay of a past conversation.
#include "kelmo/views/root.h"

#include "root_parts.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "kelmo/i18n.h"
#include "kelmo/views/ai_terminal.h"
#include "kelmo/views/chat.h"
#include "kelmo/views/common.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/paths.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "plume_term/terminal.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using plume_term::terminal::Terminal;
using plume_term::terminal_view::TerminalView;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

namespace {

// A visible agent tab is told to its agent as seen at most this often.
constexpr auto kSeenEvery = std::chrono::seconds(2);

// True only when a folder was recorded and it is the folder of the worktree now current. Since the
// comparison runs on every call, switching to another worktree hides the detail without clearing
// the field, and switching back shows it again.
bool shows(const std::optional<fs::path>& field, const WorkspaceState& ws) {
  const std::optional<fs::path> here = parts::current_folder(ws);
  return here && field && kelmo_core::paths::equal(*field, *here);
}

} // namespace

// Hands out a copy of the path, so the result stays valid when the worktree list changes. No
// current worktree gives none, which callers must test before they dereference it.
std::optional<fs::path> parts::current_folder(const WorkspaceState& ws) {
  const state::workspace::WorktreeInfo* wt = ws.current_worktree();
  return wt ? std::optional<fs::path>(wt->path) : std::nullopt;
}

// ---- Detail views

void RootView::open_changes(std::optional<std::string> file, Cx& cx) {
  // At most one of `turn_wt` and `changes_wt` is set: each open method clears the other's field
  // before it fills its own.
  tabs.turn_wt.reset();
  // Without a current worktree this stores none, and `changes_showing` then stays false although
  // the call went through.
  tabs.changes_wt = parts::current_folder(active(cx));
  projects.ws->update(
      cx, [&](WorkspaceState& w, WsCx& wc) { w.show_working_diff(std::move(file), wc); });
  // The details are drawn inside the agent tab only, so any other tab has to give way first; when
  // it is already shown, `set_tab` is not called again.
  if (tabs.tab != tab::kAi)
    set_tab(tab::kAi, cx);
  cx.notify();
}

// Shows the selected turn over the conversation of the current worktree. Clearing `changes_wt` is
// essential here: `render_ai_pane` asks for the changes first, so a leftover value for this folder
// would keep the turn covered.
void RootView::open_turn(Cx& cx) {
  tabs.changes_wt.reset();
  // Each opening starts the side panel from a default `Slide`, not from where an earlier turn left
  // it.
  panels.turn_side_panel = Slide{};
  tabs.turn_wt = parts::current_folder(active(cx));
  if (tabs.tab != tab::kAi)
    set_tab(tab::kAi, cx);
  cx.notify();
}

// Goes back to the conversation. With nothing open it returns early, so a stray call neither
// redraws nor moves the keyboard focus.
void RootView::close_changes(Cx& cx) {
  if (!tabs.changes_wt)
    return;
  tabs.changes_wt.reset();
  // There is no window at hand to focus with, so the wish is left as a flag. `render_ai_terminal`
  // fulfils it in the next frame that has a live terminal view, and until then it stays set.
  tabs.focus_terminal = true;
  cx.notify();
}

void RootView::close_turn(Cx& cx) {
  if (!tabs.turn_wt)
    return;
  tabs.turn_wt.reset();
  tabs.focus_terminal = true;
  cx.notify();
}

bool RootView::changes_showing(const uifw::App& cx) const {
  return shows(tabs.changes_wt, active(cx));
}

// Needs a selected turn besides the matching folder. When the selection goes away the pane falls
// back to the conversation, while `turn_wt` keeps its value and counts again once a turn is
// selected.
bool RootView::turn_showing(const uifw::App& cx) const {
  const WorkspaceState& ws = active(cx);
  return shows(tabs.turn_wt, ws) && ws.selected_turn.has_value();
}

// ---- The main area

AnyElement RootView::render_main_area(uifw::Window& window, Cx& cx) {
  // The agent tab has no case of its own: it and any value not listed end in `default`, so a tab
  // added without a case shows the agent pane.
  switch (tabs.tab) {
  case tab::kGraph:
    return render_graph(window, cx);
  case tab::kDiff:
    return render_diff(window, cx);
  case tab::kSnapshot:
    return render_snapshot(window, cx);
  case tab::kNetwork:
    return render_network(window, cx);
  case tab::kFile:
    return render_file_view(window, cx);
  default:
    return render_ai_pane(window, cx);
  }
}

AnyElement RootView::render_ai_pane(uifw::Window& window, Cx& cx) {
  // Exactly one of the two gets filled: the replay while a past transcript is open, else the live
  // terminal. This happens before the choice between changes, turn and conversation, so the
  // preparing calls run in each frame, also when a detail is drawn instead.
  std::optional<chat::ReplayRender> replay;
  std::optional<AnyElement> live;
  if (projects.history->read(cx).open_transcript) {
    ensure_replay_term(window, cx);
    ResumeTarget target = resume_target(cx);
    // A target with a worktree can be resumed and leaves `read_only` empty; otherwise the reason
    // is moved in as the text. `target` must not be read for its reason after this.
    replay = chat::ReplayRender{
        .read_only = target.worktree ? std::nullopt : std::optional(std::move(target.reason)),
        .view = agents.replay_view,
        .filling = agents.replay_filling};
  } else {
    live = render_ai_terminal(window, cx);
  }
  uifw::Div pane = uifw::div().id("ai-pane").relative().size_full().flex().flex_col();
  // The order is a priority: changes, then turn, then conversation.
  if (changes_showing(cx))
    std::move(pane).child(render_changes_detail(window, cx));
  else if (turn_showing(cx))
    std::move(pane).child(render_turn_detail(true, window, cx));
  else
    std::move(pane).child(
        chat::render(std::move(replay), projects.history->read(cx), std::move(live), window, cx));
  return AnyElement(std::move(pane));
}

// Tries the states in turn: a conversation still being opened, no terminal for the folder (the
// start page), a tab without a view (its failure text), and last the running or ended terminal.
// The early returns leave `focus_terminal` untouched, so the focus is still given once a view
// appears.
AnyElement RootView::render_ai_terminal(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages();
  if (projects.history->read(cx).pending_open)
    return AnyElement(uifw::div()
                          .id("ai-opening")
                          .size_full()
                          .flex()
                          .items_center()
                          .justify_center()
                          .text_size(rems(0.875f))
                          .text_color(theme.colors.muted_foreground)
                          .child(uifw::text(std::string(t.root.opening_its_conversation))));
  const WorkspaceState& ws = active(cx);
  const std::optional<fs::path> dir = parts::current_folder(ws);
  // Without a folder the lookup yields `end()`, so `tab` is null and the start page is returned.
  // Past that point `dir` is therefore known to hold a value, which the `*dir` captures below rely
  // on.
  const auto found = dir ? agents.terminals.find(*dir) : agents.terminals.end();
  const AiTerminal* tab = found != agents.terminals.end() ? found->second.current() : nullptr;
  if (!tab)
    return render_start_page(dir.value_or(fs::path()), window, cx);

  uifw::Div area = v_flex().id("ai-terminal").relative().size_full().bg(theme.colors.background);
  // A tab can exist without a view; its failure message is shown if there is one, else an empty
  // area.
  if (!tab->view)
    return AnyElement(std::move(area)
                          .p(rems(1.0f))
                          .text_size(rems(0.875f))
                          .text_color(theme.colors.muted_foreground)
                          .child(uifw::text(tab->failed.value_or(std::string()))));

  const uifw::Entity<TerminalView>& view = *tab->view;
  // The flag is used up by the first frame that honours it. Left set, it would pull the focus back
  // to the terminal on every redraw.
  if (tabs.focus_terminal) {
    tabs.focus_terminal = false;
    window.focus(view.read(cx).focus_handle());
  }
  // Output counts as seen only if the user can be looking at it: the window is active and the
  // history does not lie over the terminal.
  if (!overlays.history_open && window.is_window_active()) {
    const uifw::Instant now = cx.now();
    auto [mark, fresh] = agents.seen_marks.try_emplace(tab->tab_id(), now);
    // A tab met for the first time is marked at once, later ones by the time passed. Frames at 0,
    // 1.5 and 2.1 seconds mark at 0 and 2.1, and the next mark is due from 4.1 on.
    if (fresh || now - mark->second >= kSeenEvery) {
      mark->second = now;
      // Runs off the UI thread with its own copies of folder and id, so it does not depend on the
      // tab still existing. Nothing waits for it and its result is dropped.
      cx.background_executor()
          .spawn([folder = *dir, id = tab->tab_id()] {
            (void)kelmo_core::agent::mark_seen(folder, id);
          })
          .detach();
    }
  }
  const uifw::Entity<Terminal> term = view.read(cx).terminal();
  // Set on every render, so a changed theme reaches a terminal that is already running. Inside the
  // lambda `t` is the terminal, not the messages.
  term.update(cx, [&](Terminal& t, uifw::Context<Terminal>& tc) {
    t.set_theme(ai_terminal_theme(cx), tc);
  });

  std::move(area).child(
      uifw::div().flex_grow().min_h(px(0)).pl(rems(0.75f)).pt(rems(0.5f)).child(view));
  // The view stays in place after the process ends, so its last output can still be read; the
  // notice floats over the bottom edge. An exit without a code gets the plain text.
  if (const auto& exit = term.read(cx).exit_status()) {
    std::string text =
        exit->code ? t.ai.terminal_exited_code(*exit->code) : std::string(t.ai.terminal_exited);
    std::move(area).child(
        h_flex()
            .id("ai-term-exited")
            .absolute()
            .left(px(0))
            .right(px(0))
            .bottom(rems(1.0f))
            .justify_center()
            .items_center()
            .gap(rems(0.75f))
            .child(uifw::div()
                       .id("ai-term-exit-text")
                       .text_size(rems(0.875f))
                       .text_color(theme.colors.muted_foreground)
                       .child(uifw::text(std::move(text))))
            .child(ai_terminal::primary_btn("ai-term-reopen", std::string(t.ai.reopen))
                       .on_click(parts::on_view(
                           cx.weak_entity(), [folder = *dir](RootView& v, uifw::Window& w, Cx& c) {
                             // Reopens in the folder captured at render time, whichever worktree
                             // is current when the click arrives.
                             v.open_claude_tab(folder, false, w, c);
                           }))));
  }
  return AnyElement(std::move(area));
}

AnyElement RootView::render_changes_detail(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages();
  // The count comes from the status entries, the list below from `diff_files`. Only the count
  // decides between the clean message and the diff, so the diff area can show while its files are
  // still being computed.
  const size_t changed = active(cx).status_entries.size();
  uifw::Div header =
      h_flex()
          .id("changes-header")
          .w_full()
          .flex_none()
          .py(rems(0.375f))
          .px(rems(0.75f))
          .gap(rems(0.75f))
          .items_center()
          .border_b_1()
          .border_color(theme.colors.border)
          .text_size(rems(0.75f))
          .text_color(theme.colors.muted_foreground)
          .child(h_flex()
                     .id("changes-back")
                     .gap(rems(0.25f))
                     .items_center()
                     .cursor_pointer()
                     .hover([fg = theme.colors.foreground](auto s) { return s.text_color(fg); })
                     .on_click(parts::on_view(cx.weak_entity(), [](RootView& v, uifw::Window&,
                                                                   Cx& c) { v.close_changes(c); }))
                     .child(common::box_icon("arrow-left", 0.75f))
                     .child(uifw::text(std::string(t.timeline.back_to_session))))
          .child(uifw::div()
                     .font_weight(uifw::FontWeight::semibold())
                     .child(uifw::text(std::string(t.overview.uncommitted_3))))
          .child(uifw::text(fmt::format("{}", changed)));
  uifw::Div frame = v_flex().id("changes-detail").size_full().child(std::move(header));
  if (changed == 0)
    std::move(frame).child(uifw::div()
                               .p(rems(1.0f))
                               .text_size(rems(0.875f))
                               .text_color(theme.colors.muted_foreground)
                               .child(uifw::text(std::string(t.overview.working_tree_clean))));
  else
    std::move(frame).child(
        h_flex()
            .flex_grow()
            .min_h(px(0))
            .items_stretch()
            .child(render_diff_file_list(active(cx).diff_files, active(cx).diff_selected_file,
                                         active(cx).diff_truncated, active(cx).diff_computing, {},
                                         window, cx))
            .child(render_diff_content(
                diff_rows(active(cx).diff_files, active(cx).diff_selected_file, cx),
                active(cx).diff_computing, theme.mono_font_family, window, cx)));
  return AnyElement(std::move(frame));
}

} // namespace kelmo::views::root
