#include "plume_base/input/plain_field.h"

#include <algorithm>
#include <variant>

#include "plume_base/input/element.h"
#include "plume_base/input/field_listeners.h"
#include "plume_base/input/kind.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace plume_base::input::plain_field {

using namespace uifw;

namespace {

template <class M> size_t layout_rows(const state::InputBaseState<M>& s) {
  if constexpr (!M::kMultiLine)
    return 1;
  return std::visit([](const auto& l) { return l.rows; }, s.layout);
}

} // namespace

template <class M>
PlainFieldView<M>::PlainFieldView(Entity<State> field_in, Cx& cx) : field(std::move(field_in)) {
  subscriptions_.push_back(
      cx.observe(field, [](PlainFieldView&, Entity<State>, Cx& vcx) { vcx.notify(); }));
  subscriptions_.push_back(cx.observe(field.read(cx).blink_cursor,
                                      [](PlainFieldView&, auto, Cx& vcx) { vcx.notify(); }));
}

template <class M> AnyElement PlainFieldView<M>::render(Window& window, Cx& cx) {
  const State& s = field.read(cx);
  Div d = div().key_context("Input").track_focus(s.focus_handle).w_full();
  d = state::on_field_actions(std::move(d), field, cx);
  // A press focuses the field before the field places its caret.
  auto focus = [handle = s.focus_handle](const MouseDownEvent&, Window& w, App&) {
    if (!w.default_prevented())
      handle.focus(w);
  };
  d.on_mouse_down(MouseButton::Left, focus).on_mouse_down(MouseButton::Right, focus);
  d = state::on_field_pointer(std::move(d), field);
  element::TextElement<M> text(field, s.placeholder);
  if constexpr (M::kMultiLine) {
    const Pixels lh = window.text_style().line_height_in_pixels(window.rem_size());
    const size_t shown = std::max<size_t>(rows.value_or(layout_rows(s)), 1);
    d.child(
        div().w_full().h(lh * static_cast<float>(shown)).flex().flex_col().child(std::move(text)));
  } else {
    d.child(std::move(text));
  }
  return kind::InputModeKind<M>::register_actions(std::move(d), field.downgrade());
}

template <class M> void PlainFieldView<M>::focus(Window& window, Cx& cx) {
  const State& s = field.read(cx);
  s.focus_handle.focus(window);
  s.blink_cursor.update(
      cx, [](blink_cursor::BlinkCursor& b, blink_cursor::BlinkCursor::Cx& bcx) { b.start(bcx); });
}

template class PlainFieldView<mode::InputMode>;
template class PlainFieldView<mode::TextareaMode>;
template class PlainFieldView<mode::EditorMode>;

} // namespace plume_base::input::plain_field
