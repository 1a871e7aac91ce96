// The UI kit's component layer: the theme, the window state with dialogs, sheets and
// notifications, buttons, icons, menus, lists, input components and the highlighter.
#pragma once

namespace plume_component {}
