/*
 * Runs a step repeatedly in a window, but only at moments when the window has stopped drawing,
 * until the step returns false, the looks run out or the window goes away.
 */
#include "plume_component/when_still.h"

#include <utility>

namespace plume_component::when_still {

void run(uifw::Window& window, uifw::App& cx, Looks looks,
         std::function<bool(uifw::Window&, uifw::App&)> step) {
  window
      .spawn(cx,
             [looks, step = std::move(step), seen = window.frames_drawn()](
                 uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
               bool more = true;
               for (uint32_t look = 0; more && look < looks.at_most; ++look) {
                 co_await acx.foreground_executor().timer(looks.every);
                 while (more) {
                   bool still = false;
                   if (!acx.update([&](uifw::Window& w, uifw::App& app) {
                         // Still means no frame since the previous check and none pending; the
                         // count is stored either way for the next check.
                         still = seen == w.frames_drawn() && !w.needs_frame();
                         seen = w.frames_drawn();
                         if (still)
                           more = step(w, app);
                       }))
                     co_return; // the window is gone
                   if (!still)
                     break;
                   // Yields between steps, which do not count against at_most.
                   co_await acx.foreground_executor().timer(std::chrono::milliseconds(0));
                 }
               }
             })
      .detach();
}

} // namespace plume_component::when_still
