// The kit's 106 icons at 16 px in one window (test platform, light theme) beside the same grid of
// 106 plain 16 px boxes, the peer: a frame is drawn (render, layout, prepaint, paint) and then
// rasterised. Cold: a new renderer, so every icon's SVG is rasterised into its mask; warm: the
// same renderer again, which must rasterise no SVG at all. Prints each median, the ratio to the
// peer, and the rasterisations of the warm frame.
// Run: build/bench/kit_icons
#include "kelmo_test/input_harness.h"
#include "plume_component/icon.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "plume_kit_assets/native_assets.h"
#include "uifw/assets.h"
#include "uifw/renderer.h"
#include "uifw/text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using Clock = std::chrono::steady_clock;
using plume_component::icon::all_icon_names;
using plume_component::icon::Icon;

std::map<std::string, double>& medians() {
  static std::map<std::string, double> m;
  return m;
}
std::size_t warm_rasterizations = 0;

// A kit window 640 x 400 showing the 106 icons, or 106 boxes of the same size.
struct Grid {
  TestApp t;
  std::optional<TestWindow> window;
  explicit Grid(bool icons) {
    plume_component::init(t.app());
    set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    WindowHandle handle =
        t.app().open_window(WindowOptions{{px(640), px(400)}, "icons"}, [icons](Window&, App& cx) {
          return cx.new_entity<input_test::Scene>(
              input_test::Scene{[icons](Window&, App& app) -> AnyElement {
                const auto& theme = plume_component::theme::Theme::global(app);
                Div grid = div()
                               .size_full()
                               .flex_row()
                               .flex_wrap()
                               .content_start()
                               .gap(px(8))
                               .p(px(8))
                               .bg(theme.colors.background)
                               .text_color(theme.colors.foreground)
                               .text_size(px(16));
                for (auto name : all_icon_names()) {
                  if (icons)
                    grid.child(Icon::build(name));
                  else
                    grid.child(div().size(px(16)).bg(theme.colors.foreground));
                }
                return grid;
              }});
        });
    window.emplace(t, handle);
    window->run_until_parked();
  }
  // One frame drawn from scratch and rasterised by `renderer`.
  void frame(Renderer& renderer) {
    window->update([&](Window& w, App& cx) {
      w.refresh();
      w.draw(cx);
      benchmark::DoNotOptimize(renderer.render(w.scene(), 1.0f));
    });
  }
};

void timed(benchmark::State& state, const std::string& name, bool icons, bool cold) {
  Grid grid(icons);
  auto text_system = std::make_shared<TextSystem>();
  std::optional<Renderer> renderer;
  if (!cold) {
    renderer.emplace(text_system);
    grid.frame(*renderer);
  }
  std::vector<double> ms;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      renderer.emplace(text_system);
      state.ResumeTiming();
    }
    std::size_t before = renderer->svg_rasterizations();
    const auto start = Clock::now();
    grid.frame(*renderer);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (icons && !cold)
      warm_rasterizations += renderer->svg_rasterizations() - before;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["p10_ms"] = ms[ms.size() / 10];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  medians()[name] = median;
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (bool cold : {true, false})
    for (bool icons : {true, false}) {
      const std::string name =
          std::string(cold ? "cold/" : "warm/") + (icons ? "icons_106" : "boxes_106");
      benchmark::RegisterBenchmark(
          name.c_str(), [=](benchmark::State& state) { timed(state, name, icons, cold); })
          ->Iterations(cold ? 30 : 200)
          ->Unit(benchmark::kMillisecond);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nmedian per frame (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
  const auto& m = medians();
  for (const char* kind : {"cold", "warm"}) {
    auto icons = m.find(std::string(kind) + "/icons_106");
    auto boxes = m.find(std::string(kind) + "/boxes_106");
    if (icons != m.end() && boxes != m.end())
      std::printf("  %s: icons %.3f ms, boxes %.3f ms, %.2fx the boxes\n", kind, icons->second,
                  boxes->second, icons->second / boxes->second);
  }
  std::printf("  SVG rasterisations in the warm frames: %zu\n", warm_rasterizations);
  return warm_rasterizations == 0 ? 0 : 1;
}
