// The active project's worktree section in the sidebar: a record per worktree, the ordinary
// rows, the merged group and the agents' group with their headers and reveals, and the row of
// one worktree with its status, its click and its git menu.
#include "kelmo/views/root.h"

#include "root_parts.h"
#include "sidebar_parts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/overview.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/mr.h"
#include "plume_base/styled.h"
#include "plume_component/menu/context_menu.h"
#include "plume_component/theme.h"
#include "plume_component/tooltip.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::root {

namespace fs = std::filesystem;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::menu::context_menu::ContextMenuExt;
using plume_component::menu::popup_menu::PopupMenu;
using plume_component::theme::Theme;
using sidebar::WtRow;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

// ---- Records

std::vector<WtRow> RootView::sidebar_rows(const uifw::App& cx) const {
  // Builds one record per worktree, in the workspace's order, so `index` can be handed back to
  // click_worktree and switch_worktree.
  const WorkspaceState& ws = projects.ws->read(cx);
  SharedFileCounts& shared = shared_files_;
  // The shared-file counts are kept between calls and rebuilt only when the project or its
  // overlaps_version differs. A change to ws.overlaps therefore has to come with a new version, or
  // the rows go on showing the old counts.
  if (shared.project != projects.ws->entity_id() || shared.version != ws.overlaps_version) {
    shared.project = projects.ws->entity_id();
    shared.version = ws.overlaps_version;
    shared.by_name.clear();
    for (auto& [name, same] : overview::same_files_all(ws.overlaps))
      shared.by_name.emplace(name, same.files);
  }
  std::vector<WtRow> rows;
  rows.reserve(ws.worktrees.size());
  for (size_t i = 0; i < ws.worktrees.size(); ++i) {
    const state::workspace::WorktreeInfo& wt = ws.worktrees[i];
    const auto [terminal_phase, terminal_running] = ai_terminal_status(wt.path, cx);
    WtRow row;
    row.name = wt.name;
    row.branch = wt.branch;
    row.index = i;
    row.main = wt.is_main;
    row.current = i == ws.current;
    row.ai_temp = wt.is_ai_temp();
    row.terminal_running = terminal_running;
    row.phase = sidebar::combined_phase(ws.agent_of(wt.path).phase, terminal_phase);
    if (auto same = shared.by_name.find(wt.name); same != shared.by_name.end())
      row.shared_files = same->second;
    row.change_count = wt.change_count;
    row.added = wt.uncommitted.added;
    row.removed = wt.uncommitted.removed;
    row.untracked = wt.uncommitted.untracked;
    // The larger of the two counts is shown: 3 in change_count and 5 in uncommitted.files give 5.
    // Whether the row shows changes at all is decided by change_count alone.
    row.changes = std::max(wt.change_count, wt.uncommitted.files);
    if (!wt.is_main)
      if (auto mr = ws.merge_requests.find(wt.branch); mr != ws.merge_requests.end())
        row.mr = mr->second;
    // Comes last because it reads row.current, row.phase and row.mr, which have to be filled in by
    // now. Either sign of a merge is enough, the branch being listed as merged or its merge
    // request being in the Merged state.
    row.merged =
        sidebar::is_merged({.main = wt.is_main,
                            .detached = wt.detached,
                            .current = row.current,
                            .branch_merged = ws.merged_branches.count(wt.branch) > 0,
                            .mr_merged = row.mr && row.mr->state == kelmo_core::mr::MrState::Merged,
                            .phase = row.phase,
                            .terminal_running = terminal_running});
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- One row

AnyElement RootView::wt_row(const WtRow& row, bool network_tab_active, size_t worktree_count,
                            Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const size_t index = row.index;
  const uifw::Hsla accent = theme.colors.sidebar_accent_background;

  uifw::Div first =
      h_flex().gap(px(8)).items_center().child(uifw::div()
                                                   .flex_grow()
                                                   .min_w(px(0))
                                                   .text_size(px(14))
                                                   .text_color(theme.colors.sidebar_foreground)
                                                   .truncate()
                                                   .child(uifw::text(row.name)));
  switch (sidebar::indicator_of(row)) {
  case sidebar::Indicator::Agent: {
    // Left empty when only the terminal is running, so the icon is then chosen from
    // row.terminal_running. The cast needs the sidebar's phase numbers to agree with those of
    // AgentPhase.
    std::optional<kelmo_core::agent::AgentPhase> phase;
    if (row.phase != sidebar::phase::kNone)
      phase = static_cast<kelmo_core::agent::AgentPhase>(row.phase);
    if (std::optional<AnyElement> icon =
            common::agent_status_icon(uifw::ElementId("wt-agent", index), phase,
                                      row.terminal_running, theme.colors.muted_foreground, false))
      std::move(first).child(std::move(*icon));
    break;
  }
  case sidebar::Indicator::SharedFiles:
    // The padding of 4 px is undone by a margin of -4 px: the area that answers to the pointer
    // grows while the row's layout stays the same.
    std::move(first).child(plume_component::tooltip::managed_tooltip(
        uifw::div()
            .id(uifw::ElementId("wt-ov", index))
            .flex_none()
            .p(px(4))
            .m(px(-4))
            .text_color(tokens::warn())
            .child(common::box_icon("triangle-alert", 0.875f)),
        common::plain_tooltip(t.ai.files_are_also_being_changed(row.shared_files))));
    break;
  case sidebar::Indicator::Changes:
    std::move(first).child(plume_component::tooltip::managed_tooltip(
        uifw::div()
            .id(uifw::ElementId("wt-changes", index))
            .flex_none()
            .p(px(4))
            .m(px(-4))
            .max_w(px(64))
            .text_size(px(12))
            .text_color(theme.colors.muted_foreground)
            .truncate()
            .child(uifw::text(sidebar::changes_text(row, t))),
        common::plain_tooltip(sidebar::changes_tooltip(row, t))));
    break;
  case sidebar::Indicator::None:
    break;
  }

  uifw::Div second =
      h_flex().gap(px(8)).items_center().child(uifw::div()
                                                   .min_w(px(0))
                                                   .text_size(px(12))
                                                   .text_color(theme.colors.muted_foreground)
                                                   .truncate()
                                                   .child(uifw::text(row.branch)));
  // The badge may be absent even with a merge request at hand; the second line then holds the
  // branch alone.
  if (row.mr)
    if (std::optional<AnyElement> badge =
            common::mr_badge(uifw::ElementId("wt-mr", index), *row.mr, cx))
      std::move(second).child(std::move(*badge));

  // render_worktree_section looks up last frame's bounds under this same id to learn the height of
  // a row. If the id changes here, it has to change there too, or no height is found and every row
  // is built.
  uifw::Div box =
      v_flex()
          .id(uifw::ElementId("worktree", index))
          .flex_1()
          .min_w(px(0))
          .cursor_pointer()
          .ml(px(18))
          .py(px(4))
          .px(px(8))
          .gap(px(2))
          .rounded(px(6))
          .child(std::move(first))
          .child(std::move(second))
          // The second press of a double click acts at once; the click that
          // follows it is not a single click.
          .on_mouse_down(uifw::MouseButton::Left,
                         [weak = cx.weak_entity(), index](const uifw::MouseDownEvent& e,
                                                          uifw::Window& w, uifw::App& app) {
                           // A double click runs click_worktree twice: the first click arrives
                           // below with a count of 1, then the second press arrives here with 2.
                           // The click that ends the second press is skipped there by its count.
                           if (e.click_count < 2)
                             return;
                           w.stop_propagation();
                           weak.update(app, [&](RootView& v, Cx& c) {
                             v.click_worktree(index, e.click_count, w, c);
                           });
                         })
          .on_click([weak = cx.weak_entity(), index](const uifw::ClickEvent& e, uifw::Window& w,
                                                     uifw::App& app) {
            if (e.click_count() >= 2)
              return;
            weak.update(app, [&](RootView& v, Cx& c) { v.click_worktree(index, 1, w, c); });
          });
  // While the network tab is active the current row is not filled in, and reacts to the pointer
  // like the others.
  if (!network_tab_active && row.current)
    box.bg(accent);
  else
    box.hover([accent](auto s) { return s.bg(accent); });

  const bool main = row.main;
  return AnyElement(h_flex().w_full().child(ContextMenuExt::context_menu(
      std::move(box), [index, worktree_count, main](PopupMenu menu, uifw::Window& w,
                                                    uifw::Context<PopupMenu>& mcx) {
        return overview::wt_git_menu(std::move(menu), index, worktree_count, main, w, mcx);
      })));
}

// A worktree with a busy agent or terminal is answered by jump_to, whatever the number of clicks.
// Otherwise the worktree becomes the current one, and the clicks choose the tab: one opens kAi,
// two or more open kGraph.
void RootView::click_worktree(size_t index, size_t clicks, uifw::Window& window, Cx& cx) {
  const WorkspaceState& ws = projects.ws->read(cx);
  if (index < ws.worktrees.size()) {
    // Path and agent are held as values of their own, since the calls below take `cx` and may
    // change the workspace they were read from.
    const fs::path path = ws.worktrees[index].path;
    const state::workspace::AgentOf agent = ws.agent_of(path);
    const uint8_t terminal = ai_terminal_status(path, cx).first;
    if (sidebar::phase::busy(sidebar::combined_phase(agent.phase, terminal))) {
      // The agent's own conversation, unless a tab of this worktree shows it already.
      std::string session;
      // The session stays empty when the terminal has a phase of its own, so jump_to is then given
      // the path without a conversation.
      if (terminal == sidebar::phase::kNone && agent.agent)
        session = agent.agent->session;
      jump_to(path, std::nullopt, session, window, cx);
      return;
    }
  }
  projects.ws->update(cx, [&](WorkspaceState& w, uifw::Context<WorkspaceState>& wc) {
    w.switch_worktree(index, wc);
  });
  if (clicks >= 2) {
    set_tab(tab::kGraph, cx);
  } else {
    // A single click also drops the selected history entry before the tab changes; a double click
    // leaves the selection alone.
    select_history(std::nullopt, false, cx);
    set_tab(tab::kAi, cx);
  }
  cx.notify();
}

// ---- The section

AnyElement RootView::render_worktree_section(uifw::Window& window, Cx& cx) {
  using namespace sidebar_view;
  using sidebar::group_header;
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const sidebar::GroupColours colours{theme.colors.muted_foreground,
                                      theme.colors.sidebar_accent_background,
                                      theme.colors.danger_background};
  // `groups` points into this vector, so it must stay alive and unchanged until the last draw
  // below.
  const std::vector<WtRow> rows = sidebar_rows(cx);
  const sidebar::Groups groups = sidebar::group_rows(rows);
  const bool network = tabs.tab == tab::kNetwork;

  // Rows outside the list's view stand in as blank space of their height (one box for each run
  // of them), so that the section keeps its layout and hundreds of worktrees cost about what the
  // visible ones cost. Where they are comes from the last frame: the section's top, moved by any
  // scroll since, so only a few rows either side are built in case something above moved.
  // Every row has the height of any drawn one (a row never grows). Each look-up scans every
  // element with an id, and when the list is scrolled down the rows above its view were not
  // drawn, so the row drawn first in the last frame is asked for before any other.
  struct DrawnRow {
    std::optional<size_t> first; // the index of the first row drawn in the last frame
  };
  // Kept by the window from one frame to the next. It is read first as last frame's answer, then
  // cleared, then set again by the first row that draw builds.
  DrawnRow& drawn_row = window.with_element_state<DrawnRow>(
      window.child_global_id("worktree-drawn"), [] { return DrawnRow{}; },
      [](DrawnRow& kept) -> DrawnRow& { return kept; });
  // Zero means that no height is known, as before any row has been drawn. Nothing is left out in
  // that case, and the rows built now can be measured in the next frame.
  float row_height = 0.0f;
  if (drawn_row.first)
    if (auto drawn = window.element_bounds_by_id(uifw::ElementId("worktree", *drawn_row.first)))
      row_height = drawn->size.height.value;
  // Reached when no row was remembered or the remembered one can no longer be found, for example
  // after its worktree has gone.
  if (row_height == 0.0f)
    for (const WtRow& row : rows)
      if (auto drawn = window.element_bounds_by_id(uifw::ElementId("worktree", row.index))) {
        row_height = drawn->size.height.value;
        break;
      }
  drawn_row.first.reset();
  const std::optional<uifw::Bounds<uifw::Pixels>> list = window.element_bounds_by_id("projects");
  const std::optional<uifw::Bounds<uifw::Pixels>> section_box =
      window.element_bounds_by_id("project-section");
  // A group at rest, open or folded, has rows of their full height where they are drawn at all;
  // while one moves the rows' heights change, so everything is drawn.
  auto settled = [](const ListReveal& r) {
    // Both the reveal's value and its cell have to be at the target: the value sets the height and
    // the cell the fading of the rows, and either may arrive later than the other.
    return !r.running && std::abs(r.value - r.target) < 0.001f &&
           std::abs(*r.cell - r.target) < 0.001f;
  };
  // Any missing measurement turns culling off for the whole section, since a wrong position could
  // blank out rows that are in view.
  const bool cull =
      row_height > 0.0f && list && section_box && settled(panels.list_reveals[kProjectReveal]) &&
      settled(panels.list_reveals[kMergedReveal]) && settled(panels.list_reveals[kAiTempReveal]);
  constexpr float kGap = 1.0f; // between rows
  // Three rows are built beyond each edge: at a row height of 44, that is 3 * 45 = 135 px.
  const float margin = 3.0f * (row_height + kGap);
  const float view_top = list ? list->origin.y.value - margin : 0.0f;
  const float view_bottom = list ? list->origin.y.value + list->size.height.value + margin : 0.0f;
  // The bounds belong to the last painted frame, so the scroll made since is added. If the offset
  // was -100 when painted and is -150 now, the section starts 50 px higher than its bounds say.
  float y = section_box ? section_box->origin.y.value + scrolls.sidebar.offset().y.value -
                              *scrolls.sidebar_painted
                        : 0.0f;
  // Each call moves the shared `y` on past its rows, so the groups have to be drawn in the order
  // they have on screen, with the height of each header added in between.
  auto draw = [&](const std::vector<const WtRow*>& list_rows) {
    std::vector<AnyElement> out;
    size_t hidden = 0; // rows of the run of blank space being gathered
    auto blank = [&] {
      // The column puts its own gap before and after the box, so one gap is taken off. Ten hidden
      // rows of 44 px give 10 * 45 - 1 = 449 px, just what ten rows with nine gaps between them
      // take up.
      if (hidden > 0)
        out.push_back(AnyElement(uifw::div().w_full().flex_none().h(
            px(static_cast<float>(hidden) * (row_height + kGap) - kGap))));
      hidden = 0;
    };
    for (const WtRow* row : list_rows) {
      // A row is left out only if it lies wholly above or wholly below the widened view; one that
      // is partly inside is built.
      if (cull && (y + row_height < view_top || y > view_bottom)) {
        ++hidden;
      } else {
        // The gathered space goes in ahead of the row, which keeps the order of the column.
        blank();
        if (!drawn_row.first)
          drawn_row.first = row->index;
        out.push_back(wt_row(*row, network, rows.size(), cx));
      }
      // Counted for hidden and built rows alike, or the rows after a hidden run would be tested at
      // the wrong place.
      y += row_height + kGap;
    }
    // A run that reaches the end of the list has no built row after it to put it in.
    blank();
    return out;
  };
  // Has to follow group_header: its row is 26 px high, and one gap of 1 px comes with it. A
  // difference would shift the reckoned place of the rows below.
  constexpr float kHeader = 27.0f; // a group header and its gap

  std::vector<AnyElement> items;
  // The placeholder bars are fractions of the width they are given: the box fills the row as
  // a worktree row does, else it shrinks to them and they to nothing.
  if (rows.empty() && projects.ws->read(cx).loading)
    items.push_back(AnyElement(uifw::div()
                                   .flex_1()
                                   .min_w(px(0))
                                   .ml(px(18))
                                   .px(rems(0.5f))
                                   .child(common::skeleton_list(4, true, false, 44.0f))));
  for (AnyElement& row : draw(groups.ordinary))
    items.push_back(std::move(row));

  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  if (!groups.merged.empty()) {
    y += kHeader;
    items.push_back(group_header("wt-merged", t.sidebar.merged_group(groups.merged.size()),
                                 repo.merged_expanded, false, colours,
                                 parts::on_view(self, [](RootView& v, uifw::Window&, Cx& c) {
                                   v.repo.merged_expanded = !v.repo.merged_expanded;
                                   v.slide_to(&merged_reveal, v.repo.merged_expanded, c);
                                 })));
    // A folded group skips draw altogether, so `y` stays put just as the rows take no room on
    // screen.
    if (unfolded(panels.list_reveals[kMergedReveal]))
      if (std::optional<AnyElement> shown =
              reveal_rows(panels.list_reveals[kMergedReveal], draw(groups.merged)))
        items.push_back(std::move(*shown));
  }

  if (!groups.ai_temp.empty()) {
    // The group cannot hide the current worktree: with that row inside, it counts as open whatever
    // the stored flag says.
    const bool open = repo.ai_temp_expanded || groups.ai_temp_current;
    y += kHeader;
    items.push_back(group_header("wt-ai-temp", t.sidebar.temporary_group(groups.ai_temp.size()),
                                 open, groups.ai_temp_attention, colours,
                                 parts::on_view(self, [open](RootView& v, uifw::Window&, Cx& c) {
                                   // The click reverses what was shown, not the stored flag. With
                                   // the current row inside it stores false, and the group stays
                                   // open until that row is no longer the current one.
                                   v.repo.ai_temp_expanded = !open;
                                   v.slide_to(&ai_temp_reveal, v.repo.ai_temp_expanded, c);
                                 })));
    // The reveal may be at rest folded while the current row holds the group open, so the rows go
    // into a plain column that does not depend on it.
    if (groups.ai_temp_current) {
      uifw::Div plain = v_flex().w_full().gap(px(1));
      for (AnyElement& row : draw(groups.ai_temp))
        std::move(plain).child(std::move(row));
      items.push_back(AnyElement(std::move(plain)));
    } else if (unfolded(panels.list_reveals[kAiTempReveal])) {
      if (std::optional<AnyElement> shown =
              reveal_rows(panels.list_reveals[kAiTempReveal], draw(groups.ai_temp)))
        items.push_back(std::move(*shown));
    }
  }

  if (std::optional<AnyElement> team = render_team_section(window, cx))
    items.push_back(std::move(*team));

  // The whole section, groups included, sits inside the project's own reveal. When that has folded
  // away an empty box stands in, so the caller still gets an element.
  std::optional<AnyElement> section =
      reveal_rows(panels.list_reveals[kProjectReveal], std::move(items));
  return section ? std::move(*section) : AnyElement(uifw::div());
}

} // namespace kelmo::views::root

namespace kelmo::views::sidebar {

using plume_base::styled::h_flex;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;

// The height is fixed at 26 px, which render_worktree_section counts on through kHeader. The label
// is cut short when it does not fit, since the text box may shrink to nothing.
AnyElement group_header(uifw::ElementId id, std::string label, bool expanded, bool attention,
                        const GroupColours& colours,
                        uifw::Interactivity::Handler<uifw::ClickEvent> toggle) {
  uifw::Div row = h_flex()
                      .id(std::move(id))
                      .flex_1()
                      .min_w(px(0))
                      .h(px(26))
                      .px(rems(0.5f))
                      .gap(rems(0.25f))
                      .items_center()
                      .rounded(rems(0.375f))
                      .cursor_pointer()
                      .text_size(rems(0.75f))
                      .text_color(colours.text)
                      .hover([bg = colours.hover](auto s) { return s.bg(bg); })
                      .on_click(std::move(toggle))
                      .child(common::box_icon(expanded ? "chevron-down" : "chevron-right", 0.75f))
                      .child(uifw::div().flex_grow().min_w(px(0)).truncate().child(
                          uifw::text(std::move(label))));
  // The dot speaks for rows that are out of sight; once the group is open, the rows show their own
  // state.
  if (attention && !expanded)
    std::move(row).child(root::sidebar_view::attention_dot(colours.dot));
  return AnyElement(h_flex().w_full().flex_none().pl(px(18)).child(std::move(row)));
}

} // namespace kelmo::views::sidebar
