// The graph tab's drawers: a commit row expanding into the commit drawer under the list, the
// commit kept by its id across reloads, and the stash drawer at the right edge with its rows.
#include "kelmo/views/root.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo/views/graph_view.h"
#include "plume_base/scrollbar.h"
#include "plume_base/styled.h"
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
using uifw::rems;
using Cx = uifw::Context<RootView>;
using WsCx = uifw::Context<WorkspaceState>;

namespace {

constexpr float kStashDrawerWidth = 340.0f;

} // namespace

// ---- The commit drawer's commit

void RootView::toggle_commit_expand(size_t index, Cx& cx) {
  Drawer& drawer = panels.commit_drawer;
  if (panels.expanded_commit == index) {
    // The drawer keeps its commit while it slides shut; the motion lets it go.
    drawer.target = 0.0f;
  } else {
    panels.expanded_commit = index;
    drawer.target = 1.0f;
    const WorkspaceState& ws = active(cx);
    if (index < ws.commits.size()) {
      const gv::CommitNode& commit = ws.commits[index];
      panels.expanded_id = commit.id;
      const std::optional<std::string> parent =
          commit.parents.empty() ? std::nullopt : std::optional(commit.parents.front());
      projects.ws->update(
          cx, [&](WorkspaceState& w, WsCx& wc) { w.load_commit_files(commit.id, parent, wc); });
    } else {
      panels.expanded_id.clear();
    }
  }
  if (!drawer.running) {
    drawer.running = true;
    start_drawer_anim(cx);
  }
  cx.notify();
}

void RootView::follow_expanded_commit(Cx& cx) {
  if (!panels.expanded_commit || panels.expanded_id.empty())
    return;
  const std::vector<gv::CommitNode>& commits = active(cx).commits;
  const size_t index = *panels.expanded_commit;
  if (index < commits.size() && commits[index].id == panels.expanded_id)
    return;
  // The list changed under the drawer: its commit moved, or it is no longer loaded.
  const auto found = std::find_if(commits.begin(), commits.end(), [&](const gv::CommitNode& c) {
    return c.id == panels.expanded_id;
  });
  if (found != commits.end()) {
    panels.expanded_commit = size_t(found - commits.begin());
    return;
  }
  panels.expanded_commit.reset();
  panels.expanded_id.clear();
  panels.commit_drawer.progress = panels.commit_drawer.target = 0.0f;
  cx.defer([](RootView& v, Cx& c) {
    v.projects.ws->update(c, [](WorkspaceState& w, WsCx& wc) { w.clear_commit_files(wc); });
  });
}

// ---- The stash drawer

void RootView::toggle_stash_drawer(Cx& cx) {
  const bool was_open = panels.stash_drawer_open;
  panels.stash_drawer_open = !was_open;
  panels.stash_drawer.target = was_open ? 0.0f : 1.0f;
  if (!was_open)
    projects.ws->update(cx, [](WorkspaceState& w, WsCx& wc) { w.reload_stashes(wc); });
  if (!panels.stash_drawer.running) {
    panels.stash_drawer.running = true;
    start_stash_anim(cx);
  }
  cx.notify();
}

std::optional<AnyElement> RootView::render_stash_drawer(Cx& cx) {
  if (!panels.stash_drawer_open && panels.stash_drawer.progress <= 0.001f)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const auto& c = theme.colors;
  const auto& t = i18n::messages().graph;
  const WorkspaceState& ws = active(cx);
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const state::workspace::WorktreeInfo* current = ws.current_worktree();
  const bool dirty = current && current->dirty;
  const size_t worktree = ws.current;

  uifw::Div header =
      h_flex()
          .id("stash-header")
          .w_full()
          .flex_none()
          .px(rems(0.75f))
          .py(rems(0.5f))
          .gap(rems(0.5f))
          .items_center()
          .border_b_1()
          .border_color(c.border)
          .child(common::box_icon("package", 0.875f).flex_none().text_color(c.muted_foreground))
          .child(uifw::div()
                     .id("stash-title")
                     .flex_1()
                     .min_w(px(0))
                     .text_size(rems(0.875f))
                     .text_color(c.foreground)
                     .truncate()
                     .child(uifw::text(t.stashes_in(current ? current->branch : std::string()))))
          .child(uifw::div()
                     .id("stash-count")
                     .flex_none()
                     .text_size(rems(0.75f))
                     .text_color(c.muted_foreground)
                     .child(uifw::text(std::to_string(ws.stashes.size()))))
          .child(uifw::div()
                     .id("stash-close")
                     .flex_none()
                     .p(rems(0.25f))
                     .rounded(rems(0.25f))
                     .cursor_pointer()
                     .text_color(c.muted_foreground)
                     .hover([bg = c.muted_background, fg = c.foreground](auto s) {
                       return s.bg(bg).text_color(fg);
                     })
                     .on_click(parts::on_view(self, [](RootView& v, uifw::Window&,
                                                       Cx& vc) { v.toggle_stash_drawer(vc); }))
                     .child(common::box_icon("x", 0.75f)));

  uifw::Div create = h_flex()
                         .id("stash-create")
                         .w_full()
                         .flex_none()
                         .justify_center()
                         .px(rems(0.75f))
                         .py(rems(0.5f))
                         .text_size(rems(0.875f));
  if (dirty)
    std::move(create)
        .bg(c.primary_background)
        .text_color(c.primary_foreground)
        .cursor_pointer()
        .on_click(parts::on_view(self,
                                 [worktree](RootView& v, uifw::Window& w, Cx& vc) {
                                   v.run_git_op(worktree, GitOp::StashPush, std::string(),
                                                std::nullopt, w, vc);
                                 }))
        .child(uifw::text(std::string(t.stash_current_changes)));
  else
    std::move(create)
        .bg(c.secondary_background)
        .text_color(c.muted_foreground)
        .child(uifw::text(std::string(t.working_tree_clean_nothing_to)));

  const auto centred = [&](std::string_view id, std::string_view text) {
    return AnyElement(h_flex()
                          .id(uifw::ElementId(std::string(id)))
                          .size_full()
                          .justify_center()
                          .items_center()
                          .text_size(rems(0.875f))
                          .text_color(c.muted_foreground)
                          .child(uifw::text(std::string(text))));
  };
  AnyElement body = [&] {
    if (ws.stash_loading)
      return centred("stash-loading", t.loading);
    if (ws.stashes.empty())
      return centred("stash-empty", t.no_stashed_changes);
    const gv::StashLook look{.text = c.foreground,
                             .date = c.muted_foreground,
                             .separator = c.border,
                             .button_hover = c.accent_background,
                             .row_hover = c.muted_background,
                             .apply = c.primary_background};
    uifw::UniformList list =
        uifw::uniform_list("stash-list", ws.stashes.size(),
                           [stashes = ws.stashes, look, worktree, self](uifw::ItemRange range,
                                                                        uifw::Window&, uifw::App&) {
                             std::vector<AnyElement> out;
                             for (size_t i = range.start; i < range.end && i < stashes.size(); ++i)
                               out.push_back(gv::stash_row(stashes[i].reference, stashes[i].subject,
                                                           stashes[i].date, worktree, look, self));
                             return out;
                           });
    return AnyElement(plume_component::scroll::scrollbar(
        uifw::div().size_full().child(std::move(list).size_full().track_scroll(scrolls.stash_rows)),
        plume_base::scrollbar::scrollbar_handle(scrolls.stash_rows),
        plume_component::scroll::ScrollbarAxis::Vertical));
  }();

  // The panel keeps its width and is shown through a strip as wide as the motion makes it.
  const float shown = std::clamp(panels.stash_drawer.progress, 0.0f, 1.0f) * kStashDrawerWidth;
  return AnyElement(
      uifw::div()
          .id("stash-drawer")
          .flex_none()
          .h_full()
          .w(px(shown))
          .overflow_hidden()
          .border_l_1()
          .border_color(c.border)
          .child(v_flex()
                     .w(px(kStashDrawerWidth))
                     .h_full()
                     .bg(c.background)
                     .child(std::move(header))
                     .child(std::move(create))
                     .child(uifw::div().flex_1().min_h(px(0)).w_full().child(std::move(body)))));
}

} // namespace kelmo::views::root
