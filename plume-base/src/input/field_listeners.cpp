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
// Added in place: the element is large, and a field adds some forty of these every frame.
template <class A, class M>
void listen(uifw::Div& element, const uifw::WeakEntity<InputBaseState<M>>& field,
            Handler<M, A> handler) {
  // The action type comes first in the template list so that callers name only it; the mode is
  // deduced from the field. The closure holds a weak handle, so an installed listener does not
  // keep the field alive.
  element.template on_action<A>(
      [field, handler](const A& action, uifw::Window& window, uifw::App& cx) {
        field.update(cx, [&](InputBaseState<M>& s, uifw::Context<InputBaseState<M>>& scx) {
          (s.*handler)(action, window, scx);
        });
      });
}

} // namespace

template <class M>
void InputBaseState<M>::on_action_search(const Search&, uifw::Window& window, Cx& cx) {
  // The listener is installed whether or not the field is searchable, so a field without search
  // has to pass the action on itself.
  if (!searchable) {
    window.propagate();
    return;
  }
  open_search(false, window, cx);
}

template <class M>
void InputBaseState<M>::on_action_replace(const Replace&, uifw::Window& window, Cx& cx) {
  if (!searchable) {
    window.propagate();
    return;
  }
  open_search(true, window, cx);
}

// Finds the inline token that the active selection covers exactly; a selection that is shorter,
// longer or spans two tokens gives nothing. The call is only returned here, and the ActivateToken
// listener runs it once the field's update is over.
template <class M>
std::optional<token_presentation::TokenClickCall> InputBaseState<M>::activate_selected_token() {
  if (!inline_tokens)
    return std::nullopt;
  const ByteRange selected = selections.active().range;
  for (const inline_tokens::InlineTokenSpan& span : inline_tokens->spans())
    if (span.range == selected) {
      // Chip bounds are keyed by the token's start offset. A token with no recorded chip still
      // activates, with empty bounds.
      auto chip = chip_bounds.find(span.range.start);
      return token_activation(
          span.range.start, chip != chip_bounds.end() ? chip->second : uifw::Bounds<uifw::Pixels>{},
          std::nullopt);
    }
  return std::nullopt;
}

// Installs the key actions on the element according to the field's mode and its state at this
// moment. Disabled and read-only are read now, not when a key arrives, so a change to them takes
// effect with the next element built.
template <class M>
uifw::Div on_field_actions(uifw::Div d, const uifw::Entity<InputBaseState<M>>& entity,
                           const uifw::App& cx) {
  using S = InputBaseState<M>;
  using SCx = uifw::Context<S>;
  namespace ui = plume_base::actions;
  const S& s = entity.read(cx);
  const uifw::WeakEntity<S> f = entity.downgrade();
  // Room for all of them at once (and the editor's two): grown one by one, the list was moved
  // seven times a frame.
  auto& actions = d.interactivity().listeners().actions;
  // An editable multi-line field adds 46 listeners here, 48 with the editor's two, and an editable
  // single-line one adds 34. Going past 52 stays correct but brings back the moves, so raise the
  // number when adding many actions.
  actions.reserve(actions.size() + 52);
  // Actions that change the text belong in this block, as their absence is what keeps a read-only
  // field unchanged by these keys. Enter and Escape are in it too, so a disabled or read-only
  // field gets no listener for them here.
  if (!s.disabled && !s.readonly) {
    listen<Backspace>(d, f, &S::backspace);
    listen<Delete>(d, f, &S::delete_forward);
    listen<DeleteToBeginningOfLine>(d, f, &S::delete_to_beginning_of_line);
    listen<DeleteToEndOfLine>(d, f, &S::delete_to_end_of_line);
    listen<DeleteToPreviousWordStart>(d, f, &S::delete_previous_word);
    listen<DeleteToNextWordEnd>(d, f, &S::delete_next_word);
    listen<Enter>(d, f, &S::enter);
    listen<Escape>(d, f, &S::escape);
    listen<Paste>(d, f, &S::paste);
    listen<Cut>(d, f, &S::cut);
    listen<Undo>(d, f, &S::undo);
    listen<Redo>(d, f, &S::redo);
    // The discarded branch is not instantiated for a single-line mode, so that mode is not asked
    // for these handlers.
    if constexpr (M::kMultiLine) {
      listen<IndentInline>(d, f, &S::indent_inline);
      listen<OutdentInline>(d, f, &S::outdent_inline);
      listen<Indent>(d, f, &S::indent_block);
      listen<Outdent>(d, f, &S::outdent_block);
    }
  }
  // From here on the listeners are installed for disabled and read-only fields as well: moving,
  // selecting, copying and searching.
  listen<MoveLeft>(d, f, &S::left);
  listen<MoveRight>(d, f, &S::right);
  listen<ui::SelectLeft>(d, f, &S::select_left);
  listen<ui::SelectRight>(d, f, &S::select_right);
  if constexpr (M::kMultiLine) {
    listen<MoveUp>(d, f, &S::up);
    listen<MoveDown>(d, f, &S::down);
    listen<ui::SelectUp>(d, f, &S::select_up);
    listen<ui::SelectDown>(d, f, &S::select_down);
    listen<MovePageUp>(d, f, &S::page_up);
    listen<MovePageDown>(d, f, &S::page_down);
    listen<AddCursorAbove>(d, f, &S::add_cursor_above);
    listen<AddCursorBelow>(d, f, &S::add_cursor_below);
  }
  listen<SelectAll>(d, f, &S::on_action_select_all);
  listen<SelectToStartOfLine>(d, f, &S::select_to_start_of_line);
  listen<SelectToEndOfLine>(d, f, &S::select_to_end_of_line);
  listen<SelectToPreviousWordStart>(d, f, &S::select_to_previous_word);
  listen<SelectToNextWordEnd>(d, f, &S::select_to_next_word);
  listen<MoveHome>(d, f, &S::home);
  listen<MoveEnd>(d, f, &S::end);
  listen<MoveToStart>(d, f, &S::move_to_start);
  listen<MoveToEnd>(d, f, &S::move_to_end);
  listen<MoveToPreviousWord>(d, f, &S::move_to_previous_word);
  listen<MoveToNextWord>(d, f, &S::move_to_next_word);
  listen<SelectToStart>(d, f, &S::select_to_start);
  listen<SelectToEnd>(d, f, &S::select_to_end);
  listen<ShowCharacterPalette>(d, f, &S::show_character_palette);
  // Written out instead of using the helper because the result has to leave the update.
  d.on_action<ActivateToken>([f](const ActivateToken&, uifw::Window& window, uifw::App& app) {
    // The owner's callback runs after the field's update: it may update the field.
    auto call = f.update(app, [](S& field, SCx&) { return field.activate_selected_token(); });
    // Two levels of empty: the outer one when the field is gone, the inner one when no token is
    // selected.
    if (call && *call)
      (**call)(window, app);
  });
  listen<Copy>(d, f, &S::copy);
  listen<Search>(d, f, &S::on_action_search);
  listen<Replace>(d, f, &S::on_action_replace);
  return d;
}

// Forwards pointer events that reach the element itself. Drags and releases that may end elsewhere
// are covered by the window listeners in paint_mouse_listeners.
template <class M>
uifw::Div on_field_pointer(uifw::Div d, const uifw::Entity<InputBaseState<M>>& entity) {
  using S = InputBaseState<M>;
  using SCx = uifw::Context<S>;
  const uifw::WeakEntity<S> f = entity.downgrade();
  // Shared by the left and right buttons, so only the event tells the field which one was pressed.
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

// Installs listeners on the window instead of the element, so they are not limited to the field's
// area. Whichever needs the pointer to be over the text must test the hitbox itself.
template <class M>
void paint_mouse_listeners(const uifw::Entity<InputBaseState<M>>& entity,
                           const uifw::Hitbox& text_hitbox, uifw::Window& window) {
  using S = InputBaseState<M>;
  using SCx = uifw::Context<S>;
  using uifw::DispatchPhase;
  const uifw::WeakEntity<S> f = entity.downgrade();
  const uifw::EntityId id = entity.entity_id();
  // Recorded in the capture phase, so it is in place before any bubble-phase listener handles the
  // same event. It captures no field: the record is global.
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
    // Only the beginning is tested against the text and against an earlier listener having claimed
    // it. Once the field owns the press, later phases reach it wherever the finger moves.
    if (e.phase == uifw::GesturePhase::Began) {
      if (w.default_prevented() || !text_hitbox.is_hovered(w))
        return;
      std::optional<bool> taken =
          f.update(cx, [&](S& s, SCx& scx) { return s.on_long_press(e, w, scx); });
      // Empty when the field is gone, false when it declined. In both cases the event goes on to
      // other listeners and no owner is set.
      if (!taken || !*taken)
        return;
      w.set_long_press_owner(id);
    } else {
      // A press that this field declined, or that another owner took, is left alone for the rest
      // of its phases.
      if (w.long_press_owner() != id)
        return;
      f.update(cx, [&](S& s, SCx& scx) { s.on_long_press(e, w, scx); });
    }
    // Reached only for a press this field took or owns. Preventing the default also makes the
    // check above fail for a listener that would see the same beginning later.
    w.prevent_default();
    w.stop_propagation();
  });
  // No hitbox test, so a selection drag goes on when the pointer leaves the field with the left
  // button held.
  window.on_mouse_event<uifw::MouseMoveEvent>(
      [f](const uifw::MouseMoveEvent& e, DispatchPhase, uifw::Window& w, uifw::App& cx) {
        if (e.pressed_button == uifw::MouseButton::Left)
          f.update(cx, [&](S& s, SCx& scx) { s.on_drag_move(e.position, w, scx); });
      });
  // Ends a drag selection even when the button is released outside the element, where its own
  // release listener would not hear it.
  window.on_mouse_event<uifw::MouseUpEvent>(
      [f](const uifw::MouseUpEvent&, DispatchPhase phase, uifw::Window&, uifw::App& cx) {
        if (phase == DispatchPhase::Bubble)
          f.update(cx, [](S& s, SCx&) { s.end_drag_selection(); });
      });
}

// The template bodies live in this source file, so other sources can link only against the modes
// instantiated here. A new mode needs a line below, and a new template used elsewhere needs an
// entry in the macro.
#define PLUME_LISTENERS_INSTANTIATE(M)                                                             \
  template void InputBaseState<M>::on_action_search(const Search&, uifw::Window&, Cx&);            \
  template void InputBaseState<M>::on_action_replace(const Replace&, uifw::Window&, Cx&);          \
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

// The general case adds nothing: a single-line input and a textarea have no actions beyond the
// shared ones.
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

// A member of a full specialization, hence an ordinary function that needs no explicit
// instantiation. It adds the editor's two actions without looking at disabled or read-only.
uifw::Div InputModeKind<mode::EditorMode>::register_actions(uifw::Div element,
                                                            const uifw::WeakEntity<State>& field) {
  state::listen<state::ToggleCodeActions>(element, field, &State::on_action_toggle_code_actions);
  state::listen<state::GoToDefinition>(element, field, &State::on_action_go_to_definition);
  return element;
}

} // namespace kind

} // namespace plume_base::input
