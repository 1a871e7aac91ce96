// The two drag handles at the ends of a selection made by touch, drawn above everything in the
// window. Each frame they are laid out anew from the owner's snapshot of the selection: no
// handle for a collapsed selection, and each end's only while its caret is in view and inside the
// window. Grabbing one (a left press or a touch drag starting on it) and dragging it is reported
// to the owner's drag callback, which moves the selection; the handles never move it themselves.
#pragma once

#include "plume_base/touch_selection.h"
#include "uifw/element.h"
#include "uifw/geometry.h"
#include "uifw/input.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace plume_component::touch_selection::handle {

using plume_base::touch_selection::SelectionEdge;
using plume_base::touch_selection::TouchSelectionSnapshot;

// The current touch selection, or none while no handles are to be shown.
using SnapshotProvider =
    std::function<std::optional<TouchSelectionSnapshot>(uifw::Window&, uifw::App&)>;
// (the dragged edge, the drag's phase: began, moved or ended, the pointer in window pixels).
using DragCallback = std::function<void(SelectionEdge, uifw::GesturePhase,
                                        uifw::Point<uifw::Pixels>, uifw::Window&, uifw::App&)>;
// Told the hit area of every handle (or a menu's bounds) laid out in a frame.
using BoundsCallback = std::function<void(uifw::Bounds<uifw::Pixels>, uifw::Window&, uifw::App&)>;

// One handle of a frame.
struct LaidOutHandle {
  uifw::Hitbox hitbox;
  uifw::Bounds<uifw::Pixels> caret{};
  SelectionEdge edge = SelectionEdge::Start;
};

// A fingertip's room around the caret: 44 px wide, from 12 px above the caret to its bottom for
// the start, from its top to 12 px below it for the end.
uifw::Bounds<uifw::Pixels> hit_area(SelectionEdge edge, uifw::Bounds<uifw::Pixels> caret);

class SelectionHandles {
public:
  SelectionHandles(std::shared_ptr<const SnapshotProvider> snapshot,
                   std::shared_ptr<const DragCallback> on_drag,
                   std::shared_ptr<const BoundsCallback> on_bounds = nullptr)
      : snapshot_(std::move(snapshot)), on_drag_(std::move(on_drag)),
        on_bounds_(std::move(on_bounds)) {}

  // The handles of this frame, start first, their hit areas inserted (blocking the pointer).
  static std::vector<LaidOutHandle> layout(const SnapshotProvider& snapshot, uifw::Window& window,
                                           uifw::App& cx);
  // The pointer listeners of one frame: a press or touch drag starting on a handle begins its
  // drag; while the snapshot names a dragged edge, left-button moves and touch moves continue it
  // and the left release or the touch's end ends it.
  static void listen(const std::vector<LaidOutHandle>& handles,
                     std::shared_ptr<const SnapshotProvider> snapshot,
                     std::shared_ptr<const DragCallback> on_drag, uifw::Window& window);

  // A deferred layer (priority 100) over the window's content.
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  std::shared_ptr<const SnapshotProvider> snapshot_;
  std::shared_ptr<const DragCallback> on_drag_;
  std::shared_ptr<const BoundsCallback> on_bounds_;
};

} // namespace plume_component::touch_selection::handle
