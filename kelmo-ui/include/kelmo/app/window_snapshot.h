// Pictures of the application's own window, never of the rest of the screen: as an image, as a
// PNG file, or as scaled RGBA pixels; and the two ways of taking them unattended: the
// developer loop that answers requests dropped into KELMO_DEV_DIR, and the one-shot snapshot
// of --snapshot, which quits afterwards.
#pragma once

#include "keel/result.h"
#include "uifw/renderer.h"
#include "uifw/window.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {
class App;
}

namespace kelmo::capture {

// The application's window with the largest area that is not minimised, if any.
std::optional<uifw::WindowHandle> largest_visible_window(uifw::App& cx);
// The last frame of that window with the largest area. Errors:
// "不在主线程" off the UI thread, "没有可见窗口" when every window is minimised (or none is
// open).
keel::Result<uifw::Image> own_window_image(uifw::App& cx);
// That image written to `path` as a PNG file; "写 PNG 失败" when it cannot be written.
keel::Result<void> own_window_png(uifw::App& cx, const std::filesystem::path& path);

// RGBA pixels, 4 bytes each, top row first.
struct RgbaPixels {
  std::vector<uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The image scaled to `max_width` (at most its own width; 0 gives 1) by area averaging, the
// height in proportion (at least 1), over `background` (0x00BBGGRR) at full opacity.
// "截到的是空图" for an empty image.
keel::Result<RgbaPixels> own_window_rgba(uifw::App& cx, uint32_t max_width, uint32_t background);

} // namespace kelmo::capture

namespace kelmo::app {

inline constexpr std::chrono::milliseconds kDevSnapshotPoll{400};
inline constexpr uint64_t kDefaultSnapshotDelay = 6;
// How often, and how long at most, the one-shot snapshot looks for the start-up's loads to end.
inline constexpr std::chrono::milliseconds kSnapshotSettlePoll{20};
inline constexpr std::chrono::seconds kSnapshotSettleLimit{30};

// The --snapshot path; none without it (or with it last).
std::optional<std::string> snapshot_target(const uifw::App& cx);
// The --snapshot-delay seconds: an unsigned decimal number, "+" allowed first; anything else
// (absent, empty, negative, not a number, beyond 64 bits) gives kDefaultSnapshotDelay.
uint64_t snapshot_delay(std::optional<std::string_view> text);

// With KELMO_DEV_DIR set, answers requests for the rest of the process: every 400 ms the
// folder's "snapshot.request" (a path, white space around it ignored) is read and removed, the
// window written there, and "ok <path>" or "err <error>" put in "snapshot.done". Else, with
// --snapshot, waits for the loads the start-up began to be applied (kSnapshotSettleLimit at
// most), then the delay, writes the window there, says "[snapshot] 已保存 <path>" or
// "[snapshot] 失败: <error>" on standard error and quits. Else nothing. With KELMO_DEV_DIR the
// folder also answers dev_probe's questions.
void start_snapshots(uifw::App& cx);

} // namespace kelmo::app
