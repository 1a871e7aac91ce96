// The UI kit's component layer: the theme, the window state with dialogs, sheets and
// notifications, buttons, icons, menus, lists, input components and the highlighter.
#pragma once

namespace uifw {
class App;
}

namespace plume_component {

// Prepares the whole kit, once, before the first window opens: the theme registry and the
// light theme, the scrollbars' show mode from the desktop's, the kit's global state, the
// per-window component state as a root plug-in (every window opened afterwards gets one), the
// base layer (plume_base::init), the date picker's, the searchable list's, the command list's and
// the carousel's key bindings, the dock's actions, an empty panel registry unless the application
// stored one, the handler of clicks on the kit's desktop notifications, and the keys of the menu
// bar, popup menus and data tables.
void init(uifw::App& cx);

} // namespace plume_component
