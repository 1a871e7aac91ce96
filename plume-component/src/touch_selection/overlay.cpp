/*
 * Builds the elements for one touch selection from a snapshot taken at the start. Without a
 * snapshot there are none.
 */
#include "plume_component/touch_selection.h"

namespace plume_component::touch_selection {

// The rvalue qualifier marks this as a one-time call, since the menu items are moved out of the
// object.
std::vector<uifw::AnyElement> TouchSelectionOverlay::into_elements(uifw::Window& window,
                                                                   uifw::App& cx) && {
  const std::optional<handle::TouchSelectionSnapshot> snap = (*snapshot_)(window, cx);
  if (!snap)
    return {};
  std::vector<uifw::AnyElement> elements;
  if (on_drag_)
    elements.emplace_back(handle::SelectionHandles(snapshot_, on_drag_, on_bounds_));
  if (!items_.empty() && snap->edit_menu_shown)
    if (std::optional<uifw::Bounds<uifw::Pixels>> anchor = snap->bounds()) {
      if (!snap->is_empty()) {
        // Grows the anchor by 12 px above and below: y = 100, height 20 becomes y = 88, height 44.
        anchor->origin.y = anchor->origin.y - uifw::px(12);
        anchor->size.height = anchor->size.height + uifw::px(24);
      }
      elements.emplace_back(edit_menu::EditMenu(id_, std::move(items_), *anchor, on_bounds_));
    }
  return elements;
}

} // namespace plume_component::touch_selection
