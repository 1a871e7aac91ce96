// What a text field does when it gains and loses the focus, Escape's one dismissal per press,
// and the touch selection's snapshot that the overlay draws from.
#include <charconv>
#include <utility>

#include "plume_base/input/state.h"
#include "uifw/action.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using plume_base::touch_selection::TouchSelectionSnapshot;

namespace {

void start_blink(uifw::Entity<blink_cursor::BlinkCursor>& blink, uifw::App& cx) {
  blink.update(
      cx, [](blink_cursor::BlinkCursor& b, blink_cursor::BlinkCursor::Cx& bcx) { b.start(bcx); });
}

// The shortest text that reads back as the same double, in plain digits (no exponent).
std::string plain_number(double value) {
  // Large enough for any finite double written without an exponent: the largest has 309 digits,
  // and the smallest, 5e-324, takes 326 characters before a sign.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

} // namespace

// Both this and focus() start the blinking, but only this one emits the Focus event.
template <class M> void InputBaseState<M>::on_focus(uifw::Window&, Cx& cx) {
  start_blink(blink_cursor, cx);
  cx.emit(InputEvent{input_event::Focus{}});
}

template <class M> void InputBaseState<M>::focus(uifw::Window& window, Cx& cx) {
  focus_handle.focus(window);
  start_blink(blink_cursor, cx);
}

// Ends what only makes sense while focused. The order matters: the editor's own menu is checked
// before anything that must survive a move into it, and the number is clamped before Blur is
// emitted, so a listener reads the final value.
template <class M> void InputBaseState<M>::on_blur(uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    // A go-to-definition answer is for the focused field only, and the link for a pointer
    // over a focused field.
    mode_state.lsp.definition_task = {};
    if (!mode_state.hover_definition.is_empty()) {
      mode_state.hover_definition.clear();
      cx.notify();
    }
    // The focus went into the field's own menu.
    if (mode_state.context_menu.completion_shown || mode_state.context_menu.code_action_shown)
      return;
    kind::InputModeKind<M>::hide_context_menu(*this, cx);
  }
  // Keeps typing after a later return to the field from merging into the undo step made before it.
  history.break_transaction_coalescing();
  if constexpr (M::kCodeEditor) {
    if (mode_state.hover_popover) {
      mode_state.hover_popover.reset();
      cx.notify();
    }
    kind::InputModeKind<M>::clear_inline_completion(*this, cx);
  }
  if (touch_range || edge_drag || edit_menu_visible) {
    touch_range.reset();
    edge_drag.reset();
    edit_menu_visible = false;
    cx.notify();
  }
  blink_cursor.update(
      cx, [](blink_cursor::BlinkCursor& b, blink_cursor::BlinkCursor::Cx& bcx) { b.stop(bcx); });
  if constexpr (!kMultiLine)
    clamp_number(window, cx);
  cx.emit(InputEvent{input_event::Blur{}});
  cx.notify();
}

// Moves a number outside its limits to the nearer one. With limits 0 and 100, "1234" becomes "100"
// and "-5" becomes "0"; a value equal to a limit is not rewritten.
template <class M> void InputBaseState<M>::clamp_number(uifw::Window& window, Cx& cx) {
  if (!mask_pattern.is_number() || (!number_step.min && !number_step.max))
    return;
  const std::string raw = mask_pattern.unmask(value());
  // The number mask lets a value start with a plus sign, which from_chars does not read.
  std::string_view digits = raw;
  // "+5" is read as "5", but "+-5" keeps its plus so that the parse fails instead of reading -5.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-')
    digits.remove_prefix(1);
  double number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Empty text, a lone sign or trailing characters, as in "12x", leave the field as it was.
  if (ec != std::errc() || end != digits.data() + digits.size())
    return;
  std::optional<double> bound;
  if (number_step.min && number < *number_step.min)
    bound = number_step.min;
  else if (number_step.max && number > *number_step.max)
    bound = number_step.max;
  if (!bound)
    return;
  const std::string bound_text = plain_number(*bound);
  // The limit itself must pass the field's validation; if it does not, the typed value stays.
  if (bound_text.empty() || !is_valid_input(bound_text, cx))
    return;
  replace_text_in_range_silent(uifw::Utf16Range{0, text.len_utf16()}, bound_text, window, cx);
}

// Each return below is one dismissal, tried in order: menu, extra cursors, inline completion,
// touch selection. Only a press that finds none of them is passed on to the surroundings.
template <class M>
void InputBaseState<M>::escape(const Escape& action, uifw::Window& window, Cx& cx) {
  if constexpr (M::kCodeEditor) {
    if (handle_action_for_context_menu(uifw::AnyAction(action), window, cx))
      return;
    kind::InputModeKind<M>::hide_context_menu(*this, cx);
  }
  if (selections.size() > 1) {
    history.break_transaction_coalescing();
    selections.remove_all_but_active();
    cx.notify();
    return;
  }
  if constexpr (M::kCodeEditor) {
    // Read before the clear, which would otherwise hide whether there was a completion to dismiss.
    const bool shown = mode_state.inline_completion.text.has_value();
    kind::InputModeKind<M>::clear_inline_completion(*this, cx);
    if (shown)
      return;
  }
  if (touch_selection()) {
    touch_range.reset();
    edge_drag.reset();
    edit_menu_visible = false;
    cx.notify();
    return;
  }
  // Ending a composition does not use up the press; it still propagates.
  if (marked_range)
    unmark_text(cx);
  window.propagate();
}

// Gives nothing unless the touch range still equals the active selection, so a selection changed
// by other means drops the handles without anyone resetting the range.
template <class M>
std::optional<TouchSelectionSnapshot> InputBaseState<M>::touch_selection() const {
  if (!touch_range || *touch_range != selections.active().range || !last_layout || !last_bounds)
    return std::nullopt;
  using uifw::Bounds;
  using uifw::Pixels;
  const Pixels h = last_layout->line_height;
  const ByteRange visible = last_layout->visible_range;
  const Bounds<Pixels> v = input_bounds;
  // Gives a zero-width caret one line high, shifted by the bounds of the last layout. An offset
  // outside the laid-out range, or without a position, gets the given outside point.
  auto caret_at = [&](size_t offset, uifw::Point<Pixels> outside) -> Bounds<Pixels> {
    if (visible.start <= offset && offset <= visible.end)
      if (auto at = line_and_position_for_offset(offset))
        return {{last_bounds->left() + at->position.x, last_bounds->top() + at->position.y},
                {uifw::px(0), h}};
    return {outside, {uifw::px(0), h}};
  };
  TouchSelectionSnapshot snap;
  // With a line height of 20 and a view from 100 to 160, an unplaced start caret covers 80 to 100
  // and an unplaced end caret 160 to 180, just above and just below the view.
  snap.start_caret = caret_at(touch_range->start, {v.left(), v.top() - h});
  snap.end_caret = caret_at(touch_range->end, {v.left(), v.top() + v.size.height});
  snap.dragging_edge = edge_drag;
  snap.start_visible = plume_base::touch_selection::caret_in_view(snap.start_caret, v);
  snap.end_visible = plume_base::touch_selection::caret_in_view(snap.end_caret, v);
  snap.edit_menu_shown = edit_menu_visible;
  return snap;
}

// Takes the active selection as the touch range, which makes touch_selection() match again, and
// shows the edit menu with no edge being dragged.
template <class M> void InputBaseState<M>::keep_touch_selection(Cx& cx) {
  touch_range = selections.active().range;
  edit_menu_visible = true;
  edge_drag.reset();
  cx.notify();
}

#define PLUME_FOCUS_INSTANTIATE(M)                                                                 \
  template void InputBaseState<M>::on_focus(uifw::Window&, Cx&);                                   \
  template void InputBaseState<M>::focus(uifw::Window&, Cx&);                                      \
  template void InputBaseState<M>::on_blur(uifw::Window&, Cx&);                                    \
  template void InputBaseState<M>::clamp_number(uifw::Window&, Cx&);                               \
  template void InputBaseState<M>::escape(const Escape&, uifw::Window&, Cx&);                      \
  template std::optional<TouchSelectionSnapshot> InputBaseState<M>::touch_selection() const;       \
  template void InputBaseState<M>::keep_touch_selection(Cx&);
PLUME_FOCUS_INSTANTIATE(mode::InputMode)
PLUME_FOCUS_INSTANTIATE(mode::TextareaMode)
PLUME_FOCUS_INSTANTIATE(mode::EditorMode)
#undef PLUME_FOCUS_INSTANTIATE

} // namespace plume_base::input::state
