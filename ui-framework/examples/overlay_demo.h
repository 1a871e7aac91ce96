// The example window's view: a page of cards, one fading in, with a popover (priority 100) and
// a tooltip (priority 200) drawn above the page in the deferred pass.
#pragma once

#include "uifw/element.h"
#include "uifw/focus.h"
#include "uifw/window.h"

#include <functional>
#include <string>

namespace uifw_example {

struct OverlayDemo {
  // Clicks on the toolbar, shown in it.
  int clicks = 0;
  // The last keystroke typed in the window ("a", "shift-b"), shown in the toolbar once there is
  // one.
  std::string last_key;
  // The page's: focused when the window opens, so keystrokes reach the page.
  uifw::FocusHandle focus;
  // Told after each click and keystroke.
  std::function<void(const OverlayDemo&)> on_change;
  uifw::AnyElement render(uifw::Window& window, uifw::Context<OverlayDemo>& cx);
};

// Opens the example window on `cx` at `size`; `on_change` hears each click and keystroke.
uifw::WindowHandle open_overlay_demo(uifw::App& cx, uifw::Size<uifw::Pixels> size,
                                     std::function<void(const OverlayDemo&)> on_change = {});

} // namespace uifw_example
