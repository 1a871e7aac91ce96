/*
 * Sums up text work from running counters and redraws a window without changing it, so a caller
 * takes a reading before and after the redraws and compares the two.
 */
#include "plume_base_testing/frame_work.h"

#include "plume_base/text/inline.h"
#include "plume_base/text/inline_flow.h"
#include "uifw/test_window.h"

namespace plume_base_testing {

FrameWork frame_work(uifw::TestWindow& window) {
  // The layout counters take no window, so layouts built for other windows count too.
  return {plume_base::text::inline_::layouts_built() +
              plume_base::text::inline_flow::flow_layouts_built(),
          window.update([](uifw::Window& w, uifw::App&) {
            return w.text_system().text_system().shape_count();
          })};
}

void draw_unchanged(uifw::TestWindow& window, int frames) {
  for (int frame = 0; frame < frames; ++frame) {
    window.update([](uifw::Window& w, uifw::App&) { w.refresh(); });
    window.draw();
  }
}

} // namespace plume_base_testing
