/*
 * Consumes a Button and turns it into an interactive Div. Focus, role, label and mouse handling
 * are settled first, then the children are moved in and the styles are layered on.
 */
#include "plume_base/button.h"

#include "uifw/window.h"

namespace plume_base::button {

Button&& Button::shadow_xs() {
  style_.box_shadow = std::vector<uifw::BoxShadow>{
      {uifw::Hsla{0, 0, 0, 0.05f}, {uifw::px(0), uifw::px(1)}, uifw::px(2), uifw::px(0)}};
  return std::move(*this);
}

uifw::AnyElement Button::render(uifw::Window& window, uifw::App&) && {
  // A handle given by the caller wins. Otherwise one is kept in the window's element state under
  // the button's id, so that the same handle comes back each time the button is rebuilt.
  uifw::FocusHandle focus =
      focus_ ? *focus_
             : window.with_element_state<uifw::FocusHandle>(
                   window.child_global_id(id_), [] { return uifw::FocusHandle(); },
                   [](uifw::FocusHandle& h) { return h; });

  // The inner element is built in place and moved once, into the element tree.
  uifw::Div& inner = inner_;
  inner.flex().items_center().justify_center().line_height(uifw::relative(1.0f));
  // Kind::None matches neither branch, so no role is set here for it.
  if (role_.kind == uifw::RoleOverride::Kind::Unset)
    inner.role(uifw::Role::Button);
  else if (role_.kind == uifw::RoleOverride::Kind::Explicit)
    inner.role(role_.role);
  if (accessibility_label_)
    inner.accessibility_label(std::move(*accessibility_label_));
  if (!disabled_ && focusable_) {
    focus.tab_index(tab_index_).tab_stop(tab_stop_);
    inner.track_focus(focus);
  }
  // A disabled button gets no click listener. It stops the left press instead, so the press does
  // not go on to handlers of the elements around it.
  if (!disabled_ && on_click_) {
    inner.on_click([handler = std::move(on_click_)](const uifw::ClickEvent& e, uifw::Window& w,
                                                    uifw::App& cx) { (*handler)(e, w, cx); });
  } else if (disabled_) {
    inner.on_mouse_down(uifw::MouseButton::Left, [](const uifw::MouseDownEvent&, uifw::Window& w,
                                                    uifw::App&) { w.stop_propagation(); });
  }
  inner.children(std::move(children_));
  // The selected and then the disabled style over the button's own.
  inner.style().refine(style_);
  if (selected_)
    inner.style().refine(styles_.selected);
  if (disabled_)
    inner.style().refine(styles_.disabled);
  return std::move(inner);
}

} // namespace plume_base::button
