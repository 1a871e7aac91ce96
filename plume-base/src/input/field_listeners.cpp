// The listeners a field's element installs, and the key actions that only reach the field
// through them: find, replace, the code editor's code actions and definitions, and token
// activation.
#include "plume_base/input/field_listeners.h"

#include <utility>

#include "plume_base/actions.h"
#include "plume_base/global_state.h"
#include "plume_base/input/kind.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input {

namespace state {

namespace {

template <class M, class A>
using Handler = void (InputBaseState<M>::*)(const A&, uifw::Window&,
                                            uifw::Context<InputBaseState<M>>&);

// One listener: the handler inside an update of the field, nothing once the field is gone.
template <class A, class M>
uifw::Div listen(uifw::Div element, const uifw::WeakEntity<InputBaseState<M>>& field,
                 Handler<M, A> handler) {
  return std::move(element).template on_action<A>(
      [field, handler](const A& action, uifw::Window& window, uifw::App& cx) {
        field.update(cx, [&](InputBaseState<M>& s, uifw::Context<InputBaseState<M>>& scx) {
          (s.*handler)(action, window, scx);
        });
      });
}

} // namespace

template <class M>
void InputBaseState<M>::on_action_search(const Search&, uifw::Window& window, Cx& cx) {
  if (!searchable) {
    window.propagate();
    return;
  }
  search.active = true;
  search.replace = false;
  cx.notify();
}

template <class M>
void InputBaseState<M>::on_action_replace(const Replace&, uifw::Window& window, Cx& cx) {
  if (!searchable) {
    window.propagate();
    return;
  }
  search.active = true;
  search.replace = true;
  cx.notify();
}

template <class M>
void InputBaseState<M>::on_action_toggle_code_actions(const ToggleCodeActions&, uifw::Window&,
                                                      Cx& cx) {
  if constexpr (M::kCodeEditor)
    if (mode_state.context_menu.code_action_shown)
      kind::InputModeKind<M>::hide_context_menu(*this, cx);
}

template <class M>
void InputBaseState<M>::on_action_go_to_definition(const GoToDefinition&, uifw::Window&, Cx&) {}

template <class M>
std::optional<token_presentation::TokenClickCall> InputBaseState<M>::activate_selected_token() {
  if (!inline_tokens)
    return std::nullopt;
  const ByteRange selected = selections.active().range;
  for (const inline_tokens::InlineTokenSpan& span : inline_tokens->spans())
    if (span.range == selected) {
      auto chip = chip_bounds.find(span.range.start);
      return token_activation(
          span.range.start, chip != chip_bounds.end() ? chip->second : uifw::Bounds<uifw::Pixels>{},
          std::nullopt);
    }
  return std::nullopt;
}

template <class M>
uifw::Div on_field_actions(uifw::Div d, const uifw::Entity<InputBaseState<M>>& entity,
                           const uifw::App& cx) {
  using S = InputBaseState<M>;
  using SCx = uifw::Context<S>;
  namespace ui = plume_base::actions;
  const S& s = entity.read(cx);
  const uifw::WeakEntity<S> f = entity.downgrade();
  if (!s.disabled && !s.readonly) {
    d = listen<Backspace>(std::move(d), f, &S::backspace);
    d = listen<Delete>(std::move(d), f, &S::delete_forward);
    d = listen<DeleteToBeginningOfLine>(std::move(d), f, &S::delete_to_beginning_of_line);
    d = listen<DeleteToEndOfLine>(std::move(d), f, &S::delete_to_end_of_line);
    d = listen<DeleteToPreviousWordStart>(std::move(d), f, &S::delete_previous_word);
    d = listen<DeleteToNextWordEnd>(std::move(d), f, &S::delete_next_word);
    d = listen<Enter>(std::move(d), f, &S::enter);
    d = listen<Escape>(std::move(d), f, &S::escape);
    d = listen<Paste>(std::move(d), f, &S::paste);
    d = listen<Cut>(std::move(d), f, &S::cut);
    d = listen<Undo>(std::move(d), f, &S::undo);
    d = listen<Redo>(std::move(d), f, &S::redo);
    if constexpr (M::kMultiLine) {
      d = listen<IndentInline>(std::move(d), f, &S::indent_inline);
      d = listen<OutdentInline>(std::move(d), f, &S::outdent_inline);
      d = listen<Indent>(std::move(d), f, &S::indent_block);
      d = listen<Outdent>(std::move(d), f, &S::outdent_block);
    }
  }
  d = listen<MoveLeft>(std::move(d), f, &S::left);
  d = listen<MoveRight>(std::move(d), f, &S::right);
  d = listen<ui::SelectLeft>(std::move(d), f, &S::select_left);
  d = listen<ui::SelectRight>(std::move(d), f, &S::select_right);
  if constexpr (M::kMultiLine) {
    d = listen<MoveUp>(std::move(d), f, &S::up);
    d = listen<MoveDown>(std::move(d), f, &S::down);
    d = listen<ui::SelectUp>(std::move(d), f, &S::select_up);
    d = listen<ui::SelectDown>(std::move(d), f, &S::select_down);
    d = listen<MovePageUp>(std::move(d), f, &S::page_up);
    d = listen<MovePageDown>(std::move(d), f, &S::page_down);
    d = listen<AddCursorAbove>(std::move(d), f, &S::add_cursor_above);
    d = listen<AddCursorBelow>(std::move(d), f, &S::add_cursor_below);
  }
  d = listen<SelectAll>(std::move(d), f, &S::on_action_select_all);
  d = listen<SelectToStartOfLine>(std::move(d), f, &S::select_to_start_of_line);
  d = listen<SelectToEndOfLine>(std::move(d), f, &S::select_to_end_of_line);
  d = listen<SelectToPreviousWordStart>(std::move(d), f, &S::select_to_previous_word);
  d = listen<SelectToNextWordEnd>(std::move(d), f, &S::select_to_next_word);
  d = listen<MoveHome>(std::move(d), f, &S::home);
  d = listen<MoveEnd>(std::move(d), f, &S::end);
  d = listen<MoveToStart>(std::move(d), f, &S::move_to_start);
  d = listen<MoveToEnd>(std::move(d), f, &S::move_to_end);
  d = listen<MoveToPreviousWord>(std::move(d), f, &S::move_to_previous_word);
  d = listen<MoveToNextWord>(std::move(d), f, &S::move_to_next_word);
  d = listen<SelectToStart>(std::move(d), f, &S::select_to_start);
  d = listen<SelectToEnd>(std::move(d), f, &S::select_to_end);
  d = listen<ShowCharacterPalette>(std::move(d), f, &S::show_character_palette);
  d.on_action<ActivateToken>([f](const ActivateToken&, uifw::Window& window, uifw::App& app) {
    // The owner's callback runs after the field's update: it may update the field.
    auto call = f.update(app, [](S& field, SCx&) { return field.activate_selected_token(); });
    if (call && *call)
      (**call)(window, app);
  });
  d = listen<Copy>(std::move(d), f, &S::copy);
  d = listen<Search>(std::move(d), f, &S::on_action_search);
  d = listen<Replace>(std::move(d), f, &S::on_action_replace);
  return d;
}

template <class M>
uifw::Div on_field_pointer(uifw::Div d, const uifw::Entity<InputBaseState<M>>& entity) {
  using S = InputBaseState<M>;
  using SCx = uifw::Context<S>;
  const uifw::WeakEntity<S> f = entity.downgrade();
  auto down = [f](const uifw::MouseDownEvent& e, uifw::Window& w, uifw::App& cx) {
    f.update(cx, [&](S& s, SCx& scx) { s.on_mouse_down(e, w, scx); });
  };
  auto up = [f](const uifw::MouseUpEvent& e, uifw::Window& w, uifw::App& cx) {
    f.update(cx, [&](S& s, SCx& scx) { s.on_mouse_up(e, w, scx); });
  };
  return std::move(d)
      .on_mouse_down(uifw::MouseButton::Left, down)
      .on_mouse_down(uifw::MouseButton::Right, down)
      .on_mouse_up(uifw::MouseButton::Left, up)
      .on_mouse_up(uifw::MouseButton::Right, up)
      .on_mouse_move([f](const uifw::MouseMoveEvent& e, uifw::Window& w, uifw::App& cx) {
        f.update(cx, [&](S& s, SCx& scx) { s.on_mouse_move(e, w, scx); });
      })
      .on_scroll_wheel([f](const uifw::ScrollWheelEvent& e, uifw::Window& w, uifw::App& cx) {
        f.update(cx, [&](S& s, SCx& scx) { s.on_scroll_wheel(e, w, scx); });
      });
}

template <class M>
void paint_mouse_listeners(const uifw::Entity<InputBaseState<M>>& entity,
                           const uifw::Hitbox& text_hitbox, uifw::Window& window) {
  using S = InputBaseState<M>;
  using SCx = uifw::Context<S>;
  using uifw::DispatchPhase;
  const uifw::WeakEntity<S> f = entity.downgrade();
  const uifw::EntityId id = entity.entity_id();
  window.on_mouse_event<uifw::TouchDragEvent>(
      [](const uifw::TouchDragEvent& e, DispatchPhase phase, uifw::Window&, uifw::App& cx) {
        if (phase == DispatchPhase::Capture && e.phase == uifw::GesturePhase::Began)
          global_state::GlobalState::record_touch_press(cx);
      });
  window.on_mouse_event<uifw::LongPressEvent>([f, id, text_hitbox](const uifw::LongPressEvent& e,
                                                                   DispatchPhase phase,
                                                                   uifw::Window& w, uifw::App& cx) {
    if (phase != DispatchPhase::Bubble)
      return;
    if (e.phase == uifw::GesturePhase::Began) {
      if (w.default_prevented() || !text_hitbox.is_hovered(w))
        return;
      std::optional<bool> taken =
          f.update(cx, [&](S& s, SCx& scx) { return s.on_long_press(e, w, scx); });
      if (!taken || !*taken)
        return;
      w.set_long_press_owner(id);
    } else {
      if (w.long_press_owner() != id)
        return;
      f.update(cx, [&](S& s, SCx& scx) { s.on_long_press(e, w, scx); });
    }
    w.prevent_default();
    w.stop_propagation();
  });
  window.on_mouse_event<uifw::MouseMoveEvent>(
      [f](const uifw::MouseMoveEvent& e, DispatchPhase, uifw::Window& w, uifw::App& cx) {
        if (e.pressed_button == uifw::MouseButton::Left)
          f.update(cx, [&](S& s, SCx& scx) { s.on_drag_move(e.position, w, scx); });
      });
  window.on_mouse_event<uifw::MouseUpEvent>(
      [f](const uifw::MouseUpEvent&, DispatchPhase phase, uifw::Window&, uifw::App& cx) {
        if (phase == DispatchPhase::Bubble)
          f.update(cx, [](S& s, SCx&) { s.end_drag_selection(); });
      });
}

#define PLUME_LISTENERS_INSTANTIATE(M)                                                             \
  template void InputBaseState<M>::on_action_search(const Search&, uifw::Window&, Cx&);            \
  template void InputBaseState<M>::on_action_replace(const Replace&, uifw::Window&, Cx&);          \
  template void InputBaseState<M>::on_action_toggle_code_actions(const ToggleCodeActions&,         \
                                                                 uifw::Window&, Cx&);              \
  template void InputBaseState<M>::on_action_go_to_definition(const GoToDefinition&,               \
                                                              uifw::Window&, Cx&);                 \
  template std::optional<token_presentation::TokenClickCall>                                       \
  InputBaseState<M>::activate_selected_token();                                                    \
  template uifw::Div on_field_actions(uifw::Div, const uifw::Entity<InputBaseState<M>>&,           \
                                      const uifw::App&);                                           \
  template uifw::Div on_field_pointer(uifw::Div, const uifw::Entity<InputBaseState<M>>&);          \
  template void paint_mouse_listeners(const uifw::Entity<InputBaseState<M>>&, const uifw::Hitbox&, \
                                      uifw::Window&);
PLUME_LISTENERS_INSTANTIATE(mode::InputMode)
PLUME_LISTENERS_INSTANTIATE(mode::TextareaMode)
PLUME_LISTENERS_INSTANTIATE(mode::EditorMode)
#undef PLUME_LISTENERS_INSTANTIATE

} // namespace state

namespace kind {

template <class M>
uifw::Div InputModeKind<M>::register_actions(uifw::Div element, const uifw::WeakEntity<State>&) {
  return element;
}
template uifw::Div
InputModeKind<mode::InputMode>::register_actions(uifw::Div,
                                                 const uifw::WeakEntity<InputModeKind::State>&);
template uifw::Div
InputModeKind<mode::TextareaMode>::register_actions(uifw::Div,
                                                    const uifw::WeakEntity<InputModeKind::State>&);

uifw::Div InputModeKind<mode::EditorMode>::register_actions(uifw::Div element,
                                                            const uifw::WeakEntity<State>& field) {
  element = state::listen<state::ToggleCodeActions>(std::move(element), field,
                                                    &State::on_action_toggle_code_actions);
  return state::listen<state::GoToDefinition>(std::move(element), field,
                                              &State::on_action_go_to_definition);
}

} // namespace kind

} // namespace plume_base::input
