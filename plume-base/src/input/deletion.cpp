// The six deletions of a text field: a character either way, to a line's start or end, to a
// word's start or end; every selection at once, one undo step.
#include <algorithm>
#include <utility>

#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using rope::Direction;
using undo_manager::EditKind;

// Widens each bare caret to the range between it and its target, leaves real selections as they
// are, and then removes everything selected with one replacement. The transaction around it makes
// this a single undo step. target receives the caret and whether it is the primary one.
template <class M>
void InputBaseState<M>::delete_to(const std::function<size_t(size_t, bool)>& target,
                                  EditKind empty_kind, bool silent, uifw::Window& window, Cx& cx) {
  if (disabled || readonly)
    return;
  const std::vector<CursorSelection> before = selections.all();
  const bool all_carets =
      std::all_of(before.begin(), before.end(), [](const CursorSelection& s) { return s.empty(); });
  // One real selection among the carets is enough to make the whole step Other, whichever key was
  // pressed.
  const EditKind kind = all_carets ? empty_kind : EditKind::Other;
  const size_t primary = selections.active().id;
  std::vector<CursorSelection> doomed = before;
  for (CursorSelection& s : doomed) {
    if (!s.empty())
      continue;
    size_t c = s.caret();
    // The target may lie on either side: caret 5 with target 3 gives 3 to 5, with target 8 it
    // gives 5 to 8. A target equal to the caret leaves the range empty, so nothing goes there.
    size_t t = std::min(target(c, s.id == primary), text.len());
    s.range = {std::min(c, t), std::max(c, t)};
  }
  history.begin_transaction_with(kind);
  // Recorded while the carets are still unwidened, so that history holds the selections the user
  // had and not the ranges about to be deleted. The second call adds those left after the edit.
  history.record_selections(before, before);
  // The replacement below is given no range and works on the current selections, so the widened
  // ones must be in place first.
  selections.replace_all(std::move(doomed));
  history.kind_hint = kind;
  // The former value is put back afterwards, since a caller may already have set the flag.
  const bool was_silent = std::exchange(silent_edit, silent);
  replace_text_in_range(std::nullopt, "", window, cx);
  silent_edit = was_silent;
  history.record_selections(before, selections.all());
  history.commit_transaction();
  pause_blink_cursor(cx);
}

// A lone caret has two special cases, the start of the text and a bracket pair around it. Several
// carets or a real selection go straight to delete_to, so pairs are not deleted together there.
template <class M>
void InputBaseState<M>::backspace(const Backspace&, uifw::Window& window, Cx& cx) {
  if (selections.size() == 1 && selections.active().empty()) {
    // At the text's start the owner may act on Backspace (remove a chip, leave the field).
    if (primary_caret() == 0) {
      window.propagate();
      return;
    }
    // This path skips delete_to and so sets its own history hint. The pair is in bytes, while the
    // replacement expects UTF-16 offsets, hence the conversion.
    if (std::optional<ByteRange> pair = pair_deletion_range()) {
      history.kind_hint = EditKind::Other;
      replace_text_in_range_silent(range_to_utf16(*pair), "", window, cx);
      return;
    }
  }
  delete_to([&](size_t c, bool) { return previous_boundary(c); }, EditKind::DeleteBackward, false,
            window, cx);
}

template <class M>
void InputBaseState<M>::delete_forward(const Delete&, uifw::Window& window, Cx& cx) {
  delete_to([&](size_t c, bool) { return next_boundary(c); }, EditKind::DeleteForward, false,
            window, cx);
}

// Deletes back to the line's start, and from there on a second press joins the line to the one
// before. At offset 0 the target is the caret itself and nothing is removed.
template <class M>
void InputBaseState<M>::delete_to_beginning_of_line(const DeleteToBeginningOfLine&,
                                                    uifw::Window& window, Cx& cx) {
  delete_to(
      [&](size_t c, bool primary) {
        // cursor_affinity describes the primary caret alone, so the other carets look up their
        // line with false.
        size_t start = start_of_line_at(c, primary && cursor_affinity);
        // At a line's start the line break before it goes.
        if (kMultiLine && start == c && c > 0)
          return text.clip(c - 1, Direction::Backward);
        return start;
      },
      EditKind::Other, true, window, cx);
}

// Mirrors the deletion towards the line's start: with the caret at 5 on a line ending there, the
// search begins at 6 and the line break goes. At the end of the text the target stays at the
// caret.
template <class M>
void InputBaseState<M>::delete_to_end_of_line(const DeleteToEndOfLine&, uifw::Window& window,
                                              Cx& cx) {
  delete_to(
      [&](size_t c, bool primary) {
        size_t end = end_of_line_at(c, primary && cursor_affinity);
        if (kMultiLine && end == c && c < text.len())
          return text.clip(c + 1, Direction::Forward);
        return end;
      },
      EditKind::Other, true, window, cx);
}

// The word deletions differ from a plain Backspace or Delete in running silently and in using the
// kind Other even for bare carets.
template <class M>
void InputBaseState<M>::delete_previous_word(const DeleteToPreviousWordStart&, uifw::Window& window,
                                             Cx& cx) {
  delete_to([&](size_t c, bool) { return previous_start_of_word_at(c); }, EditKind::Other, true,
            window, cx);
}

template <class M>
void InputBaseState<M>::delete_next_word(const DeleteToNextWordEnd&, uifw::Window& window, Cx& cx) {
  delete_to([&](size_t c, bool) { return next_end_of_word_at(c); }, EditKind::Other, true, window,
            cx);
}

// Every member defined above is listed, delete_to included, and each mode below gets the full set.
#define PLUME_DELETION_INSTANTIATE(M)                                                              \
  template void InputBaseState<M>::delete_to(const std::function<size_t(size_t, bool)>&, EditKind, \
                                             bool, uifw::Window&, Cx&);                            \
  template void InputBaseState<M>::backspace(const Backspace&, uifw::Window&, Cx&);                \
  template void InputBaseState<M>::delete_forward(const Delete&, uifw::Window&, Cx&);              \
  template void InputBaseState<M>::delete_to_beginning_of_line(const DeleteToBeginningOfLine&,     \
                                                               uifw::Window&, Cx&);                \
  template void InputBaseState<M>::delete_to_end_of_line(const DeleteToEndOfLine&, uifw::Window&,  \
                                                         Cx&);                                     \
  template void InputBaseState<M>::delete_previous_word(const DeleteToPreviousWordStart&,          \
                                                        uifw::Window&, Cx&);                       \
  template void InputBaseState<M>::delete_next_word(const DeleteToNextWordEnd&, uifw::Window&, Cx&);
PLUME_DELETION_INSTANTIATE(mode::InputMode)
PLUME_DELETION_INSTANTIATE(mode::TextareaMode)
PLUME_DELETION_INSTANTIATE(mode::EditorMode)
#undef PLUME_DELETION_INSTANTIATE

} // namespace plume_base::input::state
