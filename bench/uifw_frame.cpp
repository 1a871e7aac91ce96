// The example window (cards, a fading card, two overlays) at 1280 x 800 on the desktop
// platform, headless: 200 frames, each made dirty, drawn (render, layout, prepaint, paint) and
// shown through the window's backing store. Reports frames per second and the median frame time.
#include "overlay_demo.h"

#include "uifw/desktop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

void BM_ExampleWindowFrame(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  uifw::DesktopApp desktop;
  uifw::WindowHandle window =
      uifw_example::open_overlay_demo(desktop.app(), {uifw::px(1280), uifw::px(800)});
  desktop.run_until_idle();
  std::vector<double> ms;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    window.update(desktop.app(), [](uifw::Window& w, uifw::App&) { w.refresh(); });
    bool drawn = desktop.draw_window(window);
    auto end = std::chrono::steady_clock::now();
    if (!drawn)
      state.SkipWithError("the window drew no frame");
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  double total = 0;
  for (double m : ms)
    total += m;
  state.counters["fps"] = static_cast<double>(ms.size()) / (total / 1000.0);
  state.counters["median_ms"] = ms[ms.size() / 2];
}
BENCHMARK(BM_ExampleWindowFrame)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
