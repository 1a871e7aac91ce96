/*
 * Drives a window from a test, sending synthetic input through the window's own dispatch and then
 * letting the app settle. Input helpers send one event at a time, and after each one pending work
 * runs and dirty frames are drawn, so the next event meets an up-to-date window. Frames the window
 * requests itself come separately, from a timer on the test dispatcher's clock.
 */
#include "uifw/test_window.h"

#include "uifw/check.h"

#include <memory>

namespace uifw {
namespace {

Keystroke keystroke_or_stop(std::string_view text) {
  std::optional<Keystroke> k = Keystroke::parse(text);
  check(k.has_value(), "malformed keystroke in a test");
  return *k;
}

} // namespace

TestWindow::TestWindow(TestApp& t, WindowHandle window) : t_(&t), window_(window) {
  // One frame timer at a time: a frame drawn early (run_until_parked) leaves the timer pending,
  // and the next frame comes when it fires.
  auto pending = std::make_shared<bool>(false);
  // The callbacks capture the app pointer, the handle and the shared flag but not `this`, since
  // they outlive the constructor.
  update([t = t_, window, pending](Window& w, App&) {
    w.set_frame_requester([t, window, pending] {
      if (*pending)
        return;
      *pending = true;
      TestDispatcher& d = t->dispatcher();
      // The flag is cleared before drawing, so a request made during the draw can set the next
      // timer; cleared afterwards, that request would be dropped.
      d.dispatch_after(d.now() + kFrameInterval, [t, window, pending] {
        *pending = false;
        window.update(t->app(), [](Window& w, App& cx) {
          if (w.needs_frame())
            w.draw(cx);
        });
      });
    });
  });
}

// Drawing can queue work and work can dirty the window, so both repeat until a pass leaves it
// clean. A view that dirties itself on every draw keeps this from returning.
void TestWindow::run_until_parked() {
  for (;;) {
    t_->run_until_parked();
    bool dirty = update([](Window& w, App&) { return w.is_dirty(); });
    if (!dirty)
      return;
    draw();
  }
}

void TestWindow::draw() {
  update([](Window& w, App& cx) { w.draw(cx); });
}

bool TestWindow::simulate_input(PlatformInput input) {
  bool handled = update([&](Window& w, App& cx) { return w.dispatch_input(input, cx); });
  run_until_parked();
  return handled;
}

bool TestWindow::simulate_input_method(const InputMethodEvent& event) {
  bool handled = update([&](Window& w, App& cx) { return w.dispatch_input_method(event, cx); });
  run_until_parked();
  return handled;
}

// For "a  b" the pieces are "a", an empty one that is skipped, and "b"; with no space left, the
// rest becomes empty and the loop ends.
void TestWindow::simulate_keystrokes(std::string_view keystrokes) {
  while (!keystrokes.empty()) {
    std::size_t space = keystrokes.find(' ');
    std::string_view one = keystrokes.substr(0, space);
    if (!one.empty()) {
      simulate_key_down(one);
      simulate_key_up(one);
    }
    keystrokes = space == std::string_view::npos ? "" : keystrokes.substr(space + 1);
  }
}

void TestWindow::simulate_key_down(std::string_view keystroke, bool is_held) {
  simulate_input(KeyDownEvent{keystroke_or_stop(keystroke), is_held});
}

void TestWindow::simulate_key_up(std::string_view keystroke) {
  simulate_input(KeyUpEvent{keystroke_or_stop(keystroke)});
}

void TestWindow::simulate_mouse_down(Point<Pixels> at, MouseButton button, Modifiers modifiers,
                                     uint32_t click_count) {
  simulate_input(MouseDownEvent{button, at, modifiers, click_count, false});
}

void TestWindow::simulate_mouse_up(Point<Pixels> at, MouseButton button, Modifiers modifiers) {
  simulate_input(MouseUpEvent{button, at, modifiers, 1, false});
}

void TestWindow::simulate_mouse_move(Point<Pixels> at, std::optional<MouseButton> held) {
  simulate_input(MouseMoveEvent{at, held, {}, false});
}

// The window settles between press and release, so the release meets whatever the press caused to
// be drawn.
void TestWindow::simulate_click(Point<Pixels> at, Modifiers modifiers) {
  simulate_mouse_down(at, MouseButton::Left, modifiers);
  simulate_mouse_up(at, MouseButton::Left, modifiers);
}

void TestWindow::simulate_scroll_wheel(Point<Pixels> at, ScrollDelta delta, TouchPhase phase) {
  simulate_input(ScrollWheelEvent{at, delta, {}, phase});
}

// Only the middle event carries `delta`, so the three sum to exactly that amount.
void TestWindow::simulate_pinch(Point<Pixels> at, float delta, Modifiers modifiers) {
  simulate_input(PinchEvent{at, 0.0f, GesturePhase::Began, modifiers});
  simulate_input(PinchEvent{at, delta, GesturePhase::Moved, modifiers});
  simulate_input(PinchEvent{at, 0.0f, GesturePhase::Ended, modifiers});
}

void TestWindow::simulate_touch(TouchPoint::State state, Point<Pixels> at) {
  update([&](Window& w, App& cx) { w.dispatch_touch(TouchPoint{state, at}, cx); });
  run_until_parked();
}

Point<Pixels> TestWindow::center_of(const ElementId& id) {
  std::optional<Bounds<Pixels>> b = update([&](Window& w, App&) { return w.element_hitbox(id); });
  check(b.has_value(), "no hitbox for the element in the last frame");
  return b->center();
}

} // namespace uifw
