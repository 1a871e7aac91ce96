/*
 * Plays a looping animated WebP in a box of the UI, or shows a still poster when motion is reduced
 * or the clip cannot be opened. Decoding runs as background jobs on a stream that the player and
 * its jobs share; a coroutine carries each finished image back through a weak handle to the player
 * and gives it to swap. swap and release hand images no longer needed back to uifw, so a frame
 * should enter the player only through swap.
 */
#include "kelmo/views/clip_player.h"

#include "tour_clips.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/scene.h"
#include "uifw/window.h"

#include <algorithm>
#include <exception>
#include <fmt/format.h>

namespace kelmo::views::clip_player {

namespace {

using Cx = uifw::Context<ClipPlayer>;
using Decoded = std::optional<std::pair<FrameImage, std::chrono::milliseconds>>;

// One frame of a shared stream, for a background job.
Decoded next_of(Stream::Locked& locked) {
  // The decoder and the canvas change with each step, and a playback loop and a single-frame job
  // can hold the same stream. The lock lets one of them finish its frame before the other starts.
  std::lock_guard lock(locked.mutex);
  try {
    return locked.stream.next_frame();
  } catch (const std::exception&) { // out of memory for the frame: as a decoding error
    return std::nullopt;
  }
}

// Gives null when there is no clip, when it cannot be opened and when memory for the canvas runs
// out. create_from treats all three alike and falls back to the poster.
std::shared_ptr<Stream::Locked> open_stream(const ClipBytes& bytes) {
  if (!bytes.clip)
    return nullptr;
  std::optional<uifw::AnimatedWebp> decoder = uifw::AnimatedWebp::open(*bytes.clip);
  if (!decoder)
    return nullptr;
  try {
    auto locked = std::make_shared<Stream::Locked>();
    // Allocated once at the decoder's full size; every later frame is decoded into this same
    // buffer.
    locked->stream.canvas.assign(decoder->canvas_bytes(), 0);
    locked->stream.decoder = std::move(*decoder);
    // The owner of the clip's bytes, if there is one, has to live as long as the decoder that
    // reads them.
    locked->stream.keep = bytes.keep;
    return locked;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

} // namespace

std::optional<std::string_view> onboarding_clip(std::string_view name) {
  // The extension is added below, so a name that already has a dot is refused instead of being
  // looked up with two extensions.
  if (name.find('.') != std::string_view::npos)
    return std::nullopt;
  return embedded::find(fmt::format("{}.webp", name));
}

// A page past the end takes the last base name. The first page, dark and as a poster, gives its
// base name followed by "-dark-poster".
std::string clip_name(std::size_t page, bool dark, bool poster) {
  const std::size_t last = std::size(kBaseNames) - 1;
  return fmt::format("{}-{}{}", kBaseNames[std::min(page, last)], dark ? "dark" : "light",
                     poster ? "-poster" : "");
}

// Copies RGB or RGBA pixels into a new RGBA image. The result is null when the byte size overflows
// or when there are too few pixels; surplus bytes are ignored.
FrameImage to_render_image(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                           bool has_alpha) {
  std::size_t wanted = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height),
                             &wanted) ||
      __builtin_mul_overflow(wanted, std::size_t{4}, &wanted))
    return nullptr;
  const std::size_t channels = has_alpha ? 4 : 3;
  // Whole pixels only, and no more than the image holds.
  const std::size_t count = std::min(pixels.size() / channels, wanted / 4);
  // For a 2 by 2 RGB image wanted is 16: 12 bytes make 4 pixels and pass, while 11 bytes make 3,
  // and 12 < 16 refuses them. The copies below rely on this check to stay inside the input.
  if (count * 4 < wanted)
    return nullptr;
  auto image = std::make_shared<uifw::RenderImage>();
  image->width = width;
  image->height = height;
  if (has_alpha) {
    image->rgba.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(wanted));
  } else {
    image->rgba.resize(wanted);
    uint8_t* out = image->rgba.data();
    for (std::size_t i = 0; i < count; ++i, out += 4) {
      std::copy_n(pixels.data() + i * 3, 3, out);
      out[3] = 255;
    }
  }
  return image;
}

// A delay of 0 becomes 50 ms and one of 5 is raised to 16, while 40 stays as it is. The play loop
// therefore has a positive time for each frame.
std::chrono::milliseconds display_time(uint32_t delay_ms) {
  if (delay_ms == 0)
    return std::chrono::milliseconds(50);
  return std::chrono::milliseconds(std::max<uint32_t>(delay_ms, 16));
}

// Rewinds at most once per call, so a clip that yields no frame even from its start gives nullopt
// instead of spinning here. The image is a copy of the canvas, which the next call overwrites.
Decoded Stream::next_frame() {
  uint32_t delay = 0;
  uifw::AnimatedWebp::Step step = decoder.next_frame(canvas, delay);
  // The loop count of the file is not consulted: the clip plays for ever.
  if (step == uifw::AnimatedWebp::Step::End) {
    decoder.rewind();
    step = decoder.next_frame(canvas, delay);
  }
  if (step != uifw::AnimatedWebp::Step::Frame)
    return std::nullopt;
  FrameImage image =
      to_render_image(canvas, decoder.width(), decoder.height(), decoder.has_alpha());
  if (!image)
    return std::nullopt;
  return std::pair{std::move(image), display_time(delay)};
}

ClipBytes ClipBytes::of_page(std::size_t page, bool dark) {
  return {onboarding_clip(clip_name(page, dark, false)),
          onboarding_clip(clip_name(page, dark, true)), nullptr};
}

ClipPlayer ClipPlayer::create(std::size_t page, bool dark, bool reduce_motion, uifw::Window& window,
                              Cx& cx) {
  return create_from(ClipBytes::of_page(page, dark), page, dark, reduce_motion, window, cx);
}

ClipPlayer ClipPlayer::create_from(ClipBytes bytes, std::size_t page, bool dark, bool reduce_motion,
                                   uifw::Window& window, Cx& cx) {
  ClipPlayer p;
  p.page = page;
  p.dark = dark;
  p.reduce_motion = reduce_motion;
  // With reduced motion no stream is opened, which leads to the poster branch below.
  if (!reduce_motion)
    p.stream = open_stream(bytes);
  p.subscriptions_.push_back(
      window.observe_window_activation([self = cx.weak_entity()](uifw::Window& w, uifw::App& app) {
        self.update(app, [&](ClipPlayer& player, Cx& c) {
          player.window_active = w.is_window_active();
          // A running loop goes on; a paused one starts again with the next frame.
          if (player.window_active)
            player.play(c);
        });
      }));
  // Has to be set before play, which does nothing for an inactive window.
  p.window_active = window.is_window_active();
  if (p.stream) {
    p.play(cx);
    if (!p.playing)
      p.show_next_frame(cx); // the first frame, standing still
  } else if (bytes.poster) {
    p.load_poster(*bytes.poster, bytes.keep, cx);
  }
  return p;
}

void ClipPlayer::play(Cx& cx) {
  // Safe to call repeatedly: a second loop on the same stream would take frames away from the
  // first.
  if (playing || reduce_motion || !window_active || !stream)
    return;
  playing = true;
  // The loop holds its own share of the stream but only a weak handle to the player, so it does
  // not keep the player alive.
  play_task_ = cx.spawn([stream = stream](uifw::WeakEntity<ClipPlayer> self,
                                          uifw::AsyncApp acx) -> uifw::Async<void> {
    for (;;) {
      const uifw::Instant start = acx.now();
      uifw::Task<Decoded> job =
          acx.background_executor().spawn([stream] { return next_of(*stream); });
      Decoded next = co_await std::move(job);
      if (!next)
        break;
      const std::optional<bool> active = self.update(acx, [&](ClipPlayer& p, Cx& c) {
        p.swap(std::move(next->first), c);
        return p.window_active;
      });
      if (!active)
        co_return; // the player is gone
      // An inactive window keeps the frame just shown; activation starts a new loop.
      if (!*active)
        break;
      // Decoding took part of the frame's time.
      const uifw::Duration left = next->second - (acx.now() - start);
      if (left > uifw::Duration::zero())
        co_await acx.foreground_executor().timer(left);
    }
    // Reached after a decoding failure or in an inactive window. Without it play would take the
    // loop for a running one and never start again.
    self.update(acx, [](ClipPlayer& p, Cx&) { p.playing = false; });
  });
}

// Takes one step of the same stream that play uses, so playback started later goes on from the
// following frame.
void ClipPlayer::show_next_frame(Cx& cx) {
  if (!stream)
    return;
  load_task_ = cx.spawn([stream = stream](uifw::WeakEntity<ClipPlayer> self,
                                          uifw::AsyncApp acx) -> uifw::Async<void> {
    uifw::Task<Decoded> job =
        acx.background_executor().spawn([stream] { return next_of(*stream); });
    Decoded next = co_await std::move(job);
    if (!next)
      co_return;
    self.update(acx, [&](ClipPlayer& p, Cx& c) {
      if (!p.frame) // playback showed one meanwhile
        p.swap(std::move(next->first), c);
    });
  });
}

void ClipPlayer::load_poster(std::string_view poster, std::shared_ptr<const void> keep, Cx& cx) {
  load_task_ = cx.spawn([poster, keep = std::move(keep)](uifw::WeakEntity<ClipPlayer> self,
                                                         uifw::AsyncApp acx) -> uifw::Async<void> {
    // The job captures keep as well, because poster is only a view of bytes that must last until
    // decoding ends.
    uifw::Task<FrameImage> job = acx.background_executor().spawn([poster, keep]() -> FrameImage {
      std::optional<uifw::Pixmap> still = uifw::decode_webp_still(poster);
      if (!still)
        return nullptr;
      return to_render_image(still->bytes, still->width, still->height, still->has_alpha);
    });
    FrameImage image = co_await std::move(job);
    if (!image)
      co_return; // the box stays empty
    self.update(acx, [&](ClipPlayer& p, Cx& c) {
      if (!p.frame)
        p.swap(std::move(image), c);
    });
  });
}

// The image replaced now is dropped only at the next swap: with A shown, swapping in B retires A,
// and swapping in C drops A and retires B.
void ClipPlayer::swap(FrameImage next, Cx& cx) {
  for (const FrameImage& old : retired)
    uifw::drop_image(cx, *old);
  retired.clear();
  if (FrameImage before = std::exchange(frame, std::move(next)))
    retired.push_back(std::move(before));
  cx.notify();
}

// The tasks are cleared before the images are collected, so that no later frame is added behind
// the collection. A job still decoding has its own share of the stream, so the reset does not pull
// it away.
void ClipPlayer::release(Cx& cx) {
  play_task_ = {};
  playing = false;
  stream.reset();
  // A first frame or poster still on its way would land in the released box and never be
  // handed back.
  load_task_ = {};
  std::vector<FrameImage> images = std::exchange(retired, {});
  if (frame)
    images.push_back(std::exchange(frame, nullptr));
  for (const FrameImage& image : images)
    uifw::drop_image(cx, *image);
  cx.notify();
}

uifw::AnyElement ClipPlayer::render(uifw::Window&, Cx&) {
  uifw::Div box = uifw::div().size_full();
  if (frame)
    box.child(
        uifw::img(frame).object_fit(uifw::ObjectFit::Cover).size_full().rounded(uifw::px(11)));
  return box;
}

} // namespace kelmo::views::clip_player
