// A scrollable popup menu of 10,000 entries (items with an action, a rule every 50) in a kit
// window of the test platform at 1280 x 800, headless: opening it (the menu built and its first
// frame drawn), one Down step (the key dispatched through the "PopupMenu" bindings, the selection
// moved and scrolled into view, the window redrawn) and one frame redrawn with nothing changed.
// Beside them, a right-click menu of 20 entries on a row that covers the page: a right press to
// the first frame that draws the menu (the press dispatched, the menu built in the deferred
// opening, the window redrawn), next to a redraw of the same page with the menu open (the
// peer: what any frame of that window costs), their ratio printed at the end.
// A frame is render, layout, prepaint and paint into the scene; no rasterisation. Prints the load
// average beside Google Benchmark's mean, median and spread over repetitions.
// Run: build/bench/kit_menus  (build it with cmake --build build --target kit_menus)
#include "kelmo_test/input_harness.h"
#include "medians.h"
#include "plume_component/menu/context_menu.h"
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

// A row covering the page with a right-click menu of 20 entries.
struct ContextWindow {
  TestApp t;
  std::optional<TestWindow> window;

  ContextWindow() {
    install_platform(t.app(), std::make_shared<RecordingPlatform>());
    plume_component::init(t.app());
    WindowHandle handle = t.app().open_window(
        WindowOptions{{px(1280), px(800)}, "context menu"}, [](Window&, App& cx) {
          return AnyView(
              cx.new_entity<input_test::Scene>(input_test::Scene{[](Window&, App&) -> AnyElement {
                return plume_component::menu::context_menu::ContextMenuExt::context_menu(
                    div().id("row").size_full(), [](PopupMenu menu, Window&, Context<PopupMenu>&) {
                      for (int i = 0; i < 20; ++i)
                        std::move(menu).add_menu_item("Entry " + std::to_string(i), std::nullopt,
                                                      Run{}, false);
                      return menu;
                    });
              }}));
        });
    window.emplace(t, handle);
    window->run_until_parked();
  }
  void right_press() {
    window->simulate_mouse_down(input_test::pt(300, 200), MouseButton::Right);
    window->run_until_parked();
  }
};

void BM_ContextMenuOpen(benchmark::State& state) {
  ContextWindow w;
  for (auto _ : state) {
    w.right_press();
    state.PauseTiming();
    w.window->simulate_mouse_up(input_test::pt(300, 200), MouseButton::Right);
    w.window->simulate_keystrokes("escape");
    w.window->run_until_parked();
    state.ResumeTiming();
  }
}

void BM_ContextMenuFrame(benchmark::State& state) {
  ContextWindow w;
  w.right_press();
  for (auto _ : state) {
    w.window->update([](Window& win, App&) { win.refresh(); });
    w.window->run_until_parked();
  }
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  benchmark::Initialize(&argc, argv);
  register_ms("BM_Open", BM_Open, 5, 5);
  benchmark::RegisterBenchmark("BM_DownStep", BM_DownStep)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(10)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("BM_Frame", BM_Frame)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(10)
      ->ReportAggregatesOnly(true);
  register_ms("BM_ContextMenuOpen", BM_ContextMenuOpen, 50, 10);
  register_ms("BM_ContextMenuFrame", BM_ContextMenuFrame, 50, 10);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average before: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  print_ratio(medians, "BM_ContextMenuOpen", "BM_ContextMenuFrame");
  getloadavg(load, 3);
  std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::Shutdown();
  return 0;
}
