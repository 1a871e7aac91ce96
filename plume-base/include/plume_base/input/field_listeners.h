// What the element drawing a text field installs on every frame so that the field answers its
// keys, the mouse, the wheel and touch. Every listener holds only a weak handle on the field and
// does nothing once the field is gone.
#pragma once

#include "plume_base/input/mode.h"
#include "plume_base/input/state.h"
#include "uifw/elements/div.h"

namespace plume_base::input::state {

// The field's action listeners on its element (the one in the key context "Input" tracking its
// focus handle), in order: the editing actions only while the field is neither disabled nor
// read-only, then motions, selections, select all, the character palette, token activation,
// copy, find and replace. A single-line field takes no vertical, page, added-caret or indent
// action, so those keys go on to its ancestors. The code editor's own two come last
// (`InputModeKind::register_actions`), after the pointer listeners and children.
template <class M>
uifw::Div on_field_actions(uifw::Div element, const uifw::Entity<InputBaseState<M>>& field,
                           const uifw::App& cx);

// The field's own area, in the bubble phase while it is under the pointer: left and right
// presses and releases, pointer moves and the wheel.
template <class M>
uifw::Div on_field_pointer(uifw::Div element, const uifw::Entity<InputBaseState<M>>& field);

// Window-wide, during the paint of the field's text: the start of a touch drag is recorded (in
// the capture phase) so that the presses made of it count as touch; a long press starting over
// `text_hitbox` goes to the field and, once taken, its later phases only to it; moves with the
// left button held extend a drag selection begun in the field; any release ends it.
template <class M>
void paint_mouse_listeners(const uifw::Entity<InputBaseState<M>>& field,
                           const uifw::Hitbox& text_hitbox, uifw::Window& window);

extern template uifw::Div
on_field_actions(uifw::Div, const uifw::Entity<InputBaseState<mode::InputMode>>&, const uifw::App&);
extern template uifw::Div on_field_actions(uifw::Div,
                                           const uifw::Entity<InputBaseState<mode::TextareaMode>>&,
                                           const uifw::App&);
extern template uifw::Div on_field_actions(uifw::Div,
                                           const uifw::Entity<InputBaseState<mode::EditorMode>>&,
                                           const uifw::App&);
extern template uifw::Div on_field_pointer(uifw::Div,
                                           const uifw::Entity<InputBaseState<mode::InputMode>>&);
extern template uifw::Div on_field_pointer(uifw::Div,
                                           const uifw::Entity<InputBaseState<mode::TextareaMode>>&);
extern template uifw::Div on_field_pointer(uifw::Div,
                                           const uifw::Entity<InputBaseState<mode::EditorMode>>&);
extern template void paint_mouse_listeners(const uifw::Entity<InputBaseState<mode::InputMode>>&,
                                           const uifw::Hitbox&, uifw::Window&);
extern template void paint_mouse_listeners(const uifw::Entity<InputBaseState<mode::TextareaMode>>&,
                                           const uifw::Hitbox&, uifw::Window&);
extern template void paint_mouse_listeners(const uifw::Entity<InputBaseState<mode::EditorMode>>&,
                                           const uifw::Hitbox&, uifw::Window&);

} // namespace plume_base::input::state
