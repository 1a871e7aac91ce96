// Every gallery page at 1280 x 800 (light theme, English) on the test platform, beside the
// framework's example window in the same run: a warm frame (render, layout, prepaint and paint
// into the scene) and, apart, its rasterisation. Each page is opened and settled once, then
// redrawn 200 times; the summary gives each median against the example window's. A page of 50
// open popups, not in the gallery, shows what the overlay pass costs. Each page's frame is also
// given by phase (render and request layout, layout, prepaint, paint). "dialogs_open" is the
// frame that opens a dialog: a third dialog, like the top one, opened over the "dialogs" page
// and drawn in its first frame (closed again, untimed, before the next). "advance/notifications"
// is one tick of a window's notification clock with ten notifications queued (the three of the
// "notifications" page and seven that hide by themselves, held by the pointer on their stack so
// that the clock keeps ticking): the 50 ms timer firing and the step it runs, in microseconds,
// beside a bare task on the same timer. "text-selection-200" is the "text-selection" page with
// 200 paragraphs and a selection across 50 of them. "app-status-icons-200" is 200 animated icons
// (turning loaders and pulsing bells, each with its tick) of the "app-status-icons" page.
// Run: build/bench/kit_frame [--benchmark_filter='buttons|dialogs|notifications|example']
#include "kelmo_gallery/page.h"
#include "kelmo_gallery/runner.h"
#include "overlay_demo.h"

#include "plume_base/popup.h"
#include "plume_component/notification.h"
#include "plume_component/root.h"
#include "plume_component/theme.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/renderer.h"
#include "uifw/test_window.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Median milliseconds per benchmark name, for the summary.
std::map<std::string, double>& medians() {
  static std::map<std::string, double> m;
  return m;
}

double median_ms(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Times `step` once per iteration, then runs `after` untimed; records and reports the median.
void timed(benchmark::State& state, const std::string& name, const std::function<void()>& step,
           const std::function<void()>& after = {}) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (after) {
      state.PauseTiming();
      after();
      state.ResumeTiming();
    }
  }
  const double median = median_ms(std::move(ms));
  state.counters["median_ms"] = median;
  medians()[name] = median;
}

// Median milliseconds of each phase of a page's frames: render and request layout, layout,
// prepaint, paint.
std::map<std::string, std::array<double, 4>>& phase_medians() {
  static std::map<std::string, std::array<double, 4>> m;
  return m;
}

// A frame drawn from scratch: the window made dirty, then drawn; its phases are added to
// `phases` when given.
void draw_frame(uifw::TestWindow& window, std::array<std::vector<double>, 4>* phases = nullptr) {
  window.update([&](uifw::Window& w, uifw::App& cx) {
    w.refresh();
    w.draw(cx);
    if (!phases)
      return;
    const auto& t = w.last_frame_timings();
    const auto ms = [](uifw::Duration d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    (*phases)[0].push_back(ms(t.request_layout));
    (*phases)[1].push_back(ms(t.layout));
    (*phases)[2].push_back(ms(t.prepaint));
    (*phases)[3].push_back(ms(t.paint));
  });
}

// The example window on the test platform, settled like a gallery page.
struct ExampleWindow {
  uifw::TestApp app;
  uifw::TestWindow window{
      app, uifw_example::open_overlay_demo(app.app(), {uifw::px(1280), uifw::px(800)})};
  ExampleWindow() {
    window.run_until_parked();
    app.advance_clock(std::chrono::seconds(2));
    window.run_until_parked();
  }
};

// 50 triggers in a grid, each with its popup open: 50 overlays measured, deferred and placed
// in every frame.
struct OpenPopups {
  static constexpr int kCount = 50;

  uifw::AnyElement render(uifw::Window&, uifw::Context<OpenPopups>& cx) {
    using namespace uifw;
    const auto& theme = plume_component::theme::Theme::global(cx);
    Div grid = div()
                   .size_full()
                   .flex_row()
                   .flex_wrap()
                   .content_start()
                   .gap_x(px(24))
                   .gap_y(px(64))
                   .p(px(24))
                   .bg(theme.colors.background)
                   .text_color(theme.colors.foreground)
                   .text_size(px(13));
    for (int i = 0; i < kCount; ++i) {
      grid.child(plume_base::popup::popup(ElementId("popup", i))
                     .gap(px(4))
                     .trigger(div()
                                  .w(px(96))
                                  .h(px(28))
                                  .px(px(8))
                                  .bg(theme.colors.secondary_background)
                                  .child(text(fmt::format("Trigger {}", i))))
                     .content(div()
                                  .w(px(120))
                                  .p(px(6))
                                  .rounded(px(theme.radius))
                                  .bg(theme.colors.popover_background)
                                  .child(text(fmt::format("Popup {}", i)))));
    }
    return grid;
  }
};

const kelmo_gallery::Page& open_popups_page() {
  static const kelmo_gallery::Page page{
      .name = "popups_50",
      .description = "50 open popups",
      .build = [](uifw::Window&, uifw::App& cx, const kelmo::i18n::Messages&) -> uifw::AnyView {
        return cx.new_entity<OpenPopups>(OpenPopups{});
      },
      .script = {},
      .probes = {},
  };
  return page;
}

} // namespace

namespace kelmo_gallery::page {
// The "text-selection" page with 200 paragraphs and a selection across 50 (not in the gallery).
Page kit_text_selection_200();
// The "app-status-icons" page with 200 animated icons (not in the gallery).
Page app_status_icons_200();
} // namespace kelmo_gallery::page

namespace {

const kelmo_gallery::Page& text_selection_200_page() {
  static const kelmo_gallery::Page page = kelmo_gallery::page::kit_text_selection_200();
  return page;
}

const kelmo_gallery::Page& status_icons_200_page() {
  static const kelmo_gallery::Page page = kelmo_gallery::page::app_status_icons_200();
  return page;
}

void register_all() {
  const char* reference = "uifw_example_view";
  benchmark::RegisterBenchmark("frame/uifw_example_view",
                               [=](benchmark::State& state) {
                                 ExampleWindow example;
                                 timed(state, std::string("frame/") + reference,
                                       [&] { draw_frame(example.window); });
                               })
      ->Iterations(200)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "raster/uifw_example_view",
      [=](benchmark::State& state) {
        ExampleWindow example;
        timed(state, std::string("raster/") + reference, [&] {
          benchmark::DoNotOptimize(
              example.window.update([](uifw::Window& w, uifw::App&) { return w.capture_image(); }));
        });
      })
      ->Iterations(50)
      ->Unit(benchmark::kMillisecond);

  std::vector<const kelmo_gallery::Page*> pages;
  for (const kelmo_gallery::Page& page : kelmo_gallery::pages())
    pages.push_back(&page);
  pages.push_back(&open_popups_page());
  pages.push_back(&text_selection_200_page());
  pages.push_back(&status_icons_200_page());
  for (const kelmo_gallery::Page* each : pages) {
    const kelmo_gallery::Page& page = *each;
    const std::string frame = "frame/" + page.name, raster = "raster/" + page.name;
    benchmark::RegisterBenchmark(frame.c_str(),
                                 [&page, frame](benchmark::State& state) {
                                   kelmo_gallery::HeadlessPage headless(page, {});
                                   std::array<std::vector<double>, 4> phases;
                                   timed(state, frame,
                                         [&] { draw_frame(headless.window(), &phases); });
                                   auto& out = phase_medians()[frame];
                                   for (size_t i = 0; i < phases.size(); ++i)
                                     out[i] = median_ms(std::move(phases[i]));
                                 })
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(raster.c_str(),
                                 [&page, raster](benchmark::State& state) {
                                   kelmo_gallery::HeadlessPage headless(page, {});
                                   timed(state, raster,
                                         [&] { benchmark::DoNotOptimize(headless.capture()); });
                                 })
        ->Iterations(50)
        ->Unit(benchmark::kMillisecond);
  }
}

// Opens a dialog like the page's top one and draws its first frame; `close` takes it away
// again and draws the page as it was.
struct DialogOpener {
  uifw::TestWindow& window;

  void open() {
    window.update([](uifw::Window& w, uifw::App& cx) {
      using plume_component::root::WindowState;
      plume_component::root::DialogBuilder builder =
          WindowState::read(w, cx).active_dialogs().back().builder;
      plume_component::window_ext::WindowExt::open_dialog(w, cx, std::move(builder));
    });
    draw_frame(window);
  }
  void close() {
    window.update([](uifw::Window& w, uifw::App& cx) {
      plume_component::window_ext::WindowExt::close_dialog(w, cx);
    });
    draw_frame(window);
  }
};

void register_dialog_open() {
  const std::string name = "frame/dialogs_open";
  benchmark::RegisterBenchmark(
      name.c_str(),
      [name](benchmark::State& state) {
        kelmo_gallery::HeadlessPage headless(*kelmo_gallery::find_page("dialogs"), {});
        DialogOpener opener{headless.window()};
        opener.open();
        if (!headless.window().update([](uifw::Window& w, uifw::App&) {
              return w.element_bounds_by_id(uifw::ElementId("dialog-host", 2)).has_value();
            })) {
          state.SkipWithError("the opened dialog is not in its first frame");
          return;
        }
        opener.close();
        timed(
            state, name, [&] { opener.open(); }, [&] { opener.close(); });
      })
      ->Iterations(200)
      ->Unit(benchmark::kMillisecond);
}

void register_notification_advance() {
  const std::string name = "advance/notifications";
  benchmark::RegisterBenchmark(
      name.c_str(),
      [name](benchmark::State& state) {
        using plume_component::notification::Notification;
        using plume_component::notification::NotificationList;
        using plume_component::root::WindowState;
        kelmo_gallery::HeadlessPage headless(*kelmo_gallery::find_page("notifications"), {});
        uifw::TestWindow& window = headless.window();
        window.update([](uifw::Window& w, uifw::App& cx) {
          for (int i = 0; i < 7; ++i)
            plume_component::window_ext::WindowExt::push_notification(
                w, cx, Notification::from(fmt::format("Notification {}", i)));
        });
        window.run_until_parked();
        headless.app().advance_clock(std::chrono::seconds(1));
        window.run_until_parked();
        const uifw::Pixels width =
            window.update([](uifw::Window& w, uifw::App&) { return w.viewport_size().width; });
        window.simulate_mouse_move({width - uifw::px(16 + 191), uifw::px(50 + 20)});
        // The stack opens under the pointer; let it settle so that no frame is left to draw.
        headless.app().advance_clock(std::chrono::seconds(2));
        window.run_until_parked();
        auto list = [&]() -> const NotificationList& {
          return *window.update([](uifw::Window& w, uifw::App& cx) {
            return &WindowState::read(w, cx).notification_list().read(cx);
          });
        };
        if (list().toasts().toasts().size() != 10 || !list().advancing()) {
          state.SkipWithError("ten notifications are not queued on a ticking clock");
          return;
        }
        timed(state, name, [&] { headless.app().advance_clock(NotificationList::kTick); });
        if (list().toasts().toasts().size() != 10 || !list().advancing())
          state.SkipWithError("the pointer did not hold the notifications");
        else if (list().toasts().toasts().back().last_tick != headless.app().app().now())
          state.SkipWithError("the last tick did not advance the notifications");
      })
      ->Iterations(500)
      ->Unit(benchmark::kMicrosecond);
}

// The peer of the notification tick: a bare task on the same 50 ms timer that does nothing.
void register_bare_tick() {
  const std::string name = "advance/bare_timer";
  benchmark::RegisterBenchmark(
      name.c_str(),
      [name](benchmark::State& state) {
        uifw::TestApp app;
        uifw::Task<void> ticking = app.app().spawn([](uifw::AsyncApp acx) -> uifw::Async<void> {
          for (;;)
            co_await acx.foreground_executor().timer(std::chrono::milliseconds(50));
        });
        app.run_until_parked();
        timed(state, name, [&] { app.advance_clock(std::chrono::milliseconds(50)); });
      })
      ->Iterations(500)
      ->Unit(benchmark::kMicrosecond);
}

void print_summary() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nmedian per frame (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
  const auto& m = medians();
  for (const char* kind : {"frame", "raster"}) {
    const auto ref = m.find(std::string(kind) + "/uifw_example_view");
    if (ref == m.end())
      continue;
    for (const auto& [name, ms] : m) {
      if (name.rfind(std::string(kind) + "/", 0) != 0)
        continue;
      std::printf("  %-28s %8.3f ms  %5.2fx the example view", name.c_str(), ms, ms / ref->second);
      if (const auto p = phase_medians().find(name); p != phase_medians().end())
        std::printf("  (render+request %.3f, layout %.3f, prepaint %.3f, paint %.3f)", p->second[0],
                    p->second[1], p->second[2], p->second[3]);
      std::printf("\n");
    }
  }
  const auto tick = m.find("advance/notifications"), bare = m.find("advance/bare_timer");
  if (tick != m.end() && bare != m.end())
    std::printf("  %-28s %8.2f us  %5.2fx a bare 50 ms timer task (%.2f us; one tick, ten "
                "queued)\n",
                tick->first.c_str(), tick->second * 1000.0, tick->second / bare->second,
                bare->second * 1000.0);
}

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  register_all();
  register_dialog_open();
  register_notification_advance();
  register_bare_tick();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
