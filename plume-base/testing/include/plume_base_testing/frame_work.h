// What drawing a window's frames costs in text work, for tests that show an unchanged frame
// builds nothing: text and flow layouts built, and pieces of text shaped, so far.
#pragma once

#include <cstdint>

namespace uifw {
class TestWindow;
}

namespace plume_base_testing {

struct FrameWork {
  uint64_t layouts = 0;
  uint64_t shapes = 0;
};

// The counts as they stand now.
FrameWork frame_work(uifw::TestWindow& window);

// Draws `frames` frames with nothing changed (each asked for by a refresh).
void draw_unchanged(uifw::TestWindow& window, int frames = 3);

} // namespace plume_base_testing
