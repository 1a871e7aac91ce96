// A program's real window on the X server of $DISPLAY (Xvfb under scripts/test), driven as a
// user drives it, pointer and keys through xdotool, and read back as the server shows it.
// Tests that use it are registered with kelmo_real_window_tests (label x11).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keel/process.h"
#include "keel/result.h"

namespace kelmo_test {

// A window's pixels as the X server holds them, 0xAARRGGBB row by row.
struct WindowShot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;

  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
  // Red, green and blue without the alpha byte.
  uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFF; }
  keel::Result<void> save_png(const std::string& path) const;
};

class XWindow {
public:
  // Why real-window tests cannot run here (no X server in $DISPLAY, xdotool missing), or none
  // when they can. Tests skip with this reason.
  static std::optional<std::string> unavailable();

  // Starts `cmd` on the X server with Qt's X11 platform and waits until it shows a window titled
  // `title`. Fails when the program cannot start or shows no such window in time.
  static keel::Result<XWindow> open(keel::process::Command cmd, const std::string& title,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

  XWindow(XWindow&&) noexcept = default;
  XWindow& operator=(XWindow&&) noexcept = default;
  // Ends the program.
  ~XWindow() = default;

  // The left button pressed and released at (x, y) of the window.
  keel::Result<void> click(int x, int y);
  // The pointer moved to (x, y) of the window, no button pressed.
  keel::Result<void> hover(int x, int y);
  // Gives the window the keyboard focus and types `keys`, in xdotool's key names separated by
  // blanks ("a", "Return", "ctrl+s").
  keel::Result<void> key(const std::string& keys);
  // Gives the window the keyboard focus and types `text` character by character.
  keel::Result<void> type(const std::string& text);
  // The wheel turned `clicks` notches at (x, y) of the window: down for a positive count, up
  // for a negative one.
  keel::Result<void> scroll(int x, int y, int clicks);
  // Asks for a new size and waits until the server has given it.
  keel::Result<void> resize(int width, int height);
  // The window's pixels now.
  keel::Result<WindowShot> shot();

  // Waits until the program has printed a line that contains `needle`; false when it ends or
  // `timeout` passes first. Each line matches once: a second wait needs a later line.
  bool wait_for_line(std::string_view needle, std::chrono::milliseconds timeout);
  // Waits until the program has ended of itself; false when it still runs after `timeout`.
  bool ended(std::chrono::milliseconds timeout);
  // Everything the program has printed on its standard output so far.
  const std::string& output() const { return out_; }

private:
  XWindow(keel::process::Stream program, std::string id)
      : program_(std::move(program)), id_(std::move(id)) {}
  // xdotool's arguments that move the pointer to (x, y) of the window and wait until it is there.
  std::vector<std::string> move_to(int x, int y) const;

  keel::process::Stream program_;
  std::string id_; // the X window id, as xdotool prints it
  std::string out_;
  size_t matched_ = 0; // output before this offset has matched a wait already
};

} // namespace kelmo_test
