// Animated WebP files written by the framework's own encoder, or assembled by libwebp's own
// webpmux from stills, and read back frame by frame: the composition of sub-rectangles, both
// blend modes and disposal against hand-computed pixels, the end and the rewind, and the files
// the decoder refuses.
#include "uifw/animated_image.h"
#include "uifw/elements/div.h"
#include "uifw/elements/img.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include "keel/process.h"
#include "kelmo_test/fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>

// Named, not anonymous: the test binary compiles its files in batches.
namespace animated_image_test {

using namespace uifw;
using Px = std::array<uint8_t, 4>;

// A lossless still of w × h pixels, each given by f(x, y).
std::string still(uint32_t w, uint32_t h, const std::function<Px(uint32_t, uint32_t)>& f) {
  Pixmap p{w, h, true, {}};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const Px v = f(x, y);
      p.bytes.insert(p.bytes.end(), v.begin(), v.end());
    }
  std::string out = encode_webp(p, true);
  EXPECT_FALSE(out.empty());
  return out;
}

std::string solid(uint32_t w, uint32_t h, Px v) {
  return still(w, h, [v](uint32_t, uint32_t) { return v; });
}

constexpr Px kBlue{0, 0, 255, 255};
constexpr Px kClear{0, 0, 0, 0};

// An 8 x 8 clip: an opaque blue canvas; a half-transparent red square blended over its middle;
// a 2 x 2 block replacing the top right area with a transparent row over a green one, disposed
// afterwards; a faint white band blended over the disposed block and the blue beside it; and a
// half-transparent blue blended over the faint white.
std::vector<WebpFrame> tiny_frames() {
  return {
      {solid(8, 8, kBlue), 0, 0, 0, false, false},
      {solid(4, 4, {255, 0, 0, 128}), 2, 2, 10, true, false},
      {still(2, 2,
             [](uint32_t, uint32_t y) {
               return y == 0 ? kClear : Px{0, 255, 0, 255};
             }),
       4, 0, 16, false, true},
      {solid(4, 2, {255, 255, 255, 64}), 4, 0, 17, true, false},
      {solid(2, 2, {0, 0, 255, 128}), 4, 0, 450, true, false},
  };
}

std::string tiny_clip(uint16_t loop_count = 0) {
  std::optional<std::string> file =
      assemble_animated_webp(8, 8, true, loop_count, tiny_frames());
  EXPECT_TRUE(file);
  return file.value_or(std::string());
}

Px at(const std::vector<uint8_t>& canvas, uint32_t x, uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * 8 + x) * 4;
  return {canvas[i], canvas[i + 1], canvas[i + 2], canvas[i + 3]};
}

// webpmux's options of one frame: "+delay+x+y+dispose" and "+b" (blend) or "-b" (replace).
std::string webpmux_frame_options(uint32_t delay, uint32_t x, uint32_t y, bool dispose, bool blend) {
  return "+" + std::to_string(delay) + "+" + std::to_string(x) + "+" + std::to_string(y) + "+" +
         (dispose ? "1" : "0") + (blend ? "+b" : "-b");
}

// Plays the tiny clip's file through and checks each composed frame, the end and the rewind.
void expect_tiny_clip_frames(const std::string& file) {
  std::optional<AnimatedWebp> clip = AnimatedWebp::open(file);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->width(), 8u);
  EXPECT_EQ(clip->height(), 8u);
  EXPECT_TRUE(clip->has_alpha());
  EXPECT_EQ(clip->frame_count(), 5u);
  ASSERT_EQ(clip->canvas_bytes(), 8u * 8 * 4);

  struct Probe {
    uint32_t x, y;
    Px pixel;
  };
  // Blending straight alpha: a = sa + da (255 - sa) / 255, c = (sc sa + dc da (255 - sa) / 255) /
  // a.
  const Px red_over_blue{128, 0, 127, 255};
  const Px white_band{255, 255, 255, 64};
  const Px white_over_blue{64, 64, 255, 255};
  const Px blue_over_white{51, 51, 255, 160};
  const Px green{0, 255, 0, 255};
  struct Case {
    uint32_t delay;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {0, {{0, 0, kBlue}, {7, 7, kBlue}, {4, 0, kBlue}}},
      {10, {{1, 1, kBlue}, {2, 2, red_over_blue}, {5, 5, red_over_blue}, {6, 6, kBlue}}},
      // Replaced, not blended: the transparent row shows nothing of the blue below.
      {16,
       {{4, 0, kClear},
        {5, 0, kClear},
        {4, 1, green},
        {5, 1, green},
        {6, 0, kBlue},
        {4, 2, red_over_blue}}},
      // The block was disposed: the band lies over a cleared area there, over blue beside it.
      {17,
       {{4, 0, white_band},
        {5, 1, white_band},
        {6, 0, white_over_blue},
        {7, 1, white_over_blue},
        {4, 2, red_over_blue}}},
      {450, {{4, 0, blue_over_white}, {5, 1, blue_over_white}, {6, 1, white_over_blue}}},
  };
  std::vector<uint8_t> canvas(clip->canvas_bytes(), 0xAB);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    uint32_t delay = 12345;
    ASSERT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame) << i;
    EXPECT_EQ(delay, cases[i].delay) << i;
    for (const Probe& p : cases[i].probes)
      EXPECT_EQ(at(canvas, p.x, p.y), p.pixel) << "frame " << i << " at " << p.x << "," << p.y;
  }
  uint32_t delay = 0;
  EXPECT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::End);
  EXPECT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::End);
  // Rewound, the first frame is drawn onto a cleared canvas again.
  clip->rewind();
  ASSERT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(at(canvas, x, y), kBlue) << x << "," << y;
}

TEST(AnimatedWebp, EachFrameIsComposedOntoTheCanvasTheFrameBeforeLeft) {
  expect_tiny_clip_frames(tiny_clip());
}

// The same clip put together by a tool that shares no code with ours: libwebp's webpmux, from
// the stills written to files. Our own writer and reader could agree on a wrong layout of the
// frame header (offsets, the blend and dispose bits); the tool's file cannot.
TEST(AnimatedWebp, AClipAssembledByWebpmuxComposesTheSamePixels) {
  const std::optional<std::string> webpmux =
      keel::process::find_program("webpmux", std::getenv("PATH") ? std::getenv("PATH") : "");
  if (!webpmux)
    GTEST_SKIP() << "webpmux is not installed (Debian package webp; scripts/setup installs it)";
  const kelmo_test::TempDir dir;
  keel::process::Command cmd{.program = *webpmux};
  const std::vector<WebpFrame> frames = tiny_frames();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const WebpFrame& f = frames[i];
    const std::string name = "f" + std::to_string(i) + ".webp";
    kelmo_test::write_file(dir / name, f.still);
    cmd.args.insert(cmd.args.end(),
                    {"-frame", (dir / name).string(),
                     webpmux_frame_options(f.delay_ms, f.x, f.y, f.dispose, f.blend)});
  }
  cmd.args.insert(cmd.args.end(), {"-loop", "0", "-o", (dir / "clip.webp").string()});
  const auto out = keel::process::run(cmd);
  ASSERT_TRUE(out && out->success()) << (out ? out->err : out.error().to_string());
  expect_tiny_clip_frames(kelmo_test::read_file(dir / "clip.webp"));
}

TEST(AnimatedWebp, AClipWithoutAlphaComposesOntoThreeBytesAPixel) {
  Pixmap opaque{4, 4, false, std::vector<uint8_t>(4 * 4 * 3, 200)};
  Pixmap corner{2, 2, false, {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}};
  const std::vector<WebpFrame> frames = {{encode_webp(opaque, true), 0, 0, 40, false, false},
                                         {encode_webp(corner, true), 2, 2, 40, true, true},
                                         {encode_webp(corner, true), 0, 0, 40, true, false}};
  std::optional<std::string> file = assemble_animated_webp(4, 4, false, 1, frames);
  ASSERT_TRUE(file);
  std::optional<AnimatedWebp> clip = AnimatedWebp::open(*file);
  ASSERT_TRUE(clip);
  EXPECT_FALSE(clip->has_alpha());
  EXPECT_EQ(clip->loop_count(), 1u);
  std::vector<uint8_t> canvas(clip->canvas_bytes());
  ASSERT_EQ(canvas.size(), 4u * 4 * 3);
  uint32_t delay = 0;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame);
  auto rgb = [&](uint32_t x, uint32_t y) {
    const std::size_t i = (y * 4 + x) * 3;
    return std::array<uint8_t, 3>{canvas[i], canvas[i + 1], canvas[i + 2]};
  };
  EXPECT_EQ(rgb(0, 0), (std::array<uint8_t, 3>{10, 20, 30}));
  EXPECT_EQ(rgb(3, 0), (std::array<uint8_t, 3>{200, 200, 200}));
  // The disposed corner is cleared to black (no alpha to clear).
  EXPECT_EQ(rgb(3, 3), (std::array<uint8_t, 3>{0, 0, 0}));
  // A canvas of the wrong size is refused and the frame stays due.
  clip->rewind();
  std::vector<uint8_t> small(10);
  EXPECT_EQ(clip->next_frame(small, delay), AnimatedWebp::Step::Error);
  EXPECT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame);
}

// A first frame without alpha of its own over a canvas with alpha: its pixels are opaque there,
// whatever the canvas held, and the frames after it compose over it as usual.
TEST(AnimatedWebp, AnOpaqueFirstFrameFillsACanvasWithAlphaOpaque) {
  Pixmap opaque{4, 4, false, std::vector<uint8_t>(4 * 4 * 3, 200)};
  const std::vector<WebpFrame> frames = {{encode_webp(opaque, true), 0, 0, 40, false, false},
                                         {solid(2, 2, {255, 0, 0, 128}), 2, 2, 40, true, false}};
  std::optional<std::string> file = assemble_animated_webp(4, 4, true, 0, frames);
  ASSERT_TRUE(file);
  std::optional<AnimatedWebp> clip = AnimatedWebp::open(*file);
  ASSERT_TRUE(clip);
  std::vector<uint8_t> canvas(clip->canvas_bytes(), 0x11);
  uint32_t delay = 0;
  ASSERT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame);
  for (std::size_t i = 0; i < canvas.size(); i += 4)
    ASSERT_EQ((Px{canvas[i], canvas[i + 1], canvas[i + 2], canvas[i + 3]}),
              (Px{200, 200, 200, 255}))
        << i / 4;
  ASSERT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame);
  const std::size_t corner = (3 * 4 + 3) * 4;
  EXPECT_EQ((Px{canvas[corner], canvas[corner + 1], canvas[corner + 2], canvas[corner + 3]}),
            (Px{228, 100, 100, 255}));
}

void put24(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 3; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(AnimatedWebp, FilesThatAreNoUsableAnimationAreRefused) {
  const std::string good = tiny_clip();
  ASSERT_TRUE(AnimatedWebp::open(good));
  // RIFF header 12, VP8X chunk 18 (canvas size at 24), ANIM chunk 14: the frames start at 44.
  std::string no_frames = good.substr(0, 44);
  put24(no_frames, 4, 36);
  std::string huge = good;
  put24(huge, 24, 19999);
  put24(huge, 27, 19999);
  std::string too_small_for_its_frames = good;
  put24(too_small_for_its_frames, 24, 3);
  put24(too_small_for_its_frames, 27, 3);
  std::string not_animated = good;
  not_animated[20] = 0x10;
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not a WebP file", "GIF89a and more bytes than a header"},
      {"cut short", good.substr(0, good.size() - 10)},
      {"cut inside the header", good.substr(0, 30)},
      {"a still file", solid(8, 8, kBlue)},
      {"the animation flag off", not_animated},
      {"no frame", no_frames},
      {"a 20000 x 20000 canvas", huge},
      {"frames outside the canvas", too_small_for_its_frames},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(AnimatedWebp::open(c.bytes)) << c.what;
  EXPECT_FALSE(assemble_animated_webp(8, 8, true, 0, {}));
  const WebpFrame odd{solid(2, 2, kBlue), 1, 0, 10, true, false};
  EXPECT_FALSE(assemble_animated_webp(8, 8, true, 0, std::span(&odd, 1)));
  const WebpFrame outside{solid(4, 4, kBlue), 6, 0, 10, true, false};
  EXPECT_FALSE(assemble_animated_webp(8, 8, true, 0, std::span(&outside, 1)));
}

TEST(AnimatedWebp, AFrameThatCannotBeDecodedIsAnErrorEachTimeItIsAskedFor) {
  std::string file = tiny_clip();
  // The third frame's lossless bitstream loses its signature byte.
  std::size_t anmf = 0;
  for (int i = 0; i < 3; ++i)
    anmf = file.find("ANMF", anmf + 1);
  ASSERT_NE(anmf, std::string::npos);
  const std::size_t bitstream = anmf + 8 + 16 + 8;
  ASSERT_EQ(file.substr(anmf + 8 + 16, 4), "VP8L");
  file[bitstream] = 0;
  std::optional<AnimatedWebp> clip = AnimatedWebp::open(file);
  ASSERT_TRUE(clip);
  std::vector<uint8_t> canvas(clip->canvas_bytes());
  uint32_t delay = 0;
  EXPECT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame);
  EXPECT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Frame);
  const std::vector<uint8_t> before = canvas;
  EXPECT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Error);
  EXPECT_EQ(clip->next_frame(canvas, delay), AnimatedWebp::Step::Error);
  EXPECT_EQ(canvas, before);
}

TEST(WebpStill, LosslessStillsComeBackExactlyAndLossyOnesWithoutAlpha) {
  const std::string lossless = still(3, 2, [](uint32_t x, uint32_t y) {
    return Px{static_cast<uint8_t>(x * 100), static_cast<uint8_t>(y * 200), 7,
              static_cast<uint8_t>(x == 1 ? 128 : 255)};
  });
  std::optional<Pixmap> back = decode_webp_still(lossless);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->has_alpha);
  EXPECT_EQ(back->bytes,
            (std::vector<uint8_t>{0, 0,   7, 255, 100, 0,   7, 128, 200, 0,   7, 255,
                                  0, 200, 7, 255, 100, 200, 7, 128, 200, 200, 7, 255}));

  // Seven pixels a row: read four at a time, then one by one.
  const auto px_of = [](uint32_t x, uint32_t y) {
    return Px{static_cast<uint8_t>(10 + x), static_cast<uint8_t>(100 + y), static_cast<uint8_t>(200 + x),
              static_cast<uint8_t>(15 + 30 * x + 40 * y)};
  };
  back = decode_webp_still(still(7, 2, px_of));
  ASSERT_TRUE(back);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 7; ++x) {
      const std::size_t i = (y * 7 + x) * 4;
      EXPECT_EQ((Px{back->bytes[i], back->bytes[i + 1], back->bytes[i + 2], back->bytes[i + 3]}),
                px_of(x, y))
          << x << "," << y;
    }

  Pixmap grey{64, 32, false, std::vector<uint8_t>(64 * 32 * 3, 90)};
  const std::string lossy = encode_webp(grey, false, 80);
  ASSERT_EQ(lossy.substr(12, 4), "VP8 "); // the plain lossy form
  back = decode_webp_still(lossy);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->has_alpha);
  EXPECT_EQ(back->width, 64u);
  EXPECT_EQ(back->bytes.size(), 64u * 32 * 3);
  EXPECT_NEAR(back->bytes[1000], 90, 3);

  EXPECT_FALSE(decode_webp_still(tiny_clip())); // an animation is no still
  EXPECT_FALSE(decode_webp_still(lossy.substr(0, lossy.size() / 2)));
  EXPECT_FALSE(decode_webp_still("RIFF"));
}

// ---- Drawing: object fit and handing images back

struct Panel {
  std::function<AnyElement()> build;
  AnyElement render(Window&, Context<Panel>&) { return build(); }
};

TEST(ImageFit, CoverCutsTheOverflowEvenlyAndFillTakesTheWholeImage) {
  struct Case {
    ObjectFit fit;
    uint32_t w, h;
    Size<Pixels> box;
    Bounds<float> source;
  };
  const Case cases[] = {
      {ObjectFit::Fill, 1200, 672, {px(300), px(300)}, {}},
      {ObjectFit::Cover, 1200, 672, {px(600), px(336)}, {{0, 0}, {1200, 672}}},
      {ObjectFit::Cover, 1200, 672, {px(336), px(336)}, {{264, 0}, {672, 672}}},
      {ObjectFit::Cover, 100, 400, {px(100), px(100)}, {{0, 150}, {100, 100}}},
      {ObjectFit::Cover, 100, 400, {px(0), px(100)}, {}},
      {ObjectFit::Cover, 0, 400, {px(10), px(100)}, {}},
  };
  for (const Case& c : cases) {
    const Bounds<float> got = fit_source(c.fit, c.w, c.h, c.box);
    EXPECT_FLOAT_EQ(got.origin.x, c.source.origin.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(got.origin.y, c.source.origin.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(got.size.width, c.source.size.width) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(got.size.height, c.source.size.height) << c.w << "x" << c.h;
  }
}

TEST(ImageFit, ContainFitsTheWholeImageCentredInsideTheBounds) {
  struct Case {
    ObjectFit fit;
    uint32_t w, h;
    Bounds<Pixels> box, drawn;
  };
  const Bounds<Pixels> box{{px(10), px(20)}, {px(300), px(200)}};
  const Case cases[] = {
      {ObjectFit::Contain, 1200, 400, box, {{px(10), px(70)}, {px(300), px(100)}}}, // wide
      {ObjectFit::Contain, 100, 400, box, {{px(135), px(20)}, {px(50), px(200)}}},  // tall
      {ObjectFit::Contain, 3, 2, box, box},                                         // same shape
      {ObjectFit::Contain, 1, 1, box, {{px(60), px(20)}, {px(200), px(200)}}},      // grown
      {ObjectFit::Contain, 0, 400, box, box},
      {ObjectFit::Contain,
       100,
       400,
       {{px(1), px(2)}, {px(0), px(100)}},
       {{px(1), px(2)}, {px(0), px(100)}}},
      {ObjectFit::Fill, 1200, 400, box, box},
      {ObjectFit::Cover, 1200, 400, box, box},
  };
  for (const Case& c : cases) {
    const Bounds<Pixels> got = fit_destination(c.fit, c.w, c.h, c.box);
    EXPECT_FLOAT_EQ(got.origin.x.value, c.drawn.origin.x.value) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(got.origin.y.value, c.drawn.origin.y.value) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(got.size.width.value, c.drawn.size.width.value) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(got.size.height.value, c.drawn.size.height.value) << c.w << "x" << c.h;
    if (c.fit == ObjectFit::Contain) { // nothing of the image is cut off
      EXPECT_EQ(fit_source(c.fit, c.w, c.h, c.box.size).size.width, 0.0f);
    }
  }
}

TEST(ImageFit, AContainedImageIsDrawnWholeBetweenClearBands) {
  // A 4x2 image, red on the left half and blue on the right, contained in a 40x40 element:
  // 40x20 in the middle, the bands above and below left as the element's background.
  auto image = std::make_shared<RenderImage>();
  image->width = 4;
  image->height = 2;
  const Px red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  for (int y = 0; y < 2; ++y)
    for (const Px& c : {red, red, blue, blue})
      image->rgba.insert(image->rgba.end(), c.begin(), c.end());
  TestApp t;
  WindowHandle window =
      t.app().open_window(WindowOptions{{px(40), px(40)}, "contain"}, [&](Window&, App& cx) {
        return cx.new_entity<Panel>(Panel{[image] {
          return div()
              .size_full()
              .bg(rgb(0x00ff00))
              .child(img(std::shared_ptr<const RenderImage>(image))
                         .object_fit(ObjectFit::Contain)
                         .w(px(40))
                         .h(px(40)));
        }});
      });
  Image frame = *window.update(t, [](Window& w, App& cx) {
    w.draw(cx);
    return w.capture_image();
  });
  auto rgb_at = [&](uint32_t x, uint32_t y) { return frame.argb(x, y) & 0xffffffu; };
  EXPECT_EQ(rgb_at(5, 15), 0xff0000u); // the left half, the whole of it
  EXPECT_EQ(rgb_at(1, 25), 0xff0000u);
  EXPECT_EQ(rgb_at(35, 25), 0x0000ffu); // the right half
  EXPECT_EQ(rgb_at(38, 15), 0x0000ffu);
  EXPECT_EQ(rgb_at(20, 4), 0x00ff00u);  // the band above
  EXPECT_EQ(rgb_at(20, 36), 0x00ff00u); // and below
}

TEST(ImageFit, ACoveredImageShowsItsMiddleInRoundedCornersAndCanBeHandedBack) {
  // Four columns: red, green, blue, white. Covering a square shows the middle two.
  auto image = std::make_shared<RenderImage>();
  image->width = 4;
  image->height = 2;
  const Px columns[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  for (int y = 0; y < 2; ++y)
    for (const Px& c : columns)
      image->rgba.insert(image->rgba.end(), c.begin(), c.end());
  TestApp t;
  WindowHandle window =
      t.app().open_window(WindowOptions{{px(40), px(40)}, "fit"}, [&](Window&, App& cx) {
        return cx.new_entity<Panel>(Panel{[image] {
          return div().size_full().child(img(std::shared_ptr<const RenderImage>(image))
                                             .object_fit(ObjectFit::Cover)
                                             .w(px(40))
                                             .h(px(40))
                                             .rounded(px(11)));
        }});
      });
  Image frame = *window.update(t, [](Window& w, App& cx) {
    w.draw(cx);
    return w.capture_image();
  });
  auto rgba = [&](uint32_t x, uint32_t y) {
    const uint32_t v = frame.argb(x, y);
    return Px{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
              static_cast<uint8_t>(v >> 24)};
  };
  // Smooth scaling mixes neighbouring columns a little.
  auto near = [&](uint32_t x, uint32_t y, Px want) {
    const Px got = rgba(x, y);
    for (int c = 0; c < 4; ++c)
      if (std::abs(got[c] - want[c]) > 12)
        return false;
    return true;
  };
  EXPECT_TRUE(near(10, 20, {0, 255, 0, 255}));
  EXPECT_TRUE(near(2, 20, {0, 255, 0, 255})); // no red: the first column is cut off
  EXPECT_TRUE(near(30, 20, {0, 0, 255, 255}));
  EXPECT_TRUE(near(37, 20, {0, 0, 255, 255})); // no white: nor is the last
  EXPECT_EQ(rgba(0, 0)[3], 0);                 // outside the rounded corner

  Renderer& renderer = detail::app_renderer(t.app());
  EXPECT_EQ(renderer.cached_images(), 1u);
  drop_image(t.app(), *image);
  EXPECT_EQ(renderer.cached_images(), 0u);
  // Drawn again, it is converted again.
  window.update(t, [](Window& w, App& cx) {
    w.refresh();
    w.draw(cx);
    (void)w.capture_image();
  });
  EXPECT_EQ(renderer.cached_images(), 1u);
}

} // namespace animated_image_test
