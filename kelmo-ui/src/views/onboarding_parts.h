// What the tour's two files share: redrawing every window and reaching the window the tour
// focuses.
#pragma once

#include "kelmo/views/cards.h"
#include "uifw/app.h"
#include "uifw/window.h"

#include <vector>

namespace kelmo::views::onboarding {

// Every window redrawn once the current update has ended: the tour changes from inside a window's
// own update (a click, a key, the deferred start), where that window cannot be updated again.
inline void redraw(uifw::App& cx) {
  cx.defer([](uifw::App& app) { cards::refresh_windows(app); });
}

// f(Window&, App&) in the active window, else in the first; nothing without a window.
template <class F> void in_active_window(uifw::App& cx, F f) {
  const std::vector<uifw::WindowHandle> windows = cx.windows();
  for (const uifw::WindowHandle handle : windows)
    if (cx.update_window(handle, [&](uifw::Window& w, uifw::App& app) {
            if (!w.is_window_active())
              return false;
            f(w, app);
            return true;
          }).value_or(false))
      return;
  if (!windows.empty())
    (void)cx.update_window(windows.front(), f);
}

} // namespace kelmo::views::onboarding
