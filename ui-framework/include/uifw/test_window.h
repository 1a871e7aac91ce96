// A window of the test platform driven like a user would: keystrokes from their text form,
// mouse presses, moves and wheel turns at points or on elements, raw touch points. After each
// input the scheduler runs until parked and the window is drawn again when something changed,
// as the real platform's frame loop does.
#pragma once

#include "uifw/check.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include <string_view>

namespace uifw {

class TestWindow {
public:
  // Animation frames come on the scheduler's clock, one frame interval apart: a test moves
  // an animation along with advance_clock.
  TestWindow(TestApp& t, WindowHandle window);

  WindowHandle handle() const { return window_; }
  App& cx() { return t_->app(); }
  // f(Window&, App&) on the window, which must be open.
  template <class F> auto update(F&& f) {
    auto result = window_.update(t_->app(), std::forward<F>(f));
    check(static_cast<bool>(result), "the test window is closed");
    if constexpr (!std::is_same_v<decltype(result), bool>) {
      return std::move(*result);
    }
  }
  // Runs pending work and draws the window while it is dirty, until both settle.
  void run_until_parked();
  void draw();

  // Dispatches one event (then runs until parked); true when a listener stopped it.
  bool simulate_input(PlatformInput input);
  // An input method's commit and composition, given to the focused text field; false when no
  // field has the focus.
  bool simulate_input_method(const InputMethodEvent& event);
  // Key down and up for each space-separated keystroke: "cmd-c tab shift-tab".
  void simulate_keystrokes(std::string_view keystrokes);
  void simulate_key_down(std::string_view keystroke, bool is_held = false);
  void simulate_key_up(std::string_view keystroke);
  void simulate_mouse_down(Point<Pixels> at, MouseButton button = MouseButton::Left,
                           Modifiers modifiers = {}, uint32_t click_count = 1);
  void simulate_mouse_up(Point<Pixels> at, MouseButton button = MouseButton::Left,
                         Modifiers modifiers = {});
  void simulate_mouse_move(Point<Pixels> at, std::optional<MouseButton> held = std::nullopt);
  // A left press and release at `at`.
  void simulate_click(Point<Pixels> at, Modifiers modifiers = {});
  // A mouse wheel step by default; a touchpad gesture names its phase.
  void simulate_scroll_wheel(Point<Pixels> at, ScrollDelta delta,
                             TouchPhase phase = TouchPhase::None);
  void simulate_touch(TouchPoint::State state, Point<Pixels> at);
  // A touchpad pinch at `at`: its start, one step of `delta`, its end.
  void simulate_pinch(Point<Pixels> at, float delta, Modifiers modifiers = {});
  // The centre of the hitbox of the element with id `id` in the last frame; stops when none.
  Point<Pixels> center_of(const ElementId& id);

private:
  TestApp* t_;
  WindowHandle window_;
};

} // namespace uifw
