// A 100,000-row list of two-text rows (a name and a detail line, as the file and diff lists
// show) scrolled through 500 frames at 1280 x 800 on the desktop platform, headless: each frame
// moves the list 37 pixels, then draws it (render, layout, prepaint, paint) and shows it through
// the window's backing store. Reports the median frame time; once for the uniform list, once for
// the variable-height list over the same rows.
#include "uifw/desktop.h"
#include "uifw/elements/div.h"
#include "uifw/elements/list.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace uifw;

constexpr std::size_t kRows = 100'000;
constexpr int kFrames = 500;
constexpr float kStep = 37;

AnyElement row(std::size_t i) {
  return div()
      .flex()
      .flex_col()
      .px(px(8))
      .py(px(2))
      .child(text("src/module_" + std::to_string(i % 977) + "/file_" + std::to_string(i) + ".cpp"))
      .child(div()
                 .text_size(px(11))
                 .text_color(rgb(0x666666))
                 .child(text("modified " + std::to_string(i % 60) + " minutes ago · +" +
                             std::to_string(i % 40) + " −" + std::to_string(i % 13))));
}

struct UniformRows {
  UniformListScrollHandle handle;
  AnyElement render(Window&, Context<UniformRows>&) {
    return uniform_list("rows", kRows,
                        [](ItemRange range, Window&, App&) {
                          std::vector<AnyElement> rows;
                          for (std::size_t i = range.start; i < range.end; ++i)
                            rows.push_back(row(i));
                          return rows;
                        })
        .track_scroll(handle)
        .size_full();
  }
};

struct VariableRows {
  ListState state{kRows, ListAlignment::Top, px(0)};
  AnyElement render(Window&, Context<VariableRows>&) {
    return list(state, [](std::size_t i, Window&, App&) { return row(i); }).size_full();
  }
};

// Opens the view, then times `kFrames` frames, each after `scroll` moved the list.
template <class View, class Scroll> void run(benchmark::State& state, Scroll scroll) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  DesktopApp desktop;
  std::optional<Entity<View>> view;
  WindowHandle window =
      desktop.app().open_window(WindowOptions{{px(1280), px(800)}, "list"}, [&](Window&, App& cx) {
        view = cx.new_entity<View>(View{});
        return *view;
      });
  desktop.run_until_idle();
  std::vector<double> ms;
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    auto start = std::chrono::steady_clock::now();
    view->update(desktop.app(), [&](View& v, Context<View>& cx) {
      scroll(v, frame);
      cx.notify();
    });
    bool drawn = desktop.draw_window(window);
    auto end = std::chrono::steady_clock::now();
    if (!drawn)
      state.SkipWithError("the window drew no frame");
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}

void BM_UniformListScroll(benchmark::State& state) {
  run<UniformRows>(state, [](UniformRows& v, int frame) {
    ScrollHandle scroll = v.handle.scroll_handle(); // copies share the position
    scroll.set_offset({px(0), px(-kStep * static_cast<float>(frame))});
  });
}
BENCHMARK(BM_UniformListScroll)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

void BM_VariableListScroll(benchmark::State& state) {
  run<VariableRows>(state, [](VariableRows& v, int) { v.state.scroll_by(px(kStep)); });
}
BENCHMARK(BM_VariableListScroll)->Iterations(kFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
