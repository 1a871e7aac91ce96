// The example window's view: a page of cards, one fading in, with a popover (priority 100) and
// a tooltip (priority 200) drawn above the page in the deferred pass.
#pragma once

#include "uifw/element.h"
#include "uifw/window.h"

namespace uifw_example {

struct OverlayDemo {
  // Clicks on the toolbar, shown in it.
  int clicks = 0;
  uifw::AnyElement render(uifw::Window& window, uifw::Context<OverlayDemo>& cx);
};

// Opens the example window on `cx` at `size`.
uifw::WindowHandle open_overlay_demo(uifw::App& cx, uifw::Size<uifw::Pixels> size);

} // namespace uifw_example
