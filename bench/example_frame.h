// The peer of the main-window frame benchmarks: the median processor time of one frame of the
// framework's example window at the same size, drawn 200 times.
#pragma once

#include <vector>

#include "frame_stats.h"
#include "overlay_demo.h"
#include "uifw/test_window.h"

inline double example_frame_cpu_ms(uifw::Size<uifw::Pixels> size) {
  uifw::TestApp app;
  uifw::TestWindow window(app, uifw_example::open_overlay_demo(app.app(), size));
  window.run_until_parked();
  std::vector<double> times;
  for (int i = 0; i < 200; ++i)
    window.update([&](uifw::Window& w, uifw::App& cx) {
      const double before = thread_cpu_ms();
      w.refresh();
      w.draw(cx);
      times.push_back(thread_cpu_ms() - before);
    });
  return median_of(std::move(times));
}
