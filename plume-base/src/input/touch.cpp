// Touch in a text field: a long press selects the word under the finger and drags a selection
// while held; a dragged handle moves its end of the touch selection, scrolling near the edges.
#include <algorithm>

#include "plume_base/global_state.h"
#include "plume_base/input/kind.h"
#include "plume_base/input/state.h"
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using global_state::GlobalState;
using touch_selection::SelectionEdge;
using uifw::GesturePhase;
using uifw::Pixels;
using uifw::Point;

namespace {

// Steps by whole UTF-8 sequences, so each decode starts on a lead byte. An empty string counts as
// white space.
bool only_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size(); i += utf8::sequence_len(s[i]))
    if (!unicode::is_white_space(utf8::decode(s, i)))
      return false;
  return true;
}

} // namespace

// Began selects the word, Moved extends the selection, and the remaining phases end the gesture.
// False comes back only for a press that begins on a disabled field; a read-only field can still
// be selected in.
template <class M>
bool InputBaseState<M>::on_long_press(const uifw::LongPressEvent& event, uifw::Window& window,
                                      Cx& cx) {
  if (event.phase == GesturePhase::Moved) {
    const MouseHit hit = resolve_mouse_position(event.position);
    // `selected_word` tells two kinds of drag apart: when set, the selection is extended; when
    // empty, the press began on blank space and only the caret follows the finger.
    if (selected_word)
      select_to_with_affinity(hit.offset, hit.affinity, cx);
    else
      move_to_with_affinity(hit.offset, hit.affinity, cx);
    touch_range = selections.active().range;
    return true;
  }
  if (event.phase != GesturePhase::Began) {
    selecting = false;
    selected_word.reset();
    if (touch_range)
      edit_menu_visible = true;
    cx.notify();
    return true;
  }
  if (disabled)
    return false;
  if (!focus_handle.is_focused(window))
    focus(window, cx);
  GlobalState::init(cx);
  GlobalState::suppress_text_selection(cx);
  // Typing after the press then starts its own undo step instead of joining the one before it.
  history.break_transaction_coalescing();
  if constexpr (M::kCodeEditor)
    kind::InputModeKind<M>::clear_inline_completion(*this, cx);
  touch_range.reset();
  edge_drag.reset();
  edit_menu_visible = false;
  // The word is looked up where the finger went down, not at event.position, which the Moved
  // branch follows.
  const MouseHit hit = resolve_mouse_position(event.press_position);
  selections.remove_all_but_active();
  CursorSelection& active = selections.active_mut();
  active.range = normalize_token_range({hit.offset, hit.offset});
  active.reversed = false;
  select_word(hit.offset, cx);
  const CursorSelection& word = selections.active();
  // With no word under the finger the press places a caret instead. `selected_word` has to be
  // cleared too, or the next Moved would extend a selection rather than move that caret.
  if (word.empty() || only_white_space(text.text_in(word.range))) {
    move_to_with_affinity(hit.offset, hit.affinity, cx);
    selected_word.reset();
  }
  selecting = true;
  touch_range = selections.active().range;
  cx.notify();
  return true;
}

template <class M> void InputBaseState<M>::update_edge_drag(Point<Pixels> pointer, Cx& cx) {
  if (!edge_drag)
    return;
  // The offset taken when the drag began keeps the handle at its distance from the finger, so it
  // does not jump to the pointer.
  const Point<Pixels> target = pointer + edge_drag_offset;
  extend_edge_drag_to(target, cx);
  if constexpr (kMultiLine) {
    last_drag_position = target;
    aim_auto_scroll(target.y, true, cx);
  }
}

template <class M> void InputBaseState<M>::extend_edge_drag_to(Point<Pixels> point, Cx& cx) {
  if (!edge_drag)
    return;
  const MouseHit hit = resolve_mouse_position(point);
  const CursorSelection before = selections.active();
  if constexpr (M::kCodeEditor)
    kind::InputModeKind<M>::clear_inline_completion(*this, cx);
  cursor_affinity = hit.affinity;
  const size_t at = cursor_boundary(hit.offset, rope::Direction::Backward);
  // `reversed` says which end is being dragged. Dragging the end of 4..9 to 2 gives 4..2; the swap
  // below makes it 2..4 and flips the flag, so the finger now holds the start, and edge_drag is
  // set to match.
  CursorSelection& active = selections.active_mut();
  (active.reversed ? active.range.start : active.range.end) = at;
  if (active.range.end < active.range.start) {
    std::swap(active.range.start, active.range.end);
    active.reversed = !active.reversed;
  }
  // While a word is held, the selection is widened to cover it whole, whichever way the drag goes.
  if (selected_word) {
    active.range.start = std::min(active.range.start, selected_word->range.start);
    active.range.end = std::max(active.range.end, selected_word->range.end);
  }
  active.range = normalize_token_range(active.range);
  if (active.empty()) {
    // A handle dragged onto the other one never collapses the selection.
    selections.active_mut() = before;
    cx.notify();
    return;
  }
  edge_drag = active.reversed ? SelectionEdge::Start : SelectionEdge::End;
  touch_range = active.range;
  cx.notify();
}

template <class M>
void InputBaseState<M>::begin_edge_drag(SelectionEdge edge, Point<Pixels> pointer, Cx& cx) {
  const std::optional<touch_selection::TouchSelectionSnapshot> snap = touch_selection();
  if (!snap)
    return;
  history.break_transaction_coalescing();
  // A word still held from the long press would be merged back in by extend_edge_drag_to, so the
  // handle could not shrink the selection into it.
  selected_word.reset();
  // Marks the grabbed end as the moving one; extend_edge_drag_to reads it from this flag.
  selections.active_mut().reversed = edge == SelectionEdge::Start;
  const touch_selection::EdgeDrag drag = touch_selection::EdgeDrag::begin(
      edge, edge == SelectionEdge::Start ? snap->start_caret : snap->end_caret, pointer);
  edge_drag = drag.edge;
  edge_drag_offset = drag.offset;
  edit_menu_visible = false;
  cx.notify();
}

template <class M> void InputBaseState<M>::end_edge_drag(Cx& cx) {
  if (!edge_drag)
    return;
  edge_drag.reset();
  // Scrolling aimed by the last move must not go on once the finger has let go of the handle.
  auto_scroll.stop();
  last_drag_position.reset();
  if (selections.active().empty())
    selections.active_mut().reversed = false;
  edit_menu_visible = true;
  cx.notify();
}

template <class M> void InputBaseState<M>::close_edit_menu(Cx& cx) {
  // The early return spares a redraw when no menu is shown.
  if (!edit_menu_visible)
    return;
  edit_menu_visible = false;
  cx.notify();
}

#define PLUME_TOUCH_INSTANTIATE(M)                                                                 \
  template bool InputBaseState<M>::on_long_press(const uifw::LongPressEvent&, uifw::Window&, Cx&); \
  template void InputBaseState<M>::update_edge_drag(Point<Pixels>, Cx&);                           \
  template void InputBaseState<M>::extend_edge_drag_to(Point<Pixels>, Cx&);                        \
  template void InputBaseState<M>::begin_edge_drag(SelectionEdge, Point<Pixels>, Cx&);             \
  template void InputBaseState<M>::end_edge_drag(Cx&);                                             \
  template void InputBaseState<M>::close_edit_menu(Cx&);
PLUME_TOUCH_INSTANTIATE(mode::InputMode)
PLUME_TOUCH_INSTANTIATE(mode::TextareaMode)
PLUME_TOUCH_INSTANTIATE(mode::EditorMode)
#undef PLUME_TOUCH_INSTANTIATE

} // namespace plume_base::input::state
