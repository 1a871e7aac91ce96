// How the frame benchmarks time a draw, and their peer: the framework's example window at the
// same size, drawn as often as the window measured.
#pragma once

#include <cstddef>
#include <vector>

#include "frame_stats.h"
#include "overlay_demo.h"
#include "uifw/test_window.h"

// The processor time of one draw of `window`, made dirty first.
inline double draw_cpu_ms(uifw::TestWindow& window) {
  return window.update([](uifw::Window& w, uifw::App& cx) {
    const double start = thread_cpu_ms();
    w.refresh();
    w.draw(cx);
    return thread_cpu_ms() - start;
  });
}

// The processor times of `count` draws of the example window.
inline std::vector<double> example_frames(uifw::Size<uifw::Pixels> size, size_t count) {
  uifw::TestApp app;
  uifw::TestWindow window(app, uifw_example::open_overlay_demo(app.app(), size));
  window.run_until_parked();
  std::vector<double> times;
  times.reserve(count);
  for (size_t i = 0; i < count; ++i)
    times.push_back(draw_cpu_ms(window));
  return times;
}

// Their median over 200 draws.
inline double example_frame_cpu_ms(uifw::Size<uifw::Pixels> size) {
  return median_of(example_frames(size, 200));
}
