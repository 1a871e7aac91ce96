/*
 * Takes pictures of the application's own largest visible window and writes them as PNG or scales
 * them to RGBA bytes. start_snapshots chooses between two users of that code: a loop that answers
 * request files in the folder named by KELMO_DEV_DIR, and a single picture for --snapshot that
 * quits the application afterwards. Both run as foreground tasks, since own_window_image refuses
 * to work away from the UI thread.
 */
#include "kelmo/app/window_snapshot.h"

#include "keel/text.h"
#include "kelmo/app/dev_probe.h"
#include "kelmo/app/main_window.h"
#include "kelmo_core/fsutil.h"
#include "live_app.h"
#include "state/background.h"
#include "uifw/quit.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

namespace kelmo::capture {

namespace fs = std::filesystem;

// Compares viewport areas; of two equal windows the earlier one stays. The -1 of a minimized
// window and the empty result of an update that gave nothing are both skipped, so the result is
// none when no candidate is left.
std::optional<uifw::WindowHandle> largest_visible_window(uifw::App& cx) {
  std::optional<uifw::WindowHandle> best;
  float best_area = 0.0f;
  for (const uifw::WindowHandle& handle : cx.windows()) {
    const std::optional<float> area = handle.update(cx, [](uifw::Window& w, uifw::App&) {
      if (w.is_minimized())
        return -1.0f;
      const uifw::Size<uifw::Pixels> size = w.viewport_size();
      return size.width.value * size.height.value;
    });
    if (!area || *area < 0.0f)
      continue;
    if (!best || *area > best_area) {
      best = handle;
      best_area = *area;
    }
  }
  return best;
}

keel::Result<uifw::Image> own_window_image(uifw::App& cx) {
  if (!app::detail::on_ui_thread())
    return keel::Error("不在主线程");
  const std::optional<uifw::WindowHandle> best = largest_visible_window(cx);
  if (!best)
    return keel::Error("没有可见窗口");
  return *best->update(cx, [](uifw::Window& w, uifw::App& app) {
    // A change not yet drawn is drawn first: the picture is what the window shows next.
    if (w.needs_frame())
      w.draw(app);
    return w.capture_image();
  });
}

keel::Result<void> own_window_png(uifw::App& cx, const fs::path& path) {
  keel::Result<uifw::Image> image = own_window_image(cx);
  if (!image)
    return std::move(image).error();
  std::string error;
  if (!uifw::Renderer::write_png(*image, path.native(), &error))
    return keel::Error("写 PNG 失败");
  return {};
}

keel::Result<RgbaPixels> own_window_rgba(uifw::App& cx, uint32_t max_width, uint32_t background) {
  keel::Result<uifw::Image> got = own_window_image(cx);
  if (!got)
    return std::move(got).error();
  const uifw::Image& image = *got;
  if (image.width == 0 || image.height == 0)
    return keel::Error("截到的是空图");
  RgbaPixels out;
  // A picture narrower than max_width is not enlarged, and a limit of 0 counts as 1. The height
  // keeps the ratio with at least one row: 3000 by 2000 with a limit of 1000 gives 1000 by 667.
  out.width = max_width == 0 ? 1 : std::min(max_width, image.width);
  out.height =
      std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(static_cast<double>(image.height) *
                                                              out.width / image.width)));
  out.bytes.assign(size_t{out.width} * out.height * 4, 0);
  // The lowest byte is paired with red, the next with green and the third with blue, so 0xFF8040
  // gives 64, 128, 255.
  const double bg[3] = {static_cast<double>(background & 0xFF),
                        static_cast<double>((background >> 8) & 0xFF),
                        static_cast<double>((background >> 16) & 0xFF)};
  const double sx = static_cast<double>(image.width) / out.width;
  const double sy = static_cast<double>(image.height) / out.height;
  // Each output pixel averages the source area it covers, weighted by the part of each source
  // pixel inside it; the premultiplied source lies over the opaque background.
  for (uint32_t oy = 0; oy < out.height; ++oy) {
    const double y0 = oy * sy, y1 = y0 + sy;
    for (uint32_t ox = 0; ox < out.width; ++ox) {
      const double x0 = ox * sx, x1 = x0 + sx;
      double sum[3] = {0, 0, 0}, weight = 0;
      // The cast rounds down to the first source row touched. Shrinking a width of 3 to 2 makes sx
      // 1.5: output 0 takes source 0 with weight 1 and source 1 with 0.5, and output 1 takes
      // source 1 with 0.5 and source 2 with 1.
      for (auto y = static_cast<uint32_t>(y0); y < image.height && y < y1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (auto x = static_cast<uint32_t>(x0); x < image.width && x < x1; ++x) {
          const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
          const uint32_t argb = image.argb(x, y);
          const double a = static_cast<double>(argb >> 24) / 255.0;
          const double px[3] = {static_cast<double>((argb >> 16) & 0xFF),
                                static_cast<double>((argb >> 8) & 0xFF),
                                static_cast<double>(argb & 0xFF)};
          // The colour already includes its alpha, so just the background is scaled: 64 with alpha
          // 128 over 255 gives 64 + 127 = 191.
          for (int c = 0; c < 3; ++c)
            sum[c] += w * (px[c] + bg[c] * (1.0 - a));
          weight += w;
        }
      }
      uint8_t* dst = &out.bytes[(size_t{oy} * out.width + ox) * 4];
      for (int c = 0; c < 3; ++c)
        dst[c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c] / weight), 0L, 255L));
      dst[3] = 255;
    }
  }
  return out;
}

} // namespace kelmo::capture

namespace kelmo::app {

namespace fs = std::filesystem;

std::optional<std::string> snapshot_target(const uifw::App& cx) {
  return gui_option(cx, "--snapshot");
}

// Accepts decimal digits after one optional plus: "+5" is 5, while "5s", "-5", "++5", an empty
// text and a number beyond 64 bits give the default.
uint64_t snapshot_delay(std::optional<std::string_view> text) {
  if (!text)
    return kDefaultSnapshotDelay;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+')
    digits.remove_prefix(1);
  uint64_t value = 0;
  const char* end = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || ec != std::errc() || ptr != end)
    return kDefaultSnapshotDelay;
  return value;
}

namespace {

// Replaces the answer file's content; a failure is ignored (the requester sees no answer).
void answer(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

uifw::Async<void> dev_loop(uifw::AsyncApp acx, fs::path folder) {
  const fs::path request = folder / "snapshot.request";
  const fs::path done = folder / "snapshot.done";
  for (;;) {
    // Waiting at the top makes the continue below pass through a pause, so an absent request does
    // not become a busy loop.
    co_await acx.foreground_executor().timer(kDevSnapshotPoll);
    keel::Result<std::string> content = kelmo_core::fsutil::read_file(request);
    if (!content || !keel::text::is_valid_utf8(*content))
      continue;
    std::error_code ec;
    // Removed before the picture is taken, so the next poll does not answer the same request
    // again.
    fs::remove(request, ec);
    const std::string target(keel::text::trim(*content));
    keel::Result<void> written = capture::own_window_png(acx, fs::path(target));
    answer(done, written ? fmt::format("ok {}", target)
                         : fmt::format("err {}", written.error().message()));
  }
}

uifw::Async<void> one_shot(uifw::AsyncApp acx, std::string target, uint64_t delay) {
  // The window as its start-up leaves it: the loads the start-up began (and those they start)
  // applied, which shows in a few polls without one running, or after kSnapshotSettleLimit.
  const auto give_up = std::chrono::steady_clock::now() + kSnapshotSettleLimit;
  // quiet counts polls in a row without a running load, and a running load sets it back to 0. The
  // limit is checked between polls, so the wait may pass it by one poll.
  for (int quiet = 0; quiet < 3 && std::chrono::steady_clock::now() < give_up;) {
    co_await acx.foreground_executor().timer(kSnapshotSettlePoll);
    quiet = state::loads_running() == 0 ? quiet + 1 : 0;
  }
  // Beyond a year is no delay anyone waits for; the clock must not overflow.
  co_await acx.foreground_executor().timer(
      std::chrono::seconds(std::min<uint64_t>(delay, 31536000)));
  keel::Result<void> written = capture::own_window_png(acx, fs::path(target));
  const std::string line = written
                               ? fmt::format("[snapshot] 已保存 {}\n", target)
                               : fmt::format("[snapshot] 失败: {}\n", written.error().message());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  uifw::quit(acx);
}

} // namespace

void start_snapshots(uifw::App& cx) {
  if (const char* dev = std::getenv("KELMO_DEV_DIR")) {
    // dev_loop takes the folder by value, so its coroutine frame holds a copy and does not depend
    // on this lambda's capture.
    cx.spawn([folder = fs::path(dev)](uifw::AsyncApp acx) {
        return dev_loop(acx, folder);
      }).detach();
    dev_probe::serve(cx, dev);
    return;
  }
  std::optional<std::string> target = snapshot_target(cx);
  if (!target)
    return;
  const uint64_t delay = snapshot_delay(gui_option(cx, "--snapshot-delay"));
  cx.spawn([target = std::move(*target), delay](uifw::AsyncApp acx) {
      return one_shot(acx, target, delay);
    }).detach();
}

} // namespace kelmo::app
