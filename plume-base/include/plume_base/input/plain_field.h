// A text field's view until the field renders itself: the development pages, the tests and the
// searchable list's search bar draw fields with it. It holds the field's text element (which
// lays out and paints the field, registers it as the window's text input and installs its
// pointer listeners) in the key context "Input", tracking the field's focus, with the field's key
// actions and pointer listeners; a press focuses the field. Multi-line fields are given a fixed
// height in rows.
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
