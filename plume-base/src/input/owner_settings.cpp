// What the component around a field pushes into it at every render: its disabled, read-only and
// alignment settings and the mask toggle.
#include "plume_base/input/kind.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"

namespace plume_base::input::state {

namespace {

// A code editor that stops taking edits closes what only editing uses.
template <class M> void leave_editing(InputBaseState<M>& s, uifw::Context<InputBaseState<M>>& cx) {
  if constexpr (M::kCodeEditor) {
    kind::InputModeKind<M>::hide_context_menu(s, cx);
    kind::InputModeKind<M>::clear_inline_completion(s, cx);
  }
}

} // namespace

template <class M> void InputBaseState<M>::set_disabled(bool on, Cx& cx) {
  if (disabled == on)
    return;
  disabled = on;
  if (on)
    leave_editing(*this, cx);
  cx.notify();
}

template <class M> void InputBaseState<M>::set_readonly(bool on, Cx& cx) {
  if (readonly == on)
    return;
  readonly = on;
  if (on) {
    search.replace_mode = false;
    leave_editing(*this, cx);
  }
  cx.notify();
}

template <class M> void InputBaseState<M>::set_text_align(uint8_t align, Cx& cx) {
  if constexpr (!kMultiLine) {
    if (text_align == align)
      return;
    text_align = align;
    cx.notify();
  }
}

template <class M> void InputBaseState<M>::toggle_masked(Cx& cx) {
  masked = !masked;
  cx.notify();
}

#define PLUME_OWNER_INSTANTIATE(M)                                                                 \
  template void InputBaseState<M>::set_disabled(bool, Cx&);                                        \
  template void InputBaseState<M>::set_readonly(bool, Cx&);                                        \
  template void InputBaseState<M>::set_text_align(uint8_t, Cx&);                                   \
  template void InputBaseState<M>::toggle_masked(Cx&);
PLUME_OWNER_INSTANTIATE(mode::InputMode)
PLUME_OWNER_INSTANTIATE(mode::TextareaMode)
PLUME_OWNER_INSTANTIATE(mode::EditorMode)
#undef PLUME_OWNER_INSTANTIATE

} // namespace plume_base::input::state
