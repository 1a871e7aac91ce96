// The client-side window border in windows of the test platform: which edge a press resizes
// from, the resize cursors over the edges, what tiling removes, the border and shadows drawn by
// theme and window activity, and a border that changes nothing under the desktop's decorations.
#include "kelmo_test/input_harness.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "plume_component/window_border.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

using namespace uifw;
using input_test::pt;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;
using plume_component::window_border::resize_edge;
using plume_component::window_border::Tiling;
using plume_component::window_border::WindowBorder;

namespace {

const Size<Pixels> kWindow{px(800), px(600)};

// Without an argument no edge is tiled. The four flags are copied one by one from the border's
// Tiling into the window's own decoration fields.
WindowDecorations client(Tiling tiling = {}) {
  WindowDecorations d;
  d.kind = WindowDecorations::Kind::Client;
  d.tiled_top = tiling.top;
  d.tiled_left = tiling.left;
  d.tiled_right = tiling.right;
  d.tiled_bottom = tiling.bottom;
  return d;
}

// A kit window of 800 x 600 whose root view is `build`'s element; resizes it starts are recorded.
struct BorderWindow {
  // Declared first so that it outlives the window. The resize callback captures `this`, so a
  // BorderWindow must not be moved once built.
  TestApp t;
  std::optional<TestWindow> window;
  // Filled in call order by the resize starter set in the constructor. Tests that press more than
  // once clear it in between.
  std::vector<ResizeEdge> resizes;

  // The decorations and the resize starter are set inside the open callback, before the root view
  // exists, so the view is built for a window that already has them. `build` is moved into the
  // scene and called from there.
  BorderWindow(std::function<AnyElement(Window&, App&)> build, WindowDecorations decorations,
               bool active = true) {
    install_platform(t.app(), std::make_shared<RecordingPlatform>());
    plume_component::init(t.app());
    WindowHandle handle =
        t.app().open_window(WindowOptions{kWindow, "border"}, [&](Window& w, App& cx) {
          w.set_window_decorations(decorations);
          w.set_resize_starter([this](ResizeEdge edge) { resizes.push_back(edge); });
          return cx.new_entity<input_test::Scene>(input_test::Scene{std::move(build)});
        });
    window.emplace(t, handle);
    window->update([&](Window& w, App& cx) { w.set_window_active(active, cx); });
    // Lets the change of activity reach the drawn frame before a test measures it.
    window->run_until_parked();
  }
  App& cx() { return t.app(); }

  void press(Point<Pixels> at) {
    window->simulate_mouse_down(at);
    window->simulate_mouse_up(at);
  }
  // Gives nullopt when no element with this id was drawn, which is how the tests tell that a
  // resize zone is absent.
  std::optional<Bounds<Pixels>> bounds_of(const char* id) {
    return window->update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  // The quads that draw a border (the content frame's).
  std::vector<Quad> bordered_quads() {
    // Plain fills have zero border widths and are left out, so the content's red and blue areas do
    // not count. The quads are copied and stay usable after later frames.
    return window->update([](Window& w, App&) {
      std::vector<Quad> out;
      for (const Quad* q : w.scene().primitives<Quad>())
        if (q->border_widths != Edges<Pixels>{})
          out.push_back(*q);
      return out;
    });
  }
  std::vector<Shadow> shadows() {
    return window->update([](Window& w, App&) {
      std::vector<Shadow> out;
      for (const Shadow* s : w.scene().primitives<Shadow>())
        out.push_back(*s);
      return out;
    });
  }
};

// The window's content: a filled area with a smaller box in it.
AnyElement content() {
  // Fills whatever room the border leaves, so the bounds of "content" show how much the frame
  // takes. The small box gives the image comparison something besides one flat colour.
  return div()
      .id("content")
      .size_full()
      .bg(rgb(0xFF0000))
      .child(div().m(px(20)).size(px(50)).bg(rgb(0x0000FF)));
}

std::function<AnyElement(Window&, App&)> bordered(float shadow_size, float resize_margin) {
  // Captures the two sizes by value, since the callback is used after this function has returned.
  // Each render builds a new border element.
  return [=](Window&, App&) -> AnyElement {
    return WindowBorder(px(shadow_size), px(resize_margin)).child(content());
  };
}

const char* const kZones[] = {"resize-top",         "resize-bottom",      "resize-left",
                              "resize-right",       "resize-top-left",    "resize-top-right",
                              "resize-bottom-left", "resize-bottom-right"};

TEST(ResizeEdge, BandsAndTheirPrecedence) {
  // With a margin of 4 and no inset the top band still holds y = 3 but not 5. With an inset of 10
  // it lies around y = 10, from 6 to 14, so 15 is outside, as is x = 5 for the left band.
  const Edges<Pixels> none{}, ten = Edges<Pixels>::all(px(10));
  const struct {
    const char* name;
    Edges<Pixels> insets;
    Tiling tiling;
    Point<Pixels> at;
    std::optional<ResizeEdge> edge;
  } cases[] = {
      {"top-left corner", none, {}, pt(2, 2), ResizeEdge::TopLeft},
      {"top band", none, {}, pt(400, 3), ResizeEdge::Top},
      {"past the top band", none, {}, pt(400, 5), std::nullopt},
      {"right band", none, {}, pt(797, 300), ResizeEdge::Right},
      {"top-right corner", none, {}, pt(798, 1), ResizeEdge::TopRight},
      {"bottom-left corner", none, {}, pt(3, 598), ResizeEdge::BottomLeft},
      {"bottom-right corner", none, {}, pt(799, 599), ResizeEdge::BottomRight},
      {"bottom band", none, {}, pt(400, 597), ResizeEdge::Bottom},
      {"left band", none, {}, pt(1, 300), ResizeEdge::Left},
      {"the middle", none, {}, pt(400, 300), std::nullopt},
      // Bands straddle the content's edges, inset by the shadow size.
      {"inset top-left", ten, {}, pt(10, 10), ResizeEdge::TopLeft},
      {"inset left band", ten, {}, pt(14, 300), ResizeEdge::Left},
      {"inside the shadow margin", ten, {}, pt(5, 300), std::nullopt},
      {"beyond the band's end", ten, {}, pt(400, 15), std::nullopt},
      // Tiled edges give nothing; a corner falls back to its untiled edge.
      {"tiled left", none, {.left = true}, pt(2, 300), std::nullopt},
      {"tiled left, top-left corner", none, {.left = true}, pt(2, 2), ResizeEdge::Top},
      {"tiled top, top-left corner", none, {.top = true}, pt(2, 2), ResizeEdge::Left},
      {"tiled bottom", none, {.bottom = true}, pt(400, 598), std::nullopt},
      {"tiled bottom, bottom-left corner", none, {.bottom = true}, pt(2, 598), ResizeEdge::Left},
      {"tiled bottom, top-right corner", none, {.bottom = true}, pt(798, 2), ResizeEdge::TopRight},
      {"all tiled", none, {true, true, true, true}, pt(2, 2), std::nullopt},
  };
  // Calls the function directly with a margin of 4 and no window, so a failure here lies in the
  // edge arithmetic and not in event handling.
  for (const auto& c : cases)
    EXPECT_EQ(resize_edge(c.insets, c.tiling, c.at, kWindow, px(4)), c.edge) << c.name;
}

TEST(WindowBorder, APressNearAnEdgeStartsAResizeFromIt) {
  const struct {
    Point<Pixels> at;
    std::optional<ResizeEdge> edge;
  } cases[] = {
      {pt(2, 2), ResizeEdge::TopLeft},
      {pt(400, 3), ResizeEdge::Top},
      {pt(400, 5), std::nullopt},
      {pt(797, 300), ResizeEdge::Right},
  };
  // A shadow size of 0 puts the bands on the window's own edges, so the same points apply as in
  // the uninset cases above.
  BorderWindow bw(bordered(0, 4), client());
  for (const auto& c : cases) {
    bw.resizes.clear();
    bw.press(c.at);
    // Compares whole lists, so a press that starts two resizes fails just like one that starts
    // none.
    std::vector<ResizeEdge> expected;
    if (c.edge)
      expected.push_back(*c.edge);
    EXPECT_EQ(bw.resizes, expected) << c.at.x.value << "," << c.at.y.value;
  }
  // Only the left button resizes.
  bw.resizes.clear();
  // The same corner started a resize with the left button in the first case.
  bw.window->simulate_mouse_down(pt(2, 2), MouseButton::Right);
  bw.window->simulate_mouse_up(pt(2, 2), MouseButton::Right);
  EXPECT_TRUE(bw.resizes.empty());
}

// Opposite edges share a cursor, and so do diagonally opposite corners. The middle comes last, to
// show that the arrow returns after a zone was hovered.
TEST(WindowBorder, TheHoveredZoneShowsItsResizeCursor) {
  const struct {
    Point<Pixels> at;
    CursorStyle cursor;
  } cases[] = {
      {pt(400, 3), CursorStyle::ResizeUpDown},
      {pt(400, 597), CursorStyle::ResizeUpDown},
      {pt(2, 300), CursorStyle::ResizeLeftRight},
      {pt(798, 300), CursorStyle::ResizeLeftRight},
      {pt(2, 2), CursorStyle::ResizeUpLeftDownRight},
      {pt(798, 598), CursorStyle::ResizeUpLeftDownRight},
      {pt(798, 2), CursorStyle::ResizeUpRightDownLeft},
      {pt(2, 598), CursorStyle::ResizeUpRightDownLeft},
      {pt(400, 300), CursorStyle::Arrow},
  };
  BorderWindow bw(bordered(0, 4), client());
  for (const auto& c : cases) {
    bw.window->simulate_mouse_move(c.at);
    EXPECT_EQ(bw.window->update([](Window& w, App&) { return w.cursor_style(); }), c.cursor)
        << c.at.x.value << "," << c.at.y.value;
  }
}

// Untiled: a one-pixel border all round inside the shadow margin, grey by theme, and two black
// shadows whose strength follows the window's activity. The window's client inset is the
// shadow size.
TEST(WindowBorder, FrameOfAnUntiledWindow) {
  // Inactive windows get 0.7 of the shadow strength: 0.18 x 0.7 = 0.126. The border's lightness
  // depends on the theme and not on activity.
  const struct {
    ThemeMode mode;
    bool active;
    float lightness;
    float alpha;
  } cases[] = {
      {ThemeMode::Light, true, 0.8f, 0.18f},
      {ThemeMode::Light, false, 0.8f, 0.126f},
      {ThemeMode::Dark, true, 0.2f, 0.18f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lightness) + " " + std::to_string(c.alpha));
    BorderWindow bw(bordered(10, 4), client(), c.active);
    // The theme changes after the window is open, so the window has to settle again before its
    // colours are read.
    Theme::change(c.mode, nullptr, bw.cx());
    bw.window->run_until_parked();

    EXPECT_EQ(bw.window->update([](Window& w, App&) { return w.client_inset(); }), px(10));
    // 10 px of shadow margin and 1 px of border on each side: 800 - 22 = 778 and 600 - 22 = 578.
    EXPECT_EQ(bw.bounds_of("content"), (Bounds<Pixels>{pt(11, 11), {px(778), px(578)}}));
    std::vector<Quad> borders = bw.bordered_quads();
    ASSERT_EQ(borders.size(), 1u);
    // The frame includes its border, so just the shadow margin comes off: 800 - 20 = 780.
    EXPECT_EQ(borders[0].bounds, (Bounds<Pixels>{pt(10, 10), {px(780), px(580)}}));
    EXPECT_EQ(borders[0].border_widths, Edges<Pixels>::all(px(1)));
    EXPECT_FLOAT_EQ(borders[0].border_color.l, c.lightness);
    // Zero saturation makes the border grey whatever its hue.
    EXPECT_FLOAT_EQ(borders[0].border_color.s, 0.0f);

    std::vector<Shadow> shadows = bw.shadows();
    // Both start from the frame at (10, 10), 780 x 580. The spread of -1 shrinks the first to 778
    // x 578 at (11, 11), and its offset moves it to (11, 13). The second keeps the frame's size
    // and moves down by 1.
    ASSERT_EQ(shadows.size(), 2u);
    // Offset (0, 2), spread -1, blur 10; then offset (0, 1), blur 3.
    EXPECT_EQ(shadows[0].bounds, (Bounds<Pixels>{pt(11, 13), {px(778), px(578)}}));
    EXPECT_EQ(shadows[0].blur_radius, px(10));
    EXPECT_EQ(shadows[1].bounds, (Bounds<Pixels>{pt(10, 11), {px(780), px(580)}}));
    EXPECT_EQ(shadows[1].blur_radius, px(3));
    for (const Shadow& s : shadows) {
      EXPECT_FLOAT_EQ(s.color.a, c.alpha);
      EXPECT_FLOAT_EQ(s.color.l, 0.0f);
    }
    for (const char* zone : kZones)
      EXPECT_TRUE(bw.bounds_of(zone).has_value()) << zone;
    // Zones reach 4 px to either side of the frame's edge, so they are 8 thick. The top edge at y
    // = 10 gives 6 to 14, and the length runs from x = 6 to 794, which is 788. The right edge at
    // 790 starts its zone at 786.
    EXPECT_EQ(bw.bounds_of("resize-top"), (Bounds<Pixels>{pt(6, 6), {px(788), px(8)}}));
    EXPECT_EQ(bw.bounds_of("resize-right"), (Bounds<Pixels>{pt(786, 6), {px(8), px(588)}}));
    EXPECT_EQ(bw.bounds_of("resize-bottom-left"), (Bounds<Pixels>{pt(6, 586), {px(8), px(8)}}));
  }
}

TEST(WindowBorder, ATiledEdgeLosesItsMarginBorderZonesAndTheShadows) {
  BorderWindow bw(bordered(10, 4), client({.left = true}));
  // The content reaches the left edge; the inset stays 10 for the other edges.
  EXPECT_EQ(bw.window->update([](Window& w, App&) { return w.client_inset(); }), px(10));
  std::vector<Quad> borders = bw.bordered_quads();
  ASSERT_EQ(borders.size(), 1u);
  // Just the left margin is gone: the frame starts at x = 0 and ends at 790, still 10 short of the
  // right side.
  EXPECT_EQ(borders[0].bounds, (Bounds<Pixels>{pt(0, 10), {px(790), px(580)}}));
  // The widths are listed as top, right, bottom, left, so the zero belongs to the tiled edge.
  EXPECT_EQ(borders[0].border_widths, (Edges<Pixels>{px(1), px(1), px(1), px(0)}));
  // A single tiled edge is enough to remove both shadows, including those along the untiled edges.
  EXPECT_TRUE(bw.shadows().empty());
  for (const char* gone : {"resize-left", "resize-top-left", "resize-bottom-left"})
    EXPECT_FALSE(bw.bounds_of(gone).has_value()) << gone;
  for (const char* kept :
       {"resize-top", "resize-bottom", "resize-right", "resize-top-right", "resize-bottom-right"})
    EXPECT_TRUE(bw.bounds_of(kept).has_value()) << kept;
  // With no margin on the left the zone starts at -4, partly outside the window, and still ends at
  // 794, so it is 798 long.
  EXPECT_EQ(bw.bounds_of("resize-top"), (Bounds<Pixels>{pt(-4, 6), {px(798), px(8)}}));

  // A second window without a shadow margin, so that a press at x = 2 would fall in the left band
  // if that edge were not tiled. The press on the right shows that resizing still works there.
  BorderWindow flush(bordered(0, 4), client({.left = true}));
  flush.press(pt(2, 300));
  EXPECT_TRUE(flush.resizes.empty());
  flush.press(pt(797, 300));
  EXPECT_EQ(flush.resizes, std::vector<ResizeEdge>{ResizeEdge::Right});
}

TEST(WindowBorder, EveryEdgeTiledHasNoZonesAndNeverResizes) {
  BorderWindow bw(bordered(0, 4), client({true, true, true, true}));
  for (const char* zone : kZones)
    EXPECT_FALSE(bw.bounds_of(zone).has_value()) << zone;
  EXPECT_TRUE(bw.bordered_quads().empty());
  EXPECT_TRUE(bw.shadows().empty());
  // One corner and three bands, all places that start a resize when nothing is tiled.
  for (Point<Pixels> at : {pt(2, 2), pt(400, 3), pt(797, 300), pt(400, 598)})
    bw.press(at);
  EXPECT_TRUE(bw.resizes.empty());
}

// Under the desktop's decorations the frame is exactly the content's, and nothing resizes.
TEST(WindowBorder, ServerSideDecorationsChangeNothing) {
  // Captured by reference and read at each render, so one window can draw its content with and
  // without the border.
  bool with_border = true;
  BorderWindow bw(
      [&](Window&, App&) -> AnyElement {
        if (with_border)
          return WindowBorder(px(10), px(4)).child(content());
        return content();
      },
      WindowDecorations{});
  auto frame = [&] {
    // Collects the type index of each scene entry in order, together with the captured image. Two
    // equal frames have the same kinds of primitives in the same sequence as well as the same
    // pixels.
    return bw.window->update([](Window& w, App&) {
      std::vector<size_t> kinds;
      for (const Scene::Entry& e : w.scene().entries())
        kinds.push_back(e.primitive.index());
      return std::pair(kinds, w.capture_image());
    });
  };
  auto [bordered_kinds, bordered_image] = frame();
  // The border asks for a 10 px shadow, yet no inset is reserved in a window that the desktop
  // decorates.
  EXPECT_EQ(bw.window->update([](Window& w, App&) { return w.client_inset(); }), px(0));
  bw.press(pt(2, 2));
  EXPECT_TRUE(bw.resizes.empty());
  bw.window->simulate_mouse_move(pt(400, 3));
  EXPECT_EQ(bw.window->update([](Window& w, App&) { return w.cursor_style(); }),
            CursorStyle::Arrow);

  with_border = false;
  // Changing the plain bool does not tell the window anything, so a refresh is requested before
  // the second frame is taken.
  bw.window->update([](Window& w, App&) { w.refresh(); });
  bw.window->run_until_parked();
  auto [plain_kinds, plain_image] = frame();
  EXPECT_EQ(bordered_kinds, plain_kinds);
  EXPECT_EQ(bordered_image.width, plain_image.width);
  // Compared as a single bool, so a mismatch does not print the whole pixel buffer.
  EXPECT_TRUE(bordered_image.pixels == plain_image.pixels);
  // Read from the frame without a border: the content covers the full 800 x 600 from the origin.
  // As both frames match, this is also the size it has inside the border.
  EXPECT_EQ(bw.bounds_of("content"), (Bounds<Pixels>{{}, kWindow}));
}

} // namespace
