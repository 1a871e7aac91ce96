// The project map of the network tab: RootView's map area with its plane of project cards and
// the wires under them, zoomed to fit unless the user chose a zoom, panned by dragging, zoomed
// by Ctrl+wheel, pinches and double-clicks, the zoom keys acting on the zoom in force.
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "../root_parts.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/views/common.h"
#include "kelmo/views/network/board.h"
#include "kelmo/views/root.h"
#include "kelmo/views/tokens.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/look.h"
#include "plume_base/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <fmt/format.h>

namespace kelmo::views::root {

namespace fs = std::filesystem;
namespace net = views::network;
using kelmo_core::agent::AgentPhase;
using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::theme::Theme;
using uifw::AnyElement;
using uifw::Bounds;
using uifw::Pixels;
using uifw::px;
using Cx = uifw::Context<RootView>;

namespace {

// How far beyond the viewport cards are still built, in pixels.
constexpr float kNearby = 200.0f;

// What one frame draws of the map.
struct MapFrame {
  float zoom = 1.0f;
  std::vector<net::ShownRows> shown{};
  net::MapLayout layout{};
};

// The zoom in force and the layout drawn: the first layout, for the tab's width, gives the fit;
// the second, for the width at the zoom in force, is drawn.
MapFrame map_frame(const NetworkState& ns, const std::set<fs::path>& expanded,
                   std::optional<float> chosen, float width,
                   const std::optional<Bounds<Pixels>>& viewport) {
  MapFrame f;
  std::vector<size_t> rows;
  f.shown.reserve(ns.nodes.size());
  rows.reserve(ns.nodes.size());
  for (const state::network::ProjectNode& node : ns.nodes) {
    f.shown.push_back(net::visible_rows(node, expanded.contains(node.project.root)));
    rows.push_back(net::card_rows(node, f.shown.back()));
  }
  const net::MapLayout first = net::layout(ns.nodes, rows, ns.edges, width);
  std::optional<float> viewport_height;
  if (viewport)
    viewport_height = viewport->size.width.value > 0 ? viewport->size.height.value : 0.0f;
  const float fit = net::fit_zoom(width, first, viewport_height);
  f.zoom = chosen ? net::clamp_zoom(*chosen) : fit;
  f.layout = net::layout(ns.nodes, rows, ns.edges, width / f.zoom);
  return f;
}

// A length of the card at zoom `z`.
Pixels zpx(float length, float z) {
  return px(length * z);
}

// One worktree row of a card; `status` is the phase shown for it (255: none) and whether one of
// its tabs still runs, `target` whether the composer is open on it, `known` whether an agent
// session is known there (the pill offers a look instead of a start).
AnyElement worktree_row(size_t n, const state::network::WorktreeEntry& e,
                        std::pair<uint8_t, bool> status, bool target, bool known, float z,
                        const Theme& theme, const uifw::WeakEntity<RootView>& weak) {
  const i18n::Messages& t = i18n::messages();
  const uifw::Hsla muted = theme.colors.muted_foreground;
  std::optional<AgentPhase> phase;
  if (status.first != 255)
    phase = static_cast<AgentPhase>(status.first);
  std::optional<AnyElement> icon = common::agent_status_icon(uifw::ElementId("net-agent", n), phase,
                                                             status.second, muted, false);
  std::string second = e.branch;
  if (e.agent && e.agent->state.phase != AgentPhase::Idle) {
    std::string detail = i18n::agent_detail(e.agent->state.detail);
    if (!detail.empty())
      second = std::move(detail);
  }
  // The chips give way to the pill under the pointer.
  uifw::Div chips = h_flex().flex_none().gap(zpx(6, z)).group_hover(
      "net-row", [](auto s) { return s.invisible(); });
  if (e.change_count > 0)
    std::move(chips).child(uifw::div()
                               .text_color(tokens::warn())
                               .child(uifw::text(t.network.changes(e.change_count))));
  if (e.ahead > 0)
    std::move(chips).child(uifw::text(fmt::format("↑{}", e.ahead)));
  if (e.behind > 0)
    std::move(chips).child(uifw::text(fmt::format("↓{}", e.behind)));

  uifw::Div row =
      h_flex()
          .id(uifw::ElementId("net-wt", n))
          .group("net-row")
          .relative()
          .flex_none()
          .h(zpx(net::kRowHeight, z))
          .mx(zpx(6, z))
          .px(zpx(8, z))
          .gap(zpx(8, z))
          .items_center()
          .rounded(zpx(6, z))
          .cursor_pointer()
          .child(icon ? std::move(*icon) : AnyElement(uifw::div().flex_none().size(zpx(14, z))))
          .child(v_flex()
                     .flex_1()
                     .min_w(px(0))
                     .child(uifw::div()
                                .text_size(zpx(14, z))
                                .text_color(theme.colors.foreground)
                                .truncate()
                                .child(uifw::text(e.name)))
                     .child(h_flex()
                                .gap(zpx(8, z))
                                .text_size(zpx(12, z))
                                .text_color(muted)
                                .child(uifw::div().flex_1().min_w(px(0)).truncate().child(
                                    uifw::text(std::move(second))))
                                .child(std::move(chips))))
          .on_click(parts::on_view(weak, [path = e.path](RootView& v, uifw::Window& w, Cx& c) {
            v.net_choose(path, w, c);
          }));
  if (target) {
    std::move(row).bg(theme.colors.accent_background);
    return AnyElement(std::move(row));
  }
  std::move(row).hover([bg = theme.colors.accent_background](auto s) { return s.bg(bg); });
  uifw::Div pill = h_flex()
                       .id(uifw::ElementId("net-pill", n))
                       .absolute()
                       .right(zpx(8, z))
                       .bottom(zpx(5, z))
                       .h(zpx(22, z))
                       .px(zpx(8, z))
                       .gap(zpx(4, z))
                       .items_center()
                       .rounded(zpx(6, z))
                       .border_1()
                       .border_color(theme.colors.border)
                       .bg(theme.colors.background)
                       .text_size(zpx(12, z))
                       .text_color(theme.colors.foreground)
                       .invisible()
                       .group_hover("net-row", [](auto s) { return s.visible(); });
  if (known)
    std::move(pill)
        .hover([bg = theme.colors.secondary_background](auto s) { return s.bg(bg); })
        .on_click([weak, path = e.path](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
          w.stop_propagation();
          weak.update(app, [&](RootView& v, Cx& c) { v.net_jump(path, w, c); });
        })
        .child(common::box_icon("eye", 1.0f).size(zpx(12, z)))
        .child(uifw::text(std::string(t.network.take_look)));
  else
    std::move(pill)
        .child(common::box_icon("send", 1.0f).size(zpx(12, z)))
        .child(uifw::text(std::string(t.network.start_here)));
  return AnyElement(std::move(row).child(std::move(pill)));
}

} // namespace

AnyElement RootView::render_network(uifw::Window& window, Cx& cx) {
  const float sidebar = parts::kSidebarWidth * panels.sidebar.position;
  return render_network_at(window.viewport_size().width.value - sidebar, window, cx);
}

AnyElement RootView::render_network_at(float width, uifw::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const NetworkState& ns = projects.network->read(cx);
  if (ns.nodes.empty()) {
    std::string line = ns.loading      ? std::string(t.network.loading_projects)
                       : ns.load_error ? i18n::core_message(*ns.load_error)
                                       : std::string(t.network.no_projects_yet_open_one);
    return AnyElement(v_flex()
                          .id("net-empty")
                          .size_full()
                          .items_center()
                          .justify_center()
                          .gap(uifw::rems(0.5f))
                          .text_size(uifw::rems(0.875f))
                          .text_color(theme.colors.muted_foreground)
                          .child(common::box_icon("network", 1.5f))
                          .child(uifw::text(std::move(line))));
  }
  if (!agents.map_open)
    return AnyElement(v_flex().size_full().child(render_net_inbox(width, false, window, cx)));
  return AnyElement(v_flex()
                        .size_full()
                        .child(h_flex()
                                   .flex_1()
                                   .min_h(px(320))
                                   .items_stretch()
                                   .border_t_1()
                                   .border_color(theme.colors.border)
                                   .child(render_net_map(width, window, cx)))
                        .child(render_net_inbox(width, true, window, cx)));
}

AnyElement RootView::render_net_card(size_t p, const state::network::ProjectNode& node,
                                     const net::ShownRows& shown, const net::Placement& at, float z,
                                     Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const i18n::Messages& t = i18n::messages();
  const NetworkState& ns = projects.network->read(cx);
  const uifw::Hsla muted = theme.colors.muted_foreground;

  std::string subtitle = ns.dep_description(node.project.root);
  if (subtitle.empty())
    subtitle = t.network.worktrees(node.worktrees.size());
  uifw::Div card =
      v_flex()
          .id(uifw::ElementId("net-card", p))
          .absolute()
          .left(px(z * at.x))
          .top(px(net::to_content(at.x, at.y, z).y))
          .w(zpx(net::kCardWidth, z))
          .h(zpx(at.height, z))
          .rounded(zpx(8, z))
          .border_1()
          .border_color(theme.colors.border)
          .bg(theme.colors.background)
          .shadow(
              {uifw::BoxShadow{uifw::Hsla(uifw::rgba(0x0000001A)), {px(0), px(1)}, px(2), px(0)}})
          .overflow_hidden()
          .child(
              h_flex()
                  .flex_none()
                  .h(zpx(net::kHeaderHeight, z))
                  .px(zpx(12, z))
                  .gap(zpx(8, z))
                  .items_center()
                  .bg(theme.colors.secondary_background)
                  .border_b_1()
                  .border_color(theme.colors.border)
                  .child(common::box_icon("folder-open", 1.0f).size(zpx(16, z)).text_color(muted))
                  .child(v_flex()
                             .flex_1()
                             .min_w(px(0))
                             .child(uifw::div()
                                        .text_size(zpx(14, z))
                                        .font_weight(uifw::FontWeight::semibold())
                                        .text_color(theme.colors.foreground)
                                        .truncate()
                                        .child(uifw::text(node.project.name)))
                             .child(uifw::div()
                                        .id(uifw::ElementId("net-card-subtitle", p))
                                        .text_size(zpx(12, z))
                                        .text_color(muted)
                                        .truncate()
                                        .child(uifw::text(std::move(subtitle))))));
  if (node.worktrees.empty())
    std::move(card).child(h_flex()
                              .flex_none()
                              .h(zpx(net::kRowHeight, z))
                              .px(zpx(12, z))
                              .items_center()
                              .text_size(zpx(12, z))
                              .text_color(muted)
                              .child(uifw::text(std::string(t.network.this_folder_is_gone))));
  for (size_t index : shown.shown) {
    const state::network::WorktreeEntry& e = node.worktrees[index];
    const bool target =
        agents.composer_target && kelmo_net::look::same_path(e.path, *agents.composer_target);
    // What `net_jump_target` answers for this very entry, without looking the row's path up
    // again among every project's worktrees: an agent in one of its tabs, or one the network
    // knows there by its session.
    const bool known = ai_terminal_status(e.path, cx).first != sidebar::phase::kNone ||
                       (e.agent && !e.agent->state.session.empty());
    std::move(card).child(worktree_row(p * 1000 + index, e, net_agent(e, cx), target, known, z,
                                       theme, cx.weak_entity()));
  }
  if (node.worktrees.size() > net::kRowLimit) {
    const bool collapsed = shown.hidden > 0;
    std::move(card).child(
        h_flex()
            .id(uifw::ElementId("net-more", p))
            .flex_none()
            .h(zpx(net::kRowHeight, z))
            .mx(zpx(6, z))
            .px(zpx(8, z))
            .gap(zpx(8, z))
            .items_center()
            .rounded(zpx(6, z))
            .cursor_pointer()
            .text_size(zpx(12, z))
            .text_color(muted)
            .hover([bg = theme.colors.accent_background, fg = theme.colors.foreground](auto s) {
              return s.bg(bg).text_color(fg);
            })
            .child(
                common::box_icon(collapsed ? "chevron-down" : "chevron-up", 1.0f).size(zpx(14, z)))
            .child(uifw::text(collapsed ? t.network.more_worktrees(shown.hidden)
                                        : std::string(t.network.collapse)))
            .on_click(parts::on_view(cx.weak_entity(),
                                     [root = node.project.root](RootView& v, uifw::Window&, Cx& c) {
                                       if (!v.agents.board_marks.erase(root))
                                         v.agents.board_marks.insert(root);
                                       c.notify();
                                     })));
  }
  return AnyElement(std::move(card));
}

AnyElement RootView::render_net_map(float width, uifw::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx);
  const NetworkState& ns = projects.network->read(cx);
  const uifw::WeakEntity<RootView> weak = cx.weak_entity();
  const std::optional<Bounds<Pixels>> viewport = *agents.board_bounds;
  MapFrame f = map_frame(ns, agents.board_marks, panels.zoom_request, width, viewport);
  panels.zoom = f.zoom;
  const float z = f.zoom;
  const uifw::Size<float> content = net::content_size(f.layout, z);

  // Records the map area's bounds every frame and zooms it with Ctrl+wheel, before the
  // viewport would scroll.
  auto bounds_canvas =
      uifw::canvas(
          [cell = agents.board_bounds](Bounds<Pixels> b, uifw::Window& w, uifw::App&) {
            // New bounds change the fit: one more frame with them.
            if (*cell != b)
              w.request_animation_frame();
            *cell = b;
            return b;
          },
          [weak](Bounds<Pixels>, Bounds<Pixels>& b, uifw::Window& w, uifw::App&) {
            w.on_mouse_event<uifw::ScrollWheelEvent>([weak, b](const uifw::ScrollWheelEvent& e,
                                                               uifw::DispatchPhase phase,
                                                               uifw::Window& win, uifw::App& app) {
              if (phase != uifw::DispatchPhase::Capture || !e.modifiers.control ||
                  !b.contains(e.position))
                return;
              weak.update(app, [&](RootView& v, Cx& c) {
                v.net_zoom_at(net::wheel_zoom(v.panels.zoom, e.delta), e.position.x.value,
                              e.position.y.value, c);
              });
              win.stop_propagation();
            });
          })
          .absolute()
          .inset_0();

  uifw::Div area = uifw::div()
                       .id("net-map")
                       .relative()
                       .size_full()
                       .overflow_hidden()
                       .bg(theme.colors.sidebar_background)
                       .child(std::move(bounds_canvas));
  const bool empty_view =
      viewport && (viewport->size.width.value <= 0.0f || viewport->size.height.value <= 0.0f);
  if (!(width > 0.0f) || empty_view)
    return AnyElement(std::move(area));

  const std::vector<net::Anchor> anchors = net::anchors(ns.nodes, f.shown, f.layout, z);
  std::vector<net::Wire> wires = net::dependency_wires(ns.nodes, ns.edges, f.layout, z);
  for (net::Wire& w :
       net::agent_wires(ns.links, anchors, kelmo_core::clock::now_secs(), tokens::ai()))
    wires.push_back(w);
  const uifw::Hsla dependency_colour = theme.colors.muted_foreground.opacity(0.55f);

  uifw::Div plane =
      uifw::div()
          .relative()
          .flex_none()
          .w(px(content.width))
          .h(px(content.height))
          .child(uifw::canvas([](Bounds<Pixels>, uifw::Window&, uifw::App&) { return 0; },
                              [wires = std::move(wires), dependency_colour](
                                  Bounds<Pixels> b, int, uifw::Window& w, uifw::App&) {
                                net::paint_wires(wires, b.origin, dependency_colour, w);
                              })
                     .absolute()
                     .top(px(0))
                     .left(px(0))
                     .w(px(z * f.layout.width))
                     .h(px(content.height)));
  // Only the cards that meet the viewport, or lie near it, are built: a large board stays cheap.
  const uifw::Point<Pixels> scrolled = scrolls.board.offset();
  for (size_t p = 0; p < ns.nodes.size(); ++p) {
    const net::Placement& at = f.layout.cards[p];
    if (viewport) {
      const float left = z * at.x, top = net::to_content(at.x, at.y, z).y;
      const float seen_left = -scrolled.x.value - kNearby, seen_top = -scrolled.y.value - kNearby;
      if (left > seen_left + viewport->size.width.value + 2 * kNearby ||
          left + z * net::kCardWidth < seen_left ||
          top > seen_top + viewport->size.height.value + 2 * kNearby ||
          top + z * at.height < seen_top)
        continue;
    }
    std::move(plane).child(render_net_card(p, ns.nodes[p], f.shown[p], at, z, cx));
  }

  uifw::Div board =
      uifw::div()
          .id("net-board")
          // Out of the flow, so that the plane's width never widens the tab.
          .absolute()
          .inset_0()
          .overflow_scroll()
          .track_scroll(scrolls.board)
          .content_size({px(content.width), px(content.height)})
          .on_mouse_down(uifw::MouseButton::Left,
                         [weak](const uifw::MouseDownEvent& e, uifw::Window& w, uifw::App& app) {
                           weak.update(app, [&](RootView& v, Cx& c) {
                             // A press on the board leaves the composer, so that the arrow
                             // keys reach the inbox again.
                             w.focus(v.focus);
                             v.net_board_press(e, c);
                           });
                         })
          .child(std::move(plane));
  if (agents.board_drag.active)
    std::move(board).cursor(uifw::CursorStyle::ClosedHand);

  std::move(area)
      .child(std::move(board))
      .child(render_net_legend(cx))
      .child(render_net_zoom_bar(cx));
  if (agents.composer_target)
    std::move(area).child(render_net_composer(cx));
  std::move(area)
      .on_mouse_move([weak](const uifw::MouseMoveEvent& e, uifw::Window&, uifw::App& app) {
        weak.update(app, [&](RootView& v, Cx& c) {
          net::Pan& pan = v.agents.board_drag;
          if (!pan.active)
            return;
          if (e.dragging())
            v.scrolls.board.set_offset(
                net::pan_offset(pan, e.position, v.scrolls.board.max_offset()));
          else
            pan.active = false;
          c.notify();
        });
      })
      .on_mouse_up(uifw::MouseButton::Left,
                   [weak](const uifw::MouseUpEvent&, uifw::Window&, uifw::App& app) {
                     weak.update(app, [&](RootView& v, Cx& c) {
                       if (!v.agents.board_drag.active)
                         return;
                       v.agents.board_drag.active = false;
                       c.notify();
                     });
                   })
      .on_pinch([weak](const uifw::PinchEvent& e, uifw::Window&, uifw::App& app) {
        if (e.phase != uifw::GesturePhase::Moved)
          return;
        weak.update(app, [&](RootView& v, Cx& c) {
          v.net_zoom_at(net::pinch_zoom(v.panels.zoom, e.delta), e.position.x.value,
                        e.position.y.value, c);
        });
      });
  return AnyElement(std::move(area));
}

void RootView::net_board_press(const uifw::MouseDownEvent& e, Cx& cx) {
  if (e.click_count >= 2) {
    agents.board_drag.active = false;
    panels.zoom_request.reset();
    scrolls.board.set_offset({px(0), px(0)});
  } else {
    agents.board_drag =
        net::Pan{.active = true, .press = e.position, .offset = scrolls.board.offset()};
  }
  cx.notify();
}

void RootView::net_choose(const fs::path& worktree, uifw::Window& window, Cx& cx) {
  agents.composer_hint.reset();
  if (agents.composer_target && kelmo_net::look::same_path(*agents.composer_target, worktree)) {
    agents.composer_target.reset();
  } else {
    agents.composer_target = worktree;
    window.focus(fields.composer_input->read(cx).focus_handle);
  }
  cx.notify();
}

void RootView::net_zoom_step(float factor, Cx& cx) {
  panels.zoom_request = net::clamp_zoom(panels.zoom * factor);
  cx.notify();
}

void RootView::net_zoom_at(float zoom, float x, float y, Cx& cx) {
  const float to = net::clamp_zoom(zoom, panels.zoom);
  if (const std::optional<Bounds<Pixels>> viewport = *agents.board_bounds)
    scrolls.board.request_offset(net::anchored_offset({px(x), px(y)}, viewport->origin,
                                                      scrolls.board.offset(), panels.zoom, to));
  panels.zoom_request = to;
  panels.zoom = to;
  cx.notify();
}

} // namespace kelmo::views::root
