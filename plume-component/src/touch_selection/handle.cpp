/*
 * Shows the two drag handles of a text selection and turns touch and mouse input on them into one
 * drag callback. Each frame, the canvas first lays out hitboxes from a fresh snapshot, then paints
 * the handles and registers the listeners. A press on a handle reports Began with that handle's
 * edge. Later events rely on the snapshot's dragging_edge, so the snapshot's owner must set it on
 * Began and clear it on Ended.
 */
#include "plume_component/touch_selection/handle.h"

#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/deferred.h"
#include "uifw/window.h"

namespace plume_component::touch_selection::handle {

using uifw::Bounds;
using uifw::DispatchPhase;
using uifw::GesturePhase;
using uifw::Pixels;
using uifw::px;

// The area is 44 wide, centred on the caret's left edge, and 12 taller than the caret: above it
// for the start edge, below it for the other. A caret at x 100, y 50 with height 20 gives x 78 to
// 122, and y 38 to 70 for the start or 50 to 82 for the end.
Bounds<Pixels> hit_area(SelectionEdge edge, Bounds<Pixels> caret) {
  const Pixels top = edge == SelectionEdge::Start ? caret.top() - px(12) : caret.top();
  return {{caret.left() - px(22), top}, {px(44), caret.size.height + px(12)}};
}

std::vector<LaidOutHandle> SelectionHandles::layout(const SnapshotProvider& snapshot,
                                                    uifw::Window& window, uifw::App& cx) {
  const std::optional<TouchSelectionSnapshot> snap = snapshot(window, cx);
  if (!snap || snap->is_empty())
    return {};
  const uifw::Size<Pixels> viewport = window.viewport_size();
  // Tests only the caret's top left corner, so a caret partly cut off at the right or bottom still
  // counts as inside.
  const auto inside = [&](Bounds<Pixels> caret) {
    return caret.left() >= px(0) && caret.left() < viewport.width && caret.top() >= px(0) &&
           caret.top() < viewport.height;
  };
  std::vector<LaidOutHandle> handles;
  // A handle that is hidden or outside the window gets no hitbox, and so is neither painted nor
  // draggable.
  const auto add = [&](SelectionEdge edge, Bounds<Pixels> caret, bool visible) {
    if (visible && inside(caret))
      handles.push_back(LaidOutHandle{
          window.insert_hitbox(hit_area(edge, caret), uifw::HitboxBehavior::BlockMouse), caret,
          edge});
  };
  add(SelectionEdge::Start, snap->start_caret, snap->start_visible);
  add(SelectionEdge::End, snap->end_caret, snap->end_visible);
  return handles;
}

void SelectionHandles::listen(const std::vector<LaidOutHandle>& handles,
                              std::shared_ptr<const SnapshotProvider> snapshot,
                              std::shared_ptr<const DragCallback> on_drag, uifw::Window& window) {
  // Each listener keeps its own copy of the handle, as the vector belongs to the canvas.
  for (const LaidOutHandle& h : handles) {
    window.on_mouse_event<uifw::TouchDragEvent>([on_drag, h](const uifw::TouchDragEvent& e,
                                                             DispatchPhase phase, uifw::Window& w,
                                                             uifw::App& cx) {
      // A touch another element already claimed is left to it.
      if (phase != DispatchPhase::Bubble || e.phase != GesturePhase::Began ||
          w.default_prevented() || !h.hitbox.is_hovered(w))
        return;
      // Marks the touch as claimed: the default_prevented check above then makes the other handle
      // skip it when the two hit areas overlap.
      w.prevent_default();
      w.stop_propagation();
      (*on_drag)(h.edge, GesturePhase::Began, e.position, w, cx);
    });
    // The mouse enters the same Began path as touch, so the callback need not tell them apart.
    window.on_mouse_event<uifw::MouseDownEvent>([on_drag, h](const uifw::MouseDownEvent& e,
                                                             DispatchPhase phase, uifw::Window& w,
                                                             uifw::App& cx) {
      if (phase != DispatchPhase::Bubble || e.button != uifw::MouseButton::Left ||
          !h.hitbox.is_hovered(w))
        return;
      w.stop_propagation();
      (*on_drag)(h.edge, GesturePhase::Began, e.position, w, cx);
    });
  }
  // The edge is looked up when the event arrives, not when the frame was painted, so a drag that
  // began after the last paint is still recognised. No snapshot means no drag.
  const auto dragged = [snapshot](uifw::Window& w, uifw::App& cx) -> std::optional<SelectionEdge> {
    const std::optional<TouchSelectionSnapshot> snap = (*snapshot)(w, cx);
    return snap ? snap->dragging_edge : std::nullopt;
  };
  // Registered outside the loop, so a drag carries on even when its handle has left the window and
  // no hitbox exists. Began is skipped because only a press on a handle may start a drag.
  window.on_mouse_event<uifw::TouchDragEvent>([on_drag, dragged](const uifw::TouchDragEvent& e,
                                                                 DispatchPhase phase,
                                                                 uifw::Window& w, uifw::App& cx) {
    if (phase != DispatchPhase::Bubble || e.phase == GesturePhase::Began)
      return;
    if (std::optional<SelectionEdge> edge = dragged(w, cx)) {
      w.stop_propagation();
      (*on_drag)(*edge, e.phase, e.position, w, cx);
    }
  });
  window.on_mouse_event<uifw::MouseMoveEvent>([on_drag, dragged](const uifw::MouseMoveEvent& e,
                                                                 DispatchPhase phase,
                                                                 uifw::Window& w, uifw::App& cx) {
    // Moves without the left button held are ignored, even if a drag is still marked as active.
    if (phase != DispatchPhase::Bubble || e.pressed_button != uifw::MouseButton::Left)
      return;
    if (std::optional<SelectionEdge> edge = dragged(w, cx))
      (*on_drag)(*edge, GesturePhase::Moved, e.position, w, cx);
  });
  window.on_mouse_event<uifw::MouseUpEvent>([on_drag, dragged](const uifw::MouseUpEvent& e,
                                                               DispatchPhase phase, uifw::Window& w,
                                                               uifw::App& cx) {
    if (phase != DispatchPhase::Bubble || e.button != uifw::MouseButton::Left)
      return;
    if (std::optional<SelectionEdge> edge = dragged(w, cx))
      (*on_drag)(*edge, GesturePhase::Ended, e.position, w, cx);
  });
}

// Consumes the object; the closures copy the shared pointers, so they stay valid after it is gone.
uifw::AnyElement SelectionHandles::render(uifw::Window&, uifw::App&) && {
  auto layer = uifw::canvas(
      [snapshot = snapshot_](Bounds<Pixels>, uifw::Window& w, uifw::App& cx) {
        return layout(*snapshot, w, cx);
      },
      [snapshot = snapshot_, on_drag = on_drag_, on_bounds = on_bounds_](
          Bounds<Pixels>, std::vector<LaidOutHandle>& handles, uifw::Window& w, uifw::App& cx) {
        // Full opacity keeps the handles solid even when the selection background is translucent.
        const uifw::Hsla color = theme::Theme::global(cx).colors.selection_background.alpha(1.0f);
        for (const LaidOutHandle& h : handles) {
          plume_base::touch_selection::TouchHandle::paint(h.edge, h.caret, color, w);
          // Reports the enlarged touch area rather than the caret, once per visible handle.
          if (on_bounds)
            (*on_bounds)(h.hitbox.bounds, w, cx);
        }
        listen(handles, snapshot, on_drag, w);
      });
  // Deferred drawing puts the handles above the ordinary content painted around them.
  return uifw::AnyElement(uifw::deferred(std::move(layer).absolute()).priority(100));
}

} // namespace plume_component::touch_selection::handle
