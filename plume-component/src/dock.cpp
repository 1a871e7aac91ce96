/*
 * Registers the dock's ToggleZoom and ClosePanel action types with the UI framework.
 */
#include "plume_component/dock.h"

#include "uifw/action.h"

namespace plume_component::dock {

void register_actions() {
  uifw::register_action<ToggleZoom>();
  uifw::register_action<ClosePanel>();
}

} // namespace plume_component::dock
