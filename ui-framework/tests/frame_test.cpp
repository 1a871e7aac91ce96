// The frame loop: idle windows draw nothing, animations run on frames and stop asking when done,
// deferred elements go above the tree by priority, anchored children stay inside the window.
#include "kelmo_test/input_harness.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/deferred.h"
#include "uifw/scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace uifw;
using namespace std::chrono_literals;
using input_test::Harness;
using input_test::rect;

namespace {

uint64_t frames(Harness& h) {
  return h.window.update([](Window& w, App&) { return w.frames_drawn(); });
}

uint64_t animation_requests(Harness& h) {
  return h.window.update([](Window& w, App&) { return w.animation_frames_requested(); });
}

Bounds<Pixels> bounds_of(Harness& h, std::vector<ElementId> path) {
  auto b = h.window.update([&](Window& w, App&) { return w.element_bounds(path); });
  EXPECT_TRUE(b.has_value());
  return b.value_or(Bounds<Pixels>{});
}

// A view drawing a 20 px square at (10, 10).
struct Square {
  AnyElement render(Window&, Context<Square>&) {
    return div().id("inner").absolute().left(px(10)).top(px(10)).size(px(20));
  }
};

TEST(ElementBounds, AViewKeepsItsHoldersBoundsAndAnIdAloneFindsItsElement) {
  std::optional<Entity<Square>> square;
  Harness h([&](Window&, App& cx) {
    if (!square)
      square = cx.new_entity<Square>(Square{});
    return div()
        .id("outer")
        .size(px(100))
        .child(*square)
        .child(div().id("a").child(div().id("twin")))
        .child(div().id("b").child(div().id("twin")));
  });
  EXPECT_EQ(bounds_of(h, {"outer"}), rect(0, 0, 100, 100));
  EXPECT_EQ(bounds_of(h, {"outer", "inner"}), rect(10, 10, 20, 20));
  h.window.update([](Window& w, App&) {
    EXPECT_EQ(w.element_bounds_by_id("inner"), rect(10, 10, 20, 20));
    EXPECT_EQ(w.element_bounds_by_id("outer"), rect(0, 0, 100, 100));
    EXPECT_EQ(w.element_bounds_by_id("twin"), std::nullopt); // two elements have it
    EXPECT_EQ(w.element_bounds_by_id("nowhere"), std::nullopt);
  });
}

TEST(FrameLoop, AnIdleWindowDrawsNoFramesAndANotifyDrawsOne) {
  Harness h([](Window&, App&) { return div().size(px(10)); });
  uint64_t drawn = frames(h);
  h.t.advance_clock(2s);
  h.window.run_until_parked();
  EXPECT_EQ(frames(h), drawn);
  h.redraw();
  EXPECT_EQ(frames(h), drawn + 1);
  h.t.advance_clock(2s);
  EXPECT_EQ(frames(h), drawn + 1);
}

TEST(FrameLoop, TheWholeFrameTimeTakesInThePresentAndTheRecentFramesAreKept) {
  Harness h([](Window&, App&) { return div().size(px(10)); });
  h.window.update([](Window& w, App& cx) {
    for (uint64_t i = 0; i < Window::kKeptFrameTimes + 6; ++i)
      w.draw(cx);
    const Window::FrameTimings& t = w.last_frame_timings();
    EXPECT_EQ(t.present, Duration{}); // the test platform presents nothing
    EXPECT_GE(t.whole, t.request_layout + t.layout + t.prepaint + t.paint);
    EXPECT_EQ(w.whole_frame_time(0), t.whole);
    EXPECT_GT(w.whole_frame_time(Window::kKeptFrameTimes - 1), Duration{});
    EXPECT_EQ(w.whole_frame_time(Window::kKeptFrameTimes), Duration{});
    const Duration drawn = t.whole;
    // A host reporting its present twice for one frame: the second report stands.
    w.set_present_time(5s);
    w.set_present_time(2s);
    EXPECT_EQ(t.present, Duration(2s));
    EXPECT_EQ(t.whole, drawn + Duration(2s));
    EXPECT_EQ(w.whole_frame_time(0), t.whole);
    EXPECT_LT(w.whole_frame_time(1), Duration(2s));
    w.draw(cx);
    EXPECT_EQ(w.last_frame_timings().present, Duration{});
    EXPECT_LT(w.whole_frame_time(0), Duration(2s));
    EXPECT_EQ(w.whole_frame_time(1), drawn + Duration(2s));
  });
}

// A view that notifies another from its render once, when asked to: what a view keeping a
// popover in step with its own state does while it draws.
struct Poker {
  std::optional<Entity<Poker>> target;
  bool poke = false;
  int renders = 0;
  AnyElement render(Window&, Context<Poker>& cx) {
    ++renders;
    if (poke && target) {
      poke = false;
      target->update(cx, [](Poker&, Context<Poker>& tcx) { tcx.notify(); });
    }
    return div().size(px(10));
  }
};

TEST(FrameLoop, ANotifyAsksForAnotherFrameOnlyWhenItCameAfterTheViewsRender) {
  std::optional<Entity<Poker>> first, second;
  Harness h([&](Window&, App& cx) {
    if (!first) {
      first = cx.new_entity<Poker>(Poker{});
      second = cx.new_entity<Poker>(Poker{});
    }
    return div().child(*first).child(*second);
  });
  auto poke = [&](Entity<Poker>& from, Entity<Poker>& to) {
    from.update(h.cx(), [&](Poker& p, Context<Poker>&) {
      p.target = to;
      p.poke = true;
    });
    h.redraw();
  };
  struct Case {
    const char* what;
    bool forward; // the first view notifies the second, drawn after it
    uint64_t frames;
  };
  for (const Case& c : {Case{"a view drawn later in the same frame shows it", true, 1},
                        Case{"a view already drawn in that frame misses it", false, 2}}) {
    SCOPED_TRACE(c.what);
    const uint64_t drawn = frames(h);
    const int renders = second->read(h.cx()).renders;
    if (c.forward)
      poke(*first, *second);
    else
      poke(*second, *first);
    EXPECT_EQ(frames(h), drawn + c.frames);
    EXPECT_EQ(second->read(h.cx()).renders, renders + static_cast<int>(c.frames));
    EXPECT_FALSE(h.window.update([](Window& w, App&) { return w.is_dirty(); }));
  }
}

TEST(Animation, AOneShotRunReachesOneOnFramesAndThenStopsAskingForFrames) {
  std::vector<float> deltas;
  Harness h([&](Window&, App&) {
    return with_animation(div().size(px(10)), "fade", Animation{300ms}, [&](Div d, float delta) {
      deltas.push_back(delta);
      return std::move(d).opacity(delta);
    });
  });
  ASSERT_EQ(deltas, std::vector<float>{0.0f});
  h.t.advance_clock(150ms);
  ASSERT_GT(deltas.size(), 5u);
  EXPECT_NEAR(deltas.back(), 0.5f, 0.06f);
  h.t.advance_clock(200ms);
  EXPECT_EQ(deltas.back(), 1.0f);
  EXPECT_TRUE(std::is_sorted(deltas.begin(), deltas.end()));
  // Frames come one interval apart, so 300 ms take about 18 of them.
  EXPECT_NEAR(static_cast<double>(deltas.size()), 19.0, 2.0);

  uint64_t drawn = frames(h), asked = animation_requests(h);
  h.t.advance_clock(1s);
  EXPECT_EQ(frames(h), drawn);
  EXPECT_EQ(animation_requests(h), asked);
  // Drawn again for another reason, the finished run stays at 1 and asks for nothing.
  h.redraw();
  EXPECT_EQ(deltas.back(), 1.0f);
  EXPECT_EQ(animation_requests(h), asked);
}

TEST(Animation, EasingAndRepetitionShapeTheDelta) {
  struct Case {
    AnimationRepeat repeat;
    Duration at;
    float expected;
    bool still_asking;
  };
  auto square = [](float t) { return t * t; };
  for (const Case& c : {Case{AnimationRepeat::Once, 100ms, 0.25f, true},
                        Case{AnimationRepeat::Once, 400ms, 1.0f, false},
                        Case{AnimationRepeat::Forever, 300ms, 0.25f, true}}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.at).count());
    float last = -1.0f;
    Harness h([&](Window&, App&) {
      return with_animation(div(), "run", Animation{200ms, c.repeat, square}, [&](Div d, float t) {
        last = t;
        return d;
      });
    });
    h.t.advance_clock(c.at);
    // The frame drawn at exactly `at`, not one interval later.
    h.window.draw();
    EXPECT_NEAR(last, c.expected, 0.03f);
    uint64_t asked = animation_requests(h);
    h.window.draw();
    EXPECT_EQ(animation_requests(h) > asked, c.still_asking);
  }
}

TEST(Animation, ReduceMotionIsAnAppWideFlagThatStartsOff) {
  TestApp t;
  EXPECT_FALSE(reduce_motion(t.app()));
  set_reduce_motion(t.app(), true);
  EXPECT_TRUE(reduce_motion(t.app()));
  set_reduce_motion(t.app(), false);
  EXPECT_FALSE(reduce_motion(t.app()));
}

// Two overlays in the same place: what the window shows at that place is the colour of the
// higher priority, whichever comes first in the tree.
TEST(Deferred, AHigherPriorityPaintsAboveALowerOneRegardlessOfTreeOrder) {
  Hsla red = rgb(0xFF0000), blue = rgb(0x0000FF);
  for (bool high_first : {true, false}) {
    SCOPED_TRACE(high_first ? "priority 200 first" : "priority 100 first");
    auto overlay = [](Hsla color, int32_t priority) {
      return deferred(div().absolute().top(px(0)).left(px(0)).size(px(20)).bg(color))
          .priority(priority);
    };
    Harness h([&](Window&, App&) {
      // A later sibling of the main tree covering the spot stays below both overlays.
      Div root = div().size_full();
      if (high_first)
        root.child(overlay(red, 200)).child(overlay(blue, 100));
      else
        root.child(overlay(blue, 100)).child(overlay(red, 200));
      return std::move(root).child(
          div().absolute().top(px(0)).left(px(0)).size(px(40)).bg(rgb(0x00FF00)));
    });
    Image image = h.window.update([](Window& w, App&) { return w.capture_image(); });
    Rgba p = image.pixel(10, 10);
    EXPECT_NEAR(p.r, 1.0f, 0.01f);
    EXPECT_NEAR(p.g, 0.0f, 0.01f);
    EXPECT_NEAR(p.b, 0.0f, 0.01f);
    Rgba outside = image.pixel(30, 30);
    EXPECT_NEAR(outside.g, 1.0f, 0.01f);
  }
}

TEST(Deferred, TheOverlayEscapesItsAncestorsClipForHitsAndKeepsItsIdPath) {
  int overlay_clicks = 0, base_clicks = 0;
  Harness h([&](Window&, App&) {
    return div()
        .id("root")
        .size_full()
        .child(div().id("clip").overflow_hidden().size(px(10)).child(
            deferred(div().id("overlay").absolute().size(px(50)).on_click(
                [&](const ClickEvent&, Window&, App&) { ++overlay_clicks; }))))
        .child(div().id("base").absolute().size(px(100)).on_click(
            [&](const ClickEvent&, Window&, App&) { ++base_clicks; }));
  });
  // The overlay is not clipped by its ancestor's overflow.
  EXPECT_EQ(bounds_of(h, {"root", "clip", "overlay"}), rect(0, 0, 50, 50));
  // Outside its ancestor's clip, the overlay still gets the click.
  h.window.simulate_click(input_test::pt(30, 30));
  EXPECT_EQ(overlay_clicks, 1);
  h.window.simulate_click(input_test::pt(70, 70));
  EXPECT_EQ(overlay_clicks, 1);
  EXPECT_EQ(base_clicks, 2);
}

TEST(Anchored, ChildrenSitAtThePositionShiftedInsideTheWindowByTheMargin) {
  struct Case {
    std::optional<Point<Pixels>> at;
    Bounds<Pixels> expected;
  };
  // The window is 400 x 300; the anchored box is 100 x 50 with an 8 px margin.
  for (const Case& c : {Case{std::nullopt, rect(8, 8, 100, 50)},
                        Case{input_test::pt(50, 60), rect(50, 60, 100, 50)},
                        Case{input_test::pt(350, 280), rect(292, 242, 100, 50)},
                        Case{input_test::pt(-20, 100), rect(8, 100, 100, 50)}}) {
    Harness h([&](Window&, App&) {
      Anchored a = anchored().snap_margin(px(8));
      if (c.at)
        a.position(*c.at);
      return div().id("root").p(px(30)).child(
          deferred(std::move(a).child(div().id("menu").w(px(100)).h(px(50)))));
    });
    EXPECT_EQ(bounds_of(h, {"root", "menu"}), c.expected);
  }
}

} // namespace

namespace {

TEST(FrameLoop, ActivationObserversHearEachChangeWhileSubscribed) {
  Harness h([](Window&, App&) { return div(); });
  std::vector<bool> heard;
  std::optional<Subscription> sub = h.window.update([&](Window& w, App&) {
    return w.observe_window_activation(
        [&](Window& win, App&) { heard.push_back(win.is_window_active()); });
  });
  auto set_active = [&](bool on) {
    h.window.update([&](Window& w, App& cx) { w.set_window_active(on, cx); });
  };
  set_active(true);
  set_active(true); // no change
  set_active(false);
  sub.reset();
  set_active(true);
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  // A change of the active flag redraws (focus rings and the like follow it).
  EXPECT_TRUE(h.window.update([](Window& w, App&) { return w.is_dirty(); }));
}

} // namespace
