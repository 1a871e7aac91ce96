// Light or dark: the appearance the application follows and its own colour tokens in step.
#pragma once

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace kelmo::app {

// Switches the kit's theme to the mode KELMO_THEME fixes ("dark" or "light", exactly), else to
// the desktop's appearance, and sets views::tokens::DARK from the theme's mode. The variable is
// read on every call, so a fixed mode survives every change of the desktop.
void sync_theme(uifw::Window* window, uifw::App& cx);

} // namespace kelmo::app
