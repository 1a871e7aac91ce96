// The touch-selection interface of one owner (a text field, or the window's selection of text
// outside fields): from the owner's snapshot of its touch selection, each frame, the drag handles
// (when the owner takes handle drags) and the edit menu with the owner's items, anchored on the
// selection (12 px beyond its top and bottom) or on the caret of a collapsed one.
#pragma once

#include "plume_component/touch_selection/edit_menu.h"
#include "plume_component/touch_selection/handle.h"

#include <memory>
#include <vector>

namespace plume_component::touch_selection {

class TouchSelectionOverlay {
public:
  TouchSelectionOverlay(uifw::ElementId id, handle::SnapshotProvider snapshot)
      : id_(std::move(id)),
        snapshot_(std::make_shared<const handle::SnapshotProvider>(std::move(snapshot))) {}

  // Appends menu items, in order.
  TouchSelectionOverlay&& items(std::vector<edit_menu::EditMenuItem> more) {
    for (auto& item : more)
      items_.push_back(std::move(item));
    return std::move(*this);
  }
  // Draggable handles reporting to `on_drag` (replacing an earlier callback).
  TouchSelectionOverlay&& handles(handle::DragCallback on_drag) {
    on_drag_ = std::make_shared<const handle::DragCallback>(std::move(on_drag));
    return std::move(*this);
  }
  // Told the menu's (and the handles') bounds when they are drawn.
  TouchSelectionOverlay&& on_paint(handle::BoundsCallback on_bounds) {
    on_bounds_ = std::make_shared<const handle::BoundsCallback>(std::move(on_bounds));
    return std::move(*this);
  }

  // None without a snapshot; else the handles (with a drag callback), then the menu (with items,
  // while the snapshot shows it and a caret is in view).
  std::vector<uifw::AnyElement> into_elements(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  std::shared_ptr<const handle::SnapshotProvider> snapshot_;
  std::vector<edit_menu::EditMenuItem> items_;
  std::shared_ptr<const handle::DragCallback> on_drag_;
  std::shared_ptr<const handle::BoundsCallback> on_bounds_;
};

} // namespace plume_component::touch_selection
