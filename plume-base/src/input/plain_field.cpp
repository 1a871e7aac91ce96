/*
 * Wraps a field's state entity in a box whose height is a whole number of text lines, and gives it
 * focus on request.
 */
#include "plume_base/input/plain_field.h"

#include <algorithm>
#include <variant>

#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace plume_base::input::plain_field {

using namespace uifw;

namespace {

// The visitor needs a rows member in every layout alternative.
template <class M> size_t layout_rows(const state::InputBaseState<M>& s) {
  return std::visit([](const auto& l) { return l.rows; }, s.layout);
}

} // namespace

template <class M>
PlainFieldView<M>::PlainFieldView(Entity<State> field_in, Cx&) : field(std::move(field_in)) {}

template <class M> AnyElement PlainFieldView<M>::render(Window& window, Cx& cx) {
  // A definite height: the field's own view fills the height it is given.
  const Pixels lh = window.text_style().line_height_in_pixels(window.rem_size());
  // A row count set on the view wins over the layout's own. Zero is raised to one, so the field
  // never collapses; 3 rows at a line height of 20 give 60.
  const size_t shown =
      M::kMultiLine ? std::max<size_t>(rows.value_or(layout_rows(field.read(cx))), 1) : 1;
  return div().w_full().h(lh * static_cast<float>(shown)).flex().flex_col().child(field);
}

// Focusing also starts the caret's blinking.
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
