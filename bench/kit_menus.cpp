// A scrollable popup menu of 10,000 entries (items with an action, a rule every 50) in a kit
// window of the test platform at 1280 x 800, headless: opening it (the menu built and its first
// frame drawn), one Down step (the key dispatched through the "PopupMenu" bindings, the selection
// moved and scrolled into view, the window redrawn) and one frame redrawn with nothing changed.
// A frame is render, layout, prepaint and paint into the scene; no rasterisation. Prints the load
// average beside Google Benchmark's mean, median and spread over repetitions.
// Run: build/bench/kit_menus  (build it with cmake --build build --target kit_menus)
#include "kelmo_test/input_harness.h"
#include "plume_component/menu/popup_menu.h"
#include "plume_component/plume_component.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace uifw;
using plume_component::menu::popup_menu::PopupMenu;

constexpr int kEntries = 10'000;

struct Run {
  static constexpr std::string_view kName = "bench_menus::Run";
  bool operator==(const Run&) const = default;
};

PopupMenu entries(PopupMenu menu, Window&, Context<PopupMenu>&) {
  std::move(menu).scrollable(true);
  for (int i = 0; i < kEntries; ++i) {
    if (i > 0 && i % 50 == 0)
      std::move(menu).separator();
    std::move(menu).add_menu_item("Entry " + std::to_string(i), std::nullopt, Run{}, false);
  }
  return menu;
}

// A window whose page shows the menu, once opened, at 40,40 with the focus inside it.
struct Window1280 {
  TestApp t;
  std::optional<TestWindow> window;
  std::optional<Entity<PopupMenu>> menu;

  Window1280() {
    install_platform(t.app(), std::make_shared<RecordingPlatform>());
    plume_component::init(t.app());
    WindowHandle handle =
        t.app().open_window(WindowOptions{{px(1280), px(800)}, "menus"}, [this](Window&, App& cx) {
          return AnyView(cx.new_entity<input_test::Scene>(
              input_test::Scene{[this](Window&, App&) -> AnyElement {
                Div page = div().size_full();
                if (menu)
                  page.child(div().absolute().left(px(40)).top(px(40)).child(*menu));
                return page;
              }}));
        });
    window.emplace(t, handle);
    window->run_until_parked();
  }

  void open() {
    window->update([&](Window& w, App& cx) {
      menu = PopupMenu::build(w, cx, entries);
      menu->read(cx).focus_handle().focus(w);
      w.refresh();
    });
    window->run_until_parked();
  }
  void close() {
    window->update([&](Window& w, App&) {
      menu.reset();
      w.refresh();
    });
    window->run_until_parked();
  }
};

void BM_Open(benchmark::State& state) {
  Window1280 w;
  for (auto _ : state) {
    w.open();
    state.PauseTiming();
    w.close();
    state.ResumeTiming();
  }
}

void BM_DownStep(benchmark::State& state) {
  Window1280 w;
  w.open();
  for (auto _ : state)
    w.window->simulate_keystrokes("down");
}

void BM_Frame(benchmark::State& state) {
  Window1280 w;
  w.open();
  w.window->simulate_keystrokes("down down down");
  for (auto _ : state) {
    w.window->update([](Window& win, App&) { win.refresh(); });
    w.window->run_until_parked();
  }
}

BENCHMARK(BM_Open)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_DownStep)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly();
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::RunSpecifiedBenchmarks();
  getloadavg(load, 3);
  std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::Shutdown();
  return 0;
}
