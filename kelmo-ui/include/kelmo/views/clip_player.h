// The first-run tour's clip player: one page's short animated clip in a rounded box. Frames are
// decoded on the background executor and each shows for its own time (the decode counted in);
// the clip loops for ever, stops advancing while the window is inactive and goes on when it is
// active again; with reduced motion, or a clip that cannot be opened, the page's still poster
// shows instead. Every frame image taken off the screen is handed back to the framework.
#pragma once

#include "uifw/animated_image.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/executor.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uifw {
struct RenderImage;
class Window;
template <class T> class Context;
} // namespace uifw

namespace kelmo::views::clip_player {

using FrameImage = std::shared_ptr<const uifw::RenderImage>;

// The tour pages' clip names, indexed by page.
inline constexpr std::string_view kBaseNames[] = {"01-welcome",  "02-waiting", "03-overlap",
                                                  "04-timeline", "05-network", "06-finish"};

// The embedded bytes of the clip or poster with exactly this name ("01-welcome-dark",
// "06-finish-light-poster", …); nothing for any other name.
std::optional<std::string_view> onboarding_clip(std::string_view name);
// The name of page `page`'s clip ("-poster" appended for its still); pages past the last give
// the last page's.
std::string clip_name(std::size_t page, bool dark, bool poster);

// A decoded canvas as a frame image (RGBA): 4-byte pixels with alpha, else 3-byte pixels made
// opaque; a trailing partial pixel is ignored. Nothing when width × height × 4 overflows or the
// input holds fewer pixels.
FrameImage to_render_image(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                           bool has_alpha);

// How long a frame whose file gives `delay_ms` shows: 0 means 50 ms, and none shows for less
// than 16 ms.
std::chrono::milliseconds display_time(uint32_t delay_ms);

// The decoding state of one open clip, shared by the player and its background jobs under the
// lock of `Locked`.
struct Stream {
  uifw::AnimatedWebp decoder;
  std::vector<uint8_t> canvas;      // reused for every frame
  std::shared_ptr<const void> keep; // owns the bytes when they are not embedded

  // The next frame and how long it shows, the first again after the last; nothing on a
  // decoding error.
  std::optional<std::pair<FrameImage, std::chrono::milliseconds>> next_frame();

  struct Locked;
};

struct Stream::Locked {
  std::mutex mutex;
  Stream stream;
};

// What a player shows: normally a page's embedded clip and poster.
struct ClipBytes {
  std::optional<std::string_view> clip;
  std::optional<std::string_view> poster;
  std::shared_ptr<const void> keep; // owns the bytes when they are not embedded

  static ClipBytes of_page(std::size_t page, bool dark);
};

class ClipPlayer {
public:
  // The player of page `page`'s clip in the given mode, as a new entity's value: it plays at
  // once when it can; else it shows the clip's first frame (window inactive) or the poster
  // (reduced motion, or a clip that cannot be opened), loaded in the background.
  static ClipPlayer create(std::size_t page, bool dark, bool reduce_motion, uifw::Window& window,
                           uifw::Context<ClipPlayer>& cx);
  // The same over other bytes.
  static ClipPlayer create_from(ClipBytes bytes, std::size_t page, bool dark, bool reduce_motion,
                                uifw::Window& window, uifw::Context<ClipPlayer>& cx);

  // Starts the playback loop, unless it runs, motion is reduced, the window is inactive or there
  // is no clip to play.
  void play(uifw::Context<ClipPlayer>& cx);
  // Decodes one frame in the background and shows it if nothing is on show by then.
  void show_next_frame(uifw::Context<ClipPlayer>& cx);
  // Shows `next`: the frames retired before are handed back, the one on show is retired.
  void swap(FrameImage next, uifw::Context<ClipPlayer>& cx);
  // Stops the loop and hands every image back; the box stays empty from then on. The owner
  // calls it before it lets the player go.
  void release(uifw::Context<ClipPlayer>& cx);

  // The frame on show covering the whole box, its corners rounded by 11 px; an empty box
  // without one.
  uifw::AnyElement render(uifw::Window& window, uifw::Context<ClipPlayer>& cx);

  // Which clip this is (the owner compares them with the tour's page and the theme's mode).
  std::size_t page = 0;
  bool dark = false;
  bool reduce_motion = false;
  bool playing = false;
  bool window_active = false;
  FrameImage frame;
  // Frames taken off the screen and not handed back yet: the last drawn scene may show them.
  std::vector<FrameImage> retired;
  std::shared_ptr<Stream::Locked> stream;

private:
  void load_poster(std::string_view poster, std::shared_ptr<const void> keep,
                   uifw::Context<ClipPlayer>& cx);

  std::vector<uifw::Subscription> subscriptions_;
  uifw::Task<void> play_task_;
  uifw::Task<void> load_task_;
};

} // namespace kelmo::views::clip_player
