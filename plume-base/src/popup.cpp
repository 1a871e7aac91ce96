#include "plume_base/popup.h"

#include "uifw/elements/canvas.h"
#include "uifw/elements/deferred.h"

#include <memory>

namespace plume_base::popup {

using uifw::Bounds;
using uifw::Pixels;
using uifw::Point;

namespace {

// Above the window's content and dialogs, below tooltips.
constexpr int32_t kOverlayPriority = 100;
// Kept between the content and the window's edges.
constexpr Pixels kMargin{8.0f};

} // namespace

uifw::AnyElement Popup::render(uifw::Window& window, uifw::App& cx) && {
  uifw::Entity<PopupAnchorState> state = window.use_keyed_state<PopupAnchorState>(
      uifw::ElementId::named_child(id_, "anchor"), cx,
      [](uifw::Window&, uifw::Context<PopupAnchorState>&) { return PopupAnchorState{}; });
  const PopupAnchorState stored = state.read(cx);

  // Written by the canvas while it is prepainted, read by the overlay's Positioner after it in
  // the same frame.
  auto measured_bounds = std::make_shared<Bounds<Pixels>>(stored.bounds);
  auto point =
      std::make_shared<Point<Pixels>>(positioner::anchor_position(corner_, stored.bounds, gap_));

  auto measure = [state, measured_bounds, point, corner = corner_,
                  gap = gap_](Bounds<Pixels> bounds, uifw::Window& w, uifw::App& app) {
    *measured_bounds = bounds;
    *point = positioner::anchor_position(corner, bounds, gap);
    // Without notifying: the measurement is this frame's, nothing needs drawing again for it.
    const bool first =
        state.update(app, [&](PopupAnchorState& s, uifw::Context<PopupAnchorState>&) {
          const bool was_measured = s.measured;
          s.bounds = bounds;
          s.measured = true;
          return !was_measured;
        });
    // Content given before the first measurement shows from the next frame.
    if (first)
      w.request_animation_frame();
    return uifw::NoState{};
  };
  auto paint_nothing = [](Bounds<Pixels>, uifw::NoState&, uifw::Window&, uifw::App&) {};

  uifw::Div container = std::move(container_).relative();
  if (trigger_)
    container.child(std::move(*trigger_));
  container.child(uifw::canvas(measure, paint_nothing)
                      .absolute()
                      .top(uifw::px(0))
                      .left(uifw::px(0))
                      .size_full());
  container.refine_style(style_);
  if (!content_ || !stored.measured)
    return container;

  positioner::Positioner overlay = positioner::Positioner::at_point(*point, corner_)
                                       .follow_point(point)
                                       .margin(kMargin)
                                       .block_mouse(true)
                                       .child(std::move(*content_));
  if (on_position_)
    overlay.on_position(
        [callback = std::move(on_position_), measured_bounds](const ResolvedPosition& position) {
          callback(position, *measured_bounds);
        });
  container.child(uifw::deferred(std::move(overlay)).priority(kOverlayPriority));
  return container;
}

} // namespace plume_base::popup
