// The tour's backdrop: the window's own picture at a quarter of its width, judged, blurred and
// made a little richer in colour, taken 250 ms after the tour asked for it.
#include "kelmo/app/window_snapshot.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/onboarding.h"

#include "onboarding_parts.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/animation.h"
#include "uifw/scene.h"
#include "uifw/window.h"

#include "keel/text.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace kelmo::views::onboarding {

namespace {

constexpr auto kCaptureDelay = std::chrono::milliseconds(250);
constexpr float kSigma = 8.0f;
constexpr char kUnusable[] = "引导背板:截图不能用(锁屏 / 窗口未上屏),退回纯色遮罩";

// One box blur of width `size` along rows (`step` 4) or columns (`step` 4 × w), edges clamped.
void box_pass(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t w, uint32_t h,
              int size, bool horizontal) {
  const int r = (size - 1) / 2;
  const int lines = static_cast<int>(horizontal ? h : w);
  const int length = static_cast<int>(horizontal ? w : h);
  const std::size_t along = horizontal ? 4 : static_cast<std::size_t>(w) * 4;
  const std::size_t across = horizontal ? static_cast<std::size_t>(w) * 4 : 4;
  for (int line = 0; line < lines; ++line) {
    const std::size_t base = static_cast<std::size_t>(line) * across;
    auto at = [&](int i, int c) {
      return static_cast<int>(
          in[base + static_cast<std::size_t>(std::clamp(i, 0, length - 1)) * along +
             static_cast<std::size_t>(c)]);
    };
    for (int c = 0; c < 4; ++c) {
      int sum = 0;
      for (int i = -r; i <= r; ++i)
        sum += at(i, c);
      for (int i = 0; i < length; ++i) {
        out[base + static_cast<std::size_t>(i) * along + static_cast<std::size_t>(c)] =
            static_cast<uint8_t>((sum + size / 2) / size);
        sum += at(i + r + 1, c) - at(i - r, c);
      }
    }
  }
}

} // namespace

uint32_t width_limit(std::optional<float> width) {
  if (!width)
    return 320;
  return std::max<uint32_t>(16, static_cast<uint32_t>(std::lround(*width * 0.25f)));
}

Brightness brightness(std::span<const uint8_t> rgba, uint32_t w, uint32_t h) {
  float sum = 0.0f, squares = 0.0f;
  const std::size_t n = static_cast<std::size_t>(w) * h;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba.data() + i * 4;
    const float l = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    sum += l;
    squares += l * l;
  }
  const float mean = sum / static_cast<float>(n);
  return {mean, std::sqrt(std::max(squares / static_cast<float>(n) - mean * mean, 0.0f))};
}

std::array<int, 3> box_sizes(float sigma) {
  constexpr int n = 3;
  const float ideal = std::sqrt(12.0f * sigma * sigma / n + 1.0f);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0)
    --lower;
  const int upper = lower + 2;
  const float m = (12.0f * sigma * sigma - n * lower * lower - 4.0f * n * lower - 3.0f * n) /
                  (-4.0f * lower - 4.0f);
  const int at_lower = static_cast<int>(std::lround(m));
  std::array<int, 3> out{};
  for (int i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = i < at_lower ? lower : upper;
  return out;
}

clip_player::FrameImage process_picture(std::span<const uint8_t> rgba, uint32_t w, uint32_t h,
                                        bool dark) {
  if (w < 16 || h < 16 || rgba.size() < static_cast<std::size_t>(w) * h * 4) {
    spdlog::info(kUnusable);
    return nullptr;
  }
  // A locked screen or a window not on the screen yet: one colour, or bright under a dark theme.
  const Brightness b = brightness(rgba, w, h);
  if (b.deviation < 2.5f || (dark && b.mean > 190.0f)) {
    spdlog::info(kUnusable);
    return nullptr;
  }
  std::vector<uint8_t> pixels(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(w) * h * 4);
  std::vector<uint8_t> scratch(pixels.size());
  for (const int size : box_sizes(kSigma)) {
    box_pass(pixels, scratch, w, h, size, true);
    box_pass(scratch, pixels, w, h, size, false);
  }
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    uint8_t* p = pixels.data() + i;
    const float l = 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    for (int c = 0; c < 3; ++c)
      p[c] = static_cast<uint8_t>(std::clamp(l + (p[c] - l) * 1.25f, 0.0f, 255.0f));
    p[3] = 255;
  }
  auto image = std::make_shared<uifw::RenderImage>();
  image->width = w;
  image->height = h;
  image->rgba = std::move(pixels);
  return image;
}

void begin_capture(uifw::App& cx) {
  Onboarding* tour = current_mut(cx);
  if (!tour)
    return;
  tour->phase = Phase::Capturing;
  redraw(cx);
  cx.spawn([](uifw::AsyncApp acx) -> uifw::Async<void> {
      co_await acx.foreground_executor().timer(kCaptureDelay);
      bool dark = false;
      std::optional<capture::RgbaPixels> picture;
      acx.update([&](uifw::App& app) {
        const auto& theme = plume_component::theme::Theme::global(app);
        dark = theme.mode == plume_component::theme::ThemeMode::Dark;
        const uifw::Rgba bg = theme.colors.background.to_rgba();
        auto channel = [](float v) {
          return std::min<uint32_t>(
              255, static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
        };
        const uint32_t fill = channel(bg.r) + channel(bg.g) * 256 + channel(bg.b) * 65536;
        // The active window, else the first; 320 when none can be reached.
        std::optional<float> width;
        in_active_window(
            app, [&](uifw::Window& w, uifw::App&) { width = w.viewport_size().width.value; });
        keel::Result<capture::RgbaPixels> taken =
            capture::own_window_rgba(app, width_limit(width), fill);
        if (taken)
          picture = std::move(*taken);
        else
          spdlog::info("引导背板:截图失败({}),退回纯色遮罩", taken.error().message());
      });
      clip_player::FrameImage backdrop;
      if (picture) {
        uifw::Task<clip_player::FrameImage> job =
            acx.background_executor().spawn([picture = std::move(*picture), dark] {
              return process_picture(picture.bytes, picture.width, picture.height, dark);
            });
        backdrop = co_await std::move(job);
      }
      acx.update([&](uifw::App& app) {
        bool reduce = uifw::reduce_motion(app) || env_set("KELMO_REDUCE_MOTION");
        Onboarding* found = current_mut(app);
        if (!found || found->phase != Phase::Capturing)
          return; // the picture is dropped
        Onboarding& tour = *found;
        tour.backdrop = std::move(backdrop);
        tour.backdrop_dark = dark;
        tour.reduce_motion = reduce;
        tour.phase = Phase::Ready;
        tour.is_open = true;
        const uifw::FocusHandle focus = tour.focus;
        in_active_window(app, [&](uifw::Window& w, uifw::App&) { w.focus(focus); });
        start_anim(app);
      });
    }).detach();
}

} // namespace kelmo::views::onboarding
