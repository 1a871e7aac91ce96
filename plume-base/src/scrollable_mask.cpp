/*
 * Turns wheel events over an absolutely positioned, full-size element into new offsets for a
 * scroll handle. Prepaint inserts a hitbox over the bounds, and paint registers a wheel handler
 * that asks masked_scroll for the next offset. With a result, the handler stores it, refreshes the
 * window and stops the event; without one, the event travels on untouched.
 */
#include "plume_base/scrollable_mask.h"

#include <cmath>

#include "uifw/window.h"

namespace plume_base::scrollable_mask {

using uifw::Pixels;
using uifw::Point;
using uifw::px;

std::optional<Point<Pixels>> masked_scroll(Point<Pixels> offset, uifw::Size<Pixels> max,
                                           Point<Pixels> delta, MaskAxis axis) {
  // A diagonal turn is reduced to its larger component, so that sideways drift does not count: (3,
  // -10) becomes (0, -10). On a tie the vertical part is kept.
  if (delta.x != px(0) && delta.y != px(0)) {
    if (delta.x.abs() > delta.y.abs())
      delta.y = px(0);
    else
      delta.x = px(0);
  }
  Point<Pixels> next = offset;
  if (axis == MaskAxis::Vertical) {
    // Offsets run from -max.height up to zero. The stored offset is clamped before the delta is
    // added, so the comparison below is between two values in range. With a maximum of 100, offset
    // -90 and delta -30 give -100; a further -30 leaves -100 and returns nothing, which lets the
    // event go on.
    Pixels current = offset.y.clamp(-max.height, px(0));
    next.y = (current + delta.y).clamp(-max.height, px(0));
    if (next.y == current)
      return std::nullopt;
  } else {
    next.x = offset.x + delta.x;
    if (next.x == offset.x)
      return std::nullopt;
  }
  return next;
}

std::pair<uifw::LayoutId, uifw::NoState>
ScrollableMask::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
  uifw::Style style;
  style.position = uifw::Position::Absolute;
  style.size = {uifw::relative(1.0f), uifw::relative(1.0f)};
  style.flex_grow = 1.0f;
  return {window.request_layout(style, {}), {}};
}

uifw::Hitbox ScrollableMask::prepaint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds,
                                      uifw::NoState&, uifw::Window& window, uifw::App&) {
  return window.insert_hitbox(bounds);
}

void ScrollableMask::paint(const uifw::GlobalElementId*, uifw::Bounds<Pixels> bounds,
                           uifw::NoState&, uifw::Hitbox& hitbox, uifw::Window& window, uifw::App&) {
  window.with_content_mask(bounds, [&] {
    if (debug_)
      window.paint_quad(uifw::Quad{bounds,
                                   {},
                                   uifw::Fill(uifw::transparent_black()),
                                   uifw::Edges<Pixels>::all(px(1)),
                                   *debug_});
    // Captured before the elements under the mask see the turn, so that the mask decides
    // whether it scrolls here or further out.
    Pixels line_height = window.text_style().line_height_in_pixels(window.rem_size());
    window.on_mouse_event<uifw::ScrollWheelEvent>(
        [handle = handle_, axis = axis_, hitbox, line_height](const uifw::ScrollWheelEvent& e,
                                                              uifw::DispatchPhase phase,
                                                              uifw::Window& w, uifw::App&) mutable {
          if (phase != uifw::DispatchPhase::Capture || !hitbox.is_hovered(w))
            return;
          // Pixel deltas come as the platform gives them: there is no trackpad gesture filter
          // on this platform to pass them through.
          auto next = masked_scroll(handle.offset(), handle.max_offset(),
                                    e.delta.to_pixels(line_height), axis);
          if (!next)
            return;
          handle.set_offset(*next);
          w.refresh();
          w.stop_propagation();
        });
  });
}

} // namespace plume_base::scrollable_mask
