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

// One box blur of width `size` (at most 72) down the columns of a picture of `h` rows of
// `stride` bytes, every byte on its own, edges clamped: a whole row of column sums moves down at
// a time, and each rounded mean (sum + size / 2) / size is a multiplication and a shift, exact
// for every sum such a box can reach.
void box_columns(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, std::size_t stride,
                 uint32_t h, int size) {
  const int r = (size - 1) / 2;
  const int height = static_cast<int>(h);
  const uint32_t half = static_cast<uint32_t>(size / 2);
  const uint32_t scale =
      ((1u << 20) + static_cast<uint32_t>(size) - 1) / static_cast<uint32_t>(size);
  auto row = [&](int y) {
    return in.data() + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * stride;
  };
  std::vector<uint32_t> sum(stride, 0);
  for (int i = -r; i <= r; ++i) {
    const uint8_t* p = row(i);
    for (std::size_t k = 0; k < stride; ++k)
      sum[k] += p[k];
  }
  // One step down: the means of the present sums, then the sums moved a row. In blocks of a
  // fixed length, which the compiler turns into vector code.
  const auto step = [&](uint8_t* __restrict dst, const uint8_t* __restrict add,
                        const uint8_t* __restrict drop, uint32_t* __restrict sums, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      dst[k] = static_cast<uint8_t>(((sums[k] + half) * scale) >> 20);
      sums[k] += static_cast<uint32_t>(add[k]) - static_cast<uint32_t>(drop[k]);
    }
  };
  constexpr std::size_t kBlock = 32;
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = out.data() + static_cast<std::size_t>(y) * stride;
    const uint8_t* add = row(y + r + 1);
    const uint8_t* drop = row(y - r);
    std::size_t k = 0;
    for (; k + kBlock <= stride; k += kBlock)
      step(dst + k, add + k, drop + k, sum.data() + k, kBlock);
    step(dst + k, add + k, drop + k, sum.data() + k, stride - k);
  }
}

// The picture with its rows and columns swapped, a pixel of four bytes at a time.
void transpose(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t w, uint32_t h) {
  const auto* src = reinterpret_cast<const uint32_t*>(in.data());
  auto* dst = reinterpret_cast<uint32_t*>(out.data());
  constexpr uint32_t kBlock = 32;
  for (uint32_t y0 = 0; y0 < h; y0 += kBlock)
    for (uint32_t x0 = 0; x0 < w; x0 += kBlock)
      for (uint32_t y = y0; y < std::min(h, y0 + kBlock); ++y)
        for (uint32_t x = x0; x < std::min(w, x0 + kBlock); ++x)
          dst[static_cast<std::size_t>(x) * h + y] = src[static_cast<std::size_t>(y) * w + x];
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
  // The three boxes down the columns, then, on the picture turned on its side, down what were
  // its rows (the passes of a box blur commute, up to their rounding).
  std::vector<uint8_t> pixels(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(w) * h * 4);
  std::vector<uint8_t> scratch(pixels.size());
  const std::array<int, 3> sizes = box_sizes(kSigma);
  const auto three_boxes = [&](std::size_t stride, uint32_t rows) {
    box_columns(pixels, scratch, stride, rows, sizes[0]);
    box_columns(scratch, pixels, stride, rows, sizes[1]);
    box_columns(pixels, scratch, stride, rows, sizes[2]);
  };
  three_boxes(static_cast<std::size_t>(w) * 4, h);
  transpose(scratch, pixels, w, h);
  three_boxes(static_cast<std::size_t>(h) * 4, w);
  transpose(scratch, pixels, h, w);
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

float backdrop_scrim(bool dark) {
  return dark ? 0.42f : 0.18f;
}

clip_player::FrameImage under_scrim(const uifw::RenderImage& picture, float scrim) {
  auto image = std::make_shared<uifw::RenderImage>(picture);
  // Fixed point: (c * keep + 128) >> 8, keep = (1 - scrim) in 256ths.
  const uint32_t keep = static_cast<uint32_t>(std::lround((1.0f - scrim) * 256.0f));
  for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c)
      image->rgba[i + c] = static_cast<uint8_t>((image->rgba[i + c] * keep + 128) >> 8);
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
      std::pair<clip_player::FrameImage, clip_player::FrameImage> backdrop;
      if (picture) {
        using Pictures = std::pair<clip_player::FrameImage, clip_player::FrameImage>;
        uifw::Task<Pictures> job =
            acx.background_executor().spawn([picture = std::move(*picture), dark]() -> Pictures {
              clip_player::FrameImage plain =
                  process_picture(picture.bytes, picture.width, picture.height, dark);
              if (!plain)
                return {};
              clip_player::FrameImage shaded = under_scrim(*plain, backdrop_scrim(dark));
              return {std::move(plain), std::move(shaded)};
            });
        backdrop = co_await std::move(job);
      }
      acx.update([&](uifw::App& app) {
        bool reduce = uifw::reduce_motion(app) || env_set("KELMO_REDUCE_MOTION");
        Onboarding* found = current_mut(app);
        if (!found || found->phase != Phase::Capturing)
          return; // the picture is dropped
        Onboarding& tour = *found;
        tour.backdrop = std::move(backdrop.first);
        tour.shaded_backdrop = std::move(backdrop.second);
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
