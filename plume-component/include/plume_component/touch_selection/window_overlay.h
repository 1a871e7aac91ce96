// The window's touch interface for selected text outside text fields: the edit menu (Copy,
// Select All) over the window's touch selection. The selectable elements draw their own handles.
// One per window, a layer of the component layer's window state.
#pragma once

#include "uifw/element.h"
#include "uifw/entity.h"

#include <optional>

namespace plume_component::touch_selection::window_overlay {

class WindowTouchSelectionOverlay {
public:
  uifw::AnyElement render(uifw::Window& window, uifw::Context<WindowTouchSelectionOverlay>& cx);

  // Copies the selected text, trimmed, as plain text (nothing when only white space is
  // selected), and closes the menu either way.
  static void copy(uifw::Window& window, uifw::App& cx);
  static void select_all(uifw::Window& window, uifw::App& cx);

private:
  // Redraws the layer whenever the touch interface may have changed; made at the first render.
  std::optional<uifw::Subscription> observation_;
};

} // namespace plume_component::touch_selection::window_overlay
