// The graph tab's filters and search: the filter context of a frame, the commit list's cache,
// the filter panel with its Branch and Time lists, clearing the filters and stepping through
// the search's matches.
#include "kelmo/views/root.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/graph_view.h"
#include "kelmo_core/clock.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/scroll.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "root_parts.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

namespace kelmo::views::root {

namespace gv = graph_view;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

namespace {

// Used in two places: below_dropdown moves a popup down by this much from the top of its
// drop-down's box, and the branch list gives its rows this height and works out its own height
// from it. A new value therefore changes both.
constexpr float kOptionRow = 30.0f;
constexpr float kBranchListWidth = 320.0f;
// Limit for the search row and the option rows of the branch popup together. The rows get at most
// 260 - 40 = 220 px, a little over seven rows of 30 px, and scroll beyond that.
constexpr float kBranchListHeight = 260.0f;
constexpr float kBranchSearchRow = 40.0f;

// Trims as well as lowers, so a field holding nothing but blanks counts as empty. graph_nav_match
// and the toolbar's match counter rely on that to tell "no search" from a search.
std::string lowered_field(const LineField& field, const uifw::App& cx) {
  return keel::text::to_lower(keel::text::trim(field.read(cx).value()));
}

// A drop-down that writes where it was drawn into `anchor` at each paint.
uifw::Div measured(AnyElement dropdown, const BoundsCell& anchor) {
  // The canvas is absolute with zero insets inside a relative box, so it covers the drop-down
  // without taking part in the layout, and the bounds it is handed are the drop-down's own. The
  // callback keeps a copy of the cell and writes through it; below_dropdown reads the same cell
  // when it places the list.
  return uifw::div()
      .relative()
      .child(std::move(dropdown))
      .child(uifw::canvas(
                 [anchor](uifw::Bounds<uifw::Pixels> bounds, uifw::Window&, uifw::App&) {
                   *anchor = bounds;
                   // The value goes to the second callback as its bool, and that one draws
                   // nothing: the canvas is there for the measurement alone.
                   return true;
                 },
                 [](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window&, uifw::App&) {})
                 .absolute()
                 .inset_0());
}

// The list of a drop-down drawn above the rest of the window, 30 px below the top of the
// drop-down's box (as last drawn) and aligned with its left edge, kept inside the window.
AnyElement below_dropdown(AnyElement popup, const BoundsCell& anchor) {
  uifw::Anchored placed = uifw::anchored().snap_margin(px(8));
  // The bounds come from an earlier paint, because this runs while the frame is still being built.
  // An empty cell sets no position, which is the case until the drop-down has been painted once. A
  // box drawn at (200, 48) puts its list at (200, 78).
  if (const std::optional<uifw::Bounds<uifw::Pixels>>& at = *anchor)
    placed = std::move(placed).position({at->origin.x, at->origin.y + px(kOptionRow)});
  // Deferred drawing lifts the popup above elements that follow it in the tree, such as the commit
  // list under the filter panel.
  return AnyElement(uifw::deferred(std::move(placed).child(std::move(popup))).priority(1));
}

// A labelled group of the filter panel; the label's id is `label_id`.
uifw::Div filter_group(std::string_view label_id, std::string_view label, AnyElement control,
                       const Theme& theme) {
  // flex_none keeps the label and its control at their full width, so in a narrow window the
  // panel's flex_wrap moves a whole group to the next line rather than squeezing it.
  return h_flex()
      .flex_none()
      .gap(px(8))
      .items_center()
      .child(uifw::div()
                 .id(uifw::ElementId(std::string(label_id)))
                 .text_size(px(12))
                 .text_color(theme.colors.muted_foreground)
                 .child(uifw::text(std::string(label))))
      .child(std::move(control));
}

// One entry of an option list: the check mark's 12 px slot and the label.
uifw::Div option_row(uifw::ElementId id, std::string label, bool selected, const Theme& theme) {
  // Shared by the branch and time lists. The row comes back as a plain Div so that the caller can
  // add what differs: a fixed height or vertical padding, and the click handler.
  const auto& c = theme.colors;
  // The slot is added whether or not the row is selected, so the labels of checked and unchecked
  // rows start at the same x.
  uifw::Div slot = uifw::div().flex_none().w(px(12)).h(px(12));
  if (selected)
    std::move(slot).child(common::box_icon("check", 0.75f));
  return h_flex()
      .id(std::move(id))
      .w_full()
      .px(px(12))
      .gap(px(8))
      .items_center()
      .text_size(rems(0.875f))
      .text_color(selected ? c.foreground : c.muted_foreground)
      .cursor_pointer()
      .hover([bg = c.accent_background](auto s) { return s.bg(bg); })
      .child(std::move(slot))
      .child(uifw::div().flex_1().min_w(px(0)).truncate().child(uifw::text(std::move(label))));
}

} // namespace

// ---- The filter context and the list's cache

gv::FilterContext RootView::graph_filter_context(const uifw::App& cx) const {
  // render_graph and graph_nav_match both build their context here and pass it to
  // graph_list_cache, so a step through the matches works with the same filters as the drawn list.
  // The chosen branches are not part of it: they live in the workspace and take effect through
  // reload_graph.
  const WorkspaceState& ws = active(cx);
  const GraphFlags& flags = repo.graph_flags;
  const state::workspace::WorktreeInfo* current = ws.current_worktree();
  gv::FilterContext ctx;
  ctx.query = lowered_field(*fields.graph_search_input, cx);
  ctx.author = lowered_field(*fields.author_input, cx);
  ctx.window = gv::time_window(flags.time_filter);
  // Only a time window reads the clock, so that the kept rows last while none is chosen.
  if (ctx.window)
    ctx.now = std::max<int64_t>(0, kelmo_core::clock::now_secs());
  // Without a current worktree the head is empty. Users of it must test for that before a prefix
  // comparison, as render_graph does, since any id starts with the empty string.
  ctx.head = current ? current->head : std::string();
  ctx.worktree_of = gv::branch_worktrees(ws.worktrees);
  ctx.merged = ws.merged_branches;
  ctx.show_tags = flags.show_tags;
  ctx.hide_merged = flags.hide_merged;
  return ctx;
}

gv::ListCache& RootView::graph_list_cache(const gv::FilterContext& ctx, const uifw::App& cx) {
  // Created on first use and then refreshed in place. render_graph takes a shared pointer to this
  // object for its row callback and context menu, so it must call this method before it copies
  // repo.graph_list.
  if (!repo.graph_list)
    repo.graph_list = std::make_shared<gv::ListCache>();
  const WorkspaceState& ws = active(cx);
  // The entity id goes in next to the graph version, so that an equal version number in another
  // workspace is not taken for the same graph.
  repo.graph_list->refresh(uint64_t(projects.ws->entity_id()), ws.graph_version, ws.commits,
                           ws.graph_rows, ctx);
  return *repo.graph_list;
}

// ---- The filter panel

AnyElement RootView::render_graph_filter_panel(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().graph;
  const WorkspaceState& ws = active(cx);
  const GraphFlags& flags = repo.graph_flags;
  // The click handlers hold a weak handle, so elements that outlive a frame do not keep the view
  // alive.
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const common::DropdownColours colours{.text = c.foreground,
                                        .chevron = c.muted_foreground,
                                        .border = c.border,
                                        .background = c.background,
                                        .hover_background = c.muted_background};

  // No chosen branch means no restriction and reads "all branches"; one is shown by its name; from
  // two on, the label gives the number.
  const std::vector<std::string>& chosen = ws.graph_branch_filter;
  const std::string branch_label = chosen.empty()       ? std::string(t.all_branches)
                                   : chosen.size() == 1 ? chosen.front()
                                                        : t.branches(chosen.size());
  uifw::Div branch = measured(
      common::filter_dropdown("graph-branch-dd", branch_label, flags.branch_dd_open, colours,
                              parts::on_view(self,
                                             [](RootView& v, uifw::Window&, Cx& vc) {
                                               // Toggles its own list and closes the other one, as
                                               // the time drop-down's handler does in reverse, so
                                               // neither click leaves both popups open on top of
                                               // each other.
                                               GraphFlags& f = v.repo.graph_flags;
                                               f.branch_dd_open = !f.branch_dd_open;
                                               f.time_dd_open = false;
                                               vc.notify();
                                             })),
      repo.graph_branch_anchor);
  // The popup is built only while open, and as a child of the measured box. It has to get the same
  // anchor cell that measured() fills above, or it would open under the wrong drop-down.
  if (flags.branch_dd_open)
    std::move(branch).child(
        below_dropdown(render_graph_branch_options(window, cx), repo.graph_branch_anchor));

  // Indexed by time_filter, so the order must match the labels in render_graph_time_options, whose
  // row number is what gets stored. The std::min below keeps the index inside the five entries: a
  // stored 7 would show the last label.
  const std::string_view time_labels[] = {t.any_time, t.last_24_hours, t.last_7_days,
                                          t.last_30_days, t.last_90_days};
  uifw::Div time = measured(
      common::filter_dropdown("graph-time-dd",
                              std::string(time_labels[std::min<size_t>(flags.time_filter, 4)]),
                              flags.time_dd_open, colours,
                              parts::on_view(self,
                                             [](RootView& v, uifw::Window&, Cx& vc) {
                                               GraphFlags& f = v.repo.graph_flags;
                                               f.time_dd_open = !f.time_dd_open;
                                               f.branch_dd_open = false;
                                               vc.notify();
                                             })),
      repo.graph_time_anchor);
  if (flags.time_dd_open)
    std::move(time).child(below_dropdown(render_graph_time_options(cx), repo.graph_time_anchor));

  return AnyElement(
      h_flex()
          .id("graph-filter-panel")
          .w_full()
          .flex_none()
          .flex_wrap()
          .px(px(12))
          .py(px(8))
          .gap(px(16))
          .items_center()
          .border_b_1()
          .border_color(c.border)
          .child(filter_group("graph-author-label", t.author,
                              AnyElement(uifw::div().w(px(160)).child(AnyElement(
                                  plume_component::input::input::Input(*fields.author_input)
                                      .id("graph-author")
                                      .size(plume_component::sizing::Size::Small)))),
                              theme))
          .child(filter_group("graph-branch-label", t.branch, AnyElement(std::move(branch)), theme))
          .child(filter_group("graph-time-label", t.time, AnyElement(std::move(time)), theme))
          .child(uifw::div()
                     .id("graph-filter-clear")
                     .flex_none()
                     .px(px(8))
                     .py(px(4))
                     .rounded(px(6))
                     .text_size(px(12))
                     .text_color(c.muted_foreground)
                     .cursor_pointer()
                     .hover([bg = c.muted_background, fg = c.foreground](auto s) {
                       return s.bg(bg).text_color(fg);
                     })
                     .on_click(parts::on_view(self,
                                              [](RootView& v, uifw::Window& w, Cx& vc) {
                                                // clear_graph_filter does not notify the view
                                                // itself, and it returns without touching the
                                                // workspace when no branch is chosen, so the redraw
                                                // has to be requested here.
                                                v.clear_graph_filter(w, vc);
                                                vc.notify();
                                              }))
                     .child(uifw::text(std::string(t.clear_filters)))));
}

// Builds the searchable branch popup. The names are narrowed on each render, while the rows are
// made later by the list's callback for the range it asks for. A click changes the filter in the
// workspace and leaves branch_dd_open alone, so the popup stays up and several branches can be
// picked in a row.
AnyElement RootView::render_graph_branch_options(uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const WorkspaceState& ws = active(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  // Position 0 is "All branches"; the names follow, narrowed by the search field.
  std::vector<std::string> names =
      gv::branch_options(ws.branches, fields.branch_search_input->read(cx).value());
  // A copy, because the callback below runs after this function has returned and must not refer to
  // its locals or to the workspace's vector.
  const std::vector<std::string> chosen = ws.graph_branch_filter;
  // Taken before names is moved into the callback. The extra one is the "All branches" row, so the
  // list keeps one row even when the search fits no name.
  const size_t count = names.size() + 1;
  // The popup shrinks to fit a short list: 3 names make 4 rows and 120 px, while 10 names make 11
  // rows, 330 px, cut to 220 px and scrolled.
  const float list_height =
      std::min(float(count) * kOptionRow, kBranchListHeight - kBranchSearchRow);

  uifw::UniformList list =
      uifw::uniform_list(
          "graph-branch-opts", count,
          [names = std::move(names), chosen, self](uifw::ItemRange range, uifw::Window&,
                                                   uifw::App& app) {
            // Theme and messages are looked up again here, since the references held by the
            // enclosing function belong to a call that has ended.
            const Theme& th = Theme::global(app);
            std::vector<AnyElement> out;
            // The bound is <= because row i shows names[i - 1]: with 3 names the rows run from 0
            // to 3.
            for (size_t i = range.start; i < range.end && i <= names.size(); ++i) {
              const bool all = i == 0;
              const std::string label =
                  all ? std::string(i18n::messages().graph.all_branches) : names[i - 1];
              // "All branches" is checked when the filter is empty, so it and a named branch are
              // not checked together.
              const bool selected =
                  all ? chosen.empty()
                      : std::find(chosen.begin(), chosen.end(), label) != chosen.end();
              // A uniform list expects rows of one height, and list_height above is counted in
              // kOptionRow, so the height is set explicitly instead of following from the text.
              out.push_back(
                  AnyElement(option_row(uifw::ElementId("gbo", i), label, selected, th)
                                 .h(px(kOptionRow))
                                 .on_click(parts::on_view(
                                     self, [all, label](RootView& v, uifw::Window&, Cx& vc) {
                                       v.projects.ws->update(vc, [&](WorkspaceState& w, WsCx& wc) {
                                         if (!all) {
                                           w.toggle_graph_branch_filter(label, wc);
                                         } else if (!w.graph_branch_filter.empty()) {
                                           // Filter and limit are reset before the reload, which
                                           // is to fetch the unfiltered graph starting again from
                                           // one page. With the filter already empty the whole
                                           // branch is skipped, saving a needless reload.
                                           w.graph_branch_filter.clear();
                                           w.graph_limit = state::workspace::kGraphPage;
                                           w.reload_graph(wc);
                                         }
                                       });
                                       vc.notify();
                                     }))));
            }
            return out;
          })
          .size_full()
          .track_scroll(scrolls.graph_branch_opts);

  // occlude() keeps the pointer from reaching what lies beneath the popup, so a click or hover
  // here does not also act on the commit list.
  return AnyElement(
      v_flex()
          .id("graph-branch-panel")
          .w(px(kBranchListWidth))
          .rounded(px(6))
          .border_1()
          .border_color(c.border)
          .bg(c.secondary_background)
          .shadow(plume_component::styled::popover_shadow(c.foreground.alpha(0.12f), 1.4f))
          .occlude()
          .child(h_flex()
                     .h(px(kBranchSearchRow))
                     .flex_none()
                     .px(px(8))
                     .items_center()
                     .border_b_1()
                     .border_color(c.border)
                     .child(uifw::div().w_full().child(AnyElement(
                         plume_component::input::input::Input(*fields.branch_search_input)
                             .id("graph-branch-search")
                             .size(plume_component::sizing::Size::Small)))))
          .child(uifw::div()
                     .w_full()
                     .h(px(list_height))
                     .child(plume_component::scroll::scrollbar(
                         uifw::div().size_full().child(std::move(list)),
                         plume_base::scrollbar::scrollbar_handle(scrolls.graph_branch_opts),
                         plume_component::scroll::ScrollbarAxis::Vertical))));
}

// Builds the time popup. Unlike a branch, a time window needs no reload: the click stores the row
// number, and the next render turns it into a window in graph_filter_context. A single choice is
// possible, so the click also closes the list.
AnyElement RootView::render_graph_time_options(Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().graph;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const std::string_view labels[] = {t.any_time, t.last_24_hours, t.last_7_days, t.last_30_days,
                                     t.last_90_days};
  uifw::Div column =
      v_flex()
          .id("graph-time-panel")
          .w(px(180))
          .py(px(4))
          .rounded(px(6))
          .border_1()
          .border_color(c.border)
          .bg(c.secondary_background)
          .shadow(plume_component::styled::popover_shadow(c.foreground.alpha(0.12f), 1.4f))
          .occlude();
  // The loop index is at once the label's position, the value compared with time_filter and the
  // value stored on a click. Row 0 is "any time", which is also what clear_graph_filter sets.
  for (uint8_t i = 0; i < 5; ++i)
    std::move(column).child(
        option_row(uifw::ElementId("gto", i), std::string(labels[i]),
                   repo.graph_flags.time_filter == i, theme)
            .py(px(6))
            .on_click(parts::on_view(self, [i](RootView& v, uifw::Window&, Cx& vc) {
              v.repo.graph_flags.time_filter = i;
              v.repo.graph_flags.time_dd_open = false;
              vc.notify();
            })));
  return AnyElement(std::move(column));
}

// Resets what the filter panel offers: author, branch search text, time window and chosen
// branches. The graph search, the tag and merged toggles and filter_open are left as they are, so
// the panel stays open.
void RootView::clear_graph_filter(uifw::Window& window, Cx& cx) {
  for (LineField* field : {&*fields.author_input, &*fields.branch_search_input})
    field->update(cx, [&](LineState& f, uifw::Context<LineState>& fc) {
      f.set_value(std::string(), window, fc);
    });
  GraphFlags& flags = repo.graph_flags;
  flags.time_filter = 0;
  flags.branch_dd_open = flags.time_dd_open = false;
  // Author and time are applied from the filter context on the next render; the branch filter
  // alone needs the graph loaded again. With none chosen, the work is done.
  if (active(cx).graph_branch_filter.empty())
    return;
  projects.ws->update(cx, [](WorkspaceState& w, WsCx& wc) {
    // Cleared before reload_graph, so that the reload works with the empty filter and the page
    // limit put back to its start.
    w.graph_branch_filter.clear();
    w.graph_limit = state::workspace::kGraphPage;
    w.reload_graph(wc);
  });
}

// ---- Stepping through the matches

void RootView::graph_nav_match(bool backward, Cx& cx) {
  // Reads the fields afresh, so a step taken right after typing uses the current text. An empty
  // query has no matches to walk and leaves the scroll position alone.
  const gv::FilterContext ctx = graph_filter_context(cx);
  if (ctx.query.empty())
    return;
  // The matches the list found for this graph and these filters; a step finds none anew.
  const gv::ListCache& list = graph_list_cache(ctx, cx);
  // step_match gets the stored position, the direction and the number of matches. When it yields
  // nothing, position and scroll stay unchanged.
  const std::optional<size_t> at =
      gv::step_match(repo.graph_match, backward ? -1 : 1, list.matches.size());
  if (!at)
    return;
  // What is stored is the place within matches, not the row. With matches {4, 9, 20} and a step to
  // 1, graph_match becomes 1, the list scrolls to row 9 and the toolbar shows 2/3.
  repo.graph_match = *at;
  scrolls.graph_rows.scroll_to_item(list.matches[*at]);
  cx.notify();
}

} // namespace kelmo::views::root
