// The window's kept picture: after any change, repainting only where the scene changed leaves
// every pixel as a whole repaint of the new frame makes it, and a caret's blink repaints only
// around the caret.
#include "kelmo_test/input_harness.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"

#include "../src/qt/frame_painter.h"

#include <QString>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace uifw;
using input_test::Harness;

namespace kept_picture_test {
namespace {

// The fill is currentColor, so the colour comes from the paint call. The shape is taller than
// wide, so turning it changes the pixels.
const char* kDotSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">
<rect x="4" y="2" width="16" height="20" fill="currentColor"/></svg>)";

// Builds a 2 by 2 picture with four bytes to a pixel. Each call makes a new object of the same
// size, so swapping one for another changes the contents but not the geometry.
std::shared_ptr<const RenderImage> picture_of(uint8_t red, uint8_t blue) {
  auto image = std::make_shared<RenderImage>();
  image->width = 2;
  image->height = 2;
  image->rgba = {red, 0, blue, 255, blue, 0, red, 255, 0, 255, 0, 255, red, red, 0, 128};
  return image;
}

// What the window shows; each case changes one thing of it.
struct Look {
  bool dark = false;
  bool caret = true;
  float caret_x = 60;
  std::string text = "fn main() { let x = 1; }";
  float box_x = 20;
  float shadow_blur = 8;
  float path_y = 150;
  bool wavy = true;
  float underline_x = 30;
  float strike_w = 80;
  float icon_turn = 0;
  std::shared_ptr<const RenderImage> image = picture_of(255, 0);
  float faded = 0.6f;
  float clip_w = 200;
  bool extra_box = false;
  // A dialog over everything, fading in: a backdrop over the whole window and a panel with its
  // shadow, at this opacity (none at 0).
  float veil = 0;
};

// Turns a Look into the window's elements: two lines of text, then a canvas over the whole window
// that paints the rest in a fixed order. Later shapes cover earlier ones, so a repaint of one spot
// has to bring back everything that overlaps there, in the same order.
AnyElement tree(const Look& look, const std::shared_ptr<const std::string>& svg) {
  const Hsla page = look.dark ? rgb(0x1E1F22) : white();
  const Hsla ink = look.dark ? rgb(0xDDDDDD) : rgb(0x202020);
  return div()
      .size_full()
      .bg(page)
      .text_color(ink)
      .text_size(px(16))
      .child(div()
                 .absolute()
                 .left(px(10))
                 .top(px(40))
                 .flex_col()
                 .child(text(look.text))
                 .child(text("a second line of text")))
      .child(canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
                    [look, svg, ink](Bounds<Pixels>, int&, Window& w, App&) {
                      // The callback holds its own copy of the look, so a later edit shows only
                      // once a redraw has built a new tree.
                      Quad box;
                      box.bounds = input_test::rect(look.box_x, 200, 60, 40);
                      box.corner_radii = Corners<Pixels>::all(px(8));
                      box.background = Fill(rgb(0x3366CC));
                      box.border_widths = Edges<Pixels>::all(px(2));
                      box.border_color = rgb(0xCC3300);
                      // The shadow goes down before the box and reaches beyond its bounds, so
                      // moving the box changes pixels outside the box as well.
                      w.paint_shadows(
                          box.bounds, box.corner_radii,
                          {BoxShadow{black(), input_test::pt(0, 4), px(look.shadow_blur), px(0)}});
                      w.paint_quad(box);
                      if (look.extra_box) {
                        Quad extra;
                        // The right edge falls at 330.5 and the bottom at 37.25, between pixels at
                        // scale 1; at scale 2 the bottom is still at 74.5. Being half transparent,
                        // the box would also show if it were painted twice over the same pixels.
                        extra.bounds = input_test::rect(300, 20, 30.5f, 17.25f);
                        extra.background = Fill(Hsla(rgb(0x22AA22)).opacity(0.5f));
                        w.paint_quad(extra);
                      }
                      w.paint_stroke(PathBuilder()
                                         .move_to(input_test::pt(120, look.path_y))
                                         .line_to(input_test::pt(260, look.path_y + 30))
                                         .line_to(input_test::pt(300, look.path_y))
                                         .build(),
                                     Fill(rgb(0x00AA00)), StrokeStyle{px(3), {px(6), px(4)}});
                      w.paint_underline(Underline{input_test::pt(look.underline_x, 100), px(120),
                                                  px(1.5f), rgb(0xDD0000), look.wavy});
                      w.paint_strikethrough(
                          Strikethrough{input_test::pt(30, 110), px(look.strike_w), px(1), ink});
                      w.paint_svg(input_test::rect(340, 200, 24, 24), SvgSource{"dot", svg},
                                  Transformation{look.icon_turn, {1, 1}, {}}, rgb(0x8844CC));
                      w.with_element_opacity(look.faded, [&] {
                        w.paint_image(input_test::rect(120, 230, 40, 40),
                                      Corners<Pixels>::all(px(6)), look.image);
                      });
                      // The band reaches past the mask on all four sides, so changing clip_w
                      // alters what is visible while the quad and its gradient stay the same.
                      w.with_content_mask(input_test::rect(200, 250, look.clip_w, 30), [&] {
                        Quad band;
                        band.bounds = input_test::rect(180, 240, 300, 50);
                        band.background = Fill(
                            linear_gradient(90.0f, {rgb(0xFF0000), 0.0f}, {rgb(0x0000FF), 1.0f}));
                        w.paint_quad(band);
                      });
                      if (look.caret) {
                        Quad caret;
                        caret.bounds = input_test::rect(look.caret_x, 42, 2, 18);
                        caret.background = Fill(rgb(0x0066FF));
                        w.paint_quad(caret);
                      }
                      // Painted last, so the dialog lies over the caret too. The backdrop covers
                      // the 400 by 300 window, which makes any change of veil touch every pixel.
                      if (look.veil > 0) {
                        Quad backdrop;
                        backdrop.bounds = input_test::rect(0, 0, 400, 300);
                        backdrop.background = Fill(Hsla(black()).opacity(0.4f * look.veil));
                        w.paint_quad(backdrop);
                        Quad panel;
                        // The panel slides as it fades: its top is at 65 when veil is 0.5 and at
                        // 70 when it is 1, so position and opacity change together.
                        panel.bounds = input_test::rect(100, 60 + 10 * look.veil, 200, 120);
                        panel.corner_radii = Corners<Pixels>::all(px(10));
                        panel.background = Fill(Hsla(white()).opacity(look.veil));
                        w.paint_shadows(panel.bounds, panel.corner_radii,
                                        {BoxShadow{Hsla(black()).opacity(0.3f * look.veil),
                                                   input_test::pt(0, 8), px(24), px(0)}});
                        w.paint_quad(panel);
                      }
                    })
                 .absolute()
                 .inset_0());
}

// The first pixel where two pictures differ, or none.
std::string first_difference(const QImage& a, const QImage& b) {
  // Checked first because the loops below use the size of a to index b as well.
  if (a.size() != b.size())
    return "sizes differ";
  for (int y = 0; y < a.height(); ++y) {
    // The cast reads each pixel as 32 bits, so both pictures must be in a 32-bit format.
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      if (ra[x] != rb[x])
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
               QString::number(ra[x], 16).toStdString() + " instead of " +
               QString::number(rb[x], 16).toStdString();
  }
  // An empty string means the pictures are equal, so callers compare with "" and a failure prints
  // the place and both colours. They pass the kept picture first, so the message reads kept
  // instead of whole.
  return {};
}

// A window with the painter under test, which lives across frames. A test edits look and then
// calls frame(), which redraws and repaints; whole() gives the picture to compare with.
struct Window400 {
  Look look;
  std::shared_ptr<const std::string> svg = std::make_shared<const std::string>(kDotSvg);
  // The builder captures this and reads look and svg on each redraw. They are declared before the
  // harness so that they exist before it and outlive it, and the struct must stay where it was
  // built.
  Harness h{[this](Window&, App&) { return tree(look, svg); }, {px(400), px(300)}};
  qt::FramePainter kept;

  // Draws the frame and brings the kept picture up to it; the rectangles repainted.
  std::vector<QRect> frame() {
    h.redraw();
    return h.window.update([&](Window& w, App& cx) {
      return kept.paint(detail::app_renderer(cx), w.scene(), w.scale_factor());
    });
  }
  // The last frame painted whole by a painter of its own.
  QImage whole() {
    return h.window.update([&](Window& w, App& cx) {
      // A new painter has no earlier picture to keep, so it paints everything. It gets the same
      // renderer, scene and scale, so any difference comes from what the kept painter left
      // standing. There is no redraw here, so call frame() first.
      qt::FramePainter fresh;
      fresh.paint(detail::app_renderer(cx), w.scene(), w.scale_factor());
      // A deep copy, so the result does not depend on the painter, which ends with this lambda.
      return fresh.picture().copy();
    });
  }
};

// Overlapping rectangles are counted twice, so the sum is never less than the area really covered.
int64_t area_of(const std::vector<QRect>& rects) {
  int64_t n = 0;
  for (const QRect& r : rects)
    n += static_cast<int64_t>(r.width()) * r.height();
  return n;
}

TEST(FramePainter, AfterEachChangeThePictureIsTheWholeRepaintOfTheNewFrame) {
  // The change gets the window as well as the look, because viewport size and scale belong to the
  // window.
  struct Case {
    const char* what;
    std::function<void(Look&, Window&)> change;
  };
  const Case cases[] = {
      {"the caret blinks off", [](Look& l, Window&) { l.caret = false; }},
      {"the caret moves", [](Look& l, Window&) { l.caret_x = 140; }},
      {"a letter is typed", [](Look& l, Window&) { l.text = "fn main() { let xy = 1; }"; }},
      {"the language changes", [](Look& l, Window&) { l.text = "こんにちは、世界。日本語"; }},
      {"the theme changes", [](Look& l, Window&) { l.dark = true; }},
      {"a box moves with its shadow", [](Look& l, Window&) { l.box_x = 33.5f; }},
      {"a shadow's blur grows", [](Look& l, Window&) { l.shadow_blur = 16; }},
      {"a dashed path moves", [](Look& l, Window&) { l.path_y = 161.5f; }},
      {"a wavy underline goes straight", [](Look& l, Window&) { l.wavy = false; }},
      {"an underline moves", [](Look& l, Window&) { l.underline_x = 47.25f; }},
      {"a strikethrough shortens", [](Look& l, Window&) { l.strike_w = 20; }},
      {"an icon turns", [](Look& l, Window&) { l.icon_turn = 0.7f; }},
      {"an image is replaced at the same place",
       [](Look& l, Window&) { l.image = picture_of(0, 255); }},
      {"an image fades", [](Look& l, Window&) { l.faded = 0.25f; }},
      {"a clip narrows", [](Look& l, Window&) { l.clip_w = 90; }},
      {"a translucent box appears between pixels", [](Look& l, Window&) { l.extra_box = true; }},
      {"the window is resized",
       [](Look&, Window& w) {
         // Smaller than the starting 400 by 300, so the kept picture no longer has the right size.
         w.set_viewport_size({px(360), px(280)});
       }},
      {"the scale changes",
       [](Look&, Window& w) { w.set_scale_factor(w.scale_factor() == 1.0f ? 2.0f : 1.0f); }},
  };
  for (float scale : {1.0f, 2.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
      // A new window for each case, so no case starts from what another left behind.
      Window400 f;
      f.h.window.update([&](Window& w, App&) { w.set_scale_factor(scale); });
      // This frame gives the painter a picture to keep. Without it the next frame would be a first
      // paint and would say nothing about partial repaints.
      f.frame();
      f.h.window.update([&](Window& w, App&) { c.change(f.look, w); });
      const std::vector<QRect> repainted = f.frame();
      // Guards the case itself: a change that never reached the scene would leave both pictures
      // equal and pass the comparison below.
      EXPECT_FALSE(repainted.empty());
      const std::string difference = first_difference(f.kept.picture(), f.whole());
      EXPECT_EQ(difference, "");
    }
  }
}

TEST(FramePainter, ADialogFadingInOverAStillWindowLeavesEachFrameAsAWholeRepaint) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Window400 f;
    f.h.window.update([&](Window& w, App&) { w.set_scale_factor(scale); });
    f.frame();
    // Each step: what changes, and whether the frame repaints the whole window.
    const std::pair<std::function<void(Look&)>, bool> steps[] = {
        {[](Look& l) { l.veil = 0.1f; }, true},
        {[](Look& l) { l.veil = 0.4f; }, true},
        {[](Look& l) { l.veil = 0.7f; }, true},
        {[](Look& l) { l.caret = false; }, false}, // under the dialog
        {[](Look& l) { l.veil = 0.8f; }, true},
        {[](Look& l) { l.veil = 0.9f; }, true},
        {[](Look& l) { l.text = "日本語のテキスト"; }, false},
        {[](Look& l) { l.veil = 1.0f; }, true},
        {[](Look& l) { l.veil = 0; }, true}, // closed
        {[](Look& l) { l.veil = 0.2f; }, true},
        {[](Look& l) { l.dark = true; }, true},
        {[](Look& l) { l.veil = 0.5f; }, true},
        {[](Look& l) { l.veil = 0; }, true},
    };
    int step = 0;
    // The steps build on each other in one window, so the painter goes through opening, changes
    // beneath the dialog, closing and opening again with its state carried along.
    for (const auto& [change, whole] : steps) {
      SCOPED_TRACE("step " + std::to_string(step++));
      change(f.look);
      const std::vector<QRect> repainted = f.frame();
      // For the other steps the extent is left open and only the pixels are checked. The expected
      // rectangle is taken from the picture, so it holds at both scales.
      if (whole) {
        EXPECT_EQ(repainted, std::vector<QRect>{f.kept.picture().rect()});
      }
      // Stops at the first wrong frame, since later steps paint on top of this picture and would
      // only repeat the failure.
      ASSERT_EQ(first_difference(f.kept.picture(), f.whole()), "");
    }
  }
}

TEST(FramePainter, ARunOfRandomChangesNeverLeavesAStalePixel) {
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    Window400 f;
    f.h.window.update([&](Window& w, App&) { w.set_scale_factor(scale); });
    f.frame();
    // A fixed seed, so a failing step comes up again on the next run with the same standard
    // library.
    std::mt19937 rng(7);
    auto in = [&](float lo, float hi) {
      return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      Look& l = f.look;
      // Values 8 and 9 both fall to the default, so the dialog changes twice as often as any other
      // part.
      switch (rng() % 10) {
      case 0:
        l.caret = !l.caret;
        l.caret_x = in(0, 390);
        break;
      case 1:
        // At -30 the box hangs over the left edge, and at 380 its 60 pixels run past the right
        // one.
        l.box_x = in(-30, 380); // over the gradient, the image and the icon at times
        break;
      case 2:
        l.path_y = in(100, 280);
        l.wavy = !l.wavy;
        break;
      case 3:
        l.icon_turn = in(0, 6.3f);
        break;
      case 4:
        // The text depends on whether the step is odd or even, so it may be set to what it already
        // was. A step can thus change nothing, which is why this test does not demand a repaint.
        l.text = step % 2 ? "日本語のテキスト" : "fn f(x: usize) -> usize";
        break;
      case 5:
        l.clip_w = in(0, 200);
        l.faded = in(0, 1);
        break;
      case 6:
        l.underline_x = in(0, 300);
        l.strike_w = in(0, 200);
        break;
      case 7:
        l.extra_box = !l.extra_box;
        l.shadow_blur = in(0, 20);
        break;
      default:
        // About one time in three the dialog closes; otherwise it takes a new opacity. It stays
        // open over the following steps, so the other changes also happen beneath it.
        l.veil = rng() % 3 ? in(0, 1) : 0;
      }
      f.frame();
      ASSERT_EQ(first_difference(f.kept.picture(), f.whole()), "");
    }
  }
}

TEST(FramePainter, ABlinkRepaintsOnlyAroundTheCaretAndAStillFrameNothing) {
  Window400 f;
  // With nothing kept yet, the first frame is one rectangle over the whole window.
  const std::vector<QRect> first = f.frame();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], QRect(0, 0, 400, 300));
  // frame() redraws the window even so, and the painter must find the new scene equal to the last
  // one.
  EXPECT_TRUE(f.frame().empty()) << "nothing changed";

  // The caret starts out visible, so each round really flips it.
  for (bool on : {false, true, false}) {
    f.look.caret = on;
    const std::vector<QRect> blink = f.frame();
    ASSERT_EQ(blink.size(), 1u);
    EXPECT_TRUE(blink[0].contains(QRect(60, 42, 2, 18)));
    // The caret grown by one pixel on each side is 4 by 20, or 80 pixels; the bound of 132 leaves
    // a little slack.
    EXPECT_LE(area_of(blink), 6 * 22) << "the caret and a pixel around it";
    EXPECT_EQ(first_difference(f.kept.picture(), f.whole()), "");
  }
  // Two changes far apart repaint two small parts, not the band between them.
  f.look.caret = true;
  // The loop above ended with the caret off, so this frame changes two places: the caret near the
  // top left and the icon at 340,200.
  f.look.icon_turn = 0.3f;
  const std::vector<QRect> two = f.frame();
  EXPECT_EQ(two.size(), 2u);
  // The limit is 6000 pixels. One rectangle around both the caret and the icon would be about 304
  // by 182, more than 55000.
  EXPECT_LT(area_of(two), 400 * 300 / 20);
  EXPECT_EQ(first_difference(f.kept.picture(), f.whole()), "");
}

TEST(FramePainter, WhatPartsLeaveOnThePictureStaysCachedAndWhatIsGoneIsDropped) {
  Window400 f;
  // The caches belong to the application's renderer, which whole() paints through as well. It is
  // therefore called only at the end, after the counts have been read, because it would draw the
  // image and the icon again.
  Renderer& renderer = detail::app_renderer(f.h.cx());
  f.frame();
  EXPECT_EQ(renderer.cached_images(), 1u);
  EXPECT_EQ(renderer.cached_svg_masks(), 1u);
  // The starting count, against which a later repaint of the icon is measured.
  const std::size_t rasterised = renderer.svg_rasterizations();
  // Blinks repaint neither the image nor the icon, which stay on the picture.
  for (bool on : {false, true, false, true}) {
    // These frames do not draw the image or the icon, so a cache that dropped whatever the latest
    // frame left out would be empty afterwards.
    f.look.caret = on;
    f.frame();
  }
  EXPECT_EQ(renderer.cached_images(), 1u);
  EXPECT_EQ(renderer.cached_svg_masks(), 1u);
  // Frames painted over the kept layer under a dialog keep what the layer shows cached.
  for (float veil : {0.2f, 0.5f, 0.8f}) {
    f.look.veil = veil;
    f.frame();
  }
  EXPECT_EQ(renderer.cached_images(), 1u);
  EXPECT_EQ(renderer.cached_svg_masks(), 1u);
  f.look.veil = 0;
  f.frame();
  // Repainted over, the icon comes from its cached mask.
  f.look.box_x = 320;
  // The box now spans 320 to 380 and lies beneath the icon at 340 to 364, so the icon has to be
  // painted again. An unchanged count then shows that its mask was reused.
  f.frame();
  EXPECT_EQ(renderer.svg_rasterizations(), rasterised);
  // A new image in its place: the old one's copy goes.
  f.look.image = picture_of(10, 20);
  f.frame();
  // Still one and not two: the new picture came in and the old one went.
  EXPECT_EQ(renderer.cached_images(), 1u);
  EXPECT_EQ(first_difference(f.kept.picture(), f.whole()), "");
}

} // namespace
} // namespace kept_picture_test
