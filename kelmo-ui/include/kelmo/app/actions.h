// The application's own actions (About, settings, quitting, hiding and the window commands)
// and the keyboard shortcuts of the main window, with "cmd" standing for Ctrl. Inside an
// embedded terminal the Ctrl keys a shell or an agent needs are handed through to it and the
// commands they would have run move to Ctrl+Shift.
#pragma once

#include "kelmo/views/chrome.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace uifw {
class AnyAction;
class App;
struct KeyBindingSpec;
} // namespace uifw

namespace kelmo::app {

// Quits the application: the Quit action, the menu's "Quit kelmo" and a request to close the
// main window. While Claude Code sessions run in the main window's agent tabs it asks first
// (confirm_quit of kelmo/app/main_window.h), in the active window, else the first; with no
// window it quits at once.
void quit(uifw::App& cx);

} // namespace kelmo::app

namespace kelmo::app::actions {

// X(Type) for each application action, in the order their handlers are installed.
#define KELMO_APP_ACTIONS(X)                                                                       \
  X(About)                                                                                         \
  X(OpenSettings)                                                                                  \
  X(Quit)                                                                                          \
  X(Hide)                                                                                          \
  X(HideOthers)                                                                                    \
  X(ShowAll)                                                                                       \
  X(Minimize)                                                                                      \
  X(Zoom)                                                                                          \
  X(CloseWindow)

KELMO_APP_ACTIONS(KELMO_UNIT_ACTION)

// Installs the handlers of the nine actions (they run wherever the focus is, when no element
// takes the action first), binds the keys of menu_key_bindings and terminal_key_bindings, and
// builds the application menu. Once, on the UI thread, with the application itself, before the
// main window opens.
void install_menus(uifw::App& cx);

// Runs the application's handler of `action`, as the menu does when no window is open; false
// for an action that is not one of the nine.
bool perform(const uifw::AnyAction& action, uifw::App& cx);

// The global shortcuts: 23 keys of the application and window actions. Hide Others and its key
// are left out, and so is Hide's (Ctrl+H is a terminal's Backspace).
std::vector<uifw::KeyBindingSpec> menu_key_bindings();
// In the key context "Terminal": the Ctrl keys the terminal gets instead of the actions bound
// to them elsewhere, and the Ctrl+Shift keys of the commands a terminal user still needs.
std::vector<uifw::KeyBindingSpec> terminal_key_bindings();

} // namespace kelmo::app::actions
