/*
 * Draws a window's own frame and finds which edge a press should resize. With server decorations
 * the children pass through undecorated. Otherwise render works out one set of insets, zero on
 * tiled sides, and shares it between the padding, the press handler and the hit zones. resize_edge
 * picks the edge from the pointer's position, while resize_hit_zones only sets cursors over the
 * same bands, so the geometry of the two has to change together.
 */
#include "plume_component/window_border.h"

#include "plume_component/theme.h"
#include "uifw/color.h"

#include <array>
#include <string>

namespace plume_component::window_border {

using uifw::Edges;
using uifw::Pixels;
using uifw::Point;
using uifw::px;
using uifw::Size;

namespace {

// The grey of the border, and the black of the two drop shadows by window activity.
constexpr float kBorderLightnessDark = 0.2f, kBorderLightnessLight = 0.8f;
constexpr float kShadowAlphaActive = 0.18f, kShadowAlphaInactive = 0.126f;

struct Zone {
  ResizeEdge edge;
  const char* id;
  uifw::Bounds<Pixels> bounds; // window coordinates
};

} // namespace

uifw::CursorStyle resize_cursor(ResizeEdge edge) {
  switch (edge) {
  case ResizeEdge::Top:
  case ResizeEdge::Bottom:
    return uifw::CursorStyle::ResizeUpDown;
  case ResizeEdge::Left:
  case ResizeEdge::Right:
    return uifw::CursorStyle::ResizeLeftRight;
  case ResizeEdge::TopRight:
  case ResizeEdge::BottomLeft:
    return uifw::CursorStyle::ResizeUpRightDownLeft;
  case ResizeEdge::TopLeft:
  case ResizeEdge::BottomRight:
    return uifw::CursorStyle::ResizeUpLeftDownRight;
  }
  // Reached by a value that the switch has no case for.
  return uifw::CursorStyle::Arrow;
}

// Each edge has a band reaching margin to both sides of the content's border, ends included. In a
// window 200 wide with insets of 10 and a margin of 4, the left band is x from 6 to 14 and the
// right one from 186 to 194. Corners are tried before plain sides, and a tiled side is never
// returned.
std::optional<ResizeEdge> resize_edge(Edges<Pixels> insets, Tiling tiling, Point<Pixels> pointer,
                                      Size<Pixels> window_size, Pixels margin) {
  const Pixels l = insets.left, t = insets.top, r = insets.right, b = insets.bottom;
  const Pixels w = window_size.width, h = window_size.height, k = margin;
  const Pixels x = pointer.x, y = pointer.y;
  auto within = [](Pixels v, Pixels lo, Pixels hi) { return lo <= v && v <= hi; };
  // The bands stop one margin past the content's corners, so a pointer further out in the shadow
  // matches nothing.
  const bool across = within(x, l - k, w - r + k), along = within(y, t - k, h - b + k);
  const bool top = within(y, t - k, t + k) && across;
  const bool bottom = within(y, h - b - k, h - b + k) && across;
  const bool left = within(x, l - k, l + k) && along;
  const bool right = within(x, w - r - k, w - r + k) && along;

  if (top && left && !tiling.top && !tiling.left)
    return ResizeEdge::TopLeft;
  if (top && right && !tiling.top && !tiling.right)
    return ResizeEdge::TopRight;
  // With the bottom tiled, a press in a bottom corner can still resize the left or right side. The
  // return at the end of this block lets the code below treat the bottom as free without testing
  // it again.
  if (tiling.bottom) {
    if (top && !tiling.top)
      return ResizeEdge::Top;
    if (left && !tiling.left)
      return ResizeEdge::Left;
    if (right && !tiling.right)
      return ResizeEdge::Right;
    return std::nullopt;
  }
  // When the left side is tiled, the same press falls through to plain Bottom.
  if (bottom && left && !tiling.left)
    return ResizeEdge::BottomLeft;
  if (bottom && right && !tiling.right)
    return ResizeEdge::BottomRight;
  if (top && !tiling.top)
    return ResizeEdge::Top;
  if (bottom)
    return ResizeEdge::Bottom;
  if (left && !tiling.left)
    return ResizeEdge::Left;
  if (right && !tiling.right)
    return ResizeEdge::Right;
  return std::nullopt;
}

uifw::Div resize_hit_zones(Edges<Pixels> insets, Tiling tiling, Size<Pixels> window_size,
                           Pixels margin) {
  const Pixels l = insets.left, t = insets.top, r = insets.right, b = insets.bottom;
  const Pixels w = window_size.width, h = window_size.height, k = margin;
  const Size<Pixels> corner{k * 2, k * 2};
  const Pixels across = w - l - r + k * 2, along = h - t - b + k * 2;
  // Zones are two margins thick and centred on the border. With a width of 200, a right inset of
  // 10 and a margin of 4, far.x is 186 and the zone ends at 194, matching resize_edge.
  const Point<Pixels> near{l - k, t - k}, far{w - r - k, h - b - k};

  std::vector<Zone> zones;
  if (!tiling.top)
    zones.push_back({ResizeEdge::Top, "resize-top", {near, {across, k * 2}}});
  if (!tiling.bottom)
    zones.push_back({ResizeEdge::Bottom, "resize-bottom", {{near.x, far.y}, {across, k * 2}}});
  if (!tiling.left)
    zones.push_back({ResizeEdge::Left, "resize-left", {near, {k * 2, along}}});
  if (!tiling.right)
    zones.push_back({ResizeEdge::Right, "resize-right", {{far.x, near.y}, {k * 2, along}}});
  // The corner squares overlap the ends of the strips and are pushed after them, since this order
  // becomes the order of the children.
  if (!tiling.top && !tiling.left)
    zones.push_back({ResizeEdge::TopLeft, "resize-top-left", {near, corner}});
  if (!tiling.top && !tiling.right)
    zones.push_back({ResizeEdge::TopRight, "resize-top-right", {{far.x, near.y}, corner}});
  if (!tiling.bottom && !tiling.left)
    zones.push_back({ResizeEdge::BottomLeft, "resize-bottom-left", {{near.x, far.y}, corner}});
  if (!tiling.bottom && !tiling.right)
    zones.push_back({ResizeEdge::BottomRight, "resize-bottom-right", {far, corner}});

  // The container's origin is the content's, (l, t).
  uifw::Div container = uifw::div().absolute().left(l).top(t).size_full();
  // Zone bounds are window coordinates and the children are placed relative to the container, so
  // the left zone ends up at minus one margin.
  for (const Zone& zone : zones)
    container.child(uifw::div()
                        .id(zone.id)
                        .absolute()
                        .left(zone.bounds.left() - l)
                        .top(zone.bounds.top() - t)
                        .w(zone.bounds.size.width)
                        .h(zone.bounds.size.height)
                        .cursor(resize_cursor(zone.edge)));
  return container;
}

uifw::AnyElement WindowBorder::render(uifw::Window& window, uifw::App& cx) && {
  const uifw::WindowDecorations decorations = window.window_decorations();
  if (decorations.kind == uifw::WindowDecorations::Kind::Server) {
    // A single child needs no wrapper; none or several are put in a full-size div.
    if (children_.size() == 1)
      return std::move(children_.front());
    return uifw::div().size_full().children(std::move(children_));
  }

  const Pixels s = shadow_size_, k = resize_margin_;
  // Overlays keep out of the margin on the untiled edges.
  window.set_client_inset(s);
  const Tiling tiling = Tiling::of(decorations);
  // A tiled side gets no inset, so the content reaches the window's edge there.
  const Edges<Pixels> insets{tiling.top ? px(0) : s, tiling.right ? px(0) : s,
                             tiling.bottom ? px(0) : s, tiling.left ? px(0) : s};

  uifw::Div backdrop =
      uifw::div()
          .id("window-backdrop")
          .size_full()
          .pt(insets.top)
          .pr(insets.right)
          .pb(insets.bottom)
          .pl(insets.left)
          .on_mouse_down(
              uifw::MouseButton::Left,
              [insets, tiling, k](const uifw::MouseDownEvent& event, uifw::Window& w, uifw::App&) {
                if (tiling.all())
                  return;
                // The viewport size is read at the time of the press, while the insets and tiling
                // are those of the render that made this handler.
                if (auto edge = resize_edge(insets, tiling, event.position, w.viewport_size(), k))
                  w.start_window_resize(*edge);
              });

  const bool dark = theme::Theme::global(cx).mode == theme::ThemeMode::Dark;
  const Pixels one = px(1);
  uifw::Div frame =
      uifw::div()
          .size_full()
          .cursor(uifw::CursorStyle::Arrow)
          .border_t(tiling.top ? px(0) : one)
          .border_r(tiling.right ? px(0) : one)
          .border_b(tiling.bottom ? px(0) : one)
          .border_l(tiling.left ? px(0) : one)
          .border_color(uifw::hsla(0, 0, dark ? kBorderLightnessDark : kBorderLightnessLight, 1))
          .on_mouse_move([](const uifw::MouseMoveEvent&, uifw::Window& w, uifw::App&) {
            w.stop_propagation();
          });
  // One tiled side is enough to drop the shadow on all four.
  if (!tiling.any()) {
    const float alpha = window.is_window_active() ? kShadowAlphaActive : kShadowAlphaInactive;
    const uifw::Hsla black = uifw::hsla(0, 0, 0, alpha);
    frame.shadow({{black, {px(0), px(2)}, px(10), px(-1)}, {black, {px(0), px(1)}, px(3), px(0)}});
  }
  frame.children(std::move(children_));

  backdrop.child(std::move(frame));
  backdrop.child(resize_hit_zones(insets, tiling, window.viewport_size(), k));
  return backdrop;
}

} // namespace plume_component::window_border
