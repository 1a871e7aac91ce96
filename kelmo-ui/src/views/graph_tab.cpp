// The commit graph tab (tab 1): the toolbar with the search field and the toggles, the
// working-changes row, and the commit list that loads older commits as it nears its end.
#include "kelmo/views/root.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/graph_view.h"
#include "kelmo_core/clock.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
#include "plume_component/input/input.h"
#include "plume_component/menu/context_menu.h"
#include "plume_component/scroll.h"
#include "plume_component/theme.h"
#include "root_parts.h"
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
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

namespace {

// A toolbar toggle: a bordered row with its icon and label, raised when `on`.
uifw::Div toolbar_toggle(std::string_view id, std::string_view icon, std::string label, bool on,
                         bool text_follows, bool icon_after, const Theme& theme) {
  // With text_follows false the label keeps the foreground colour in both states and the border
  // alone shows whether the toggle is on. The row is returned without a handler; the caller
  // attaches the click.
  const auto& c = theme.colors;
  uifw::Div row = h_flex()
                      .id(uifw::ElementId(std::string(id)))
                      .flex_none()
                      .h(px(24))
                      .px(px(8))
                      .gap(px(4))
                      .items_center()
                      .rounded(px(6))
                      .border_1()
                      .border_color(on ? c.primary_background : c.border)
                      .text_size(px(12))
                      .text_color(!text_follows || on ? c.foreground : c.muted_foreground)
                      .cursor_pointer()
                      .hover([bg = c.muted_background](auto s) { return s.bg(bg); });
  AnyElement glyph(uifw::div().flex_none().child(common::box_icon(icon, 0.75f)));
  // Used by the filter toggle, whose chevron trails the label like that of a drop-down; the other
  // toggles lead with their icon.
  if (icon_after)
    return std::move(row).child(uifw::text(std::move(label))).child(std::move(glyph));
  return std::move(row).child(std::move(glyph)).child(uifw::text(std::move(label)));
}

} // namespace

// Builds the whole tab anew from the workspace and the view's flags. The order at the start
// matters: the filter context is made first, the list cache is refreshed with it, and then the
// match counter, the lane width and the row callback all read that cache. Handlers change flags or
// the workspace and ask for a redraw; they do not touch the elements.
AnyElement RootView::render_graph(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().graph;
  // An entity handle of its own, which the list's callback captures to read the workspace again
  // when it builds rows.
  const uifw::Entity<WorkspaceState> ws_entity = *projects.ws;
  const WorkspaceState& ws = ws_entity.read(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const GraphFlags& flags = repo.graph_flags;
  const state::workspace::WorktreeInfo* current = ws.current_worktree();

  // Called before panels.expanded_commit is read for the rows below, so a change made to it here
  // already shows in this frame.
  follow_expanded_commit(cx);
  const gv::FilterContext ctx = graph_filter_context(cx);
  // Row items are kept per graph and filter context: only the rows shown are ever built, and
  // the matches and the widest row are found once per change.
  graph_list_cache(ctx, cx);
  // A shared pointer rather than the returned reference: the row callback and the context menu
  // keep it, and the cache must live as long as they do, even if the view lets go of its own.
  const std::shared_ptr<gv::ListCache> memo = repo.graph_list;
  const size_t count = ws.commits.size();

  // HEAD is scrolled to once it is listed; a graph that arrived without it drops the request.
  if (tabs.graph_scroll_to_head && count > 0) {
    // A prefix comparison lets a shortened HEAD id find the full one: "3fa9c1" fits a commit
    // "3fa9c1d27b". The empty head is ruled out first, since it would fit the first commit listed.
    const auto head =
        std::find_if(ws.commits.begin(), ws.commits.end(), [&](const gv::CommitNode& n) {
          return !ctx.head.empty() && n.id.starts_with(ctx.head);
        });
    if (head != ws.commits.end()) {
      // Rows and commits share their numbering, so the distance from the start is the row to
      // scroll to. The request is then dropped, or each later frame would pull the list back to
      // HEAD.
      scrolls.graph_rows.scroll_to_item(size_t(head - ws.commits.begin()));
      tabs.graph_scroll_to_head = false;
    } else if (!ws.loading) {
      // Dropped only when nothing is loading any more. During a load the request survives, and the
      // next render looks for HEAD again.
      tabs.graph_scroll_to_head = false;
    }
  }

  // ---- The toolbar
  uifw::Div toolbar = h_flex()
                          .id("graph-toolbar")
                          .w_full()
                          .flex_none()
                          .px(px(12))
                          .py(px(6))
                          .gap(px(8))
                          .items_center()
                          .border_b_1()
                          .border_color(c.border)
                          .child(uifw::div().flex_1().min_w(px(0)).child(AnyElement(
                              plume_component::input::input::Input(*fields.graph_search_input)
                                  .id("graph-search")
                                  .size(plume_component::sizing::Size::Small))));
  if (!ctx.query.empty()) {
    const size_t n = memo->matches.size();
    // Zero matches is handled first, because the remainder by zero is undefined. The remainder
    // keeps a position left over from a longer result in range: graph_match 7 with 5 matches gives
    // 7 % 5 + 1, shown as 3/5.
    const std::string counter =
        n == 0 ? std::string(t.no_matches) : fmt::format("{}/{}", repo.graph_match % n + 1, n);
    // Makes the handlers for the two arrow buttons: true steps to the previous match, false to the
    // next. They are given the bare App, so they reach the view through the weak handle.
    const auto nav = [self](bool backward) {
      return [self, backward](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
        self.update(app, [&](RootView& v, Cx& vc) { v.graph_nav_match(backward, vc); });
      };
    };
    std::move(toolbar)
        .child(uifw::div()
                   .id("graph-match-count")
                   .flex_none()
                   .text_size(px(12))
                   .text_color(c.muted_foreground)
                   .child(uifw::text(counter)))
        .child(common::nav_btn("graph-prev", "chevron-up", c.muted_foreground, c.muted_background,
                               nav(true)))
        .child(common::nav_btn("graph-next", "chevron-down", c.muted_foreground, c.muted_background,
                               nav(false)));
  }
  // Author, chosen branches and time window go into this number; the search text and the tag and
  // merged toggles do not.
  const size_t active_filters =
      gv::active_filters(ctx.author, ws.graph_branch_filter.size(), flags.time_filter);
  // The filter toggle is highlighted when the panel is open or a filter is active, so active
  // filters remain noticeable with the panel closed.
  std::move(toolbar)
      .child(
          toolbar_toggle("graph-filter-toggle", "chevron-down",
                         active_filters == 0 ? std::string(t.filter) : t.filter_2(active_filters),
                         active_filters > 0 || flags.filter_open, false, true, theme)
              .on_click(parts::on_view(self,
                                       [](RootView& v, uifw::Window&, Cx& vc) {
                                         GraphFlags& f = v.repo.graph_flags;
                                         f.filter_open = !f.filter_open;
                                         // The open lists are closed along with the panel.
                                         // Otherwise their flags would survive and a list would
                                         // pop up as soon as the panel was shown again.
                                         f.branch_dd_open = f.time_dd_open = false;
                                         vc.notify();
                                       })))
      .child(
          common::with_tooltip(toolbar_toggle("graph-tags-toggle", "tag", std::string(t.tags),
                                              flags.show_tags, true, false, theme)
                                   .on_click(parts::on_view(self,
                                                            [](RootView& v, uifw::Window&, Cx& vc) {
                                                              // A flag of the view: the next filter context
                                                              // carries it and the rows follow, with no reload of
                                                              // the graph.
                                                              v.repo.graph_flags.show_tags =
                                                                  !v.repo.graph_flags.show_tags;
                                                              vc.notify();
                                                            })),
                               std::string(t.show_tags_on_commit_graph)))
      .child(common::with_tooltip(
          toolbar_toggle("graph-agent-toggle", "bot", std::string(t.ai_turns), ws.show_ai_turns,
                         true, false, theme)
              .on_click(
                  parts::on_view(self,
                                 [shown = ws.show_ai_turns](RootView& v, uifw::Window&, Cx& vc) {
                                   // shown was captured at render, so the click asks for the
                                   // opposite of what the button displayed. The graph is loaded
                                   // again only if set_show_ai_turns returns true.
                                   v.projects.ws->update(vc, [&](WorkspaceState& w, WsCx& wc) {
                                     if (w.set_show_ai_turns(!shown, wc))
                                       w.reload_graph(wc);
                                   });
                                   vc.notify();
                                 })),
          std::string(t.overlay_how_each_ai_turn)))
      .child(common::with_tooltip(
          toolbar_toggle("graph-merged-toggle", "git-merge", std::string(t.merged_branches),
                         !flags.hide_merged, true, false, theme)
              .on_click(parts::on_view(self,
                                       [](RootView& v, uifw::Window&, Cx& vc) {
                                         // The flag says "hide" while the button says "show", so
                                         // the toggle is drawn as on when hide_merged is false.
                                         v.repo.graph_flags.hide_merged =
                                             !v.repo.graph_flags.hide_merged;
                                         vc.notify();
                                       })),
          std::string(t.show_branches_already_merged_into)))
      .child(common::with_tooltip(
          toolbar_toggle("graph-stash-toggle", "package", t.stash_count(ws.stashes.size()),
                         panels.stash_drawer_open, false, false, theme)
              .on_click(parts::on_view(
                  self, [](RootView& v, uifw::Window&, Cx& vc) { v.toggle_stash_drawer(vc); })),
          std::string(t.changes_you_set_aside_without)));

  // min_w(0) lets the column become narrower than its content, so the stash drawer can take its
  // space beside it and long texts are truncated.
  uifw::Div column =
      v_flex().id("graph-main").flex_1().min_w(px(0)).h_full().child(std::move(toolbar));
  if (flags.filter_open)
    std::move(column).child(render_graph_filter_panel(window, cx));

  // ---- The working-changes row
  if (current && current->change_count > 0) {
    // The row's background is the same amber with alpha 0x1A, 26 of 255 or about a tenth, so the
    // theme's colour shows through.
    const uifw::Hsla amber = uifw::rgb(0xD97706).to_hsla();
    std::move(column).child(
        h_flex()
            .id("graph-working-changes")
            .w_full()
            .flex_none()
            .h(px(32))
            .px(px(12))
            .gap(px(8))
            .items_center()
            .bg(uifw::rgba(0xD977061A).to_hsla())
            .border_b_1()
            .border_color(c.border)
            .cursor_pointer()
            .hover([bg = c.muted_background](auto s) { return s.bg(bg); })
            .on_click(parts::on_view(self,
                                     [](RootView& v, uifw::Window&, Cx& vc) {
                                       // Straight to the compare tab: neither the last
                                       // repository tab nor "last_tab" changes.
                                       v.tabs.tab = tab::kDiff;
                                       // The tab is switched before the workspace is updated, and
                                       // the view is notified afterwards, so the next render
                                       // already shows the compare tab.
                                       v.projects.ws->update(vc, [](WorkspaceState& w, WsCx& wc) {
                                         w.show_working_diff(std::nullopt, wc);
                                       });
                                       vc.notify();
                                     }))
            .child(uifw::div().text_color(amber).child(uifw::text("●")))
            .child(uifw::div()
                       .id("graph-working-label")
                       .flex_1()
                       .min_w(px(0))
                       .text_size(px(14))
                       .text_color(c.foreground)
                       .truncate()
                       .child(uifw::text(t.uncommitted_changes_files(current->change_count))))
            .child(uifw::div()
                       .flex_none()
                       .text_size(px(12))
                       .text_color(c.muted_foreground)
                       .child(uifw::text(std::string(t.view_in_diff)))));
  }

  // ---- The commit list
  uifw::Div area = uifw::div().id("graph-list-area").relative().flex_1().min_h(px(0)).w_full();
  // The placeholder is for an empty list that is still loading. When commits are already there, a
  // reload or a further page leaves them on screen. The placeholder rows use the list's own row
  // height.
  if (count == 0 && ws.loading) {
    std::move(area).child(common::skeleton_list(18, false, false, gv::kRowHeight));
  } else if (count == 0) {
    // count comes from the loaded commits, not from the matches, so a search that finds nothing
    // still shows the list and reports it in the toolbar.
    std::move(area).child(h_flex()
                              .id("graph-empty")
                              .size_full()
                              .justify_center()
                              .items_center()
                              .text_size(px(14))
                              .text_color(c.muted_foreground)
                              .child(uifw::text(std::string(t.no_commits))));
  } else {
    // Colours, font and worktree are copied into one value, because the row callback runs after
    // this function's theme reference is gone. lane_width comes from the widest row of the whole
    // graph, not of the visible part, so the lane area keeps its width while scrolling.
    const gv::RowLook look{.ring = c.background,
                           .subject = c.foreground,
                           .secondary = c.muted_foreground,
                           .badge_text = c.primary_foreground,
                           .badge_background = c.primary_background,
                           .chip_background = c.secondary_background,
                           .hover_background = c.muted_background,
                           .separator = c.border,
                           .match_background = uifw::rgba(0xF59E0B3A).to_hsla(),
                           .expanded_background = c.accent_background,
                           .lane_width = gv::lane_area_width(memo->widest),
                           .worktree = ws.current,
                           .mono_font = theme.mono_font_family};
    // An optional compared with a row number further down: when it is empty, the comparison is
    // false for every row.
    const std::optional<size_t> expanded = panels.expanded_commit;
    uifw::UniformList list = uifw::uniform_list(
        "graph-list", count,
        [memo, look, expanded, ws_entity, self](uifw::ItemRange range, uifw::Window&,
                                                uifw::App& app) {
          // The workspace is read at the time the rows are built and may hold another number of
          // commits than count. That is why the loop below also stops at s.commits.size().
          const WorkspaceState& s = ws_entity.read(app);
          // Loading changes the workspace, which is being read through s at this moment, so it is
          // deferred until the current pass is over.
          if (gv::wants_more(s.graph_has_more, range.end, s.commits.size()))
            app.defer([ws_entity](uifw::App& a) {
              ws_entity.update(a, [](WorkspaceState& w, WsCx& wc) { w.load_more_graph(wc); });
            });
          // A long scroll visits many rows: the kept items stay a few dozen screens' worth,
          // those farthest from the rows shown let go a few at a time.
          memo->trim(range.start, range.end);
          std::vector<AnyElement> out;
          out.reserve(range.size());
          for (size_t i = range.start; i < range.end && i < s.commits.size(); ++i) {
            // Items are looked up by row number, which identifies a commit only within one graph
            // and filter context. graph_list_cache must therefore have refreshed the cache before
            // this list is drawn.
            auto kept = memo->items.find(i);
            // A missing item is built with the cache's own context, so it agrees with the items
            // already kept. graph_rows may be shorter than commits; a commit without an entry
            // there gets a null pointer in place of its lane data.
            if (kept == memo->items.end())
              kept = memo->items
                         .emplace(i, std::make_shared<const gv::GraphRowItem>(gv::row_item(
                                         s.commits[i],
                                         i < s.graph_rows.size() ? &s.graph_rows[i] : nullptr,
                                         memo->ctx)))
                         .first;
            // The row receives the item as a shared pointer, so a drawn row does not depend on the
            // cache still holding its entry after a later trim.
            out.push_back(gv::graph_row(kept->second, i, expanded == i, look, self));
          }
          return out;
        });
    // List, scrollbar and menu have to share this handle, which is also the one graph_nav_match
    // and the jump to HEAD scroll through. A separate handle would leave those jumps without
    // effect on the list.
    const uifw::UniformListScrollHandle rows = scrolls.graph_rows;
    std::move(area).child(plume_component::menu::context_menu::ContextMenuExt::context_menu(
        uifw::div().id("graph-rows").size_full().child(plume_component::scroll::scrollbar(
            uifw::div().size_full().child(std::move(list).size_full().track_scroll(rows)),
            plume_base::scrollbar::scrollbar_handle(rows),
            plume_component::scroll::ScrollbarAxis::Vertical)),
        [memo, rows, worktree = ws.current](plume_component::menu::popup_menu::PopupMenu menu,
                                            uifw::Window& w, auto& mcx) {
          // One menu serves the whole list instead of one per row. The row is worked out when the
          // menu opens, from the pointer and the range visible then, so it stays right after
          // scrolling.
          return gv::row_menu_at_pointer(std::move(menu), rows.visible_range(), *memo, worktree,
                                         w, mcx);
        }));
  }
  // The list is added before the commit drawer, which places the drawer below it in the column.
  // The list area takes the remaining height, so an open drawer shortens it.
  std::move(column).child(std::move(area));
  if (std::optional<AnyElement> drawer = render_graph_drawer(window, cx))
    std::move(column).child(std::move(*drawer));

  // The stash drawer is a sibling of the column and not a part of it, so it stands to the right
  // over the tab's full height, next to toolbar and list alike.
  uifw::Div tab = h_flex().id("graph-tab").size_full().child(std::move(column));
  if (std::optional<AnyElement> stash = render_stash_drawer(cx))
    std::move(tab).child(std::move(*stash));
  return AnyElement(std::move(tab));
}

} // namespace kelmo::views::root
