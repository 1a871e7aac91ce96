// The application that process-wide hooks reach back to (the language switch, the
// notification service's sink), which outlive any one application: the one marked last, while
// its globals live. And the window the application's commands act on.
#pragma once

#include <optional>
#include <thread>

namespace uifw {
class App;
class WindowHandle;
} // namespace uifw

namespace kelmo::app::detail {

// Marks `cx`, the application itself (not an update's context), as the live one; the mark goes
// with its globals. Call on the UI thread: that thread becomes the UI thread the hooks check.
void set_live_app(uifw::App& cx);
// The application marked last while it lives, else null.
uifw::App* live_app();
// Whether the caller runs on the live application's UI thread.
bool on_ui_thread();

// The window the application's commands act on: the active one, else the first; none without
// a window.
std::optional<uifw::WindowHandle> target_window(uifw::App& cx);

} // namespace kelmo::app::detail
