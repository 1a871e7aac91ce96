// The tour's clip player in a kit window of the test platform, on clips made by the same encoder
// the build draws the tour's clips with: frame pacing on the fake clock, looping, pausing with
// the window, the poster with reduced motion or a broken clip, and images handed back.
#include "gui/kit_scene.h"
#include "kelmo/views/clip_player.h"
#include "uifw/animated_image.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

namespace clip_player_test {

using namespace kelmo::views::clip_player;
using std::chrono::milliseconds;
using uifw::px;

uint8_t shade(std::size_t frame) {
  return static_cast<uint8_t>(10 + 20 * frame);
}

// A w x h clip whose frame i covers the canvas in grey shade(i), with the given delays.
std::string clip_of(const std::vector<uint32_t>& delays, uint32_t w = 16, uint32_t h = 8) {
  std::vector<uifw::WebpFrame> frames;
  for (std::size_t i = 0; i < delays.size(); ++i) {
    uifw::Pixmap p{w, h, true, {}};
    for (uint32_t k = 0; k < w * h; ++k)
      p.bytes.insert(p.bytes.end(), {shade(i), shade(i), shade(i), 255});
    frames.push_back({uifw::encode_webp(p, true), 0, 0, delays[i], false, false});
  }
  return uifw::assemble_animated_webp(w, h, true, 1, frames).value();
}

// A lossy 32 x 18 poster in one colour.
std::string poster_of(uint8_t red) {
  uifw::Pixmap p{32, 18, false, {}};
  for (int k = 0; k < 32 * 18; ++k)
    p.bytes.insert(p.bytes.end(), {red, 0, 0});
  return uifw::encode_webp(p, false, 90);
}

ClipBytes owned(std::optional<std::string> clip, std::optional<std::string> poster) {
  auto keep =
      std::make_shared<std::pair<std::string, std::string>>(clip.value_or(""), poster.value_or(""));
  ClipBytes bytes;
  if (clip)
    bytes.clip = keep->first;
  if (poster)
    bytes.poster = keep->second;
  bytes.keep = keep;
  return bytes;
}

// A kit window holding one player in a 240 x 160 box.
struct Stage {
  std::optional<uifw::Entity<ClipPlayer>> player;
  KitScene s{[this](uifw::Window&, uifw::App&) -> uifw::AnyElement {
    uifw::Div box = uifw::div().id("clip").w(px(240)).h(px(160));
    if (player)
      box.child(*player);
    return box;
  }};

  // The player made while the window is active or not; `then` runs in the same update, before
  // any of its background work.
  void create(ClipBytes bytes, bool reduce_motion, bool active,
              const std::function<void(ClipPlayer&, uifw::Context<ClipPlayer>&)>& then = {}) {
    s.window->update([&](uifw::Window& w, uifw::App& cx) {
      w.set_window_active(active, cx);
      player = cx.new_entity<ClipPlayer>([&](uifw::Context<ClipPlayer>& c) {
        return ClipPlayer::create_from(bytes, 0, true, reduce_motion, w, c);
      });
      if (then)
        player->update(cx, then);
    });
    s.window->run_until_parked();
  }
  const ClipPlayer& read() { return player->read(s.cx()); }
  // The frame on show by its shade; -1 for none.
  int shown() {
    const FrameImage& f = read().frame;
    return f ? (f->rgba[0] - 10) / 20 : -1;
  }
  void set_active(bool on) {
    s.window->update([&](uifw::Window& w, uifw::App& cx) { w.set_window_active(on, cx); });
    s.window->run_until_parked();
  }
  std::size_t images_drawn() {
    return s.window->update([](uifw::Window& w, uifw::App&) {
      return w.scene().primitives<uifw::PolychromeSprite>().size();
    });
  }
};

TEST(ClipPlayer, EachFrameShowsForItsOwnTimeAndTheFirstFollowsTheLast) {
  Stage st;
  st.create(owned(clip_of({0, 10, 16, 17, 450}), poster_of(200)), false, true);
  ASSERT_EQ(st.shown(), 0);
  ASSERT_TRUE(st.read().playing);
  const uifw::Instant start = st.s.cx().now();
  std::vector<std::pair<int, int64_t>> swaps{{0, 0}}; // frame, ms since the start
  uifw::Subscription watch =
      st.s.cx().observe(*st.player, [&](uifw::Entity<ClipPlayer>, uifw::App&) {
        const int now = st.shown();
        if (now != swaps.back().first)
          swaps.emplace_back(
              now, std::chrono::duration_cast<milliseconds>(st.s.cx().now() - start).count());
      });
  st.s.wait(milliseconds(1300));
  // Delays 0, 10, 16, 17 and 450 ms show for 50, 16, 16, 17 and 450 ms, then the clip starts
  // over (the file asks for one loop only).
  const int64_t shown_for[] = {50, 16, 16, 17, 450};
  ASSERT_GE(swaps.size(), 11u);
  for (std::size_t i = 0; i + 1 < swaps.size(); ++i) {
    EXPECT_EQ(swaps[i + 1].first, (swaps[i].first + 1) % 5) << i;
    EXPECT_EQ(swaps[i + 1].second - swaps[i].second, shown_for[swaps[i].first])
        << "frame " << swaps[i].first << " shown at " << swaps[i].second << " ms";
  }
}

TEST(ClipPlayer, AnInactiveWindowHoldsTheFrameOnShowAndActivationPlaysOn) {
  Stage st;
  st.create(owned(clip_of(std::vector<uint32_t>(8, 100)), poster_of(200)), false, false);
  // Created inactive: the first frame, standing still.
  EXPECT_EQ(st.shown(), 0);
  EXPECT_FALSE(st.read().playing);
  st.s.wait(milliseconds(1000));
  EXPECT_EQ(st.shown(), 0);
  // Activation plays on from the second frame at once.
  st.set_active(true);
  EXPECT_EQ(st.shown(), 1);
  EXPECT_TRUE(st.read().playing);
  st.s.wait(milliseconds(150));
  EXPECT_EQ(st.shown(), 2);
  // Deactivated halfway through frame 2: the frame swapped in after that stays.
  st.set_active(false);
  EXPECT_EQ(st.shown(), 2);
  st.s.wait(milliseconds(1000));
  EXPECT_EQ(st.shown(), 3);
  EXPECT_FALSE(st.read().playing);
  // A quick deactivate and reactivate keeps a running loop; reactivating a paused one goes on
  // with the next frame.
  st.set_active(true);
  EXPECT_EQ(st.shown(), 4);
  st.set_active(false);
  st.set_active(true);
  EXPECT_EQ(st.shown(), 4);
  st.s.wait(milliseconds(100));
  EXPECT_EQ(st.shown(), 5);
}

TEST(ClipPlayer, ReducedMotionShowsOnlyThePosterAndALatePosterIsDropped) {
  Stage st;
  st.create(owned(clip_of({100, 100}), poster_of(200)), true, true);
  ASSERT_FALSE(st.read().stream); // the clip is never opened
  const FrameImage poster = st.read().frame;
  ASSERT_TRUE(poster);
  EXPECT_EQ(poster->width, 32u);
  EXPECT_NEAR(poster->rgba[0], 200, 4);
  EXPECT_EQ(poster->rgba[3], 255);
  st.set_active(false);
  st.set_active(true);
  st.s.wait(milliseconds(500));
  EXPECT_FALSE(st.read().playing);
  EXPECT_EQ(st.read().frame, poster);

  // A frame already on show when the poster arrives stays.
  Stage late;
  auto marker = std::make_shared<uifw::RenderImage>(uifw::RenderImage{1, 1, {1, 2, 3, 255}});
  late.create(owned(std::nullopt, poster_of(200)), true, true,
              [&](ClipPlayer& p, uifw::Context<ClipPlayer>& c) { p.swap(marker, c); });
  EXPECT_EQ(late.read().frame, marker);
}

TEST(ClipPlayer, AClipThatCannotBeOpenedFallsBackToThePosterAndABrokenPosterToNothing) {
  const std::string clip = clip_of({100, 100});
  uifw::Pixmap still{8, 8, true, std::vector<uint8_t>(8 * 8 * 4, 255)};
  const std::optional<std::string> clips[] = {std::nullopt, std::string("not a clip"),
                                              uifw::encode_webp(still, true),
                                              clip.substr(0, clip.size() - 7)};
  for (const std::optional<std::string>& c : clips) {
    Stage st;
    st.create(owned(c, poster_of(120)), false, true);
    EXPECT_FALSE(st.read().stream);
    ASSERT_TRUE(st.read().frame);
    EXPECT_EQ(st.read().frame->width, 32u);
    EXPECT_NEAR(st.read().frame->rgba[0], 120, 4);
  }
  for (const std::optional<std::string>& p :
       {std::optional<std::string>(), std::optional<std::string>("RIFF\x10\0\0\0WEBPVP8 junk")}) {
    Stage st;
    st.create(owned(std::nullopt, p), false, true);
    EXPECT_FALSE(st.read().frame);
    EXPECT_EQ(st.images_drawn(), 0u);
  }
}

TEST(ClipPlayer, ADecodingErrorEndsTheLoopOnTheLastGoodFrame) {
  std::string clip = clip_of({100, 100, 100, 100});
  // The third frame's bitstream loses its signature byte.
  std::size_t anmf = 0;
  for (int i = 0; i < 3; ++i)
    anmf = clip.find("ANMF", anmf + 1);
  clip[anmf + 8 + 16 + 8] = 0;
  Stage st;
  st.create(owned(clip, poster_of(120)), false, true);
  st.s.wait(milliseconds(1000));
  EXPECT_EQ(st.shown(), 1);
  EXPECT_FALSE(st.read().playing);
  // Activation tries again, and stops at the same frame.
  st.set_active(false);
  st.set_active(true);
  st.s.wait(milliseconds(500));
  EXPECT_EQ(st.shown(), 1);
  EXPECT_FALSE(st.read().playing);
}

TEST(ClipPlayer, PlayedFramesAreHandedBackAndReleaseLeavesNothingDrawn) {
  Stage st;
  st.create(owned(clip_of(std::vector<uint32_t>(7, 20), 64, 36), poster_of(120)), false, true);
  uifw::Renderer& renderer = uifw::detail::app_renderer(st.s.cx());
  int swaps = 0;
  uifw::Subscription watch =
      st.s.cx().observe(*st.player, [&](uifw::Entity<ClipPlayer>, uifw::App&) { ++swaps; });
  std::size_t most = 0;
  while (swaps < 500) {
    st.s.wait(milliseconds(20));
    st.s.window->update([](uifw::Window& w, uifw::App&) { (void)w.capture_image(); });
    most = std::max(most, renderer.cached_images());
  }
  EXPECT_LE(most, 2u);
  EXPECT_GE(most, 1u);
  EXPECT_LE(st.read().retired.size(), 1u);

  // The box is drawn as the player's render says: the frame covering it, corners of 11 px.
  const std::vector<const uifw::PolychromeSprite*> sprites = st.s.window->update(
      [](uifw::Window& w, uifw::App&) { return w.scene().primitives<uifw::PolychromeSprite>(); });
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0]->bounds, *st.s.bounds(uifw::ElementId("clip")));
  EXPECT_FLOAT_EQ(sprites[0]->corner_radii.top_left.value, 11.0f);
  EXPECT_FLOAT_EQ(sprites[0]->source.size.height, 36.0f); // cut at the sides: the box is wider
  EXPECT_LT(sprites[0]->source.size.width, 64.0f);

  st.player->update(st.s.cx(), [](ClipPlayer& p, uifw::Context<ClipPlayer>& c) { p.release(c); });
  EXPECT_EQ(renderer.cached_images(), 0u);
  st.s.window->run_until_parked();
  st.s.window->update([](uifw::Window& w, uifw::App&) { (void)w.capture_image(); });
  EXPECT_EQ(st.images_drawn(), 0u);
  EXPECT_EQ(renderer.cached_images(), 0u);
  // Released for good: activation plays nothing.
  st.set_active(false);
  st.set_active(true);
  st.s.wait(milliseconds(200));
  EXPECT_FALSE(st.read().frame);
  EXPECT_FALSE(st.read().playing);
  EXPECT_TRUE(st.read().retired.empty());
}

TEST(ClipPlayer, APosterStillLoadingWhenThePlayerIsReleasedNeverShows) {
  Stage st;
  st.create(owned(std::nullopt, poster_of(120)), true, true,
            [](ClipPlayer& p, uifw::Context<ClipPlayer>& c) { p.release(c); });
  st.s.wait(milliseconds(100));
  EXPECT_FALSE(st.read().frame);
  EXPECT_EQ(st.images_drawn(), 0u);
}

TEST(TourClips, EveryPageHasADarkAndALightClipAndPosterOfItsLength) {
  struct Case {
    std::size_t frames;
    uint32_t loop_ms;
  };
  const Case pages[] = {{104, 5200}, {96, 6432}, {128, 6400}, {83, 7200}, {128, 6400}, {109, 5600}};
  for (std::size_t page = 0; page < std::size(pages); ++page)
    for (bool dark : {true, false}) {
      const std::string name = clip_name(page, dark, false);
      const std::optional<std::string_view> clip = onboarding_clip(name);
      ASSERT_TRUE(clip) << name;
      std::optional<uifw::AnimatedWebp> anim = uifw::AnimatedWebp::open(*clip);
      ASSERT_TRUE(anim) << name;
      EXPECT_EQ(anim->width(), 1200u);
      EXPECT_EQ(anim->height(), 672u);
      EXPECT_TRUE(anim->has_alpha());
      EXPECT_EQ(anim->loop_count(), 0u);
      EXPECT_EQ(anim->frame_count(), pages[page].frames) << name;
      std::vector<uint8_t> canvas(anim->canvas_bytes());
      uint32_t total = 0, delay = 0;
      while (anim->next_frame(canvas, delay) == uifw::AnimatedWebp::Step::Frame)
        total += delay;
      EXPECT_EQ(total, pages[page].loop_ms) << name;

      const std::optional<std::string_view> poster = onboarding_clip(name + "-poster");
      ASSERT_TRUE(poster) << name;
      EXPECT_EQ(poster->substr(12, 4), "VP8 "); // plain lossy, no alpha
      std::optional<uifw::Pixmap> still = uifw::decode_webp_still(*poster);
      ASSERT_TRUE(still) << name;
      EXPECT_EQ(still->width, 1200u);
      EXPECT_EQ(still->height, 672u);
      EXPECT_FALSE(still->has_alpha);
    }
  for (const char* other : {"", "01-welcome", "01-welcome-Dark", "01-welcome-dark.webp",
                            "07-extra-dark", "06-finish-light-poster-poster"})
    EXPECT_FALSE(onboarding_clip(other)) << other;
  EXPECT_EQ(clip_name(7, true, false), "06-finish-dark");
  EXPECT_EQ(clip_name(3, false, true), "04-timeline-light-poster");
}

TEST(TourClips, PageSevenPlaysTheLastPagesClip) {
  Stage st;
  st.s.window->update([&](uifw::Window& w, uifw::App& cx) {
    w.set_window_active(true, cx);
    st.player = cx.new_entity<ClipPlayer>(
        [&](uifw::Context<ClipPlayer>& c) { return ClipPlayer::create(7, false, false, w, c); });
  });
  st.s.window->run_until_parked();
  ASSERT_TRUE(st.read().frame);
  std::optional<uifw::AnimatedWebp> finish =
      uifw::AnimatedWebp::open(*onboarding_clip("06-finish-light"));
  std::vector<uint8_t> canvas(finish->canvas_bytes());
  uint32_t delay = 0;
  ASSERT_EQ(finish->next_frame(canvas, delay), uifw::AnimatedWebp::Step::Frame);
  EXPECT_EQ(st.read().frame->rgba, canvas);
}

TEST(ClipFrames, CanvasesBecomeRgbaImagesOnlyWhenWhole) {
  struct Case {
    std::vector<uint8_t> pixels;
    uint32_t w, h;
    bool alpha;
    std::optional<std::vector<uint8_t>> rgba;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6}, 2, 1, false, std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}},
      {{1, 2, 3, 4, 5}, 2, 1, false, std::nullopt},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, true, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 1, true, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}},
      {{1, 2, 3, 4, 5, 6, 7}, 2, 1, true, std::nullopt},
      {{1, 2, 3}, 0xFFFFFFFFu, 0xFFFFFFFFu, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const FrameImage image = to_render_image(c.pixels, c.w, c.h, c.alpha);
    ASSERT_EQ(static_cast<bool>(image), static_cast<bool>(c.rgba)) << c.pixels.size();
    if (image) {
      EXPECT_EQ(image->rgba, *c.rgba);
      EXPECT_EQ(image->width, c.w);
    }
  }
  // Each conversion is an image of its own.
  const std::vector<uint8_t> px{9, 9, 9};
  EXPECT_NE(to_render_image(px, 1, 1, false), to_render_image(px, 1, 1, false));

  const std::pair<uint32_t, int64_t> times[] = {{0, 50},  {1, 16},  {10, 16},
                                                {16, 16}, {17, 17}, {450, 450}};
  for (auto [delay, shown] : times)
    EXPECT_EQ(display_time(delay).count(), shown) << delay;
}

} // namespace clip_player_test
