// The kit's plain drawing of a text field, until the fields' own element comes: the development
// pages, the tests and the searchable list's search bar draw fields with it. The visible lines of
// its display map shaped into line layouts and painted, its selections, its composing text
// underlined, (while its caret blink shows) its carets as quads and, while it is empty, its
// placeholder in a fainter text colour, in the key context "Input"
// and tracking the field's focus. At paint it records the frame's geometry on the field (last
// layout, bounds, scroll size, the text area's bounds), applies a pending scroll and registers
// the field as the window's text input handler, so typing, input-method compositions and the
// input method's questions reach it. The field's key actions, pointer, wheel and touch
// listeners are installed as the field's own element installs them; a press focuses the field.
#pragma once

#include <optional>
#include <vector>

#include "plume_base/input/mode.h"
#include "plume_base/input/state.h"
#include "uifw/element.h"

namespace plume_base::input::plain_field {

template <class M> class PlainFieldView {
public:
  using State = state::InputBaseState<M>;
  using Cx = uifw::Context<PlainFieldView>;

  PlainFieldView(uifw::Entity<State> field, Cx& cx);
  uifw::AnyElement render(uifw::Window& window, Cx& cx);

  // Focuses the field and starts its caret blink.
  void focus(uifw::Window& window, Cx& cx);

  uifw::Entity<State> field;
  // The field's height in rows; none: its layout's rows (single line: one).
  std::optional<size_t> rows;

private:
  std::vector<uifw::Subscription> subscriptions_;
};

extern template class PlainFieldView<mode::InputMode>;
extern template class PlainFieldView<mode::TextareaMode>;
extern template class PlainFieldView<mode::EditorMode>;

} // namespace plume_base::input::plain_field
