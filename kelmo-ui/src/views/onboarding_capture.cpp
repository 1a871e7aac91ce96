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

// The rounded means of box sums: averages[s] = (s + size / 2) / size for every sum a box of
// bytes can reach (a table instead of a division per channel and pass).
std::vector<uint8_t> box_averages(int size) {
  std::vector<uint8_t> out(static_cast<std::size_t>(255 * size + 1));
  for (std::size_t sum = 0; sum < out.size(); ++sum)
    out[sum] = static_cast<uint8_t>((static_cast<int>(sum) + size / 2) / size);
  return out;
}

// One box blur of width `size` along the rows, the four channels of a pixel together, edges
// clamped.
void box_rows(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t w, uint32_t h,
              int size, const std::vector<uint8_t>& averages) {
  const int r = (size - 1) / 2;
  const int width = static_cast<int>(w);
  auto at = [width](int x) { return static_cast<std::size_t>(std::clamp(x, 0, width - 1)) * 4; };
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = in.data() + static_cast<std::size_t>(y) * w * 4;
    uint8_t* dst = out.data() + static_cast<std::size_t>(y) * w * 4;
    int sum[4] = {0, 0, 0, 0};
    for (int i = -r; i <= r; ++i)
      for (int c = 0; c < 4; ++c)
        sum[c] += row[at(i) + static_cast<std::size_t>(c)];
    for (int x = 0; x < width; ++x) {
      const uint8_t* add = row + at(x + r + 1);
      const uint8_t* drop = row + at(x - r);
      for (int c = 0; c < 4; ++c) {
        dst[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(c)] =
            averages[static_cast<std::size_t>(sum[c])];
        sum[c] += add[c] - drop[c];
      }
    }
  }
}

// The same along the columns, a whole row of column sums moved down at a time.
void box_columns(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t w, uint32_t h,
                 int size, const std::vector<uint8_t>& averages) {
  const int r = (size - 1) / 2;
  const int height = static_cast<int>(h);
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  auto row = [&](int y) {
    return in.data() + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * stride;
  };
  std::vector<int> sum(stride, 0);
  for (int i = -r; i <= r; ++i) {
    const uint8_t* p = row(i);
    for (std::size_t k = 0; k < stride; ++k)
      sum[k] += p[k];
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = out.data() + static_cast<std::size_t>(y) * stride;
    const uint8_t* add = row(y + r + 1);
    const uint8_t* drop = row(y - r);
    for (std::size_t k = 0; k < stride; ++k) {
      dst[k] = averages[static_cast<std::size_t>(sum[k])];
      sum[k] += add[k] - drop[k];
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
    const std::vector<uint8_t> averages = box_averages(size);
    box_rows(pixels, scratch, w, h, size, averages);
    box_columns(scratch, pixels, w, h, size, averages);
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
