// The popup in windows of the test platform, driven with real mouse and wheel events: when its
// content first shows, how it follows a trigger that scrolls, what it swallows, and how the
// window's edges bound it.
#include "kelmo_test/input_harness.h"
#include "plume_base/popup.h"
#include "uifw/elements/div.h"

#include <gtest/gtest.h>

#include <optional>

namespace popup_test {

using namespace uifw;
using input_test::Harness;
using input_test::pt;
using input_test::rect;
using plume_base::popup::popup;
using plume_base::positioner::ResolvedPosition;

namespace {

std::optional<Bounds<Pixels>> bounds_of(Harness& h, const char* id) {
  return h.window.update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
}

uint64_t frames(Harness& h) {
  return h.window.update([](Window& w, App&) { return w.frames_drawn(); });
}

bool wants_frame(Harness& h) {
  return h.window.update([](Window& w, App&) { return w.needs_frame(); });
}

// Draws the frame an element asked for.
void next_frame(Harness& h) {
  h.t.advance_clock(kFrameInterval);
  h.window.run_until_parked();
}

// A page with a trigger 80 x 24 at `at` whose popup, while `open`, shows a 120 x 60 panel
// "panel" attached by its top-left corner 4 px below the trigger. Presses on the page and on
// the panel are counted.
struct Page {
  explicit Page(Point<Pixels> trigger_at) : at(trigger_at) {}

  Point<Pixels> at;
  bool open = true;
  int page_presses = 0, panel_presses = 0;
  std::optional<ResolvedPosition> placed;
  std::optional<Bounds<Pixels>> trigger_bounds;

  AnyElement render() {
    auto p = popup("popup")
                 .gap(px(4))
                 .anchor_corner(AnchorCorner::TopLeft)
                 .trigger(div().id("trigger").w(px(80)).h(px(24)))
                 .on_position([this](const ResolvedPosition& r, Bounds<Pixels> trigger) {
                   placed = r;
                   trigger_bounds = trigger;
                 });
    if (open)
      p.content(div().id("panel").w(px(120)).h(px(60)).on_mouse_down(
          MouseButton::Left, [this](const MouseDownEvent&, Window&, App&) { ++panel_presses; }));
    return div()
        .id("page")
        .size_full()
        .on_mouse_down(MouseButton::Left,
                       [this](const MouseDownEvent&, Window&, App&) { ++page_presses; })
        .child(div().absolute().left(at.x).top(at.y).child(std::move(p)));
  }
};

TEST(Popup, ContentGivenOnTheFirstFrameShowsFromTheSecondInPlace) {
  Page page{pt(50, 50)};
  Harness h([&](Window&, App&) { return page.render(); });
  EXPECT_EQ(bounds_of(h, "panel"), std::nullopt) << "nothing measured yet";
  EXPECT_EQ(bounds_of(h, "trigger"), rect(50, 50, 80, 24));
  EXPECT_TRUE(wants_frame(h)) << "the first measurement asks for another frame";

  next_frame(h);
  EXPECT_EQ(bounds_of(h, "panel"), rect(50, 78, 120, 60));
  EXPECT_EQ(page.placed->bounds, rect(50, 78, 120, 60));
  EXPECT_EQ(page.trigger_bounds, rect(50, 50, 80, 24));
  EXPECT_FALSE(wants_frame(h)) << "an open popup keeps the window idle";

  // Closed, then opened again: it was measured before, so it shows in the frame that opens it.
  page.open = false;
  h.redraw();
  EXPECT_EQ(bounds_of(h, "panel"), std::nullopt);
  page.open = true;
  h.redraw();
  EXPECT_EQ(bounds_of(h, "panel"), rect(50, 78, 120, 60));
  EXPECT_FALSE(wants_frame(h));
}

TEST(Popup, ContentFollowsAScrolledTriggerInTheSameFrame) {
  Page page{pt(20, 100)};
  Harness h([&](Window&, App&) {
    return div().size_full().child(
        div()
            .id("scroller")
            .w(px(300))
            .h(px(200))
            .overflow_y_scroll()
            .child(div().relative().w(px(300)).h(px(1000)).child(page.render())));
  });
  next_frame(h);
  ASSERT_EQ(bounds_of(h, "panel"), rect(20, 128, 120, 60));

  const uint64_t before = frames(h);
  h.window.simulate_scroll_wheel(pt(150, 100), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(frames(h), before + 1);
  EXPECT_EQ(bounds_of(h, "trigger"), rect(20, 70, 80, 24));
  EXPECT_EQ(bounds_of(h, "panel"), rect(20, 98, 120, 60));
  EXPECT_FALSE(wants_frame(h));
}

TEST(Popup, PressesOnTheContentDoNotReachWhatLiesBeneath) {
  Page page{pt(50, 50)};
  Harness h([&](Window&, App&) { return page.render(); });
  next_frame(h);
  h.window.simulate_click(pt(100, 100)); // on the panel
  EXPECT_EQ(page.panel_presses, 1);
  EXPECT_EQ(page.page_presses, 0);
  h.window.simulate_click(pt(300, 250)); // beside it
  EXPECT_EQ(page.panel_presses, 1);
  EXPECT_EQ(page.page_presses, 1);
}

// The content is kept 8 px inside the window (and inside a client-side inset), and below a
// trigger at the bottom it moves up over the trigger rather than flipping above it.
TEST(Popup, StaysInsideTheWindowWithoutFlipping) {
  const struct {
    const char* name;
    Point<Pixels> trigger;
    float client_inset;
    Point<Pixels> panel;
  } cases[] = {
      {"near the right edge", pt(350, 50), 0, pt(272, 78)},
      {"near the right edge, inset 10", pt(350, 50), 10, pt(262, 78)},
      {"near the bottom edge", pt(50, 270), 0, pt(50, 232)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Page page{c.trigger};
    Harness h([&](Window&, App&) { return page.render(); });
    h.window.update([&](Window& w, App&) {
      if (c.client_inset > 0) {
        w.set_window_decorations({WindowDecorations::Kind::Client});
        w.set_client_inset(px(c.client_inset));
      }
    });
    next_frame(h);
    EXPECT_EQ(bounds_of(h, "panel"), (Bounds<Pixels>{c.panel, {px(120), px(60)}}));
    EXPECT_EQ(page.placed->side, std::nullopt);
  }
}

} // namespace

} // namespace popup_test
