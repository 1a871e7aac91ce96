// Hit testing and pointer input in windows of the test platform: hitboxes, the pointer grab,
// mouse listeners and their phases, hover, active and group-hover styles, clicks, the wheel,
// touch gestures and accessibility records.
#include "kelmo_test/input_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uifw;
using input_test::Harness;
using input_test::pt;

namespace {

// The three colours differ, so one reading of a probe tells which style was in effect. kPlain
// equals the text colour the tests see when no hover or active style applies, since they set no
// other.
const Hsla kPlain = black(), kHover = rgb(0x00ff00), kActive = rgb(0xff0000);

// A leaf that runs `f` when painted (window listeners are registered there).
class OnPaint {
public:
  // The callback gets the window but not the leaf's bounds, so whatever it registers has to test
  // the event's position itself if the position matters. It runs again on every paint of the leaf,
  // and so must tolerate repeated calls.
  explicit OnPaint(std::function<void(Window&)> f) : f_(std::move(f)) {}
  using RequestLayoutState = NoState;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App&) {
    // A default style and no children are enough here: the leaf draws nothing, and the work
    // happens in paint whatever size the layout gives it.
    return {window.request_layout(Style{}, {}), {}};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window&, App&) { return {}; }
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&, Window& window, App&) {
    f_(window);
  }

private:
  std::function<void(Window&)> f_;
};

// Records the text colour in effect where it is painted: hover and active styles that set a
// text colour show up there.
OnPaint ColorProbe(Hsla* seen) {
  // The colour is read from the inherited text style during paint, so a probe must be a child of
  // the styled element. `seen` keeps the value of the last paint and must outlive the harness that
  // repaints it.
  return OnPaint([seen](Window& window) { *seen = window.text_style().color; });
}

// Every caller places these in a full-size root, so x and y can be read as window coordinates. The
// id is what center_of looks up, and later siblings are painted over earlier ones where they
// overlap.
Div box(const char* id, float x, float y, float w, float h) {
  return div().id(id).absolute().left(px(x)).top(px(y)).w(px(w)).h(px(h));
}

} // namespace

// The panel's outside listener and the trigger's own handler both react to one press. The test
// checks that they run in that order and that their effects do not cancel out.
TEST(Pointer, APressOutsideAnOpenPanelIsHandledBeforeTheTriggersOwnPressHandler) {
  bool open = false;
  std::vector<std::string> log;
  Harness h([&](Window&, App&) -> AnyElement {
    // Copied by value into the trigger's handler, while `open` is captured by reference. The
    // handler can therefore compare the state on screen at the press with the state after earlier
    // listeners have run.
    bool seen = open; // the flag this frame was rendered with
    Div root = div().id("root").size_full().relative().on_mouse_down(
        MouseButton::Left, [&](const MouseDownEvent&, Window&, App&) { log.push_back("root"); });
    root.child(
        box("trigger", 10, 10, 80, 30)
            .on_mouse_down(MouseButton::Left, [&, seen](const MouseDownEvent&, Window& w, App&) {
              log.push_back("trigger");
              // Without this the press would go on to the root beneath and add "root" to the log.
              w.stop_propagation();
              // Toggles only if no earlier listener has changed the flag. With the panel shown,
              // seen is true; the outside listener sets open to false, the two differ, and the
              // flag stays false. A plain `open = !open` would turn it back to true and reopen the
              // panel.
              if (open == seen)
                open = !seen;
              w.refresh();
            }));
    // The outside listener exists only in frames drawn while the panel is open, so the first press
    // on the trigger logs no "outside".
    if (open) {
      root.child(box("panel", 10, 100, 200, 100)
                     .occlude()
                     .on_mouse_down_out([&](const MouseDownEvent&, Window& w, App&) {
                       log.push_back("outside");
                       open = false;
                       w.refresh();
                     }));
    }
    return root;
  });
  TestWindow& w = h.window;

  w.simulate_click(w.center_of("trigger"));
  EXPECT_TRUE(open);
  EXPECT_EQ(log, (std::vector<std::string>{"trigger"})) << "the trigger stopped the press";

  log.clear();
  // center_of needs the panel in the current frame, so this line also relies on the refresh from
  // the first click having been drawn. The centre is (110, 150), which lies over the root as well.
  w.simulate_click(w.center_of("panel"));
  EXPECT_TRUE(open) << "a press inside the panel is not outside it";
  EXPECT_EQ(log, (std::vector<std::string>{})) << "the panel blocks the root beneath it";

  log.clear();
  w.simulate_click(w.center_of("trigger"));
  EXPECT_EQ(log, (std::vector<std::string>{"outside", "trigger"}));
  EXPECT_FALSE(open) << "closed by the outside press, not reopened by the same press";

  log.clear();
  w.simulate_click(w.center_of("trigger"));
  EXPECT_TRUE(open) << "the next press opens it again";
}

TEST(Pointer, ADragThatLeavesTheElementStillDeliversItsMovesAndTheRelease) {
  std::vector<std::string> log;
  Hsla color{};
  Harness h([&](Window&, App&) -> AnyElement {
    // Holds a reference to `log`, but is itself a local of the render call. The handlers copy it
    // with [=]; capturing it by reference would leave them with a dangling name once rendering
    // returns.
    auto note = [&](std::string what) { log.push_back(std::move(what)); };
    return div()
        .size_full()
        .relative()
        .child(box("thumb", 10, 10, 20, 20)
                   .active([](StyleBuilder s) { return s.text_color(kActive); })
                   .on_mouse_down(MouseButton::Left,
                                  [=](const MouseDownEvent&, Window&, App&) { note("down"); })
                   .on_mouse_move([=](const MouseMoveEvent& e, Window&, App&) {
                     // The log keeps the x coordinate as a whole number, so one entry shows which
                     // of the simulated moves was delivered.
                     note("move " + std::to_string(int(e.position.x.value)));
                   })
                   .on_mouse_up(MouseButton::Left,
                                [=](const MouseUpEvent&, Window&, App&) { note("up"); })
                   .child(ColorProbe(&color)))
        .child(box("other", 100, 100, 50, 50)
                   .on_mouse_up(MouseButton::Left,
                                [=](const MouseUpEvent&, Window&, App&) { note("other up"); }));
  });
  TestWindow& w = h.window;

  // The thumb covers 10 to 30 on both axes, so this move is over it and is logged as "move 15"
  // before any button is down.
  w.simulate_mouse_move(pt(15, 15));
  w.simulate_mouse_down(pt(15, 15));
  EXPECT_EQ(color, kActive) << "pressed style while the press lasts";
  // The held button is passed along with the move. The position (60, 60) is outside the thumb, so
  // "move 60" can reach it only through the grab taken by the press.
  w.simulate_mouse_move(pt(60, 60), MouseButton::Left);
  h.redraw();                                             // the grab survives a new frame
  w.simulate_mouse_move(pt(-40, 900), MouseButton::Left); // outside the window
  EXPECT_EQ(color, kActive) << "still pressed outside the element";
  w.simulate_mouse_up(pt(-40, 900));
  EXPECT_EQ(color, kPlain);
  // With the grab released, a move outside the thumb reaches no one; the log checked next has no
  // "move 70".
  w.simulate_mouse_move(pt(70, 70));
  EXPECT_EQ(log, (std::vector<std::string>{"move 15", "down", "move 60", "move -40", "up"}));

  log.clear();
  w.simulate_mouse_down(pt(15, 15));
  // The point (120, 120) lies in "other", which covers 100 to 150. One release thus reaches two
  // elements: the one under it and the one holding the grab.
  w.simulate_mouse_up(pt(120, 120));
  EXPECT_EQ(log, (std::vector<std::string>{"down", "other up", "up"}))
      << "the element under the release hears it too, before the grabbing one painted earlier";
}

TEST(Pointer, BlockingHitboxesHideWhatLiesBeneathFromHoverAndTheCursor) {
  std::vector<std::string> hovers;
  Hsla below_color{}, cover_color{};
  // Read by reference at each render, so a change takes effect only with the next frame; the test
  // redraws after clearing it.
  bool block = true;
  Harness h([&](Window&, App&) -> AnyElement {
    // Covers 50 to 150, while "below" covers 0 to 120. The two overlap from 50 to 120, which is
    // where the blocking flag makes a difference.
    Div cover = box("cover", 50, 50, 100, 100)
                    .cursor_pointer()
                    .hover([](StyleBuilder s) { return s.text_color(kHover); })
                    .child(ColorProbe(&cover_color));
    if (block)
      cover.occlude();
    return div()
        .size_full()
        .relative()
        .child(
            box("below", 0, 0, 120, 120)
                .hover([](StyleBuilder s) { return s.text_color(kHover); })
                .on_hover([&](bool on, Window&, App&) { hovers.push_back(on ? "enter" : "leave"); })
                .child(ColorProbe(&below_color)))
        .child(std::move(cover));
  });
  TestWindow& w = h.window;

  struct Case {
    Point<Pixels> at;
    Hsla below, cover;
    CursorStyle cursor;
  };
  // The order of the rows matters for the hover log. The pointer enters "below" in the first row,
  // loses it to the cover in the second, and does not get it back in the last two, so exactly one
  // "enter" and one "leave" are expected.
  const Case cases[] = {
      {pt(10, 10), kHover, kPlain, CursorStyle::Arrow},          // only below
      {pt(100, 100), kPlain, kHover, CursorStyle::PointingHand}, // cover blocks below
      {pt(130, 130), kPlain, kHover, CursorStyle::PointingHand}, // only cover
      {pt(300, 250), kPlain, kPlain, CursorStyle::Arrow},        // nothing
  };
  for (const Case& c : cases) {
    w.simulate_mouse_move(c.at);
    EXPECT_EQ(below_color, c.below) << c.at.x.value;
    EXPECT_EQ(cover_color, c.cover) << c.at.x.value;
    EXPECT_EQ(w.update([](Window& win, App&) { return win.cursor_style(); }), c.cursor)
        << c.at.x.value;
  }
  EXPECT_EQ(hovers, (std::vector<std::string>{"enter", "leave"}));

  block = false;
  h.redraw();
  // The loop left the pointer at (300, 250), over neither box. Moving it back into the overlap
  // gives the third hover entry, "enter".
  w.simulate_mouse_move(pt(100, 100));
  EXPECT_EQ(below_color, kHover) << "a normal hitbox above does not hide the one beneath";
  EXPECT_EQ(cover_color, kHover);
  // Leaving the window ends the hover without a move to another spot inside it: the style goes
  // away and the listener hears the second "leave".
  w.simulate_input(MouseExitEvent{pt(400, 100), {}});
  EXPECT_EQ(below_color, kPlain);
  EXPECT_EQ(hovers, (std::vector<std::string>{"enter", "leave", "enter", "leave"}));
}

// Two children ask for the hover style of a group called "row", but only one of them sits inside
// an element that declares it.
TEST(Pointer, GroupHoverStylesFollowTheNearestGroupOfThatName) {
  Hsla inner{}, outer{};
  Harness h([&](Window&, App&) -> AnyElement {
    return div()
        .size_full()
        .relative()
        .child(
            box("row", 0, 0, 200, 50)
                .group("row")
                .child(div()
                           .w(px(10))
                           .h(px(10))
                           .group_hover("row", [](StyleBuilder s) { return s.text_color(kHover); })
                           .child(ColorProbe(&inner))))
        .child(
            box("unrelated", 0, 100, 200, 50)
                .child(div()
                           .group_hover("row", [](StyleBuilder s) { return s.text_color(kHover); })
                           .child(ColorProbe(&outer))));
  });
  // The row spans 200 by 50 and its styled child takes 10 by 10 of it, so x = 150 is inside the
  // group and well away from the child.
  h.window.simulate_mouse_move(pt(150, 25));
  EXPECT_EQ(inner, kHover) << "the group is hovered away from the styled child";
  // The group is hovered at this moment, elsewhere in the same window. A lookup by name alone,
  // ignoring ancestry, would colour this probe too.
  EXPECT_EQ(outer, kPlain) << "no enclosing group of that name";
  // y = 75 falls in the gap between the two boxes, which end at 50 and start at 100.
  h.window.simulate_mouse_move(pt(150, 75));
  EXPECT_EQ(inner, kPlain);
}

TEST(Pointer, AClickNeedsThePressAndTheReleaseOnTheSameElement) {
  std::vector<std::string> clicks;
  Harness h([&](Window&, App&) -> AnyElement {
    auto on_click = [&](std::string name) {
      // `name` is captured by value because the returned handler outlives the parameter; `clicks`
      // belongs to the test and is held by reference.
      return [&clicks, name](const ClickEvent& e, Window&, App&) {
        clicks.push_back(name + " x" + std::to_string(e.click_count()) +
                         (e.is_keyboard() ? " key" : ""));
      };
    };
    return div()
        .size_full()
        .relative()
        .child(box("a", 0, 0, 50, 50).on_click(on_click("a")))
        .child(box("b", 100, 0, 50, 50).on_click(on_click("b")));
  });
  TestWindow& w = h.window;
  Point<Pixels> a = w.center_of("a"), b = w.center_of("b");

  w.simulate_click(a);
  // Press and release both carry a click count of 2, and the click event reports it as "a x2". The
  // release is dispatched as an event built here, from inside an update.
  w.simulate_mouse_down(a, MouseButton::Left, {}, 2);
  w.update([&](Window& win, App& cx) {
    return win.dispatch_input(MouseUpEvent{MouseButton::Left, a, {}, 2, false}, cx);
  });
  // Neither box logs a click for this pair: "a" has only the press and "b" only the release.
  w.simulate_mouse_down(a);
  w.simulate_mouse_up(b); // released elsewhere
  // Both halves land on "b", but the right button does not run an on_click handler, so the log
  // still holds just the two clicks on "a".
  w.simulate_mouse_down(b, MouseButton::Right);
  w.simulate_mouse_up(b, MouseButton::Right);
  EXPECT_EQ(clicks, (std::vector<std::string>{"a x1", "a x2"}));
}

TEST(Pointer, TheWheelScrollsTheContainerUnderThePointerThenItsOuterOne) {
  // The handles live outside the render function, so the offsets can be read between events and
  // carry over from one frame to the next.
  ScrollHandle outer, inner;
  Harness h([&](Window&, App&) -> AnyElement {
    // The list is 50 high and holds four rows of 25, 100 in all, so it can scroll by 50. The outer
    // box shows 100 of 50 + 200 = 250 and can scroll by 150. Without flex_shrink_0 the children
    // could be squeezed to fit, leaving nothing to scroll.
    Div inner_list =
        div().id("inner").flex_col().h(px(50)).flex_shrink_0().overflow_y_scroll().track_scroll(
            inner);
    for (int i = 0; i < 4; ++i)
      inner_list.child(div().h(px(25)).flex_shrink_0());
    return div()
        .id("outer")
        .flex_col()
        .w(px(100))
        .h(px(100))
        .overflow_y_scroll()
        .track_scroll(outer)
        .child(std::move(inner_list))
        .child(div().h(px(200)).flex_shrink_0());
  });
  TestWindow& w = h.window;
  auto offsets = [&] { return std::pair{inner.offset().y.value, outer.offset().y.value}; };

  w.simulate_scroll_wheel(pt(50, 25), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(offsets(), (std::pair{-30.0f, 0.0f}));
  // The offset would be -60, but the inner list stops at -50. The 10 pixels left over are dropped,
  // not handed to the outer box, whose offset stays 0.
  w.simulate_scroll_wheel(pt(50, 25), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(offsets(), (std::pair{-50.0f, 0.0f})) << "clamped at the inner content's end";
  // The inner list cannot move any further, so the whole -30 goes to the outer box.
  w.simulate_scroll_wheel(pt(50, 25), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(offsets(), (std::pair{-50.0f, -30.0f})) << "an inner container at its end passes on";
  // A positive delta scrolls back towards the start. The outer box has moved by -30, so the inner
  // list now ends at y = 20 and a pointer at y = 80 is over the filler below it.
  w.simulate_scroll_wheel(pt(50, 80), ScrollDelta::of_lines({0.0f, 1.0f}));
  // The height of a line is taken from the window's text style, so the expectation follows the
  // font settings. It holds as long as a line is at most 30 pixels, the distance left before the
  // offset is clamped at 0.
  float line = w.update([](Window& win, App&) {
    return win.text_style().line_height_in_pixels(win.rem_size()).value;
  });
  EXPECT_EQ(offsets(), (std::pair{-50.0f, -30.0f + line})) << "one line, outside the inner box";

  // A wheel event sent from inside an update reaches the window once the update is over.
  w.update([&](Window& win, App& cx) {
    win.dispatch_scroll_wheel_later(
        ScrollWheelEvent{pt(50, 80), ScrollDelta::of_pixels(pt(0, -10)), {}, TouchPhase::Moved},
        cx);
    // Still the old offset: the event is queued, and its 10 pixels show up only after
    // run_until_parked, as -30 + line - 10.
    EXPECT_EQ(outer.offset().y.value, -30.0f + line);
  });
  w.run_until_parked();
  EXPECT_EQ(outer.offset().y.value, -40.0f + line);
}

TEST(Pointer, WindowListenersRunCaptureFirstThenBubbleFromTheTopmost) {
  std::vector<std::string> log;
  bool prevented_seen = false;
  // Builds a leaf whose window listener logs its name in both phases. The name and flag are copied
  // through both closures because painting happens after this call has returned.
  auto listener = [&](std::string name, bool stop_in_bubble) {
    return OnPaint([&log, name, stop_in_bubble](Window& w) {
      w.on_mouse_event<MouseDownEvent>([&log, name, stop_in_bubble](const MouseDownEvent&,
                                                                    DispatchPhase phase,
                                                                    Window& win, App&) {
        bool capture = phase == DispatchPhase::Capture;
        log.push_back(name + (capture ? " capture" : " bubble"));
        // Sets the flag in the bubble phase from the first listener to run there, so it is already
        // set when later ones are called.
        if (!capture && name == "top")
          win.prevent_default();
        if (!capture && stop_in_bubble)
          win.stop_propagation();
      });
    });
  };
  Harness h([&](Window&, App&) -> AnyElement {
    return div()
        .size_full()
        .on_mouse_down(MouseButton::Left, [&](const MouseDownEvent&, Window& w,
                                              App&) { prevented_seen = w.default_prevented(); })
        .child(listener("bottom", false))
        .child(listener("middle", true))
        .child(listener("top", false));
  });
  EXPECT_TRUE(h.window.simulate_input(MouseDownEvent{MouseButton::Left, pt(5, 5)}));
  // Capture follows paint order and bubble reverses it. "middle" stops the event in the bubble
  // phase, so "bottom" appears once, from capture.
  EXPECT_EQ(log, (std::vector<std::string>{"bottom capture", "middle capture", "top capture",
                                           "top bubble", "middle bubble"}));
  EXPECT_FALSE(prevented_seen) << "the container's listener, painted first, is not reached";

  log.clear();
  h.window.update([&](Window& w, App& cx) {
    // The window listeners do not look at the button, so "top" prevents the default for a right
    // press as well. The flag is read in the same update, before another event can arrive.
    w.dispatch_input(MouseDownEvent{MouseButton::Right, pt(5, 5)}, cx);
    EXPECT_TRUE(w.default_prevented()) << "readable after dispatch, until the next event";
  });
}

TEST(Pointer, APinchReachesCaptureThenBubbleAndTheElementUnderIt) {
  std::vector<std::string> log;
  Harness h([&](Window&, App&) -> AnyElement {
    return div()
        .size_full()
        .child(OnPaint([&log](Window& w) {
          w.on_mouse_event<PinchEvent>([&log](const PinchEvent& e, DispatchPhase phase, Window&,
                                              App&) {
            // Only the middle event is logged at window level, which keeps the expected list
            // short; the element's own handler logs all three phases.
            if (e.phase == GesturePhase::Moved)
              log.push_back(phase == DispatchPhase::Capture ? "window capture" : "window bubble");
          });
        }))
        .child(box("left", 0, 0, 50, 50).on_pinch([&log](const PinchEvent& e, Window&, App&) {
          // The phase is logged as its enumerator's number and the delta with the six decimals of
          // std::to_string, so 0.25 reads "0.250000".
          log.push_back("left " + std::to_string(static_cast<int>(e.phase)) + " " +
                        std::to_string(e.delta) + (e.modifiers.control ? " ctrl" : ""));
        }))
        .child(box("right", 60, 0, 50, 50).on_pinch([&log](const PinchEvent&, Window&, App&) {
          log.push_back("right");
        }));
  });
  // One call sends three events, and only the Moved one carries the delta. For it, the window
  // listener hears capture first, then "left", painted later, goes ahead of the window listener's
  // bubble call.
  h.window.simulate_pinch(pt(20, 20), 0.25f, Modifiers{.control = true});
  // Began, Moved, Ended reach the element under the pointer; the other element gets none.
  EXPECT_EQ(log, (std::vector<std::string>{"left 0 0.000000 ctrl", "window capture",
                                           "left 1 0.250000 ctrl", "window bubble",
                                           "left 2 0.000000 ctrl"}));
  // The gesture also updates the window's mouse position, although no mouse move was sent.
  EXPECT_EQ(h.window.update([](Window& w, App&) { return w.mouse_position(); }), pt(20, 20));
}

TEST(Pointer, TouchesBecomeTouchDragsAndLongPresses) {
  // Indexed by the number of the GesturePhase, so the words must stay in the order of the
  // enumerators.
  static const char* kPhase[] = {"began", "moved", "ended", "cancelled"};
  std::vector<std::string> log;
  std::optional<EntityId> owner_during_move;
  // The number has no meaning beyond being recognisable when the owner is read back.
  EntityId claimer{42};
  Harness h([&](Window&, App&) -> AnyElement {
    return div().size_full().child(OnPaint([&](Window& w) {
      w.on_mouse_event<TouchDragEvent>(
          [&](const TouchDragEvent& e, DispatchPhase phase, Window& win, App&) {
            // Window listeners are called in both phases; skipping capture leaves one log entry
            // for each event.
            if (phase != DispatchPhase::Bubble)
              return;
            if (e.phase == GesturePhase::Began && !win.touch_consumed())
              win.consume_touch();
            log.push_back(std::string("drag ") + kPhase[int(e.phase)] + " " +
                          std::to_string(int(e.position.x.value)));
          });
      w.on_mouse_event<LongPressEvent>(
          [&](const LongPressEvent& e, DispatchPhase phase, Window& win, App&) {
            if (phase != DispatchPhase::Bubble)
              return;
            // The owner is set when the long press begins and read during its move, because the
            // slot is empty again by the time the test can look after the gesture.
            if (e.phase == GesturePhase::Began)
              win.set_long_press_owner(claimer);
            if (e.phase == GesturePhase::Moved)
              owner_during_move = win.long_press_owner();
            log.push_back(std::string("long ") + kPhase[int(e.phase)] + " " +
                          std::to_string(int(e.press_position.x.value)));
          });
    }));
  });
  TestWindow& w = h.window;
  using S = TouchPoint::State;
  auto window_flag = [&](auto f) { return w.update([&](Window& win, App&) { return f(win); }); };

  // Held still: a long press after the delay, then its moves and end.
  w.simulate_touch(S::Pressed, pt(10, 10));
  EXPECT_TRUE(window_flag([](Window& win) { return win.touch_consumed(); }));
  // The clock stops 1 ms short of the delay and then crosses it, which pins the long press to 500
  // ms after the touch.
  h.t.advance_clock(std::chrono::milliseconds(499));
  EXPECT_EQ(log, (std::vector<std::string>{"drag began 10"}));
  h.t.advance_clock(std::chrono::milliseconds(1));
  // The long press has already begun, so this 30-pixel move does not cancel it. Both gestures
  // report the move: the drag logs the current x, 40, and the long press the place of the press,
  // 10.
  w.simulate_touch(S::Moved, pt(40, 10));
  w.simulate_touch(S::Released, pt(40, 10));
  EXPECT_EQ(log, (std::vector<std::string>{"drag began 10", "long began 10", "drag moved 40",
                                           "long moved 10", "drag ended 40", "long ended 10"}));
  EXPECT_EQ(owner_during_move, claimer);
  EXPECT_FALSE(window_flag([](Window& win) { return win.long_press_owner().has_value(); }))
      << "the owner slot empties when the gesture ends";

  // Moved past the slop first: a touch drag only, even when held long after.
  log.clear();
  w.simulate_touch(S::Pressed, pt(100, 10));
  // A move of 20 pixels before the delay has run out rules out the long press, so the two seconds
  // that follow add nothing to the log.
  w.simulate_touch(S::Moved, pt(120, 10));
  h.t.advance_clock(std::chrono::seconds(2));
  w.simulate_touch(S::Cancelled, pt(120, 10));
  EXPECT_EQ(log,
            (std::vector<std::string>{"drag began 100", "drag moved 120", "drag cancelled 120"}));

  // Lifted before the delay: no long press later.
  log.clear();
  w.simulate_touch(S::Pressed, pt(5, 5));
  w.simulate_touch(S::Released, pt(5, 5));
  h.t.advance_clock(std::chrono::seconds(1));
  EXPECT_EQ(log, (std::vector<std::string>{"drag began 5", "drag ended 5"}));
}

TEST(Pointer, AccessibilityDataIsRecordedPerElementInTheFrame) {
  Harness h([&](Window&, App&) -> AnyElement {
    return div()
        .size_full()
        .child(div()
                   .id("switch")
                   .w(px(10))
                   .h(px(10))
                   .role(Role::Switch)
                   .toggled(true)
                   .accessibility_label("Wi-Fi"))
        .child(div().id("bar").role(Role::ProgressIndicator).accessibility_value(250.0f))
        .child(div().role(Role::ProgressIndicator).accessibility_value(std::nullopt))
        .child(div().role_override(RoleOverride::none()).accessibility_label("plain"))
        .child(div()
                   .role(Role::ListItem)
                   .position_in_set(2)
                   .size_of_set(5)
                   .accessibility_selected(true));
  });
  // The records follow the order of the children. The root sets no accessibility data and gets no
  // record, which leaves five.
  auto nodes = h.window.update([](Window& w, App&) { return w.accessibility_nodes(); });
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].role, Role::Switch);
  EXPECT_EQ(nodes[0].toggled, true);
  EXPECT_EQ(nodes[0].label, "Wi-Fi");
  EXPECT_EQ(nodes[0].bounds.size, (Size<Pixels>{px(10), px(10)}));
  // Stops the test if the id is missing, since the next line dereferences it.
  ASSERT_TRUE(nodes[0].id.has_value());
  // The path ends with the element's own id; any ids of its ancestors come before it.
  EXPECT_EQ(nodes[0].id->path.back(), ElementId("switch"));
  EXPECT_EQ(nodes[1].value, 100.0f) << "clamped to 100";
  EXPECT_FALSE(nodes[2].value.has_value()) << "indeterminate leaves the value out";
  // Removing the role does not remove the record: the element still takes the fourth place.
  EXPECT_FALSE(nodes[3].role.has_value());
  EXPECT_EQ(nodes[4].position_in_set, 2u);
  EXPECT_EQ(nodes[4].size_of_set, 5u);
  EXPECT_EQ(nodes[4].selected, true);
}

// A text field's record: its kind of text as the role, the author's identifier, its text and
// placeholder, and the actions assistive technology may run through the window; an action the
// element does not offer is refused.
TEST(Pointer, TextRecordsCarryTheirTextAndRunTheActionsTheyOffer) {
  std::string text = "hello";
  std::vector<std::string> log;
  Harness h([&](Window& w, App&) -> AnyElement {
    return div()
        .size_full()
        .child(
            div()
                .id("mail")
                .role(Role::EmailInput)
                .accessibility_id("login.mail")
                .accessibility_label("Mail")
                .accessibility_text(w.accessibility_active() ? std::optional(text) : std::nullopt)
                .accessibility_placeholder("you@example.com")
                .on_accessibility_focus([&](Window&, App&) { log.push_back("focus"); })
                .on_accessibility_set_value([&](const std::string& v, Window& win, App&) {
                  // Storing the text is not enough, because the record is built at render; the
                  // refresh brings the new value into the next frame's record.
                  text = v;
                  win.refresh();
                }))
        .child(div().id("pin").role(Role::PasswordInput).on_accessibility_click([&](Window&, App&) {
          log.push_back("click");
        }));
  });
  auto nodes = [&] {
    return h.window.update([](Window& w, App&) { return w.accessibility_nodes(); });
  };
  std::vector<AccessibilityNode> n = nodes();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].role, Role::EmailInput);
  EXPECT_EQ(n[0].identifier, "login.mail");
  EXPECT_EQ(n[0].label, "Mail");
  EXPECT_EQ(n[0].placeholder, "you@example.com");
  EXPECT_FALSE(n[0].text_value) << "no assistive client listens yet";
  EXPECT_EQ(n[1].role, Role::PasswordInput);

  // The render function hands out the text only while the flag is on, so a new frame has to be
  // drawn before the record can contain it.
  h.window.update([](Window& w, App&) { w.set_accessibility_active(true); });
  h.window.run_until_parked();
  n = nodes();
  EXPECT_EQ(n[0].text_value, "hello") << "switching the flag on redraws";

  const GlobalElementId mail = *n[0].id, pin = *n[1].id;
  // Returns whether the action was accepted. The value defaults to an empty string for actions
  // that take none.
  auto run = [&](const GlobalElementId& id, AccessibilityAction a, std::string v = {}) {
    return h.window.update(
        [&](Window& w, App& cx) { return w.perform_accessibility_action(id, a, v, cx); });
  };
  EXPECT_TRUE(run(mail, AccessibilityAction::SetValue, "new@example.com"));
  // The handler has already changed `text`, but the record still comes from the old frame until
  // the requested redraw has run.
  h.window.run_until_parked();
  EXPECT_EQ(nodes()[0].text_value, "new@example.com");
  EXPECT_TRUE(run(mail, AccessibilityAction::Focus));
  // "mail" registers handlers for focus and for setting the value, "pin" for a click. An action
  // without a handler on that element returns false.
  EXPECT_FALSE(run(mail, AccessibilityAction::Click));
  EXPECT_TRUE(run(pin, AccessibilityAction::Click));
  EXPECT_FALSE(run(pin, AccessibilityAction::SetValue, "1234"));
  // An id with no element in the frame is refused in the same way.
  EXPECT_FALSE(run(GlobalElementId{{ElementId("gone")}}, AccessibilityAction::Focus));
  // The refused actions left no trace, and setting the value writes to `text` rather than the log,
  // so two entries remain.
  EXPECT_EQ(log, (std::vector<std::string>{"focus", "click"}));
}
