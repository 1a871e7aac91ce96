// The UI kit's base layer: text fields and the editor, rich text, text selection, the
// window root and its overlays, motion and the basic widgets.
#pragma once

namespace uifw {
class App;
}

namespace plume_base {

// Prepares the base layer, once, before the first window opens (the component layer's start-up
// calls it): the base theme and the kit's global state when missing, the desktop's reduce-motion
// setting, the focus-trap manager, the kit's actions, and the key bindings of dialogs, popovers,
// sheets, the base widgets and the window root.
void init(uifw::App& cx);

} // namespace plume_base
