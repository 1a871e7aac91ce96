// Scroll areas of the kit in a kit window: what a short and a long child do in a Scrollable,
// the offset it keeps under its id across frames, and a bar laid over a container that scrolls
// by itself.
#include "kit_window.h"
#include "plume_component/scroll.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace uifw;
using namespace std::chrono_literals;
using input_test::pt;
using plume_component::scroll::Scrollable;
using plume_component::scroll::scrollable;
using plume_component::scroll::ScrollbarAxis;

namespace {

// The quads drawn with some colour over the right-hand 16 px of a 200 px wide area: its
// vertical bar.
int bar_quads(KitWindow& kw) {
  int n = 0;
  kw.update([&](Window& w, App&) {
    for (const Quad* q : w.scene().primitives<Quad>())
      if (q->background.solid.a > 0 && q->bounds.left() >= px(184) && q->bounds.right() <= px(200))
        ++n;
  });
  return n;
}

Div box() {
  return div().relative().w(px(200)).h(px(100));
}

std::optional<Bounds<Pixels>> content_bounds(KitWindow& kw, const char* id) {
  return kw.update([&](Window& w, App&) {
    return w.element_bounds_by_id(ElementId::named_child(ElementId(id), "content"));
  });
}

} // namespace

TEST(Scrollable, AShortChildFillsTheAreaWithNoBar) {
  KitWindow kw([](Window&, App&) -> AnyElement {
    return div().size_full().child(box().child(scrollable(div().child(text("short"))).id("s")));
  });
  auto b = content_bounds(kw, "s");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size.height, px(100)) << "at least as tall as the area";
  kw.window->simulate_scroll_wheel(pt(50, 50), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(content_bounds(kw, "s")->top(), px(0));
  EXPECT_EQ(bar_quads(kw), 0);
}

TEST(Scrollable, KeepsItsOffsetUnderItsIdAndShowsTheBarWhileScrolling) {
  int renders = 0;
  KitWindow kw([&](Window&, App&) -> AnyElement {
    ++renders;
    return div().size_full().child(
        box().child(Scrollable(div().child(div().h(px(1000))), ScrollbarAxis::Vertical).id("s")));
  });
  EXPECT_EQ(bar_quads(kw), 0) << "hidden until scrolled";
  kw.window->simulate_scroll_wheel(pt(50, 50), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(content_bounds(kw, "s")->top(), px(-30));
  kw.t.advance_clock(300ms);
  kw.window->run_until_parked();
  EXPECT_EQ(bar_quads(kw), 1);
  int before = renders;
  for (int i = 0; i < 2; ++i) {
    kw.update([](Window& w, App&) { w.refresh(); });
    kw.window->run_until_parked();
  }
  EXPECT_GT(renders, before);
  EXPECT_EQ(content_bounds(kw, "s")->top(), px(-30)) << "rendered anew, the same offset";
}

TEST(ScrollbarLayer, LaysABarOverAContainerThatScrollsByItself) {
  ScrollHandle handle;
  KitWindow kw([&](Window&, App&) -> AnyElement {
    Div area = div().id("area").size_full().overflow_y_scroll().track_scroll(handle).child(
        div().flex_none().w_full().h(px(1000)));
    return div().size_full().child(plume_component::scroll::scrollbar(
        box().child(std::move(area)), plume_base::scrollbar::scrollbar_handle(handle),
        ScrollbarAxis::Vertical));
  });
  kw.window->simulate_scroll_wheel(pt(50, 50), ScrollDelta::of_pixels(pt(0, -30)));
  kw.t.advance_clock(300ms);
  kw.window->run_until_parked();
  EXPECT_EQ(handle.offset(), pt(0, -30));
  EXPECT_EQ(bar_quads(kw), 1);
}
