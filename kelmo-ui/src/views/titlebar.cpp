// The main window's top strip: the drag regions that move, maximise and restore the window, the
// window controls at the top-left corner (sidebar toggle, back, forward) and the main column's
// toolbar, whose title and buttons follow the active tab.
#include "kelmo/views/root.h"
#include "root_parts.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kelmo/app/menu.h"
#include "kelmo/i18n.h"
#include "kelmo/views/chrome.h"
#include "kelmo/views/common.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"

namespace kelmo::views::root {

using plume_base::styled::h_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::px;
using uifw::rems;
using Cx = uifw::Context<RootView>;

namespace {

// Shared by the window controls and the toolbar, so the two line up although they are laid out
// separately.
constexpr float kBarHeight = 40.0f;
// Keeps the top-left corner free where desktops with buttons on the left put them; it stays a
// drag area.
constexpr float kWindowControlsSpacer = 76.0f;

using parts::keep_press;

// A window-control button: the icon in the muted colour, dimmed and without hover when disabled
// (its click still reaches the action, which then does nothing).
AnyElement control_button(const Theme& theme, std::string id, std::string_view icon, bool enabled,
                          uifw::AnyAction action) {
  // The setters change the button in place, so the later statements keep adding to the same
  // element after each std::move.
  uifw::Div button =
      uifw::div()
          .id(std::move(id))
          .flex_none()
          .p(rems(0.25f))
          .rounded(rems(0.375f))
          .child(common::box_icon(icon, 1.0f)
                     .text_color(enabled ? theme.colors.muted_foreground
                                         : theme.colors.muted_foreground.alpha(0.4f)));
  if (enabled)
    std::move(button).cursor_pointer().hover(
        [bg = theme.colors.accent_background](auto s) { return s.bg(bg); });
  else
    std::move(button).cursor_default();
  // Attached whether enabled or not: enabled affects only the look, and the action's handler
  // decides if there is anything to do.
  std::move(button).on_click(
      [action = std::move(action)](const uifw::ClickEvent&, uifw::Window& w, uifw::App& cx) {
        w.dispatch_action(action, cx);
      });
  return AnyElement(keep_press(std::move(button)));
}

} // namespace

// Makes element a handle for the window. A left press arms the shared flag, the first drag
// movement after it starts the window move, and a release disarms it. Waiting for movement keeps a
// plain click from starting a move.
uifw::Div RootView::drag_region(uifw::Div element, std::string_view id, Cx&) {
  // The handlers hold the flag by shared pointer, so a press seen by one frame's handlers is still
  // known to those of the next frame and to the other drag region.
  std::shared_ptr<bool> armed = panels.drag_armed;
  std::move(element)
      .id(std::string(id))
      .on_mouse_down(uifw::MouseButton::Left,
                     [armed](const uifw::MouseDownEvent& e, uifw::Window& w, uifw::App&) {
                       if (e.click_count == 2) {
                         // A double click maximises or restores, as desktops do by default; the
                         // second press starts no move.
                         *armed = false;
                         w.toggle_maximize();
                         return;
                       }
                       *armed = true;
                     })
      .on_mouse_up(uifw::MouseButton::Left, [armed](const uifw::MouseUpEvent&, uifw::Window&,
                                                    uifw::App&) { *armed = false; })
      .on_mouse_move([armed](const uifw::MouseMoveEvent& e, uifw::Window& w, uifw::App&) {
        // Movement without a press that began in a drag region is ignored, and so is movement with
        // no button held, even if the flag is still set.
        if (!*armed || !e.dragging())
          return;
        *armed = false;
        // The flag is cleared before this call, so the remaining movements of the same drag do not
        // ask for another move.
        w.start_window_move();
      })
      .on_mouse_down(uifw::MouseButton::Right,
                     [](const uifw::MouseDownEvent& e, uifw::Window& w, uifw::App& cx) {
                       // The menu opens where the pointer is, and the press stops here so that
                       // elements further out do not handle it as well.
                       app::menu::open_app_menu(w, cx, e.position);
                       w.stop_propagation();
                     });
  return element;
}

// Placed absolutely at the corner, so it takes no room in the layout beneath; the toolbar makes
// way for it through toolbar_left_padding. Back and forward are enabled by whether their history
// stacks hold an entry.
AnyElement RootView::render_window_controls(Cx& cx) {
  const Theme& theme = Theme::global(cx);
  uifw::Div row =
      h_flex()
          .flex_none()
          .h(px(kBarHeight))
          .gap(rems(0.125f))
          .items_center()
          .child(uifw::div().w(px(kWindowControlsSpacer)))
          .child(control_button(theme, "toggle-sidebar", "panel-left", true,
                                uifw::AnyAction(chrome::ToggleSidebar{})))
          .child(control_button(theme, "nav-back", "arrow-left", !tabs.nav_back.empty(),
                                uifw::AnyAction(chrome::NavBack{})))
          .child(control_button(theme, "nav-fwd", "arrow-right", !tabs.nav_forward.empty(),
                                uifw::AnyAction(chrome::NavForward{})));
  return AnyElement(drag_region(uifw::div().absolute().top(px(0)).left(px(0)).child(std::move(row)),
                                "window-controls", cx));
}

// Left padding of the toolbar in pixels for a sidebar position from 0 to 1; values outside are
// clamped. At 0 it is 162, which keeps the title clear of the window controls; at 0.5 it is 42; at
// 1 the sum is -78, so the minimum of 8 applies. The minimum is reached at about 0.64, before the
// sidebar is fully open.
float RootView::toolbar_left_padding(float sidebar_progress) {
  return std::max(8.0f, 162.0f - 240.0f * std::clamp(sidebar_progress, 0.0f, 1.0f));
}

// Builds the bar from left to right: first a part that grows to fill the row, then the buttons the
// tab calls for. Every branch of the title adds such a part or the AI title bar, which is what
// pushes the buttons to the right edge. Order of the child calls is order on screen.
AnyElement RootView::render_toolbar(uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& m = i18n::messages();
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  const WorkspaceState& ws = active(cx);
  const ActiveTab tab = tabs.tab;

  // The padding follows the sidebar's current position rather than its open state, so the title
  // glides along while the sidebar slides.
  uifw::Div bar = h_flex()
                      .w_full()
                      .h(px(kBarHeight))
                      .flex_none()
                      .pr(rems(0.5f))
                      .pl(px(toolbar_left_padding(panels.sidebar.position)))
                      .gap(rems(0.5f))
                      .items_center()
                      .border_b_1()
                      .border_color(theme.colors.border);

  // The zero minimum width lets the row shrink below its content, without which a long title would
  // push the buttons out of the bar.
  auto title_row = [&] {
    return h_flex()
        .id("toolbar-title")
        .flex_grow()
        .min_w(px(0))
        .gap(rems(0.5f))
        .items_center()
        .pl(rems(0.25f));
  };
  auto title_text = [&](std::string text, uifw::Hsla colour) {
    return uifw::div()
        .text_size(rems(0.875f))
        .text_color(colour)
        .child(uifw::text(std::move(text)));
  };
  // The counts stay zero while there is no network state, and the summary is still shown with
  // them.
  if (tab == tab::kNetwork) {
    size_t nodes = 0, worktrees = 0, working = 0;
    if (projects.network) {
      const NetworkState& net = projects.network->read(cx);
      nodes = net.nodes.size();
      worktrees = net.worktree_count();
      working = net.working_agents();
    }
    std::string subtitle = m.network.map_summary(nodes, worktrees);
    // The working count is added only when there is something to count, so an idle network shows
    // just nodes and worktrees.
    if (working > 0)
      subtitle += m.network.ais_working(working);
    std::move(bar).child(
        title_row()
            .child(title_text(std::string(m.network.inbox), theme.colors.foreground).flex_none())
            .child(title_text(std::move(subtitle), theme.colors.muted_foreground)
                       .min_w(px(0))
                       .truncate()));
  } else if (tab != tab::kAi) {
    // Without a current worktree the project's display name stands in and the branch is left
    // blank. The name keeps its full width, while the branch is the part that gives way and is
    // truncated.
    const auto* wt = ws.current_worktree();
    std::move(bar).child(
        title_row()
            .child(
                title_text(wt ? wt->name : ws.display_name(), theme.colors.foreground).flex_none())
            .child(title_text(wt ? wt->branch : std::string(), theme.colors.muted_foreground)
                       .min_w(px(0))
                       .overflow_hidden()
                       .truncate()));
  } else if (const auto* wt = ws.current_worktree()) {
    // The AI tab has no title of its own: its session tabs and pills are built for the worktree's
    // path, so they need a worktree.
    auto [tabs_part, pills] = render_ai_titlebar(wt->path, window, cx);
    std::move(bar).child(std::move(tabs_part)).child(std::move(pills));
  } else {
    // An empty filler keeps any button added below at the right edge.
    std::move(bar).child(uifw::div().flex_grow().min_w(px(0)));
  }

  // The snapshot tab shows the switch too but has no segment there, so neither segment is
  // highlighted on it.
  if (tab == tab::kGraph || tab == tab::kDiff || tab == tab::kSnapshot)
    std::move(bar).child(render_changes_segments(cx));

  const auto muted_button = [&](std::string id) {
    return h_flex()
        .id(std::move(id))
        .flex_none()
        .py(rems(0.25f))
        .px(rems(0.5f))
        .gap(rems(0.25f))
        .items_center()
        .rounded(rems(0.375f))
        .text_size(rems(0.875f))
        .text_color(theme.colors.muted_foreground);
  };
  // The return tab is copied at render time, so a click leads to the very tab the label names.
  if (tab == tab::kFile) {
    const ActiveTab back = tabs.file_return_tab;
    // Graph, diff and snapshot share one name, as they sit together in the history area; a tab not
    // listed here is called the workbench.
    const std::string_view place =
        back == tab::kGraph || back == tab::kDiff || back == tab::kSnapshot ? m.common.history
        : back == tab::kAi                                                  ? m.common.ai
        : back == tab::kNetwork                                             ? m.network.inbox
                                                                            : m.common.workbench;
    std::move(bar).child(
        keep_press(muted_button("file-back")
                       .cursor_pointer()
                       .hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); })
                       .on_click(parts::on_view(
                           self, [back](RootView& v, uifw::Window&, Cx& c) { v.set_tab(back, c); }))
                       .child(uifw::text(m.common.back_to(place)))));
  }

  if (tab != tab::kAi && tab != tab::kNetwork) {
    uifw::Div fetch = muted_button("global-fetch").child(common::box_icon("refresh-cw", 0.875f));
    // Only the look and the label change here. The click handler is added after both branches, so
    // it has to check the state itself.
    if (ws.fetching) {
      std::move(fetch).cursor_default().child(uifw::text(std::string(m.find.fetching)));
    } else {
      std::move(fetch)
          .cursor_pointer()
          .hover([bg = theme.colors.accent_background, fg = theme.colors.foreground](auto s) {
            return s.bg(bg).text_color(fg);
          })
          .child(uifw::text(std::string(m.find.fetch)));
    }
    // The workspace is read again at the click, so the check and the fetch concern the project
    // active then, not the one that was drawn.
    std::move(fetch).on_click(parts::on_view(self, [](RootView& v, uifw::Window& w, Cx& c) {
      // A fetch under way ignores the click: one fetch at a time.
      const WorkspaceState& s = v.active(c);
      if (s.fetching)
        return;
      v.run_git_op(s.current, GitOp::Fetch, std::string(), std::nullopt, w, c);
    }));
    std::move(bar).child(keep_press(std::move(fetch)));
  }

  // The button only opens the panel, which is why it disappears once the panel is open.
  if ((tab == tab::kAi || tab == tab::kFile) && !panels.files_panel.open)
    std::move(bar).child(
        keep_press(common::panel_btn(uifw::ElementId("files-expand"), "panel-right",
                                     std::string(m.status.show_files_changes_b), cx)
                       .ml(rems(0.25f))
                       .on_click(parts::on_view(self, [](RootView& v, uifw::Window&, Cx& c) {
                         v.set_files_panel(true, c);
                       }))));

  // The whole bar, empty space included, becomes a drag region; its own buttons were wrapped in
  // keep_press before being added.
  return AnyElement(drag_region(std::move(bar), "toolbar-drag", cx));
}

// Draws the switch between the graph and the diff. Which segment is lit comes from tabs.tab on
// each render, so the row keeps no state of its own.
AnyElement RootView::render_changes_segments(Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const auto& m = i18n::messages().common;
  const uifw::WeakEntity<RootView> self = cx.weak_entity();
  uifw::Div row = h_flex()
                      .flex_none()
                      .p(rems(0.125f))
                      .rounded(rems(0.375f))
                      .border_1()
                      .border_color(theme.colors.border)
                      .bg(theme.colors.muted_background);
  // Each tab listed here must have a key, because the key is dereferenced to form the segment's
  // id.
  const std::pair<ActiveTab, std::string_view> segments[] = {{tab::kGraph, m.history},
                                                             {tab::kDiff, m.compare}};
  for (const auto& [segment_tab, label] : segments) {
    // The tab is copied into the handler, which is called long after this loop has ended.
    uifw::Div seg =
        uifw::div()
            .id(fmt::format("changes-seg-{}", *tab::key_of(segment_tab)))
            .text_size(rems(0.875f))
            .px(rems(0.625f))
            .pt(rems(0.125f))
            .rounded(rems(0.25f))
            .cursor_pointer()
            .on_click(parts::on_view(
                self, [t = segment_tab](RootView& v, uifw::Window&, Cx& c) { v.set_tab(t, c); }))
            .child(uifw::text(std::string(label)));
    // Only the unselected segment gets a hover look; a click on the selected one still calls
    // set_tab with the same tab.
    if (segment_tab == tabs.tab)
      std::move(seg)
          .bg(theme.colors.background)
          .text_color(theme.colors.foreground)
          .shadow(
              {uifw::BoxShadow{uifw::rgba(0x0000000d).to_hsla(), {px(0), px(1)}, px(2), px(0)}});
    else
      std::move(seg)
          .text_color(theme.colors.muted_foreground)
          .hover([bg = theme.colors.accent_background, fg = theme.colors.foreground](auto s) {
            return s.bg(bg).text_color(fg);
          });
    std::move(row).child(keep_press(std::move(seg)));
  }
  return AnyElement(std::move(row));
}

} // namespace kelmo::views::root
