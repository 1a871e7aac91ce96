// The scene and its rendering: paths and arcs, masks, opacity and deferred order, and frames of
// element trees rasterised offscreen and checked pixel by pixel (also through a written PNG).
#include "kelmo_test/input_harness.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/img.h"
#include "uifw/elements/svg.h"
#include "uifw/elements/text.h"
#include "uifw/renderer.h"
#include "uifw/scene.h"

#include "../src/qt/unpremultiply.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

using namespace uifw;
using input_test::Harness;
using input_test::pt;
using input_test::rect;

namespace {

// Points along a path's segments (ends and cubic midpoints).
std::vector<Point<Pixels>> samples(const Path& path) {
  std::vector<Point<Pixels>> out;
  const auto& p = path.points();
  // Verbs and points sit in separate arrays, so k must advance by exactly what a verb consumes:
  // one point for a Move or Line, three for a Cubic (two controls, then the end). Any other verb
  // adds no sample and leaves k and cur alone.
  std::size_t k = 0;
  Point<Pixels> cur{};
  for (Path::Verb v : path.verbs()) {
    if (v == Path::Verb::Move || v == Path::Verb::Line) {
      cur = p[k++];
      out.push_back(cur);
    } else if (v == Path::Verb::Cubic) {
      // A cubic stores no start point: it begins at cur, where the previous segment ended. That is
      // why cur may only move to c once the midpoint has been computed from it.
      Point<Pixels> a = p[k], b = p[k + 1], c = p[k + 2];
      k += 3;
      // The curve at t = 1/2.
      out.push_back((cur + a * 3.0f + b * 3.0f + c) / 8.0f);
      out.push_back(c);
      cur = c;
    }
  }
  return out;
}

float distance(Point<Pixels> a, Point<Pixels> b) {
  return std::hypot((a.x - b.x).value, (a.y - b.y).value);
}

// Two circles of radius 10 pass through both ends, and each can be followed the short way (90
// degrees) or the long way (270), which makes four arcs. With sweep set the angle grows: about (0,
// 0) it runs from 0 to 90 degrees, about (10, 10) from -90 to 180.
TEST(Path, ArcFlagsPickTheCentreAndTheSide) {
  // From (10, 0) to (0, 10) with radius 10: the centres are (0, 0) and (10, 10).
  struct Case {
    bool large, sweep;
    Point<Pixels> centre;
    // Fewest cubics that can stay close to the circle: one for a quarter turn, three for three
    // quarters.
    int min_segments;
  };
  // Each centre appears twice, once with a short arc and once with a long one. Distance from the
  // centre cannot tell those two apart, so the number of cubics does.
  for (const Case& c : {Case{false, true, pt(0, 0), 1}, Case{false, false, pt(10, 10), 1},
                        Case{true, true, pt(10, 10), 3}, Case{true, false, pt(0, 0), 3}}) {
    Path path = PathBuilder()
                    .move_to(pt(10, 0))
                    .arc_to(pt(10, 10), 0.0f, c.large, c.sweep, pt(0, 10))
                    .build();
    SCOPED_TRACE(testing::Message() << "large " << c.large << " sweep " << c.sweep);
    int cubics =
        static_cast<int>(std::count(path.verbs().begin(), path.verbs().end(), Path::Verb::Cubic));
    EXPECT_GE(cubics, c.min_segments);
    for (Point<Pixels> s : samples(path))
      EXPECT_NEAR(distance(s, c.centre), 10.0f, 0.05f);
    // The end point is compared exactly, not within a tolerance: the last cubic has to finish on
    // the point passed in, or a following segment would start slightly off.
    EXPECT_EQ(path.points().back(), pt(0, 10));
  }
}

TEST(Path, ArcRadiiTooSmallAreScaledAndZeroRadiusIsALine) {
  // The ends are sqrt(200), about 14.14, apart, and a radius of 1 cannot span that. Scaled up just
  // enough, the radius becomes half the chord, sqrt(50) or about 7.07, and the centre falls on the
  // chord's midpoint (5, 5).
  Path path = PathBuilder().move_to(pt(0, 0)).arc_to(pt(1, 1), 0, false, true, pt(10, 10)).build();
  for (Point<Pixels> s : samples(path))
    EXPECT_NEAR(distance(s, pt(5, 5)), std::sqrt(50.0f), 0.05f);

  // One zero radius is enough to make the arc a straight line, even though the other is 5.
  Path line = PathBuilder().move_to(pt(0, 0)).arc_to(pt(0, 5), 0, false, true, pt(4, 0)).build();
  EXPECT_EQ(line.verbs(), (std::vector{Path::Verb::Move, Path::Verb::Line}));
}

// Quads are told apart by their x alone, so the expected order {0, 2, 1, 5} reads as: the two
// ordinary quads in insertion order, then the deferred ones by rising priority. The quad at 9 is
// missing because its mask is empty.
TEST(Scene, MasksIntersectOpacitiesMultiplyAndDeferredDrawsComeLastByPriority) {
  Scene scene;
  scene.begin(rect(0, 0, 100, 100));
  auto quad_at = [](float x) { return Quad{rect(x, 0, 5, 5), {}, Fill(black()), {}, {}}; };
  scene.push_content_mask(rect(10, 10, 50, 50));
  scene.push_opacity(0.5f);
  // Deferred content starts from the whole frame at full opacity, whatever is pushed around it.
  // After end_deferred the surrounding mask and opacity are in force again, which the quad at x 0
  // depends on.
  scene.begin_deferred(5);
  scene.insert(quad_at(5)); // deferred: unclipped, opaque
  scene.end_deferred();
  // The enclosing mask spans 10 to 60 and this one 40 to 140 on both axes, so what remains is 40
  // to 60, a 20 x 20 square. The second opacity gives 0.5 * 0.5 = 0.25.
  scene.push_content_mask(rect(40, 40, 100, 100));
  scene.push_opacity(0.5f);
  // This quad spans 0 to 5 and does not touch its mask at 40 to 60, yet it is expected in the
  // scene. Being dropped depends on the mask being empty, not on where the quad lies.
  scene.insert(quad_at(0));
  scene.pop_opacity();
  scene.pop_content_mask();
  // Begun after the priority 5 block but drawn before it: priority decides, not the order of
  // insertion.
  scene.begin_deferred(1);
  scene.insert(quad_at(1));
  scene.end_deferred();
  scene.push_content_mask(rect(80, 80, 5, 5)); // outside the enclosing mask: dropped
  scene.insert(quad_at(9));
  scene.pop_content_mask();
  // Both inner pushes have been popped by now, so this quad sees the first mask and the first
  // opacity of 0.5 again.
  scene.insert(quad_at(2));
  scene.finish();

  std::vector<float> order;
  for (const Quad* q : scene.primitives<Quad>())
    order.push_back(q->bounds.origin.x.value);
  EXPECT_EQ(order, (std::vector<float>{0, 2, 1, 5}));
  // Entries are indexed in drawing order, not insertion order: e[0] is the quad at x 0, e[1] the
  // one at 2 and e[3] the deferred one at 5, although that was inserted first.
  const auto& e = scene.entries();
  EXPECT_EQ(e[0].content_mask, rect(40, 40, 20, 20));
  EXPECT_FLOAT_EQ(e[0].opacity, 0.25f);
  EXPECT_EQ(e[1].content_mask, rect(10, 10, 50, 50));
  EXPECT_FLOAT_EQ(e[1].opacity, 0.5f);
  EXPECT_EQ(e[3].content_mask, rect(0, 0, 100, 100));
  EXPECT_FLOAT_EQ(e[3].opacity, 1.0f);
}

// ---- Rendered frames

const char* kSquareSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">
<circle cx="12" cy="12" r="10" fill="currentColor"/></svg>)";

// Layouts of the three texts in the sample tree, kept outside it so that a test can ask for their
// bounds once a frame has been drawn. Building the tree again replaces them.
struct Texts {
  TextLayout latin{}, japanese{}, chinese{};
};

// A small tree: a rounded bordered quad, a gradient, a shadowed box, a dashed path, a tinted
// SVG and three texts, over a white page.
AnyElement sample_tree(Texts& texts) {
  auto svg_bytes = std::make_shared<const std::string>(kSquareSvg);
  StyledText latin = text("Hello, world");
  StyledText japanese = text("こんにちは世界");
  StyledText chinese = text("你好，世界");
  // The layouts have to be taken here, because the texts themselves are moved into the tree below.
  texts = {latin.layout(), japanese.layout(), chinese.layout()};
  // The pieces are placed absolutely and apart from one another, and the tests sample fixed pixels
  // of them. Moving or resizing one means changing the coordinates in the PNG test and their
  // doubles in the scale test.
  return div()
      .size_full()
      .bg(white())
      .child(div()
                 .absolute()
                 .left(px(20))
                 .top(px(20))
                 .w(px(100))
                 .h(px(60))
                 .rounded(px(12))
                 .border(px(4))
                 .border_color(rgb(0x0000FF))
                 .bg(rgb(0xFF0000)))
      .child(div().absolute().left(px(140)).top(px(20)).w(px(100)).h(px(60)).bg(
          linear_gradient(90.0f, {rgb(0xFF0000), 0.0f}, {rgb(0x0000FF), 1.0f})))
      .child(div().absolute().left(px(260)).top(px(20)).w(px(60)).h(px(60)).bg(white()).shadow(
          {BoxShadow{black(), pt(0, 12), px(8), px(0)}}))
      .child(canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                    [](Bounds<Pixels>, int&, Window& window, App&) {
                      // The canvas fills the page, so these are page coordinates. Dashes of 10 and
                      // gaps of 10 start at x 20: painted from 20 to 30, bare from 30 to 40,
                      // painted from 40 to 50. The 4 pixel stroke covers y 118 to 122.
                      Path line = PathBuilder().move_to(pt(20, 120)).line_to(pt(220, 120)).build();
                      window.paint_stroke(std::move(line), Fill(rgb(0x00AA00)),
                                          StrokeStyle{px(4), {px(10), px(10)}});
                    })
                 .absolute()
                 .inset_0())
      .child(svg().data(svg_bytes).absolute().left(px(340)).top(px(20)).size(px(48)).text_color(
          rgb(0x00C000)))
      .child(div()
                 .absolute()
                 .left(px(20))
                 .top(px(140))
                 .flex_col()
                 .text_size(px(20))
                 .text_color(black())
                 .child(std::move(latin))
                 .child(std::move(japanese))
                 .child(std::move(chinese)));
}

// Compares red, green and blue one by one, each within the tolerance, and ignores alpha.
// Coordinates are device pixels and are cut to whole ones, so 21.5 reads pixel 21.
void expect_color(const Image& image, float x, float y, uint32_t rgb, int tolerance = 24) {
  uint32_t v = image.argb(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  SCOPED_TRACE(testing::Message() << "at " << x << "," << y << " got 0x" << std::hex << v);
  EXPECT_NEAR(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF), tolerance);
  EXPECT_NEAR(static_cast<int>((v >> 8) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), tolerance);
  EXPECT_NEAR(static_cast<int>(v & 0xFF), static_cast<int>(rgb & 0xFF), tolerance);
}

// How many pixels in the box are clearly darker than the white page.
int dark_pixels(const Image& image, Bounds<Pixels> b, float scale = 1.0f) {
  // The bounds are in logical pixels and the image in device pixels, hence the scale: at 2, bounds
  // 20 pixels high cover 40 rows. The right and bottom edges are excluded. Red alone is enough to
  // judge by, as the text is black on white.
  int n = 0;
  for (auto y = static_cast<uint32_t>(b.top().value * scale);
       y < static_cast<uint32_t>(b.bottom().value * scale); ++y)
    for (auto x = static_cast<uint32_t>(b.left().value * scale);
         x < static_cast<uint32_t>(b.right().value * scale); ++x)
      if (image.pixel(x, y).r < 0.5f)
        ++n;
  return n;
}

// The image decoded back from a PNG file.
Image read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string error;
  auto decoded = decode_image(bytes.str(), &error);
  EXPECT_TRUE(decoded) << error;
  // The decoder gives bytes in the order R, G, B, A, while an Image holds one 0xAARRGGBB value per
  // pixel. Bytes FF 00 00 FF become 0xFFFF0000, opaque red.
  Image out{decoded->width, decoded->height, {}};
  for (std::size_t i = 0; i < decoded->rgba.size(); i += 4)
    out.pixels.push_back(uint32_t(decoded->rgba[i + 3]) << 24 | uint32_t(decoded->rgba[i]) << 16 |
                         uint32_t(decoded->rgba[i + 1]) << 8 | decoded->rgba[i + 2]);
  return out;
}

// Going through a file checks the writer and the decoder along with the painting. One logical
// pixel is one image pixel here, so positions in the sample tree can be used directly as image
// coordinates.
TEST(Render, SmallTreeThroughAPngShowsEveryPrimitive) {
  Texts texts;
  Harness h([&](Window&, App&) { return sample_tree(texts); }, {px(400), px(260)});
  // The process id keeps test processes running at the same time from writing to the same file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("uifw-frame-" + std::to_string(::getpid()) + ".png"))
                         .string();
  ASSERT_TRUE(h.window.update([&](Window& w, App&) { return w.save_png(path); }));
  Image image = read_png(path);
  // Removed before the checks that follow, so that a failing one does not leave the file behind.
  std::filesystem::remove(path);
  ASSERT_EQ(image.width, 400u);
  ASSERT_EQ(image.height, 260u);

  // Rounded quad: red inside, blue border, the page showing at the cut corner.
  expect_color(image, 70, 50, 0xFF0000);
  // The box covers x 20 to 120 and y 20 to 80, so its 4 pixel border takes x 20 to 24 on the left
  // and y 76 to 80 at the bottom. Pixel (20, 20) is about 16 from the corner's centre at (32, 32),
  // beyond the radius of 12.
  expect_color(image, 21.5f, 50, 0x0000FF);
  expect_color(image, 70, 78, 0x0000FF);
  expect_color(image, 20.5f, 20.5f, 0xFFFFFF);
  // Gradient, left to right.
  Rgba left = image.pixel(143, 50), right = image.pixel(236, 50);
  // The gradient runs from x 140 to 240. Pixels 143 and 236 lie about 3.5% in from either end,
  // which leaves some of the other colour in them; the limits of 0.85 and 0.15 allow for that.
  EXPECT_GT(left.r, 0.85f);
  EXPECT_LT(left.b, 0.15f);
  EXPECT_GT(right.b, 0.85f);
  EXPECT_LT(right.r, 0.15f);
  // Shadow: darker below the box, fading out further down, white far away.
  float under = image.pixel(290, 84).r, further = image.pixel(290, 94).r;
  // The box ends at y 80 and its shadow, moved down by 12, at 92 before blurring. Row 84 is
  // therefore inside the shadow, 94 in its fading edge and 110 past the reach of the 8 pixel blur.
  EXPECT_LT(under, 0.8f);
  EXPECT_GT(further, under);
  expect_color(image, 290, 110, 0xFFFFFF, 4);
  expect_color(image, 290, 50, 0xFFFFFF, 4); // the box's own white
  // Dashed path: a dash, then a gap.
  expect_color(image, 25, 120, 0x00AA00);
  expect_color(image, 35, 120, 0xFFFFFF, 4);
  expect_color(image, 45, 120, 0x00AA00);
  // Tinted SVG: green in the circle, the page outside it.
  expect_color(image, 364, 44, 0x00C000);
  // The icon's 24 units fill 48 pixels, so its circle has radius 20 about (364, 44). This pixel is
  // about 31 away from that centre, still inside the icon's box.
  expect_color(image, 342, 22, 0xFFFFFF, 8);

  // Texts: laid out, painted inside their bounds.
  for (const TextLayout* t : {&texts.latin, &texts.japanese, &texts.chinese}) {
    EXPECT_FALSE(t->bounds().is_empty());
    EXPECT_GT(dark_pixels(image, t->bounds()), 20);
  }
  // The texts are stacked in a column, so one must end where the next begins; one pixel is allowed
  // for rounding.
  EXPECT_LT(texts.latin.bounds().bottom(), texts.japanese.bounds().top() + px(1));
}

TEST(Render, CjkTextIsDrawnWithACjkFont) {
  Texts texts;
  Harness h([&](Window&, App&) { return sample_tree(texts); }, {px(400), px(260)});
  h.window.update([&](Window& w, App& cx) {
    // The families of the glyph runs on each text's rows.
    auto families_in = [&](const TextLayout& t) {
      std::vector<std::string> out;
      // A glyph run does not say which text it came from, so it is matched by whether its origin
      // falls inside the text's bounds. This works because the three texts occupy separate rows.
      for (const GlyphRun* run : w.scene().primitives<GlyphRun>())
        if (t.bounds().contains(run->origin))
          out.push_back(cx.text_system().family_name(run->font_id));
      return out;
    };
    // Comparing the whole list also requires the Latin text to be a single run: a character taken
    // from a fallback font would add a second entry.
    EXPECT_EQ(families_in(texts.latin), std::vector<std::string>{"Inter"});
    for (const TextLayout* t : {&texts.japanese, &texts.chinese}) {
      std::vector<std::string> families = families_in(*t);
      // Without this check an undrawn text would pass, since the loop below would have nothing to
      // look at.
      ASSERT_FALSE(families.empty());
      for (const std::string& f : families)
        EXPECT_NE(f.find("CJK"), std::string::npos) << f;
    }
  });
}

TEST(Render, ScaleTwoDoublesThePixels) {
  Texts texts;
  Harness h([&](Window&, App&) { return sample_tree(texts); }, {px(400), px(260)});
  Image image = h.window.update([](Window& w, App&) {
    // The scale has to be set before the capture, as it decides the size of the image: 400 x 260
    // logical pixels become 800 x 520.
    w.set_scale_factor(2.0f);
    return w.capture_image();
  });
  ASSERT_EQ(image.width, 800u);
  ASSERT_EQ(image.height, 520u);
  // Sample points are those of the unscaled frame doubled: (140, 100) is (70, 50) there, and (728,
  // 88) is the icon's centre (364, 44).
  expect_color(image, 140, 100, 0xFF0000);
  expect_color(image, 43, 100, 0x0000FF); // the 4 px border is 8 device pixels wide
  // The border ends at device pixel 48, so 49 is already the fill. A border left at 4 device
  // pixels would turn the check at 43 into one just inside its edge, and one scaled twice would
  // fail here.
  expect_color(image, 49, 100, 0xFF0000);
  expect_color(image, 728, 88, 0x00C000);
  // Twice the scale gives four times the pixels, so the minimum of 20 becomes 80. The bounds stay
  // in logical pixels, which is why the scale is passed along.
  EXPECT_GT(dark_pixels(image, texts.chinese.bounds(), 2.0f), 80);
}

TEST(Render, ClipOpacityAndDeferredDrawsReachThePixels) {
  Harness h(
      [](Window&, App&) {
        // The red child asks for 200 x 200 inside a 40 x 40 box. It must not shrink, or it would
        // fit the box and there would be nothing for the clip to cut off.
        return AnyElement(
            div()
                .size_full()
                .bg(white())
                .child(div()
                           .absolute()
                           .left(px(10))
                           .top(px(10))
                           .w(px(40))
                           .h(px(40))
                           .overflow_hidden()
                           .child(div().w(px(200)).h(px(200)).flex_shrink_0().bg(rgb(0xFF0000))))
                .child(
                    div().absolute().left(px(60)).top(px(10)).w(px(40)).h(px(40)).opacity(0.5f).bg(
                        black()))
                .child(canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                              [](Bounds<Pixels>, int&, Window& w, App&) {
                                // Painted first, shown on top of the later red quad.
                                w.paint_deferred(10, [&] {
                                  w.paint_quad({rect(110, 10, 20, 20), {}, Fill(rgb(0x0000FF))});
                                });
                                w.paint_quad({rect(110, 10, 40, 40), {}, Fill(rgb(0xFF0000))});
                              })
                           .absolute()
                           .inset_0()));
      },
      {px(200), px(100)});
  Image image = h.window.update([](Window& w, App&) { return w.capture_image(); });
  // The clipped box covers 10 to 50 on both axes. Points (55, 30) and (30, 70) lie beyond it but
  // within the child's 200 pixels, so they turn red if the clip is lost.
  expect_color(image, 30, 30, 0xFF0000);
  expect_color(image, 55, 30, 0xFFFFFF, 4); // clipped away
  expect_color(image, 30, 70, 0xFFFFFF, 4);
  // Black at half opacity over white comes out midway, about 0x80 in each channel.
  expect_color(image, 80, 30, 0x808080, 4);
  expect_color(image, 115, 15, 0x0000FF);
  expect_color(image, 140, 40, 0xFF0000);
}

// The frame is cleared before painting unless its first quad paints every pixel opaque: a
// renderer reuses its target, so a frame that skipped the clearing wrongly would show what the
// frame before it left (here, red) wherever it paints nothing or paints through.
TEST(Render, AFrameShowsNothingOfTheFrameBeforeWhateverItsFirstQuad) {
  // All cases share one renderer on purpose: a new one per case would have no earlier frame whose
  // pixels could show through.
  Renderer renderer(std::make_shared<TextSystem>());
  TestApp t;
  const auto red_frame = [] {
    Scene scene;
    scene.begin(rect(0, 0, 20, 10));
    scene.insert(Quad{rect(0, 0, 20, 10), {}, Fill(rgb(0xFF0000))});
    scene.finish();
    return scene;
  };
  struct Case {
    const char* what;
    Quad first;
    float opacity;
    std::optional<Bounds<Pixels>> mask;
  };
  const Fill blue(rgb(0x0000FF));
  const Corners<Pixels> round{px(6), px(6), px(6), px(6)};
  // The first case has to stay the opaque, covering one, as the check after the loop draws it
  // again. None of the colours contains red, so red in a result can only come from the frame
  // before.
  const Case cases[] = {
      {"opaque and covering", {rect(0, 0, 20, 10), {}, blue}, 1, {}},
      {"larger than the frame", {rect(-5, -5, 40, 40), {}, blue}, 1, {}},
      {"smaller than the frame", {rect(1, 1, 18, 8), {}, blue}, 1, {}},
      {"short by half a pixel", {rect(0, 0, 19.5f, 10), {}, blue}, 1, {}},
      {"translucent", {rect(0, 0, 20, 10), {}, Fill(Rgba{0, 1, 0, 0.5f}.to_hsla())}, 1, {}},
      {"at half opacity", {rect(0, 0, 20, 10), {}, blue}, 0.5f, {}},
      {"rounded", {rect(0, 0, 20, 10), round, blue}, 1, {}},
      {"clipped", {rect(0, 0, 20, 10), {}, blue}, 1, rect(2, 2, 10, 5)},
  };
  for (const Case& c : cases) {
    // Painted again before each case, so that what is left in the target is red everywhere and not
    // the previous case's picture.
    renderer.render(red_frame(), 1.0f);
    Scene scene;
    scene.begin(rect(0, 0, 20, 10));
    if (c.mask)
      scene.push_content_mask(*c.mask);
    scene.push_opacity(c.opacity);
    scene.insert(c.first);
    scene.finish();
    const Image image = renderer.render(scene, 1.0f);
    // Only the red channel is looked at, since cases differ in what they cover. The pixels a frame
    // leaves bare must have no red either, so clearing to white would fail here too.
    for (uint32_t y = 0; y < image.height; ++y)
      for (uint32_t x = 0; x < image.width; ++x)
        ASSERT_EQ(image.argb(x, y) & 0xFF0000, 0u) << c.what << " at " << x << "," << y;
  }
  // Covered, the frame is exactly the first quad.
  Scene scene;
  scene.begin(rect(0, 0, 20, 10));
  scene.insert(cases[0].first);
  scene.finish();
  EXPECT_EQ(renderer.render(scene, 1.0f).argb(19, 9), 0xFF0000FFu);
}

// The renderer's quads are compared with path fills painted directly by Qt, and must match them
// exactly, pixel by pixel. The two sides therefore have to repeat the same ground, clip, opacity
// and scale in the same order.
TEST(Render, SquareQuadsPaintTheAntialiasedFillOfTheirRectangleOnWholePixelsAndBetween) {
  // Each over a striped ground, so that every pixel at an edge shows how it was covered.
  struct Case {
    const char* what;
    Bounds<Pixels> bounds;
    Hsla colour;
    float opacity = 1;
    std::optional<Bounds<Pixels>> mask{};
  };
  const Hsla blue = rgb(0x2255CC);
  const Case cases[] = {
      {"on whole pixels", rect(3, 2, 20, 9), blue},
      {"on half pixels (whole ones at scale 2)", rect(3.5f, 2.5f, 20, 9.5f), blue},
      {"between pixels", rect(3.3f, 2.7f, 19.6f, 8.2f), blue},
      {"translucent", rect(3, 2, 20, 9), Hsla(blue).opacity(0.5f)},
      {"at half opacity", rect(3, 2, 20, 9), blue, 0.5f},
      {"translucent at a third of its opacity", rect(3, 2, 20, 9), Hsla(blue).opacity(0.3f),
       1.0f / 3},
      {"clipped between pixels", rect(3, 2, 20, 9), blue, 1, rect(5.25f, 3.5f, 10, 4.75f)},
      {"past the frame", rect(-4, -3, 40, 30), blue},
  };
  Renderer renderer(std::make_shared<TextSystem>());
  TestApp t;
  for (float scale : {1.0f, 2.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
      Scene scene;
      scene.begin(rect(0, 0, 30, 16));
      scene.insert(Quad{rect(0, 0, 30, 16), {}, Fill(white())});
      // Stripes 2 wide start every 4 pixels: 0 to 2 is red, 2 to 4 white, and so on up to 28 to
      // 30.
      for (int i = 0; i < 30; i += 4)
        scene.insert(Quad{rect(float(i), 0, 2, 16), {}, Fill(rgb(0xCC3300))});
      if (c.mask)
        scene.push_content_mask(*c.mask);
      scene.push_opacity(c.opacity);
      scene.insert(Quad{c.bounds, {}, Fill(c.colour)});
      scene.finish();
      const Image image = renderer.render(scene, scale);
      // The same fills as antialiased paths, as every quad was once painted.
      QImage expected(static_cast<int>(30 * scale), static_cast<int>(16 * scale),
                      QImage::Format_ARGB32_Premultiplied);
      expected.fill(Qt::white);
      {
        // The inner block ends the painter before the image's rows are read, so that its painting
        // is complete by then.
        QPainter p(&expected);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                         QPainter::TextAntialiasing);
        // Scaling the painter lets both sides use the same logical coordinates. A left edge at 3.5
        // falls in the middle of a pixel at scale 1 and on whole pixel 7 at scale 2.
        p.scale(scale, scale);
        const auto fill = [&](const Bounds<Pixels>& b, const Hsla& colour) {
          QPainterPath path;
          path.addRect(b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value);
          const Rgba r = colour.to_rgba();
          p.fillPath(path, QColor::fromRgbF(r.r, r.g, r.b, r.a));
        };
        for (int i = 0; i < 30; i += 4)
          fill(rect(float(i), 0, 2, 16), rgb(0xCC3300));
        // Clip and opacity are set after the stripes, as in the scene, where the ground is
        // inserted before either is pushed. Set earlier, they would alter the ground as well.
        if (c.mask)
          p.setClipRect(QRectF(c.mask->origin.x.value, c.mask->origin.y.value,
                               c.mask->size.width.value, c.mask->size.height.value));
        p.setOpacity(c.opacity);
        fill(c.bounds, c.colour);
      }
      for (uint32_t y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(expected.constScanLine(int(y)));
        for (uint32_t x = 0; x < image.width; ++x) {
          // QImage holds premultiplied values and the captured image plain ones, so a translucent
          // pixel is converted before comparing. An opaque pixel is the same in both forms.
          const QRgb want = qAlpha(row[x]) == 255 ? row[x] : qUnpremultiply(row[x]);
          ASSERT_EQ(image.argb(x, y), want) << "at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Render, ImagesDecodeDrawAndRejectGarbage) {
  // A 2 x 1 PNG made by writing a frame: red on the left, blue on the right.
  Scene scene;
  // One quad per pixel makes the smallest picture that still shows whether left and right were
  // swapped on the way through the PNG.
  scene.begin(rect(0, 0, 2, 1));
  scene.insert(Quad{rect(0, 0, 1, 1), {}, Fill(rgb(0xFF0000))});
  scene.insert(Quad{rect(1, 0, 1, 1), {}, Fill(rgb(0x0000FF))});
  scene.finish();
  TestApp t;
  Renderer renderer(std::make_shared<TextSystem>());
  std::string path =
      (std::filesystem::temp_directory_path() / ("uifw-img-" + std::to_string(::getpid()) + ".png"))
          .string();
  ASSERT_TRUE(Renderer::write_png(renderer.render(scene, 1.0f), path, nullptr));
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove(path);
  std::string error;
  auto image = decode_image(bytes.str(), &error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 2u);

  Harness h(
      [&](Window&, App&) {
        return AnyElement(
            div().size_full().bg(white()).child(img(image).w(px(40)).h(px(20)).flex_shrink_0()));
      },
      {px(100), px(50)});
  // Drawn 40 wide, each of the two source pixels stretches over 20 columns. Columns 5 and 35 stay
  // well away from the seam at 20, where smoothing could mix the colours.
  Image frame = h.window.update([](Window& w, App&) { return w.capture_image(); });
  expect_color(frame, 5, 10, 0xFF0000, 40);
  expect_color(frame, 35, 10, 0x0000FF, 40);

  // Bad input has to be reported by an empty result together with a message in error.
  EXPECT_FALSE(decode_image("not an image", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Render, SpinningSvgIsRotatedAboutItsCentre) {
  // A bar across the top half of the box: rotated half a turn it lies in the bottom half.
  auto bytes = std::make_shared<const std::string>(
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
      R"(<rect x="0" y="0" width="24" height="12" fill="#000"/></svg>)");
  // The unrotated pass proves that the bar starts in the top half, rows 0 to 20 of 40. Half a turn
  // about the centre moves it to rows 20 to 40; about the top left corner it would leave the
  // window, and row 35 would stay white.
  for (float rotation : {0.0f, 3.14159265f}) {
    Harness h(
        [&](Window&, App&) {
          return AnyElement(div().size_full().bg(white()).child(
              svg()
                  .data(bytes)
                  .size(px(40))
                  .flex_shrink_0()
                  .text_color(black())
                  .with_transformation({rotation, {1.0f, 1.0f}, {}})));
        },
        {px(40), px(40)});
    Image frame = h.window.update([](Window& w, App&) { return w.capture_image(); });
    bool upright = rotation == 0.0f;
    SCOPED_TRACE(rotation);
    expect_color(frame, 20, 5, upright ? 0x000000 : 0xFFFFFF, 8);
    expect_color(frame, 20, 35, upright ? 0xFFFFFF : 0x000000, 8);
  }
}

TEST(Render, RunBackgroundsAndDecorationsPaintInTheirOwnPasses) {
  // One line: "mark" on yellow with a wavy red underline, then " struck" crossed out in blue.
  const std::string line = "mark struck";
  // The two lengths add up to the whole line: 4 for "mark" and 7 for " struck", 11 in all. The
  // space belongs to the second run, so it is struck through and has no yellow behind it.
  std::vector<TextRun> runs(2);
  runs[0].len = 4;
  runs[0].background_color = rgb(0xFFFF00);
  runs[0].underline = UnderlineStyle{px(2.0f), Hsla(rgb(0xFF0000)), true};
  runs[1].len = line.size() - 4;
  runs[1].strikethrough = StrikethroughStyle{px(2.0f), Hsla(rgb(0x0000FF))};
  std::optional<ShapedLine> shaped;
  // Read by the canvas each time it paints. The first frame shows the background pass alone; the
  // flag is then cleared and a redraw adds the glyphs and decorations.
  bool backgrounds_only = true;
  Harness h(
      [&](Window&, App&) {
        return AnyElement(div().size_full().bg(white()).child(
            canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                   [&](Bounds<Pixels>, int&, Window& w, App&) {
                     // The shaped line is kept outside the canvas so that the checks can ask it
                     // where "mark" ends instead of relying on the width of a particular font.
                     shaped = w.text_system().shape_line(line, px(20.0f), runs);
                     shaped->paint_background(pt(10, 10), px(30.0f), w);
                     if (!backgrounds_only)
                       shaped->paint(pt(10, 10), px(30.0f), w);
                   })
                .size_full()));
      },
      {px(200), px(50)});
  h.window.update([&](Window& w, App&) {
    EXPECT_TRUE(w.scene().primitives<GlyphRun>().empty());
    EXPECT_EQ(w.scene().primitives<Quad>().size(), 2u); // the page and one run background
  });
  backgrounds_only = false;
  h.redraw();
  Image image = h.window.update([](Window& w, App&) { return w.capture_image(); });
  h.window.update([&](Window& w, App&) {
    auto underlines = w.scene().primitives<Underline>();
    auto strikes = w.scene().primitives<Strikethrough>();
    ASSERT_EQ(underlines.size(), 1u);
    ASSERT_EQ(strikes.size(), 1u);
    EXPECT_TRUE(underlines[0]->wavy);
    // The first run starts at the line's origin, so the position of index 4 is also the
    // underline's width. The strikethrough starts at that position, moved by the 10 pixels at
    // which the line is painted.
    EXPECT_FLOAT_EQ(underlines[0]->width.value, shaped->x_for_index(4).value);
    EXPECT_FLOAT_EQ(strikes[0]->origin.x.value, 10.0f + shaped->x_for_index(4).value);
  });
  // The yellow band spans the line box over "mark" only.
  float mark_end = 10.0f + shaped->x_for_index(4).value;
  expect_color(image, 11, 12, 0xFFFF00);
  expect_color(image, mark_end + 3, 12, 0xFFFFFF, 4);
  // Some red (underline) below the baseline of "mark", some blue across " struck".
  auto count = [&](float x0, float x1, uint32_t rgb) {
    int n = 0;
    for (auto y = 10u; y < 40u; ++y)
      for (auto x = static_cast<uint32_t>(x0); x < static_cast<uint32_t>(x1); ++x) {
        uint32_t v = image.argb(x, y);
        int dr = int((v >> 16) & 0xFF) - int((rgb >> 16) & 0xFF);
        int dg = int((v >> 8) & 0xFF) - int((rgb >> 8) & 0xFF);
        int db = int(v & 0xFF) - int(rgb & 0xFF);
        // Adds one when the pixel's squared distance from the wanted colour is below 40 squared.
        // This takes in partly covered edge pixels but not the yellow band, the white page or
        // black glyphs. Rows 10 to 40 are the line box.
        n += dr * dr + dg * dg + db * db < 40 * 40;
      }
    return n;
  };
  EXPECT_GT(count(10, mark_end, 0xFF0000), 10);
  EXPECT_GT(count(mark_end, 10.0f + shaped->width().value, 0x0000FF), 10);
  // Starts one pixel further right, as the column where the two runs meet may hold the antialiased
  // end of the underline.
  EXPECT_EQ(count(mark_end + 1, 10.0f + shaped->width().value, 0xFF0000), 0);
}

TEST(Render, SvgMasksAreCachedByKeyAndPixelSize) {
  auto bytes = std::make_shared<const std::string>(kSquareSvg);
  // All sprites share the same SVG bytes, so a difference in masks can only come from the key or
  // the size.
  auto frame = [&](std::vector<std::pair<std::string, float>> sprites) {
    Scene scene;
    scene.begin(rect(0, 0, 100, 100));
    for (auto& [key, size] : sprites)
      scene.insert(MonochromeSprite{rect(0, 0, size, size), black(), {key, bytes}, {}});
    scene.finish();
    return scene;
  };
  Renderer renderer(std::make_shared<TextSystem>());
  renderer.render(frame({{"a", 16}, {"a", 16}, {"a", 24}, {"b", 16}}), 1.0f);
  // The four sprites need three masks: "a" at 16, "a" at 24 and "b" at 16. The repeated "a" at 16
  // reuses the first, while "b" gets its own in spite of having the same bytes.
  EXPECT_EQ(renderer.cached_svg_masks(), 3u);
  EXPECT_EQ(renderer.svg_rasterizations(), 3u);
  // At scale 2 the 16 px icon is a 32 px mask of its own.
  renderer.render(frame({{"a", 16}}), 2.0f);
  renderer.render(frame({{"a", 16}}), 2.0f);
  // Masks held drop from 3 to 1, whereas rasterizations are a running total: 3 from the first
  // frame and 1 from the first one at scale 2.
  EXPECT_EQ(renderer.cached_svg_masks(), 1u); // what the last frame did not use is gone
  EXPECT_EQ(renderer.svg_rasterizations(), 4u) << "the second frame at scale 2 reused its mask";
}

TEST(Render, BordersAndCornersArePerEdgeAndPerCorner) {
  // 100 x 60 at (10, 10): borders top 6, right 0, bottom 2, left 10; only the bottom-right
  // corner rounded.
  Scene scene;
  scene.begin(rect(0, 0, 120, 80));
  scene.insert(Quad{rect(0, 0, 120, 80), {}, Fill(white()), {}, {}});
  // Corner radii go clockwise from the top left, so the third value is the bottom right; border
  // widths go top, right, bottom, left. Four different widths make a mix-up of edges visible.
  scene.insert(Quad{rect(10, 10, 100, 60),
                    {px(0), px(0), px(20), px(0)},
                    Fill(rgb(0xFF0000)),
                    {px(6), px(0), px(2), px(10)},
                    rgb(0x0000FF)});
  scene.finish();
  Renderer renderer(std::make_shared<TextSystem>());
  Image image = renderer.render(scene, 1.0f);
  struct Case {
    float x, y;
    uint32_t rgb;
  };
  // The quad spans x 10 to 110 and y 10 to 70, which puts the top band at y 10 to 16, the left one
  // at x 10 to 20 and the bottom one at y 68 to 70. Pixel (109, 69) is about 27 from the corner's
  // centre at (90, 50), outside the radius of 20.
  for (const Case& c : {
           Case{60, 12, 0x0000FF},       // top band
           Case{60, 17, 0xFF0000},       // below it
           Case{14, 40, 0x0000FF},       // left band
           Case{21, 40, 0xFF0000},       // right of it
           Case{108, 40, 0xFF0000},      // no right border
           Case{60, 68.5f, 0x0000FF},    // bottom band
           Case{10.5f, 10.5f, 0x0000FF}, // square top-left corner
           Case{109, 69, 0xFFFFFF},      // rounded bottom-right corner shows the page
       }) {
    expect_color(image, c.x, c.y, c.rgb, 40);
  }
}

} // namespace

// A capture copies the rows that unpremultiplying leaves as they are: every row must come out as
// each pixel unpremultiplied one by one would, wherever its translucent pixels stand (in a step of
// four, in the tail) and for empty rows, rows of zeros and opaque rows.
TEST(Render, CapturedRowsEqualEveryPixelUnpremultiplied) {
  // A fixed seed gives the same rows on every run, so the round number shown in a failure is
  // enough to find the row again.
  std::mt19937 rng(5);
  // One opaque value, one of zero, and four with an alpha in between. In each of them no colour
  // channel exceeds the alpha, as premultiplied pixels require.
  const QRgb kinds[] = {0xff123456u, 0u, 0x80402010u, 0x01010101u, 0xfe000000u, 0x7f7f7f7fu};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    // Widths run from 0 to 22, which covers the empty row, rows shorter than a step of four and
    // tails of every length from 0 to 3.
    const std::size_t width = rng() % 23;
    // Odd rounds fill the row with one random opaque colour, even rounds with zeros. These are the
    // rows that can be copied unchanged until another kind of pixel is put in.
    std::vector<QRgb> row(width, round % 2 ? 0xff000000u | (rng() & 0xffffffu) : 0u);
    // None, one or a few pixels of another kind anywhere in the row.
    for (int n = static_cast<int>(rng() % 3); width > 0 && n > 0; --n)
      row[rng() % width] = kinds[rng() % std::size(kinds)];
    // Starting with two values also shows that the call adds to the end and leaves the earlier
    // contents alone.
    std::vector<uint32_t> out{7, 8}; // appended after what is there
    qt::append_unpremultiplied(row.data(), width, out);
    std::vector<uint32_t> slow{7, 8};
    for (QRgb v : row)
      slow.push_back(qAlpha(v) == 255 ? v : qUnpremultiply(v));
    EXPECT_EQ(out, slow);
  }
}
