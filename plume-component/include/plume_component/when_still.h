// Work a window does between its frames, ahead of the frames that would otherwise do it: steps
// that run while the window has drawn nothing and wants nothing, each in a turn of its own, so
// that input and the frames it asks for come first.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_component::when_still {

struct Looks {
  // How often the window is looked at; a frame drawn since the last look, or one it wants,
  // makes the work wait for the next look.
  std::chrono::milliseconds every{30};
  // How many looks before the work is given up.
  uint32_t at_most = 600;
};

// Runs `step` on `window` between its frames, one call a turn while the window stays still,
// until `step` gives false (nothing left), the looks run out or the window closes.
void run(uifw::Window& window, uifw::App& cx, Looks looks,
         std::function<bool(uifw::Window&, uifw::App&)> step);

} // namespace plume_component::when_still
