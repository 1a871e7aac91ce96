// Overlay placement in windows of the test platform: where a Positioner puts its content beside
// an anchor or at a point, how the window's usable area bounds it, the offset its children are
// drawn at, and the mouse it swallows.
#include "kelmo_test/input_harness.h"
#include "plume_base/positioner.h"
#include "uifw/elements/div.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace positioner_test {

using namespace uifw;
using input_test::Harness;
using input_test::pt;
using input_test::rect;
using plume_base::positioner::anchor_position;
using plume_base::positioner::OverlayAlign;
using plume_base::positioner::OverlaySide;
using plume_base::positioner::Positioner;
using plume_base::positioner::ResolvedPosition;

namespace {

// The window a placement is made in: its size and decorations.
struct WindowSetup {
  Size<Pixels> size{px(400), px(300)};
  WindowDecorations decorations{};
  float client_inset = 0;
};

// Opens a window whose root holds `positioner` with one child of `content` size, element id
// "content"; returns what the positioner reported.
struct Placed {
  std::optional<ResolvedPosition> position;
  int calls = 0;
  std::optional<Bounds<Pixels>> drawn; // the content's bounds in the frame
};

Placed place(std::function<Positioner()> make, Size<Pixels> content, const WindowSetup& setup) {
  auto placed = std::make_shared<Placed>();
  Harness h(
      [&, placed](Window&, App&) -> AnyElement {
        return div().size_full().child(
            make()
                .on_position([placed](const ResolvedPosition& p) {
                  placed->position = p;
                  ++placed->calls;
                })
                .child(div().id("content").w(content.width).h(content.height)));
      },
      setup.size);
  h.window.update([&](Window& w, App&) {
    w.set_window_decorations(setup.decorations);
    w.set_client_inset(px(setup.client_inset));
    w.refresh();
  });
  placed->calls = 0;
  h.window.run_until_parked();
  EXPECT_EQ(placed->calls, 1) << "one placement a frame";
  placed->drawn =
      h.window.update([](Window& w, App&) { return w.element_bounds_by_id("content"); });
  return *placed;
}

struct AnchoredCase {
  const char* name;
  Bounds<Pixels> anchor;
  Size<Pixels> content;
  std::optional<OverlaySide> side;
  OverlayAlign align;
  float gap;
  Point<Pixels> origin;
  OverlaySide resolved;
};

// A 400 x 300 window with server-side decorations and the default margin 4: the usable area
// runs from (4, 4) to (396, 296).
const AnchoredCase kAnchored[] = {
    // The preferred side when the content fits there; centred across the anchor.
    {"top fits",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Top,
     OverlayAlign::Center,
     0,
     pt(90, 70),
     OverlaySide::Top},
    {"bottom fits",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Bottom,
     OverlayAlign::Center,
     0,
     pt(90, 120),
     OverlaySide::Bottom},
    {"left fits",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Left,
     OverlayAlign::Center,
     0,
     pt(40, 95),
     OverlaySide::Left},
    {"right fits",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Right,
     OverlayAlign::Center,
     0,
     pt(140, 95),
     OverlaySide::Right},
    // No room on the preferred side: the opposite one, when the content fits there.
    {"top flips below",
     rect(100, 20, 40, 20),
     {px(60), px(30)},
     OverlaySide::Top,
     OverlayAlign::Center,
     0,
     pt(90, 40),
     OverlaySide::Bottom},
    {"bottom flips above",
     rect(100, 260, 40, 20),
     {px(60), px(30)},
     OverlaySide::Bottom,
     OverlayAlign::Center,
     0,
     pt(90, 230),
     OverlaySide::Top},
    {"left flips right",
     rect(20, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Left,
     OverlayAlign::Center,
     0,
     pt(60, 95),
     OverlaySide::Right},
    {"right flips left",
     rect(340, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Right,
     OverlayAlign::Center,
     0,
     pt(280, 95),
     OverlaySide::Left},
    // Room on neither side: the larger room; a vertical tie goes below, a horizontal tie keeps
    // the preferred side. The clamp then keeps the content inside.
    {"vertical tie goes below",
     rect(100, 140, 40, 20),
     {px(60), px(200)},
     OverlaySide::Top,
     OverlayAlign::Center,
     0,
     pt(90, 96),
     OverlaySide::Bottom},
    {"more room above",
     rect(100, 180, 40, 20),
     {px(60), px(200)},
     OverlaySide::Bottom,
     OverlayAlign::Center,
     0,
     pt(90, 4),
     OverlaySide::Top},
    {"horizontal tie stays left",
     rect(180, 100, 40, 20),
     {px(300), px(30)},
     OverlaySide::Left,
     OverlayAlign::Center,
     0,
     pt(4, 95),
     OverlaySide::Left},
    {"horizontal tie stays right",
     rect(180, 100, 40, 20),
     {px(300), px(30)},
     OverlaySide::Right,
     OverlayAlign::Center,
     0,
     pt(96, 95),
     OverlaySide::Right},
    {"more room right",
     rect(100, 100, 40, 20),
     {px(300), px(30)},
     OverlaySide::Left,
     OverlayAlign::Center,
     0,
     pt(96, 95),
     OverlaySide::Right},
    // Exactly the room above with a gap of 8: above, then moved down onto min.y, over the gap.
    {"gap pushes past the edge",
     rect(100, 100, 40, 20),
     {px(60), px(96)},
     OverlaySide::Top,
     OverlayAlign::Center,
     8,
     pt(90, 4),
     OverlaySide::Top},
    {"gap below",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Bottom,
     OverlayAlign::Center,
     8,
     pt(90, 128),
     OverlaySide::Bottom},
    // An absent side is Top.
    {"absent side fits above",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     std::nullopt,
     OverlayAlign::Center,
     0,
     pt(90, 70),
     OverlaySide::Top},
    {"absent side flips below",
     rect(100, 20, 40, 20),
     {px(60), px(30)},
     std::nullopt,
     OverlayAlign::Center,
     0,
     pt(90, 40),
     OverlaySide::Bottom},
    // Start and End align edges across the side.
    {"bottom start",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Bottom,
     OverlayAlign::Start,
     0,
     pt(100, 120),
     OverlaySide::Bottom},
    {"bottom end",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Bottom,
     OverlayAlign::End,
     0,
     pt(80, 120),
     OverlaySide::Bottom},
    {"right start",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Right,
     OverlayAlign::Start,
     0,
     pt(140, 100),
     OverlaySide::Right},
    {"left end",
     rect(100, 100, 40, 20),
     {px(60), px(30)},
     OverlaySide::Left,
     OverlayAlign::End,
     0,
     pt(40, 90),
     OverlaySide::Left},
    // Wider than the usable area: its left edge on min.x.
    {"wider than the window",
     rect(100, 100, 40, 20),
     {px(500), px(30)},
     OverlaySide::Bottom,
     OverlayAlign::Center,
     0,
     pt(4, 120),
     OverlaySide::Bottom},
};

TEST(Positioner, BesideAnAnchor) {
  for (const AnchoredCase& c : kAnchored) {
    SCOPED_TRACE(c.name);
    Placed placed = place(
        [&] {
          Positioner p = Positioner::anchored(c.anchor).align(c.align).gap(px(c.gap));
          if (c.side)
            p.side(*c.side);
          return p;
        },
        c.content, {});
    ASSERT_TRUE(placed.position.has_value());
    EXPECT_EQ(placed.position->bounds, (Bounds<Pixels>{c.origin, c.content}));
    EXPECT_EQ(placed.position->side, c.resolved);
    EXPECT_EQ(placed.drawn, placed.position->bounds) << "the content is drawn where placed";
  }
}

TEST(Positioner, AtAPointByEachCorner) {
  const struct {
    AnchorCorner corner;
    Point<Pixels> origin;
  } cases[] = {
      {AnchorCorner::TopLeft, pt(200, 150)},    {AnchorCorner::TopRight, pt(160, 150)},
      {AnchorCorner::BottomLeft, pt(200, 130)}, {AnchorCorner::BottomRight, pt(160, 130)},
      {AnchorCorner::TopCenter, pt(180, 150)},  {AnchorCorner::BottomCenter, pt(180, 130)},
      {AnchorCorner::LeftCenter, pt(200, 140)}, {AnchorCorner::RightCenter, pt(160, 140)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.corner));
    Placed placed =
        place([&] { return Positioner::at_point(pt(200, 150), c.corner); }, {px(40), px(20)}, {});
    ASSERT_TRUE(placed.position.has_value());
    EXPECT_EQ(placed.position->bounds, (Bounds<Pixels>{c.origin, {px(40), px(20)}}));
    EXPECT_EQ(placed.position->side, std::nullopt);
  }
  // RightCenter at (100, 50) with 40 x 20 content.
  Placed right_center =
      place([] { return Positioner::at_point(pt(100, 50), AnchorCorner::RightCenter); },
            {px(40), px(20)}, {});
  EXPECT_EQ(right_center.position->bounds.origin, pt(60, 40));
}

// A point never flips: the content is only clamped into the usable area, which client-side
// decorations shrink by their inset on each untiled edge.
TEST(Positioner, KeepsOutOfTheClientInsetOnUntiledEdges) {
  WindowSetup tiled_left;
  tiled_left.decorations.kind = WindowDecorations::Kind::Client;
  tiled_left.decorations.tiled_left = true;
  tiled_left.client_inset = 10;
  const Size<Pixels> content{px(20), px(20)};

  // Usable from (4, 14) to 14 before the right and bottom edges of 400 x 300.
  Placed top_left = place([] { return Positioner::at_point(pt(0, 0), AnchorCorner::TopLeft); },
                          content, tiled_left);
  EXPECT_EQ(top_left.position->bounds.origin, pt(4, 14));
  Placed bottom_right =
      place([] { return Positioner::at_point(pt(1000, 1000), AnchorCorner::TopLeft); }, content,
            tiled_left);
  EXPECT_EQ(bottom_right.position->bounds.origin, pt(366, 266));
  // Below an anchor at the bottom edge: moved up over the anchor, not flipped.
  Placed below = place([] { return Positioner::at_point(pt(100, 290), AnchorCorner::TopLeft); },
                       content, tiled_left);
  EXPECT_EQ(below.position->bounds.origin, pt(100, 266));
  EXPECT_EQ(below.position->side, std::nullopt);

  // The desktop's decorations keep no inset, whatever the window says.
  WindowSetup server = tiled_left;
  server.decorations.kind = WindowDecorations::Kind::Server;
  Placed corner =
      place([] { return Positioner::at_point(pt(0, 0), AnchorCorner::TopLeft); }, content, server);
  EXPECT_EQ(corner.position->bounds.origin, pt(4, 4));
}

TEST(Positioner, AZeroSizeWindowKeepsContentAtTheMargin) {
  WindowSetup empty;
  empty.size = {px(0), px(0)};
  Placed beside =
      place([] { return Positioner::anchored(rect(10, 10, 5, 5)).side(OverlaySide::Right); },
            {px(60), px(30)}, empty);
  EXPECT_EQ(beside.position->bounds.origin, pt(4, 4));
  Placed at = place([] { return Positioner::at_point(pt(50, 50), AnchorCorner::BottomRight); },
                    {px(60), px(30)}, empty);
  EXPECT_EQ(at.position->bounds.origin, pt(4, 4));
}

// The Positioner's node stands 50 px down; content placed at (10.5, 47.5) is an offset of
// (10.5, -2.5) from it, drawn at (11, -3) from it: halves round away from zero.
TEST(Positioner, ChildrenAreDrawnAtTheRoundedOffset) {
  std::optional<ResolvedPosition> position;
  Harness h([&](Window&, App&) -> AnyElement {
    return div().size_full().pt(px(50)).child(
        Positioner::at_point(pt(10.5f, 47.5f), AnchorCorner::TopLeft)
            .margin(px(0))
            .on_position([&](const ResolvedPosition& p) { position = p; })
            .child(div().id("content").w(px(30)).h(px(10))));
  });
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->bounds.origin, pt(10.5f, 47.5f));
  auto drawn = h.window.update([](Window& w, App&) { return w.element_bounds_by_id("content"); });
  EXPECT_EQ(drawn, rect(11, 47, 30, 10));
}

// What the Positioner is laid out in keeps its own size and place: the overlay takes no room.
TEST(Positioner, TakesNoRoomFromItsNeighbours) {
  Harness h([&](Window&, App&) -> AnyElement {
    return div()
        .flex_col()
        .child(div().id("before").h(px(20)).w(px(50)))
        .child(Positioner::at_point(pt(200, 200), AnchorCorner::TopLeft)
                   .child(div().id("content").w(px(100)).h(px(80))))
        .child(div().id("after").h(px(20)).w(px(50)));
  });
  h.window.update([](Window& w, App&) {
    EXPECT_EQ(w.element_bounds_by_id("after"), rect(0, 20, 50, 20));
    EXPECT_EQ(w.element_bounds_by_id("content"), rect(200, 200, 100, 80));
  });
}

// With the mouse blocked, a press on the placed content misses what lies beneath it; beside it
// the press arrives. Without children nothing is placed, reported or blocked.
TEST(Positioner, BlocksTheMouseOverItsContentOnly) {
  int presses = 0, reports = 0;
  bool with_child = true;
  Harness h([&](Window&, App&) -> AnyElement {
    Positioner overlay = Positioner::at_point(pt(100, 100), AnchorCorner::TopLeft)
                             .block_mouse(true)
                             .on_position([&](const ResolvedPosition&) { ++reports; });
    if (with_child)
      overlay.child(div().w(px(50)).h(px(50)));
    return div()
        .id("beneath")
        .size_full()
        .on_mouse_down(MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) { ++presses; })
        .child(std::move(overlay));
  });
  h.window.simulate_mouse_down(pt(120, 120));
  h.window.simulate_mouse_up(pt(120, 120));
  EXPECT_EQ(presses, 0);
  h.window.simulate_mouse_down(pt(160, 120));
  h.window.simulate_mouse_up(pt(160, 120));
  EXPECT_EQ(presses, 1);

  with_child = false;
  reports = 0;
  h.redraw();
  EXPECT_EQ(reports, 0);
  h.window.simulate_mouse_down(pt(120, 120));
  h.window.simulate_mouse_up(pt(120, 120));
  EXPECT_EQ(presses, 2);
}

TEST(AnchorPosition, TheEightCorners) {
  const Bounds<Pixels> a = rect(100, 50, 40, 20); // right 140, bottom 70
  const struct {
    AnchorCorner corner;
    Point<Pixels> point;
  } cases[] = {
      {AnchorCorner::TopLeft, pt(100, 78)},    {AnchorCorner::TopRight, pt(140, 78)},
      {AnchorCorner::BottomLeft, pt(100, 42)}, {AnchorCorner::BottomRight, pt(140, 42)},
      {AnchorCorner::TopCenter, pt(120, 78)},  {AnchorCorner::BottomCenter, pt(120, 42)},
      {AnchorCorner::LeftCenter, pt(148, 60)}, {AnchorCorner::RightCenter, pt(92, 60)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(anchor_position(c.corner, a, px(8)), c.point) << static_cast<int>(c.corner);
}

} // namespace

} // namespace positioner_test
