// The overlay scrollbar as a user meets it: where its thumb is drawn, when it fades in and out,
// how it thickens, and what dragging, clicking and touching it do to the offset of a real
// scroll container, on the test platform's fake clock.
#include "kelmo_test/input_harness.h"
#include "plume_base/scrollbar.h"
#include "plume_base/theme.h"
#include "uifw/elements/animation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace scrollbar_test {

using namespace uifw;
using namespace std::chrono_literals;
using input_test::Harness;
using input_test::pt;
using plume_base::scrollbar::Scrollbar;
using plume_base::scrollbar::scrollbar_handle;
using plume_base::scrollbar::ScrollbarAxis;
using plume_base::scrollbar::VisibilityAnimation;

namespace {

// A `vw` x `vh` scroll container holding `cw` x `ch` of content at the window's top-left, with a
// scrollbar laid over it; presses that reach the content are noted in `log`.
struct BarWindow {
  float vw = 200, vh = 100, cw = 200, ch = 1000;
  ScrollbarAxis axis = ScrollbarAxis::Vertical;
  std::optional<uint8_t> mode = 2;
  std::vector<std::string> log;
  ScrollHandle scroll;
  std::optional<Harness> h;

  BarWindow& open() {
    h.emplace([this](Window&, App&) -> AnyElement {
      Scrollbar bar = Scrollbar(scrollbar_handle(scroll)).id("bar").axis(axis).use_layout_bounds();
      if (mode)
        bar.show_mode(*mode);
      return div().size_full().child(
          div()
              .relative()
              .w(px(vw))
              .h(px(vh))
              .child(
                  div()
                      .id("area")
                      .size_full()
                      .overflow_scroll()
                      .track_scroll(scroll)
                      .on_mouse_down(MouseButton::Left, [this](const MouseDownEvent&, Window&,
                                                               App&) { log.push_back("content"); })
                      .child(div().flex_none().w(px(cw)).h(px(ch))))
              .child(std::move(bar)));
    });
    return *this;
  }
  TestWindow& w() { return h->window; }
  App& cx() { return h->cx(); }
  void advance(Duration d) {
    h->t.advance_clock(d);
    w().run_until_parked();
  }
  void scroll_to(float x, float y) {
    scroll.set_offset(pt(x, y));
    h->redraw();
  }
  // The quads the bar draws now with some colour, in paint order: the thumbs. (Drawn afresh:
  // the last animation frame may be up to a frame old.)
  std::vector<Quad> thumbs() {
    h->redraw();
    std::vector<Quad> out;
    w().update([&](Window& win, App&) {
      for (const Quad* q : win.scene().primitives<Quad>())
        if (q->background.solid.a > 0.0f)
          out.push_back(*q);
    });
    return out;
  }
  // The one thumb's alpha; 0 when it is not drawn at all.
  float alpha() {
    auto t = thumbs();
    return t.empty() ? 0.0f : t.back().background.solid.a;
  }
};

// The component theme's timings and a visible thumb colour.
void install_theme(App& cx) {
  auto& t = plume_base::theme::Theme::global_mut(cx);
  t.scrollbar_timings = {2000ms, 300ms, 500ms, 300ms};
  t.tokens.colors.foreground = hsla(0, 0, 0, 1);
}

constexpr float kIdleAlpha = 0.35f;

} // namespace

TEST(Scrollbar, ThumbGeometryFollowsViewportContentAndOffset) {
  struct Case {
    const char* name;
    float vw, vh, cw, ch;
    ScrollbarAxis axis;
    float offset_x, offset_y;
    // The one thumb drawn, or none (w = 0).
    float x, y, w, h;
  };
  const Case cases[] = {
      {"content as tall as the viewport", 200, 100, 200, 100, ScrollbarAxis::Vertical, 0, 0, 0, 0,
       0, 0},
      {"a viewport of no height", 200, 0, 200, 1000, ScrollbarAxis::Vertical, 0, 0, 0, 0, 0, 0},
      {"at the start", 200, 100, 200, 1000, ScrollbarAxis::Vertical, 0, 0, 190, 4, 6, 40},
      {"half way", 200, 100, 200, 1000, ScrollbarAxis::Vertical, 0, -450, 190, 30, 6, 40},
      // The thumb ends at the track's end less the inset.
      {"at the end", 200, 100, 200, 1000, ScrollbarAxis::Vertical, 0, -900, 190, 56, 6, 40},
      {"proportional thumb", 200, 100, 200, 150, ScrollbarAxis::Vertical, 0, 0, 190, 4, 6,
       100.0f * 100 / 150 - 8},
      {"very long content keeps the minimum length", 200, 100, 200, 1e6f, ScrollbarAxis::Vertical,
       0, 0, 190, 4, 6, 40},
      {"a short track caps the thumb", 200, 30, 200, 100, ScrollbarAxis::Vertical, 0, 0, 190, 4, 6,
       22},
      // Both axes with only horizontal overflow: the corner of the vertical bar stays free.
      {"horizontal at the end, corner kept", 200, 100, 400, 100, ScrollbarAxis::Both, -200, 0, 88,
       90, 92, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BarWindow bw;
    bw.vw = c.vw, bw.vh = c.vh, bw.cw = c.cw, bw.ch = c.ch, bw.axis = c.axis;
    bw.open();
    bw.scroll_to(c.offset_x, c.offset_y);
    auto thumbs = bw.thumbs();
    if (c.w == 0) {
      EXPECT_TRUE(thumbs.empty());
      // No bar, no handler: a press at the right edge reaches the content.
      if (c.vh > 0) {
        bw.w().simulate_mouse_down(pt(c.vw - 3, c.vh / 2));
        EXPECT_EQ(bw.log, std::vector<std::string>{"content"});
      }
      continue;
    }
    ASSERT_EQ(thumbs.size(), 1u);
    Bounds<Pixels> b = thumbs[0].bounds;
    EXPECT_NEAR(b.left().value, c.x, 0.01);
    EXPECT_NEAR(b.top().value, c.y, 0.01);
    EXPECT_NEAR(b.size.width.value, c.w, 0.01);
    EXPECT_NEAR(b.size.height.value, c.h, 0.01);
  }
}

TEST(Scrollbar, CornerRadiusIsTheThumbsUnlessTheThemeIsSquare) {
  for (float radius_md : {6.0f, 0.0f}) {
    SCOPED_TRACE(radius_md);
    BarWindow bw;
    bw.open();
    auto& t = plume_base::theme::Theme::global_mut(bw.cx());
    t.scrollbar_thumb.corner_radius = px(3);
    t.tokens.radius_md = radius_md;
    bw.h->redraw();
    auto thumbs = bw.thumbs();
    ASSERT_EQ(thumbs.size(), 1u);
    EXPECT_EQ(thumbs[0].corner_radii.top_left.value, radius_md == 0 ? 0.0f : 3.0f);
  }
}

TEST(Scrollbar, ShowsWhileScrollingThenFadesOut) {
  BarWindow bw;
  bw.mode = 0;
  bw.open();
  install_theme(bw.cx());
  bw.h->redraw();
  // The pointer resting where the hidden bar is does not bring it up.
  bw.w().simulate_mouse_move(pt(195, 20));
  bw.w().simulate_mouse_move(pt(196, 22));
  bw.advance(1s);
  EXPECT_EQ(bw.alpha(), 0.0f);

  // A wheel turn fades it in over 300 ms.
  bw.w().simulate_scroll_wheel(pt(100, 50), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(bw.scroll.offset(), pt(0, -30));
  bw.advance(150ms);
  EXPECT_NEAR(bw.alpha(), kIdleAlpha * 0.5f, 0.01);
  bw.advance(150ms);
  EXPECT_NEAR(bw.alpha(), kIdleAlpha, 1e-4);

  // Hovering keeps it up however long the pointer rests.
  bw.w().simulate_mouse_move(pt(195, 80));
  bw.advance(5s);
  EXPECT_NEAR(bw.alpha(), kIdleAlpha, 1e-4);

  // 2 s after the pointer leaves, it fades out over 500 ms (cubic: 0.875 half way).
  bw.w().simulate_mouse_move(pt(100, 50));
  bw.advance(1999ms);
  EXPECT_NEAR(bw.alpha(), kIdleAlpha, 1e-4);
  bw.advance(1ms);
  bw.advance(250ms);
  EXPECT_NEAR(bw.alpha(), kIdleAlpha * 0.875f, 0.01);

  // Scrolled again there, it comes back in the eighth of 300 ms the way back takes.
  bw.w().simulate_scroll_wheel(pt(100, 50), ScrollDelta::of_pixels(pt(0, -30)));
  bw.advance(20ms);
  EXPECT_GT(bw.alpha(), kIdleAlpha * 0.875f);
  EXPECT_LT(bw.alpha(), kIdleAlpha);
  bw.advance(20ms);
  EXPECT_NEAR(bw.alpha(), kIdleAlpha, 1e-4);

  // Gone after the delay and the fade, it asks for no more frames.
  bw.advance(3s);
  EXPECT_EQ(bw.alpha(), 0.0f);
  uint64_t frames = bw.w().update([](Window& w, App&) { return w.frames_drawn(); });
  bw.advance(2s);
  EXPECT_EQ(bw.w().update([](Window& w, App&) { return w.frames_drawn(); }), frames);
}

TEST(Scrollbar, AFadeTurnedRoundTakesTheTimeOfItsWayBack) {
  Instant t0{};
  VisibilityAnimation v;
  // Fading in (300 ms) interrupted half way: the fade out takes the full 500 ms, since the slide
  // has its whole way to go.
  v.aim(true, 300ms, false, t0);
  EXPECT_NEAR(v.sample(t0 + 150ms).opacity, 0.5f, 1e-4);
  v.aim(false, 500ms, false, t0 + 150ms);
  EXPECT_EQ(v.opacity.duration, Duration(500ms));
  auto mid = v.sample(t0 + 400ms);
  EXPECT_NEAR(mid.opacity, 0.5f - 0.5f * 0.125f, 1e-4);
  EXPECT_TRUE(mid.animating);
  auto end = v.sample(t0 + 650ms);
  EXPECT_EQ(end.opacity, 0.0f);
  EXPECT_FALSE(end.animating);
  // Fading out interrupted at 0.875: back in over 37.5 ms.
  v.aim(true, 300ms, false, t0 + 1s);
  v.aim(false, 500ms, false, t0 + 1s + 300ms);
  EXPECT_NEAR(v.sample(t0 + 1s + 550ms).opacity, 0.875f, 1e-4);
  v.aim(true, 300ms, false, t0 + 1s + 550ms);
  EXPECT_EQ(v.opacity.duration, std::chrono::duration_cast<Duration>(37500us));
  // Aimed where it already goes, nothing restarts.
  Instant started = v.opacity.start;
  v.aim(true, 300ms, false, t0 + 2s);
  EXPECT_EQ(v.opacity.start, started);
}

TEST(Scrollbar, AlwaysShownThumbThickensUnderThePointer) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "reduce motion" : "motion");
    BarWindow bw;
    bw.open();
    install_theme(bw.cx());
    set_reduce_motion(bw.cx(), still);
    bw.h->redraw();
    EXPECT_NEAR(bw.alpha(), kIdleAlpha, 1e-4) << "shown at once, no fade";
    EXPECT_EQ(bw.thumbs().at(0).bounds.size.width, px(6));
    bw.w().simulate_mouse_move(pt(195, 20)); // onto the thumb
    if (!still) {
      bw.advance(150ms);
      EXPECT_NEAR(bw.thumbs().at(0).bounds.size.width.value, 6 + 2 * 0.875f, 0.01);
      bw.advance(150ms);
    }
    EXPECT_EQ(bw.thumbs().at(0).bounds.size.width, px(8));
    EXPECT_NEAR(bw.alpha(), 0.55f, 1e-4);
  }
}

TEST(Scrollbar, ReduceMotionShowsAndHidesInOneFrame) {
  BarWindow bw;
  bw.mode = 0;
  bw.open();
  install_theme(bw.cx());
  set_reduce_motion(bw.cx(), true);
  bw.w().simulate_scroll_wheel(pt(100, 50), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_NEAR(bw.alpha(), kIdleAlpha, 1e-4);
  bw.advance(2s); // the delay stays
  EXPECT_EQ(bw.alpha(), 0.0f);
}

TEST(Scrollbar, DraggedThumbFollowsThePointerFromWhereItWasGrabbed) {
  BarWindow bw;
  bw.open();
  // The thumb spans y 4..44 with 52 px of travel over 900 px of scrolling.
  bw.w().simulate_mouse_down(pt(195, 14));
  EXPECT_TRUE(bw.log.empty()) << "the press stays with the bar";
  bw.w().simulate_mouse_move(pt(195, 40), MouseButton::Left);
  EXPECT_EQ(bw.scroll.offset(), pt(0, -450)) << "grabbed 10 px down, now 26 px further";
  bw.w().simulate_mouse_move(pt(195, 500), MouseButton::Left);
  EXPECT_EQ(bw.scroll.offset(), pt(0, -900)) << "clamped at the end";
  // Released outside the window: the drag is over.
  bw.w().simulate_mouse_up(pt(195, 1000));
  bw.w().simulate_mouse_move(pt(195, 20), MouseButton::Left);
  EXPECT_EQ(bw.scroll.offset(), pt(0, -900));
}

TEST(Scrollbar, TrackClickCentresTheThumbWithoutDragging) {
  BarWindow bw;
  bw.open();
  bw.w().simulate_mouse_down(pt(195, 50));
  EXPECT_EQ(bw.scroll.offset(), pt(0, -450)) << "thumb centred on y 50";
  bw.w().simulate_mouse_move(pt(195, 90), MouseButton::Left);
  EXPECT_EQ(bw.scroll.offset(), pt(0, -450)) << "no drag follows a jump";
  bw.w().simulate_mouse_up(pt(195, 90));
  bw.w().simulate_mouse_down(pt(195, 99));
  EXPECT_EQ(bw.scroll.offset(), pt(0, -900)) << "clamped at the end";
  EXPECT_TRUE(bw.log.empty());
}

TEST(Scrollbar, DragRedrawsAreThrottled) {
  BarWindow bw;
  bw.open();
  install_theme(bw.cx());
  bw.h->redraw();
  bw.w().simulate_mouse_move(pt(195, 20));
  bw.advance(1s); // the thumb has thickened
  bw.w().simulate_mouse_down(pt(195, 20));
  uint64_t before = bw.w().update([](Window& w, App&) { return w.frames_drawn(); });
  for (int i = 0; i < 1000; ++i) {
    bw.w().simulate_mouse_move(pt(195, 20 + float(i % 50)), MouseButton::Left);
    bw.advance(1ms);
  }
  uint64_t frames = bw.w().update([](Window& w, App&) { return w.frames_drawn(); }) - before;
  EXPECT_LE(frames, 121u);
  EXPECT_GE(frames, 100u) << "a drag still redraws about 120 times a second";
  // The last move is shown once the pending redraw comes.
  bw.advance(10ms);
  float y = 20 + 999 % 50;
  EXPECT_NEAR(bw.scroll.offset().y.value, -900.0f * std::clamp((y - 4 - 16) / 52, 0.0f, 1.0f),
              0.01);
  EXPECT_NEAR(bw.thumbs().at(0).bounds.top().value,
              4 + 52 * std::clamp((y - 4 - 16) / 52, 0.0f, 1.0f), 0.01);
}

TEST(Scrollbar, TouchDragOnTheThumbScrollsAndTakesTheTouch) {
  BarWindow bw;
  bw.open();
  bw.w().simulate_touch(TouchPoint::State::Pressed, pt(195, 14));
  EXPECT_TRUE(bw.w().update([](Window& w, App&) { return w.touch_consumed(); }));
  bw.w().simulate_touch(TouchPoint::State::Moved, pt(195, 40));
  EXPECT_EQ(bw.scroll.offset(), pt(0, -450));
  bw.w().simulate_touch(TouchPoint::State::Released, pt(195, 66));
  EXPECT_EQ(bw.scroll.offset(), pt(0, -900));
  // A touch beside the thumb is not taken.
  bw.w().simulate_touch(TouchPoint::State::Pressed, pt(100, 50));
  EXPECT_FALSE(bw.w().update([](Window& w, App&) { return w.touch_consumed(); }));
}

} // namespace scrollbar_test
