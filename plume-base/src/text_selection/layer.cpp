// The selection layer: starts each frame of the window's selection, schedules its end, and turns
// the window's pointer input into presses, drags, word and line selection, long presses and
// handle drags.
#include "text_selection/state_internal.h"

#include "plume_base/global_state.h"
#include "plume_base/text_selection.h"
#include "uifw/window.h"

namespace plume_base::text_selection {

namespace {

using State = WindowSelectionState;
using StateContext = uifw::Context<WindowSelectionState>;
using WeakState = uifw::WeakEntity<WindowSelectionState>;
using global_state::GlobalState;

// The point a drag step follows: the pointer, shifted onto the caret while a handle is dragged.
PixelPoint drag_point(const State& s, PixelPoint pointer) {
  if (!s.handle_drag)
    return pointer;
  return {pointer.x + s.handle_drag->offset.x, pointer.y + s.handle_drag->offset.y};
}

void clear_press_claim(uifw::App& cx) {
  GlobalState::init(cx);
  cx.global_mut<GlobalState>().text_selection_suppressed = false;
}

// A press on the touch interface (a handle, the edit menu) belongs to it, not to the text.
bool on_touch_interface(const State& s, PixelPoint point) {
  return s.touch_ui_active && s.touch_areas.covers(point);
}

// Runs f(State&, StateContext&) in an update of the state, then asks for the endpoints' content
// keys, both outside the update.
template <class F> void update_and_resolve(const uifw::Entity<State>& state, uifw::App& cx, F f) {
  state.update(cx, f);
  State::resolve_content_keys(state, cx);
}

// Ends a handle drag on release: the touch interface stays when text remains selected.
void release_handle(State& s, StateContext& cx) {
  if (!s.handle_drag)
    return;
  s.handle_drag.reset();
  s.end(cx);
  s.settle_touch_interface(cx);
}

void on_mouse_down(const WeakState& weak, const uifw::MouseDownEvent& e, uifw::DispatchPhase phase,
                   uifw::Window& window, uifw::App& cx) {
  if (e.button != uifw::MouseButton::Left)
    return;
  std::optional<uifw::Entity<State>> state = weak.upgrade();
  if (!state || on_touch_interface(state->read(cx), e.position))
    return;
  if (phase == uifw::DispatchPhase::Capture) {
    // Before any control sees the press, so that a stale claim never suppresses this one.
    clear_press_claim(cx);
    ClearHooks hooks = state->update(cx, [&](State& s, StateContext& scx) -> ClearHooks {
      if (s.pointer_down)
        return {};
      s.pointer_down = true;
      return s.prepare_for_mouse_down(e.click_count == 1 && e.modifiers.shift, scx);
    });
    dispatch_clear_handlers(hooks, cx);
    return;
  }
  if (e.click_count == 0)
    return;
  GlobalState::init(cx);
  // A control painted above the layer has seen the press first and may have claimed it.
  const bool claimed = cx.global<GlobalState>().text_selection_suppressed;
  if (e.click_count == 1) {
    if (claimed) {
      state->update(cx, [](State& s, StateContext&) { s.pending_anchor.reset(); });
      return;
    }
    update_and_resolve(*state, cx, [&](State& s, StateContext& scx) {
      s.begin_impl(e.position, e.modifiers.shift, window, scx);
    });
    return;
  }
  if (claimed)
    return;
  const bool touch = GlobalState::is_touch_press(cx);
  update_and_resolve(*state, cx, [&](State& s, StateContext& scx) {
    s.select_at(e.click_count, window, scx, e.position);
    if (touch)
      s.settle_touch_interface(scx);
  });
}

void on_long_press(const WeakState& weak, const uifw::LongPressEvent& e, uifw::Window& window,
                   uifw::App& cx) {
  std::optional<uifw::Entity<State>> state = weak.upgrade();
  if (!state)
    return;
  if (e.phase == uifw::GesturePhase::Began) {
    if (window.default_prevented() || on_touch_interface(state->read(cx), e.press_position))
      return;
    // Off text the gesture is left to whoever else wants it.
    const bool on_text = state->update(cx, [&](State& s, StateContext& scx) {
      return s.endpoint(&window, scx, e.press_position).on_text;
    });
    if (!on_text)
      return;
    clear_press_claim(cx);
    ClearHooks hooks = state->update(
        cx, [](State& s, StateContext& scx) { return s.prepare_for_mouse_down(false, scx); });
    dispatch_clear_handlers(hooks, cx);
    const bool anchored = state->update(cx, [&](State& s, StateContext& scx) {
      s.select_at(2, window, scx, e.press_position);
      return s.anchor.has_value();
    });
    if (!anchored)
      return;
    window.set_long_press_owner(state->entity_id());
    window.prevent_default();
    window.stop_propagation();
    State::resolve_content_keys(*state, cx);
    return;
  }
  if (window.long_press_owner() != state->entity_id())
    return;
  state->update(cx, [&](State& s, StateContext& scx) {
    if (e.phase == uifw::GesturePhase::Moved) {
      s.dragging = true;
      s.update_in_window(window, scx, e.position);
    } else {
      s.end(scx);
      s.settle_touch_interface(scx);
    }
  });
  window.prevent_default();
  window.stop_propagation();
  State::resolve_content_keys(*state, cx);
}

void on_scroll_wheel(const WeakState& weak, const uifw::ScrollWheelEvent& e,
                     uifw::DispatchPhase phase, uifw::Window& window, uifw::App& cx) {
  std::optional<uifw::Entity<State>> state = weak.upgrade();
  if (!state)
    return;
  if (phase == uifw::DispatchPhase::Capture) {
    state->update(cx, [&](State& s, StateContext& scx) {
      // The container that scrolls takes the step and stops it before the layer's bubble
      // listener, and the participants lie where the last frame put them anyway: the frame that
      // shows the scrolled content ends with a drag step at the pointer.
      if (s.dragging)
        s.anchor_moved = true;
      // The edit menu steps aside while a gesture scrolls the content under a touch selection
      // and comes back when it ends; a plain wheel step is no gesture and leaves it as it is.
      if (!s.touch_ui_active || s.handle_drag || e.touch_phase == uifw::TouchPhase::None)
        return;
      const bool show = e.touch_phase == uifw::TouchPhase::Ended;
      if (s.edit_menu_shown == show)
        return;
      s.edit_menu_shown = show;
      s.touch_changed(scx);
    });
    return;
  }
  // A wheel step nothing scrolled (the edge auto-scroll's own, over a still area) is a drag step.
  update_and_resolve(*state, cx, [&](State& s, StateContext& scx) {
    s.update_in_window(window, scx, drag_point(s, window.mouse_position()));
  });
}

void install_listeners(const WeakState& weak, uifw::Window& window) {
  window.on_mouse_event<uifw::MouseDownEvent>(
      [weak](const uifw::MouseDownEvent& e, uifw::DispatchPhase phase, uifw::Window& w,
             uifw::App& cx) { on_mouse_down(weak, e, phase, w, cx); });
  window.on_mouse_event<uifw::TouchDragEvent>(
      [](const uifw::TouchDragEvent& e, uifw::DispatchPhase phase, uifw::Window&, uifw::App& cx) {
        if (phase != uifw::DispatchPhase::Capture || e.phase != uifw::GesturePhase::Began)
          return;
        GlobalState::record_touch_press(cx);
      });
  window.on_mouse_event<uifw::LongPressEvent>([weak](const uifw::LongPressEvent& e,
                                                     uifw::DispatchPhase phase, uifw::Window& w,
                                                     uifw::App& cx) {
    if (phase == uifw::DispatchPhase::Bubble)
      on_long_press(weak, e, w, cx);
  });
  window.on_mouse_event<uifw::TouchDragEvent>([weak](const uifw::TouchDragEvent& e,
                                                     uifw::DispatchPhase phase, uifw::Window& w,
                                                     uifw::App& cx) {
    if (phase != uifw::DispatchPhase::Bubble || e.phase == uifw::GesturePhase::Began)
      return;
    std::optional<uifw::Entity<State>> state = weak.upgrade();
    if (!state || !state->read(cx).handle_drag)
      return;
    w.stop_propagation();
    update_and_resolve(*state, cx, [&](State& s, StateContext& scx) {
      if (e.phase == uifw::GesturePhase::Moved)
        s.update_edge_drag(w, scx, e.position);
      else
        release_handle(s, scx);
    });
  });
  window.on_mouse_event<uifw::MouseMoveEvent>([weak](const uifw::MouseMoveEvent& e,
                                                     uifw::DispatchPhase phase, uifw::Window& w,
                                                     uifw::App& cx) {
    if (phase != uifw::DispatchPhase::Bubble || !e.dragging())
      return;
    std::optional<uifw::Entity<State>> state = weak.upgrade();
    if (!state || !state->read(cx).handle_drag)
      return;
    update_and_resolve(
        *state, cx, [&](State& s, StateContext& scx) { s.update_edge_drag(w, scx, e.position); });
  });
  window.on_mouse_event<uifw::MouseUpEvent>(
      [weak](const uifw::MouseUpEvent& e, uifw::DispatchPhase phase, uifw::Window&, uifw::App& cx) {
        if (phase != uifw::DispatchPhase::Bubble || e.button != uifw::MouseButton::Left)
          return;
        weak.update(cx, [](State& s, StateContext& scx) { release_handle(s, scx); });
      });
  window.on_mouse_event<uifw::MouseMoveEvent>([weak](const uifw::MouseMoveEvent& e,
                                                     uifw::DispatchPhase phase, uifw::Window& w,
                                                     uifw::App& cx) {
    if (phase != uifw::DispatchPhase::Bubble)
      return;
    std::optional<uifw::Entity<State>> state = weak.upgrade();
    if (!state)
      return;
    // Every move of a drag is a step, however small (a step does nothing without a drag).
    update_and_resolve(*state, cx, [&](State& s, StateContext& scx) {
      if (!s.handle_drag)
        s.update_in_window(w, scx, e.position);
    });
  });
  window.on_mouse_event<uifw::MouseUpEvent>(
      [weak](const uifw::MouseUpEvent&, uifw::DispatchPhase phase, uifw::Window&, uifw::App& cx) {
        if (phase != uifw::DispatchPhase::Bubble)
          return;
        weak.update(cx, [](State& s, StateContext& scx) {
          s.pointer_down = false;
          s.end(scx);
        });
      });
  window.on_mouse_event<uifw::ScrollWheelEvent>(
      [weak](const uifw::ScrollWheelEvent& e, uifw::DispatchPhase phase, uifw::Window& w,
             uifw::App& cx) { on_scroll_wheel(weak, e, phase, w, cx); });
}

// After the frame: drops the participants that left, and lets a drag follow an anchor that
// scrolled itself under a still pointer.
void finish_frame_in(const WeakState& weak, uifw::Window& window, uifw::App& cx) {
  std::optional<uifw::Entity<State>> state = weak.upgrade();
  if (!state)
    return;
  ClearHooks hooks =
      state->update(cx, [](State& s, StateContext& scx) { return s.finish_frame(scx); });
  dispatch_clear_handlers(hooks, cx);
  const bool followed = state->update(cx, [&](State& s, StateContext& scx) {
    if (!std::exchange(s.anchor_moved, false) || !s.dragging)
      return false;
    s.update_in_window(window, scx, drag_point(s, window.mouse_position()));
    return true;
  });
  if (followed)
    State::resolve_content_keys(*state, cx);
}

} // namespace

std::pair<uifw::LayoutId, uifw::NoState>
TextSelectionLayer::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
  return {window.request_layout(uifw::Style{}, {}), {}};
}

TextSelectionLayer::PrepaintState TextSelectionLayer::prepaint(const uifw::GlobalElementId* id,
                                                               uifw::Bounds<uifw::Pixels>,
                                                               uifw::NoState&, uifw::Window& window,
                                                               uifw::App& cx) {
  GlobalState::init(cx);
  cx.global_mut<GlobalState>().paint_order = 1;
  uifw::Entity<State> state = window.with_element_state<std::optional<uifw::Entity<State>>>(
      *id, [] { return std::optional<uifw::Entity<State>>(); },
      [&](std::optional<uifw::Entity<State>>& kept) {
        if (!kept)
          kept = State::acquire(window, cx);
        return *kept;
      });
  remember_window_state(window.window_id(), state, cx);
  state.update(cx, [](State& s, StateContext&) { s.touch_areas.rotate(); });
  return {state};
}

void TextSelectionLayer::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                               uifw::NoState&, PrepaintState& prepaint, uifw::Window& window,
                               uifw::App& cx) {
  if (!prepaint.state)
    return;
  const WeakState weak = prepaint.state->downgrade();
  const bool schedule = prepaint.state->update(
      cx, [](State& s, StateContext&) { return !std::exchange(s.finish_scheduled, true); });
  if (schedule)
    window.defer(cx, [weak](uifw::Window& w, uifw::App& app) { finish_frame_in(weak, w, app); });
  install_listeners(weak, window);
}

} // namespace plume_base::text_selection
