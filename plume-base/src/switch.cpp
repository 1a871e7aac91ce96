/*
 * Draws a switch, its track and its thumb as styled boxes. The outer switch also settles focus,
 * clicks and accessibility, while the track and thumb use checked and disabled only to pick their
 * style. Each render moves members out of its object, so it runs once per object.
 */
#include "plume_base/switch.h"

#include "plume_base/styled.h"

#include "uifw/window.h"

namespace plume_base::switch_ {

// A handle set on the switch wins; otherwise the window keeps one under the switch's global id,
// because render uses up the switch itself.
uifw::FocusHandle Switch::focus_handle(uifw::Window& window) const {
  if (focus_)
    return *focus_;
  return window.with_element_state<uifw::FocusHandle>(
      window.child_global_id(id_), [] { return uifw::FocusHandle(); },
      [](uifw::FocusHandle& h) { return h; });
}

uifw::AnyElement Switch::render(uifw::Window& window, uifw::App&) && {
  uifw::FocusHandle focus = focus_handle(window);
  uifw::Div inner = std::move(inner_).role(uifw::Role::Switch).toggled(checked_);
  if (accessibility_label_)
    inner.accessibility_label(std::move(*accessibility_label_));
  if (disabled_) {
    inner.on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window& w,
                                                    uifw::App&) { w.stop_propagation(); });
  } else {
    focus.tab_index(tab_index_).tab_stop(tab_stop_);
    inner.track_focus(focus);
    if (on_change_) {
      // The next state is fixed at render: a checked switch passes false. Nothing here changes
      // checked_, so the owner must render again with the new value.
      inner.on_click(
          [handler = on_change_, next = !checked_](const uifw::ClickEvent& e, uifw::Window& w,
                                                   uifw::App& cx) { (*handler)(next, e, w, cx); });
    }
  }
  inner.children(std::move(children_));
  inner.style().refine(
      styled::with_state_styles(style_, styles_.checked, checked_, styles_.disabled, disabled_));
  return inner;
}

uifw::AnyElement SwitchTrack::render(uifw::Window&, uifw::App&) && {
  uifw::Div inner = std::move(inner_);
  inner.children(std::move(children_));
  inner.style().refine(
      styled::with_state_styles(style_, styles_.checked, checked_, styles_.disabled, disabled_));
  return inner;
}

uifw::AnyElement SwitchThumb::render(uifw::Window&, uifw::App&) && {
  uifw::Div inner = uifw::div();
  inner.style().refine(
      styled::with_state_styles(style_, styles_.checked, checked_, styles_.disabled, disabled_));
  return inner;
}

} // namespace plume_base::switch_
