// The main column's 28 px status bar: the branch and its changes, loading and fetch state, the
// chip of a merge, rebase or cherry-pick in progress with the buttons that end it, the agents of
// the worktree that run in other programs with their menu, and the project's last error.
#include "kelmo/views/status_bar.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/common.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/agent/origin.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/paths.h"
#include "plume_base/popup.h"
#include "plume_base/styled.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/div.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"

namespace kelmo::views::status_bar {

using kelmo_core::agent::AgentPhase;

namespace {

// Draws the status bar and finds the agents at work in the same folder outside this process. On
// each draw render_status_bar reads the active workspace, adds its items from left to right, and
// has elsewhere_groups collect the agents under a label for where they run; each group gets a
// chip. overlays.elsewhere_menu holds the position of the chip whose menu is open, and
// render_ai_elsewhere_menu lists that group's agents with row_title and row_meta. Clicks come back
// to the view later, to jump to a conversation or to hand a git operation to request_git_op.
constexpr int64_t kStaleSecs = 600;

// The phases in which an agent is at work; both the stale rule of elsewhere_groups and the detail
// in row_meta depend on this.
bool busy(AgentPhase phase) {
  return phase == AgentPhase::Working || phase == AgentPhase::Tool;
}

} // namespace

// Drops the agents of other folders and of this process, then groups the rest by label in order of
// first appearance, so the chips follow the order of the agents' list. The time comes in as a
// parameter, in seconds since the epoch. A busy agent without a process id or tab is dropped once
// it has been silent for more than kStaleSecs: with now at 10000, one updated at 9400 stays and
// one at 9399 goes.
std::vector<ElsewhereGroup> elsewhere_groups(const std::vector<AgentState>& agents,
                                             const std::filesystem::path& folder, int64_t now) {
  std::vector<ElsewhereGroup> groups;
  for (const AgentState& agent : agents) {
    if (!kelmo_core::paths::equal(agent.workdir, folder) ||
        kelmo_core::agent::in_this_process(agent))
      continue;
    // A working agent that nothing else vouches for and that stopped reporting died unseen.
    if (agent.pid == 0 && agent.tab.empty() && busy(agent.phase) &&
        now - agent.updated_at > kStaleSecs)
      continue;
    // host_name gives the group's label when it has one for the agent. Otherwise a tab or a host
    // on the agent puts it under another window of the app, and an agent with neither counts as
    // running in another terminal.
    std::optional<std::string> label = kelmo_core::agent::host_name(agent);
    if (!label) {
      const auto& t = i18n::messages().status;
      label = std::string(!agent.tab.empty() || !agent.host.empty() ? t.another_kelmo_window
                                                                    : t.another_terminal);
    }
    // Groups are matched by the text of their label, so agents of different windows that share a
    // label end up under one chip.
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const ElsewhereGroup& g) { return g.label == *label; });
    // label may be moved from here because the search that compares with it is over.
    if (group == groups.end())
      groups.push_back({std::move(*label), std::nullopt, {agent}});
    else
      group->agents.push_back(agent);
  }
  // Newest first within a group; the sort is stable, so agents with the same updated_at keep the
  // order of the input.
  for (ElsewhereGroup& g : groups)
    std::stable_sort(
        g.agents.begin(), g.agents.end(),
        [](const AgentState& a, const AgentState& b) { return a.updated_at > b.updated_at; });
  return groups;
}

// Supplies the clock for the other overload; a system clock set before the epoch counts as 0.
std::vector<ElsewhereGroup> elsewhere_groups(const std::vector<AgentState>& agents,
                                             const std::filesystem::path& folder) {
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return elsewhere_groups(agents, folder, std::max<int64_t>(0, now));
}

// The prompt is made valid UTF-8 and brought to one line before the test for empty, so a prompt
// with nothing left after that gets the placeholder too.
std::string row_title(const AgentState& agent) {
  std::string title = common::one_line(keel::text::utf8_lossy(agent.prompt));
  if (title.empty())
    return std::string(i18n::messages().status.no_question_yet);
  return title;
}

// Joins up to three parts: the relative time, the process id when it is not 0, and the detail only
// while the agent is busy, so that a detail left from earlier work is not shown for an idle one.
std::string row_meta(const AgentState& agent) {
  const auto& m = i18n::messages();
  std::string meta = m.common.relative_time(agent.updated_at);
  if (agent.pid != 0)
    meta += " · " + m.status.pid(agent.pid);
  if (busy(agent.phase) && !agent.detail.empty())
    meta += " · " + i18n::agent_detail(agent.detail);
  return meta;
}

} // namespace kelmo::views::status_bar

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using status_bar::ElsewhereGroup;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace {

// An item of the bar: it keeps its width and stays on one line, however narrow the bar.
uifw::Div sb_item(uifw::Svg icon, std::string text) {
  return h_flex()
      .flex_none()
      .whitespace_nowrap()
      .gap(rems(0.25f))
      .items_center()
      .child(std::move(icon))
      .child(uifw::text(std::move(text)));
}

// The word of an operation in progress; the same in every language, as git names it.
std::string_view pending_word(kelmo_core::git_ops::PendingKind kind) {
  // CherryPick leaves the switch and shares the final return, which also covers a value outside
  // the enum.
  switch (kind) {
  case kelmo_core::git_ops::PendingKind::Merge:
    return "merge";
  case kelmo_core::git_ops::PendingKind::Rebase:
    return "rebase";
  case kelmo_core::git_ops::PendingKind::CherryPick:
    break;
  }
  return "cherry-pick";
}

// Gives the shared shape of the chip's buttons; colours and the click handler are added by the
// caller. flex_none keeps a button whole when the bar is narrow.
uifw::Div pending_button(std::string_view id, std::string_view label) {
  return h_flex()
      .id(std::string(id))
      .flex_none()
      .whitespace_nowrap()
      .px(rems(0.375f))
      .rounded(rems(0.25f))
      .cursor_pointer()
      .child(uifw::text(std::string(label)));
}

// The chip of the merge, rebase or cherry-pick under way in the worktree at `index`, in the
// danger colour: what it waits for and the buttons that end it. Abort asks first (it throws
// work away); continuing runs at once.
uifw::Div pending_chip(size_t index, const kelmo_core::git_ops::PendingState& pending,
                       const std::filesystem::path& folder, uifw::WeakEntity<RootView> self) {
  const auto& m = i18n::messages();
  const uifw::Hsla c = tokens::danger();
  const std::string_view word = pending_word(pending.kind);
  const size_t conflicts = pending.conflicted_files.size();
  // The abort and continue operations are found by arithmetic: GitOp must list them in steps of
  // two from MergeAbort and MergeContinue, in the order of PendingKind. A kind whose value is 1
  // takes the operations two places after the merge ones. Reordering either enum alone would send
  // the wrong operation.
  const auto k = static_cast<uint8_t>(pending.kind);
  const GitOp abort = static_cast<GitOp>(static_cast<uint8_t>(GitOp::MergeAbort) + 2 * k);
  const GitOp resume = static_cast<GitOp>(static_cast<uint8_t>(GitOp::MergeContinue) + 2 * k);
  // The handler holds index, op and a weak handle to the view by value, because it runs after this
  // function has returned.
  const auto request = [self, index](GitOp op) {
    return parts::on_view(self, [index, op](RootView& v, uifw::Window& w, Cx& cx) {
      v.request_git_op(index, op, std::string(), std::nullopt, w, cx);
    });
  };
  const auto outline = [&](std::string_view id, std::string_view label) {
    return pending_button(id, label).border_1().border_color(c.opacity(0.4f)).hover([c](auto s) {
      return s.bg(c.opacity(0.2f));
    });
  };

  uifw::Div chip = h_flex()
                       .id("sb-pending")
                       .min_w(px(0))
                       .py(rems(0.125f))
                       .px(rems(0.5f))
                       .gap(rems(0.5f))
                       .items_center()
                       .rounded(rems(0.375f))
                       .bg(c.opacity(0.12f))
                       .border_1()
                       .border_color(c.opacity(0.4f))
                       .text_color(c)
                       .child(common::box_icon("triangle-alert", 0.75f))
                       // The text gives way first in a narrow bar; the buttons stay.
                       .child(uifw::div().min_w(px(0)).truncate().child(
                           uifw::text(conflicts > 0 ? m.common.conflict_summary(word, conflicts)
                                                    : m.common.conflicts_resolved(word))))
                       .child(outline("sb-pending-abort", m.status.abort).on_click(request(abort)));
  // With conflicts left the chip has three buttons: abort, continue as resolved, and the filled
  // one that opens the folder in the editor. With none, continuing is the filled button and this
  // one is left out.
  if (conflicts > 0)
    std::move(chip).child(
        outline("sb-pending-cont2", m.status.resolved_continue).on_click(request(resume)));
  uifw::Div filled = pending_button("sb-pending-cont",
                                    conflicts > 0 ? m.status.resolve_in_editor : m.status.continue_)
                         .bg(c)
                         .text_color(uifw::rgba(0xFFFFFFFF).to_hsla())
                         .hover([](auto s) { return s.opacity(0.9f); });
  if (conflicts > 0)
    std::move(filled).on_click([folder](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {
      common::open_in_editor(folder);
    });
  else
    std::move(filled).on_click(request(resume));
  return std::move(chip).child(std::move(filled));
}

} // namespace

AnyElement RootView::render_ai_elsewhere_menu(const ElsewhereGroup& group, uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& t = i18n::messages().status;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // Past 360 px the rows scroll on their own, while the heading outside this element stays in
  // view.
  uifw::Div rows = v_flex().id("ai-elsewhere-rows").max_h(px(360)).overflow_y_scroll().gap(px(1));
  for (size_t j = 0; j < group.agents.size(); ++j) {
    const status_bar::AgentState& agent = group.agents[j];
    // Takes copies of the folder and session, as group belongs to the draw and is gone at the
    // click. The row and its eye button share this action, which closes the menu before it jumps.
    auto go = [workdir = agent.workdir, session = agent.session](RootView& v, uifw::Window& w,
                                                                 Cx& c) {
      v.overlays.elsewhere_menu.reset();
      v.jump_to(workdir, std::nullopt, session, w, c);
      c.notify();
    };
    std::move(rows).child(
        h_flex()
            .id(uifw::ElementId("ai-elsewhere-row", j))
            .w_full()
            .py(rems(0.375f))
            .px(rems(0.5f))
            .gap(rems(0.5f))
            .items_center()
            .rounded(rems(0.375f))
            .cursor_pointer()
            .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
            .on_click(parts::on_view(self, go))
            .child(common::box_icon("bot", 0.875f).text_color(theme.colors.muted_foreground))
            .child(v_flex()
                       .flex_1()
                       .min_w(px(0))
                       .child(uifw::div()
                                  .text_size(rems(0.875f))
                                  .text_color(theme.colors.foreground)
                                  .truncate()
                                  .child(uifw::text(status_bar::row_title(agent))))
                       .child(uifw::div()
                                  .text_size(rems(0.75f))
                                  .text_color(theme.colors.muted_foreground)
                                  .truncate()
                                  .child(uifw::text(status_bar::row_meta(agent)))))
            .child(
                common::panel_btn(uifw::ElementId("ai-elsewhere-look", j), "eye",
                                  std::string(t.view_conversation), cx)
                    .on_mouse_down(uifw::MouseButton::Left,
                                   [](const uifw::MouseDownEvent&, uifw::Window& w, uifw::App&) {
                                     // The press is stopped as well as the click below, so that
                                     // neither reaches the row under the button.
                                     w.stop_propagation();
                                   })
                    .on_click([self, go](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
                      // The row's own click must not follow.
                      w.stop_propagation();
                      self.update(app, [&](RootView& v, Cx& c) { go(v, w, c); });
                    })));
  }
  return AnyElement(
      v_flex()
          .id("ai-elsewhere-menu")
          .w(px(340))
          .rounded(rems(0.5f))
          .border_1()
          .border_color(theme.colors.border)
          .bg(theme.colors.popover_background)
          .shadow(plume_component::styled::modal_panel_shadows(0.25f))
          .p(rems(0.25f))
          .gap(px(1))
          .occlude()
          .child(uifw::div()
                     .px(rems(0.5f))
                     .pt(rems(0.375f))
                     .pb(rems(0.25f))
                     .text_size(rems(0.75f))
                     .text_color(theme.colors.muted_foreground)
                     .child(uifw::text(t.agents_elsewhere(group.label, group.agents.size()))))
          .child(std::move(rows)));
}

// Adds the items in the order they are seen, with a spacer that parts the left group from the
// right one. wt is null when no worktree is current; a dash then stands for the branch, and the
// chips for a pending operation and for agents are left out.
AnyElement RootView::render_status_bar(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& m = i18n::messages();
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const WorkspaceState& ws = active(cx);
  const auto* wt = ws.current_worktree();
  const uifw::Hsla accent = theme.colors.primary_background;

  uifw::Div bar = h_flex()
                      .id("status-bar")
                      .w_full()
                      .h(px(28))
                      .flex_none()
                      .px(rems(0.75f))
                      .gap(rems(1.0f))
                      .items_center()
                      .border_t_1()
                      .border_color(theme.colors.border)
                      .bg(theme.colors.secondary_background)
                      .text_size(rems(0.75f))
                      .text_color(theme.colors.muted_foreground);

  std::move(bar).child(sb_item(common::box_icon("git-branch", 0.75f), wt ? wt->branch : "—")
                           .id("sb-branch")
                           .text_color(theme.colors.foreground));
  if (wt && wt->dirty)
    std::move(bar).child(h_flex()
                             .id("sb-changes")
                             .flex_none()
                             .whitespace_nowrap()
                             .gap(rems(0.25f))
                             .items_center()
                             .child(uifw::div().text_color(accent).child(uifw::text("●")))
                             .child(uifw::text(std::string(m.status.uncommitted_changes))));
  else
    std::move(bar).child(sb_item(common::box_icon("check", 0.75f), std::string(m.status.no_changes))
                             .id("sb-changes"));
  if (ws.loading)
    std::move(bar).child(sb_item(common::box_icon("loader-circle", 0.75f).text_color(accent),
                                 std::string(m.find.loading))
                             .id("sb-loading"));
  // A running fetch and the time of the last update share one place and one id; with neither,
  // nothing is shown.
  if (ws.fetching)
    std::move(bar).child(sb_item(common::box_icon("arrow-down-to-line", 0.75f).text_color(accent),
                                 std::string(m.find.fetching))
                             .id("sb-fetch"));
  else if (ws.last_update)
    std::move(bar).child(sb_item(common::box_icon("history", 0.75f),
                                 m.status.updated(m.common.relative_time(*ws.last_update)))
                             .id("sb-fetch")
                             .py(rems(0.125f))
                             .px(rems(0.5f)));
  // The index is tested against pending_ops itself, not against the worktrees, so a shorter list
  // is not read past its end. An empty entry means no operation to show for that worktree.
  if (wt && ws.current < ws.pending_ops.size() && ws.pending_ops[ws.current])
    std::move(bar).child(pending_chip(ws.current, *ws.pending_ops[ws.current], wt->path, self));

  // Takes the free width, so what follows sits at the right end.
  std::move(bar).child(uifw::div().flex_1().flex_shrink().flex_basis(px(0)));

  if (wt) {
    std::vector<ElsewhereGroup> groups = status_bar::elsewhere_groups(ws.agents, wt->path);
    // The groups are formed anew on each draw, while the open menu is remembered by position
    // alone. With position 1 open and only one group left, 1 is past the end and the menu closes.
    if (overlays.elsewhere_menu && *overlays.elsewhere_menu >= groups.size())
      overlays.elsewhere_menu.reset();
    for (size_t i = 0; i < groups.size(); ++i) {
      const bool open = overlays.elsewhere_menu == i;
      uifw::Div chip =
          h_flex()
              .id(uifw::ElementId("sb-ai-elsewhere", i))
              .relative()
              .flex_none()
              .gap(rems(0.25f))
              .items_center()
              .cursor_pointer()
              .hover([fg = theme.colors.foreground](auto s) { return s.text_color(fg); })
              .on_click(parts::on_view(self,
                                       [i](RootView& v, uifw::Window&, Cx& c) {
                                         // The same chip closes its menu; another moves it there.
                                         v.overlays.elsewhere_menu = v.overlays.elsewhere_menu == i
                                                                         ? std::nullopt
                                                                         : std::optional<size_t>(i);
                                         c.notify();
                                       }))
              .child(common::box_icon("bot", 0.75f))
              .child(
                  uifw::text(m.status.agents_elsewhere(groups[i].label, groups[i].agents.size())));
      if (open) {
        std::move(chip).text_color(theme.colors.foreground);
        // The menu's bottom-right corner 6 px above the chip's top-left one: a point there.
        std::move(chip).child(uifw::div().absolute().top(px(0)).left(px(0)).child(
            plume_base::popup::Popup(uifw::ElementId("ai-elsewhere-popup", i))
                .container(uifw::div().size(px(0)))
                .anchor_corner(plume_base::popup::AnchorCorner::BottomRight)
                .gap(px(6))
                .content(render_ai_elsewhere_menu(groups[i], window, cx))
                .render(window, cx)));
      }
      std::move(bar).child(std::move(chip));
    }
  }

  // sb_item makes items that keep their width. The error undoes that, so a long message is cut off
  // instead of pushing the other items out of the bar.
  if (ws.error_message)
    std::move(bar).child(sb_item(common::box_icon("triangle-alert", 0.75f), *ws.error_message)
                             .id("sb-error")
                             .flex_shrink()
                             .min_w(px(0))
                             .truncate()
                             .text_color(accent));
  return AnyElement(std::move(bar));
}

} // namespace kelmo::views::root
