// The desktop platform: the Qt event loop runs the UI thread's work and timers, each open
// window gets a desktop window with a backing store that shows its frames, and the desktop's
// services (clipboard, notifications, appearance) back the application's `Platform`. Without a
// display (or with QT_QPA_PLATFORM=offscreen) the same windows run headless.
#pragma once

#include "uifw/app.h"
#include "uifw/platform.h"
#include "uifw/window.h"

#include <memory>
#include <optional>
#include <string>

namespace uifw {

struct DesktopOptions {
  // Test platform option: windows draw their own decorations (client side) instead of the
  // desktop's.
  bool client_decorations = false;
  // Services other than the desktop's (tests pass a RecordingPlatform).
  std::shared_ptr<Platform> platform{};
};

class DesktopApp {
public:
  explicit DesktopApp(DesktopOptions options = {});
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  App& app();
  // Runs the event loop until quit() is called or the last window closes; the exit code.
  int run();
  // Runs the event loop until nothing is queued and no window waits for a frame, or until
  // `timeout_ms` (headless tests and snapshots).
  void run_until_idle(int timeout_ms = 2000);
  void quit(int exit_code = 0);
  // Draws the window's next frame now, if it wants one, and shows it; false when it wanted none
  // or is closed (snapshots and benchmarks, which do not wait for the frame timer).
  bool draw_window(WindowHandle window);
  // Brings the window to the front and gives it the keyboard; "window not found" when closed.
  std::optional<std::string> activate_window(WindowHandle window);
  // Closes the window; "window not found" when it already is.
  std::optional<std::string> close_window(WindowHandle window);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace uifw
