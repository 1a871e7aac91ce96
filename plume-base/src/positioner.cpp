/*
 * Places floating content next to an anchor rectangle or at a point, and keeps it inside the
 * usable part of the window. Layout only collects the children's ids; prepaint measures them,
 * picks an origin, clamps it, reports it and shifts the children there, and paint then draws them.
 * Anchored content may flip to the opposite side when room is short, while content at a point only
 * slides. anchor_position gives callers the point that matches a given corner.
 */
#include "plume_base/positioner.h"

#include "uifw/window.h"

namespace plume_base::positioner {

using uifw::Bounds;
using uifw::Pixels;
using uifw::Point;
using uifw::px;
using uifw::Size;

// An inset applies only when the window draws its own frame, and not on tiled edges: with an inset
// of 10 and the left edge tiled, left is 0 and the others are 10.
uifw::Edges<Pixels> usable_insets(const uifw::Window& window) {
  uifw::Edges<Pixels> insets{};
  const uifw::WindowDecorations decorations = window.window_decorations();
  if (decorations.kind == uifw::WindowDecorations::Kind::Client) {
    const Pixels inset = window.client_inset();
    insets.top = decorations.tiled_top ? px(0) : inset;
    insets.right = decorations.tiled_right ? px(0) : inset;
    insets.bottom = decorations.tiled_bottom ? px(0) : inset;
    insets.left = decorations.tiled_left ? px(0) : inset;
  }
  return insets;
}

namespace {

// The area overlays are kept inside: the viewport less the client inset on every untiled edge
// of a window that draws its own frame, less the margin.
struct Area {
  Point<Pixels> min;
  Point<Pixels> max;
};

Area usable_area(const uifw::Window& window, Pixels margin) {
  const uifw::Edges<Pixels> insets = usable_insets(window);
  const Size<Pixels> viewport = window.viewport_size();
  Area area;
  area.min = {insets.left + margin, insets.top + margin};
  // Never less than min, so a tiny window gives an empty area, not an inverted one. With no insets
  // and a margin of 8, a width of 800 gives 8 to 792, and a width of 10 gives 8 to 8.
  area.max = {(viewport.width - (insets.right + margin)).max(area.min.x),
              (viewport.height - (insets.bottom + margin)).max(area.min.y)};
  return area;
}

// The side the content goes on, given the preferred one. A vertical tie goes below, a
// horizontal tie keeps the preferred side.
OverlaySide choose_side(OverlaySide preferred, Bounds<Pixels> anchor, Size<Pixels> content,
                        const Area& area) {
  // Room on each side, counted as zero when the anchor reaches past the area's edge.
  const Pixels above = (anchor.top() - area.min.y).max(px(0));
  const Pixels below = (area.max.y - anchor.bottom()).max(px(0));
  const Pixels left = (anchor.left() - area.min.x).max(px(0));
  const Pixels right = (area.max.x - anchor.right()).max(px(0));
  const bool fits_above = content.height <= above, fits_below = content.height <= below;
  const bool fits_left = content.width <= left, fits_right = content.width <= right;
  using enum OverlaySide;
  // The preferred side wins if the content fits there, then the opposite one, then whichever has
  // more room; the axis never changes. With Top preferred, 150 above and 300 below, content 200
  // high goes to Bottom. Content 400 high fits neither and also goes to Bottom, the roomier side.
  switch (preferred) {
  case Top:
    return fits_above ? Top : fits_below ? Bottom : below >= above ? Bottom : Top;
  case Bottom:
    return fits_below ? Bottom : fits_above ? Top : below >= above ? Bottom : Top;
  case Left:
    return fits_left ? Left : fits_right ? Right : right > left ? Right : Left;
  case Right:
    return fits_right ? Right : fits_left ? Left : right >= left ? Right : Left;
  }
  return Top;
}

// Alignment first sets both coordinates, then the side overwrites the one that leads away from the
// anchor, so the order matters. For Bottom with End, an anchor from x 100 to 160 with its bottom
// at 40, content 200 wide and a gap of 4 give x -40 and y 44; the caller clamps the result
// afterwards.
Point<Pixels> beside(OverlaySide side, OverlayAlign align, Bounds<Pixels> anchor,
                     Size<Pixels> content, Pixels gap) {
  Point<Pixels> origin;
  switch (align) {
  case OverlayAlign::Start:
    origin = anchor.origin;
    break;
  case OverlayAlign::End:
    origin = {anchor.right() - content.width, anchor.bottom() - content.height};
    break;
  case OverlayAlign::Center:
    origin = {anchor.center().x - content.width / 2, anchor.center().y - content.height / 2};
    break;
  }
  switch (side) {
  case OverlaySide::Top:
    origin.y = anchor.top() - content.height - gap;
    break;
  case OverlaySide::Bottom:
    origin.y = anchor.bottom() + gap;
    break;
  case OverlaySide::Left:
    origin.x = anchor.left() - content.width - gap;
    break;
  case OverlaySide::Right:
    origin.x = anchor.right() + gap;
    break;
  }
  return origin;
}

// The origin of a box whose `corner` is at `point`.
Point<Pixels> attached_at(Point<Pixels> point, AnchorCorner corner, Size<Pixels> content) {
  // The point is moved back by the part of the size that lies left of or above the corner:
  // TopRight at x 300 with a width of 200 starts at 100.
  const Pixels w = content.width, h = content.height;
  switch (corner) {
  case AnchorCorner::TopLeft:
    return point;
  case AnchorCorner::TopRight:
    return {point.x - w, point.y};
  case AnchorCorner::BottomLeft:
    return {point.x, point.y - h};
  case AnchorCorner::BottomRight:
    return {point.x - w, point.y - h};
  case AnchorCorner::TopCenter:
    return {point.x - w / 2, point.y};
  case AnchorCorner::BottomCenter:
    return {point.x - w / 2, point.y - h};
  case AnchorCorner::LeftCenter:
    return {point.x, point.y - h / 2};
  case AnchorCorner::RightCenter:
    return {point.x - w, point.y - h / 2};
  }
  return point;
}

// Moves [start, start + size) inside [min, max]; a span larger than that keeps its start at min.
Pixels clamp_span(Pixels start, Pixels size, Pixels min, Pixels max) {
  // The upper limit is applied first so that the lower one wins. Within 8 to 792, a start of 700
  // and a size of 200 give 592; a size of 900 gives -108, which becomes 8.
  if (start + size > max)
    start = max - size;
  return start.max(min);
}

} // namespace

// The corner is that of the content, not of the anchor, so the Top corners give a point below the
// anchor and the Bottom ones a point above it. With the top at 20, a height of 30 and a gap of 4,
// TopLeft gives y 54 and BottomLeft y 16. LeftCenter likewise lies to the right. attached_at then
// puts that corner on the point.
Point<Pixels> anchor_position(AnchorCorner corner, Bounds<Pixels> anchor, Pixels gap) {
  const Pixels middle_x = anchor.left() + anchor.size.width / 2;
  const Pixels middle_y = anchor.top() + anchor.size.height / 2;
  switch (corner) {
  case AnchorCorner::TopLeft:
    return {anchor.left(), anchor.bottom() + gap};
  case AnchorCorner::TopRight:
    return {anchor.right(), anchor.bottom() + gap};
  case AnchorCorner::BottomLeft:
    return {anchor.left(), anchor.top() - gap};
  case AnchorCorner::BottomRight:
    return {anchor.right(), anchor.top() - gap};
  case AnchorCorner::TopCenter:
    return {middle_x, anchor.bottom() + gap};
  case AnchorCorner::BottomCenter:
    return {middle_x, anchor.top() - gap};
  case AnchorCorner::LeftCenter:
    return {anchor.right() + gap, middle_y};
  case AnchorCorner::RightCenter:
    return {anchor.left() - gap, middle_y};
  }
  return anchor.origin;
}

// In this mode the side, alignment and gap decide the place.
Positioner Positioner::anchored(Bounds<Pixels> anchor) {
  Positioner p;
  p.anchor_ = anchor;
  return p;
}

// In this mode the corner alone decides how the content hangs on the point; side, alignment and
// gap are not used, so a gap must already be part of the point.
Positioner Positioner::at_point(Point<Pixels> point, AnchorCorner corner) {
  Positioner p;
  p.at_point_ = true;
  p.point_ = point;
  p.corner_ = corner;
  return p;
}

std::pair<uifw::LayoutId, Positioner::PositionerState>
Positioner::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App& cx) {
  // Carries the children's layout ids to prepaint, which needs them to look up the measured
  // bounds.
  PositionerState state;
  state.children.reserve(children_.size());
  for (uifw::AnyElement& child : children_)
    state.children.push_back(child.request_layout(window, cx));
  // Out of the flow: the overlay is placed by the prepaint offset alone.
  uifw::Style style;
  style.position = uifw::Position::Absolute;
  return {window.request_layout(style, state.children), std::move(state)};
}

uifw::NoState Positioner::prepaint(const uifw::GlobalElementId*, Bounds<Pixels> bounds,
                                   PositionerState& state, uifw::Window& window, uifw::App& cx) {
  // Without children there is no rectangle to place, so no position is reported and no hitbox is
  // added.
  if (state.children.empty())
    return {};
  // The rectangle the children cover; its far corner never lies above or left of the window's
  // origin.
  Point<Pixels> near{Pixels::max(), Pixels::max()}, far{};
  for (uifw::LayoutId id : state.children) {
    const Bounds<Pixels> child = window.layout_bounds(id);
    // Starts at the largest value, so the first child always sets it. Children covering (0,0) to
    // (100,40) and (0,40) to (120,60) give a content size of 120 by 60.
    near = near.min(child.origin);
    far = far.max(child.bottom_right());
  }
  const Size<Pixels> content{far.x - near.x, far.y - near.y};
  const Area area = usable_area(window, margin_);

  Point<Pixels> origin;
  std::optional<OverlaySide> resolved;
  if (at_point_) {
    // The shared point is read only now, because its owner may write it earlier in the same
    // prepaint pass, as the popup's measuring canvas does. Read during layout, it would still be
    // the previous frame's.
    origin = attached_at(follow_ ? *follow_ : point_, corner_, content);
  } else {
    // The resolved side is reported to the callback; for content at a point it stays empty.
    resolved = choose_side(side_.value_or(OverlaySide::Top), anchor_, content, area);
    origin = beside(*resolved, align_, anchor_, content, gap_);
  }
  // Clamping comes after the side is chosen, so content too large for either side can slide over
  // its anchor.
  origin.x = clamp_span(origin.x, content.width, area.min.x, area.max.x);
  origin.y = clamp_span(origin.y, content.height, area.min.y, area.max.y);

  // Holds the clamped rectangle before rounding, and is reported before the children are
  // prepainted.
  const ResolvedPosition position{{origin, content}, resolved};
  if (on_position_)
    on_position_(position);
  // Covers the whole content rectangle, gaps between children included, and goes in ahead of any
  // hitbox the children add in their own prepaint.
  if (block_mouse_)
    window.insert_hitbox(position.bounds, uifw::HitboxBehavior::BlockMouse);

  // The shift is relative to where layout put this element, and is rounded to whole pixels: a
  // target x of 592.4 with bounds at 100 moves the children by 492.
  const Point<Pixels> offset{(origin.x - bounds.origin.x).round(),
                             (origin.y - bounds.origin.y).round()};
  window.with_element_offset(offset, [&] {
    for (uifw::AnyElement& child : children_)
      child.prepaint(window, cx);
  });
  return {};
}

// Applies no offset, since the children were already placed during prepaint.
void Positioner::paint(const uifw::GlobalElementId*, Bounds<Pixels>, PositionerState&,
                       uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  for (uifw::AnyElement& child : children_)
    child.paint(window, cx);
}

} // namespace plume_base::positioner
