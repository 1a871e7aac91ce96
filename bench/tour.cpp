// The first-run tour, with peers in the same run:
//   (a) processing a 320 x 200 picture of the window (statistics, the three-box blur, the
//       saturation) beside a plain separable Gaussian of the same deviation over the same picture;
//   (b) the UI thread's processor time of one frame of a 1280 x 800 kit window while the tour
//       fades in and out over its picture (the scene built; and the scene rasterised as the
//       window paints it, without a test capture's read-back), beside the same window without
//       the tour.
// Prints medians, ratios and the load average. Run: build/bench/tour
#include "app/live_app.h"
#include "kelmo/app/assets.h"
#include "kelmo/views/onboarding.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "uifw/assets.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include "frame_stats.h"
#include "rasterise.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace ob = kelmo::views::onboarding;
using Clock = std::chrono::steady_clock;

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A picture like a window's: bands of panels with some detail.
std::vector<uint8_t> window_like(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const bool side = x < w / 5, line = (y / 6) % 4 == 0 && x % 40 < 30;
      const uint8_t v = side ? 40 : line ? 120 : 28;
      out.insert(out.end(), {v, static_cast<uint8_t>(v + 10), static_cast<uint8_t>(v + 30), 255});
    }
  return out;
}

// The straightforward Gaussian (radius 3 deviations) over all four channels, edges clamped.
std::vector<uint8_t> plain_gaussian(const std::vector<uint8_t>& in, uint32_t w, uint32_t h) {
  const int r = 24;
  std::vector<float> k(2 * r + 1);
  float total = 0;
  for (int i = -r; i <= r; ++i)
    total += k[static_cast<std::size_t>(i + r)] = std::exp(-(i * i) / 128.0f);
  for (float& v : k)
    v /= total;
  std::vector<float> rows(in.size());
  std::vector<uint8_t> out(in.size());
  const int wi = static_cast<int>(w), hi = static_cast<int>(h);
  for (int y = 0; y < hi; ++y)
    for (int x = 0; x < wi; ++x)
      for (int c = 0; c < 4; ++c) {
        float s = 0;
        for (int i = -r; i <= r; ++i)
          s += k[static_cast<std::size_t>(i + r)] *
               in[static_cast<std::size_t>((y * wi + std::clamp(x + i, 0, wi - 1)) * 4 + c)];
        rows[static_cast<std::size_t>((y * wi + x) * 4 + c)] = s;
      }
  for (int y = 0; y < hi; ++y)
    for (int x = 0; x < wi; ++x)
      for (int c = 0; c < 4; ++c) {
        float s = 0;
        for (int i = -r; i <= r; ++i)
          s += k[static_cast<std::size_t>(i + r)] *
               rows[static_cast<std::size_t>((std::clamp(y + i, 0, hi - 1) * wi + x) * 4 + c)];
        out[static_cast<std::size_t>((y * wi + x) * 4 + c)] = static_cast<uint8_t>(s);
      }
  return out;
}

struct Stripes {
  bool tour = true;
  uifw::AnyElement render(uifw::Window& window, uifw::Context<Stripes>& cx) {
    uifw::Div root = uifw::div().size_full().relative();
    for (uint32_t i = 0; i < 16; ++i)
      std::move(root).child(
          uifw::div().h(uifw::px(50)).w_full().bg(uifw::rgb(0x203050 + i * 0x060504)));
    if (tour)
      if (std::optional<uifw::AnyElement> t = ob::render(window, cx))
        std::move(root).child(std::move(*t));
    return root;
  }
};

struct Frames {
  std::vector<double> scene, raster;
};

Frames fade_frames(bool with_tour, int cycles) {
  uifw::TestApp t;
  uifw::install_platform(t.app(), std::make_shared<uifw::RecordingPlatform>());
  plume_component::init(t.app());
  uifw::set_asset_source(t.app(), std::make_shared<kelmo::app::KelmoAssets>());
  plume_component::theme::Theme::change(plume_component::theme::ThemeMode::Dark, nullptr, t.app());
  // The window's picture is taken only on the application's own thread.
  kelmo::app::detail::set_live_app(t.app());
  uifw::WindowHandle handle = plume_base::root::open_window(
      t.app(), uifw::WindowOptions{{uifw::px(1280), uifw::px(800)}, "tour"},
      [&](uifw::Window&, uifw::App& cx) -> uifw::AnyView {
        return cx.new_entity<Stripes>(Stripes{with_tour});
      });
  uifw::TestWindow window(t, handle);
  window.update([](uifw::Window& w, uifw::App& cx) { w.set_window_active(true, cx); });
  window.run_until_parked();
  Frames out;
  auto frame = [&] {
    double start = thread_cpu_ms();
    window.update([](uifw::Window& w, uifw::App& cx) {
      w.refresh();
      w.draw(cx);
    });
    out.scene.push_back(thread_cpu_ms() - start);
    start = thread_cpu_ms();
    window.update([](uifw::Window& w, uifw::App& cx) { (void)rasterise(w, cx); });
    out.raster.push_back(thread_cpu_ms() - start);
  };
  for (int cycle = 0; cycle < cycles; ++cycle) {
    ob::open(0, t.app());
    t.advance_clock(std::chrono::milliseconds(250));
    window.run_until_parked();
    if (with_tour && !(ob::current(t.app()) && ob::current(t.app())->backdrop))
      std::printf("the tour opened without its picture\n");
    for (int step = 0; step < 23; ++step) {
      t.advance_clock(std::chrono::milliseconds(16));
      frame();
    }
    ob::close(t.app());
    for (int step = 0; step < 23; ++step) {
      t.advance_clock(std::chrono::milliseconds(16));
      frame();
    }
    t.advance_clock(std::chrono::milliseconds(500));
    window.run_until_parked();
  }
  return out;
}

} // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const uint32_t w = 320, h = 200;
  const std::vector<uint8_t> picture = window_like(w, h);
  std::vector<double> ours, plain;
  for (int run = 0; run < 40; ++run) {
    auto start = Clock::now();
    if (!ob::process_picture(picture, w, h, true))
      return 1;
    ours.push_back(since_ms(start));
    start = Clock::now();
    (void)plain_gaussian(picture, w, h);
    plain.push_back(since_ms(start));
  }
  std::printf("(a) 320 x 200 picture: process_picture %.3f ms, plain Gaussian blur alone %.3f ms "
              "(%.2fx)\n",
              median_of(ours), median_of(plain), median_of(ours) / median_of(plain));
  const Frames tour = fade_frames(true, 8), bare = fade_frames(false, 8);
  std::printf("(b) 1280 x 800, fading in and out (%zu frames): scene %.3f ms, raster %.3f ms of "
              "processor time; the window without the tour: scene %.3f ms, raster %.3f ms "
              "(%.2fx, %.2fx)\n",
              tour.scene.size(), median_of(tour.scene), median_of(tour.raster),
              median_of(bare.scene), median_of(bare.raster),
              median_of(tour.scene) / median_of(bare.scene),
              median_of(tour.raster) / median_of(bare.raster));
  std::ifstream load("/proc/loadavg");
  std::string avg;
  std::getline(load, avg);
  std::printf("load average: %s\n", avg.c_str());
  return 0;
}
