// What views do to their window's kit state: push notifications, open and close dialogs, close
// the sheet. Each is
// an update of the window's WindowState, which must exist (plume_component::init before the
// window opens).
#pragma once

#include "plume_component/root.h"

namespace plume_component::window_ext {

struct WindowExt {
  // Shows a notification in the window's corner (a text is its message).
  static void push_notification(uifw::Window& window, uifw::App& cx,
                                notification::Notification note);
  static void push_notification(uifw::Window& window, uifw::App& cx, std::string text);
  // Opens a dialog configured every frame by `builder`, above those already open.
  static void open_dialog(uifw::Window& window, uifw::App& cx, root::DialogBuilder builder);
  // Closes the top dialog and gives the focus back to where it was before it opened.
  static void close_dialog(uifw::Window& window, uifw::App& cx);
  static void close_sheet(uifw::Window& window, uifw::App& cx);
};

} // namespace plume_component::window_ext
