// A bare text field without the component layer's frame: the development pages, the tests and
// the searchable list's search bar draw fields with it. It draws the field's own view (the
// field entity, which renders itself) across its width; multi-line fields are given a fixed
// height in rows.
#pragma once

#include <optional>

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
};

extern template class PlainFieldView<mode::InputMode>;
extern template class PlainFieldView<mode::TextareaMode>;
extern template class PlainFieldView<mode::EditorMode>;

} // namespace plume_base::input::plain_field
