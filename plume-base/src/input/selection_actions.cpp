// Growing selections from the keyboard, select all, and making more carets.
#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_set>

#include "plume_base/actions.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using cursor::PreferredColumn;
using rope::Direction;
using scroll::ScrollDirection;

// The shared path of the keyboard select actions. The rule maps each caret to a target while the
// anchor stays put, so a selection grows or shrinks depending on which side its caret is. The rule
// returns an offset and an affinity, and the offset need not be on a valid caret position, since
// it is snapped here.
template <class M>
void InputBaseState<M>::select_all_cursors_to_with_affinity(const TargetRule& rule, bool keep_goal,
                                                            Cx& cx) {
  pause_blink_cursor(cx);
  history.break_transaction_coalescing();
  // Growing a selection drops the inline suggestion but leaves an open menu open.
  kind::InputModeKind<M>::clear_inline_completion(*this, cx);
  const inline_tokens::InlineTokenStore* store = inline_tokens ? &*inline_tokens : nullptr;
  // The field stores one affinity, which belongs to the active selection. The other carets are
  // passed false, and only the active one's resulting affinity is kept.
  size_t active_id = selections.active().id;
  bool active_affinity = false;
  std::vector<CursorSelection> grown;
  grown.reserve(selections.size());
  for (const CursorSelection& s : selections) {
    size_t caret = s.caret(), anchor = s.anchor();
    bool active = s.id == active_id;
    bool incoming = active && cursor_affinity;
    auto [target, affinity] = rule(s, caret, incoming);
    if (active)
      active_affinity = affinity;
    // Snapping comes before the comparison with the anchor, so that both the range and its
    // direction are built from the position the caret will really take.
    size_t moved = cursor_boundary(target, Direction::Backward);
    CursorSelection next = s;
    next.range = inline_tokens::normalize_token_range(
        store, {std::min(anchor, moved), std::max(anchor, moved)});
    // With anchor 5, a caret moved to 3 gives {3, 5} reversed, and one moved to 8 gives {5, 8} not
    // reversed. When the caret lands on the anchor there is no direction, and the old flag stays.
    if (moved != anchor)
      next.reversed = moved < anchor;
    // Vertical moves keep the column they started from, so passing through a short line does not
    // pull the caret left for good. A selection with no goal yet takes one from its caret before
    // the move. Horizontal moves set a new goal from the caret's new place.
    if (keep_goal)
      next.preferred_column = s.preferred_column ? s.preferred_column : goal_at(caret, incoming);
    else
      next.preferred_column = goal_at(next.caret(), affinity);
    grown.push_back(next);
  }
  // Merging has to wait until all the grown ranges are in place, because neighbours may now
  // overlap. The scroll comes after it, so that it follows the primary caret that is left.
  selections.replace_all(std::move(grown));
  cursor_affinity = active_affinity;
  selections.merge_overlapping();
  scroll_to_with_padding(primary_caret(), ScrollDirection::Either, false, cx);
  cx.notify();
}

// Steps the caret and not the range's start: with single-byte characters, {3, 5} with its caret at
// 5 becomes {3, 4}.
template <class M>
void InputBaseState<M>::select_left(const actions::SelectLeft&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity([&](const CursorSelection&, size_t c,
                                          bool) { return std::pair(previous_boundary(c), false); },
                                      false, cx);
}

template <class M>
void InputBaseState<M>::select_right(const actions::SelectRight&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity(
      [&](const CursorSelection&, size_t c, bool) { return std::pair(next_boundary(c), false); },
      false, cx);
}

namespace {
// Shift with up or down: the vertical target, or the text's start (end) when the caret is on
// the first (last) row and has nowhere to go.
template <class S> typename S::TargetRule vertical_rule(S& state, int64_t delta) {
  // The returned rule holds a reference to the state, so it must not outlive it; both callers use
  // it up within one call.
  return [&state, delta](const CursorSelection& s, size_t c, bool a) {
    auto [target, affinity] = state.vertical_target(c, s.preferred_column, a, delta);
    // Equal rows for caret and target mean that the move went nowhere. On the first row with delta
    // -1 the target then becomes 0, and on the last row with delta 1 it becomes the text's length.
    // Without a painted layout this test is skipped and the plain vertical target is used.
    if (state.last_layout) {
      const auto& wrapper = state.display_map.wrapper();
      if (wrapper.offset_to_display_point_with_affinity(c, a).row ==
          wrapper.offset_to_display_point_with_affinity(target, affinity).row)
        return std::pair(delta < 0 ? size_t{0} : state.text.len(), false);
    }
    return std::pair(target, affinity);
  };
}
} // namespace

// Passing true for keep_goal lets repeated presses aim at the same column.
template <class M>
void InputBaseState<M>::select_up(const actions::SelectUp&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity(vertical_rule(*this, -1), true, cx);
}

template <class M>
void InputBaseState<M>::select_down(const actions::SelectDown&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity(vertical_rule(*this, 1), true, cx);
}

// The caret's affinity is passed on because, where a line wraps, one offset can stand for the end
// of one row or the start of the next.
template <class M>
void InputBaseState<M>::select_to_start_of_line(const SelectToStartOfLine&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity(
      [&](const CursorSelection&, size_t c, bool a) {
        return std::pair(start_of_line_at(c, a), false);
      },
      false, cx);
}

// The true affinity ties the caret to the end of its row; with false, a caret at a wrap point
// would count as the start of the row below.
template <class M>
void InputBaseState<M>::select_to_end_of_line(const SelectToEndOfLine&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity([&](const CursorSelection&, size_t c,
                                          bool a) { return std::pair(end_of_line_at(c, a), true); },
                                      false, cx);
}

template <class M>
void InputBaseState<M>::select_to_previous_word(const SelectToPreviousWordStart&, uifw::Window&,
                                                Cx& cx) {
  select_all_cursors_to_with_affinity(
      [&](const CursorSelection&, size_t c, bool) {
        return std::pair(previous_start_of_word_at(c), false);
      },
      false, cx);
}

template <class M>
void InputBaseState<M>::select_to_next_word(const SelectToNextWordEnd&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity(
      [&](const CursorSelection&, size_t c, bool) {
        return std::pair(next_end_of_word_at(c), false);
      },
      false, cx);
}

// Every caret gets the same target, so several selections end up overlapping: {2, 4} and {6, 8},
// with carets at their ends, become {0, 2} and {0, 6} before the merge.
template <class M>
void InputBaseState<M>::select_to_start(const SelectToStart&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity(
      [](const CursorSelection&, size_t, bool) { return std::pair(size_t{0}, false); }, false, cx);
}

// Here the anchors decide what remains: {2, 4} and {6, 8}, with carets at their ends, both reach
// to the text's end before the merge.
template <class M>
void InputBaseState<M>::select_to_end(const SelectToEnd&, uifw::Window&, Cx& cx) {
  select_all_cursors_to_with_affinity(
      [&](const CursorSelection&, size_t, bool) { return std::pair(text.len(), false); }, false,
      cx);
}

// Does not use the shared path: no scroll is requested, so the view stays where it is, and the
// active selection keeps its reversed flag. The other selections are dropped first, since the
// active one is about to cover the whole text.
template <class M>
void InputBaseState<M>::on_action_select_all(const SelectAll&, uifw::Window&, Cx& cx) {
  history.break_transaction_coalescing();
  selections.remove_all_but_active();
  selections.active_mut().range = inline_tokens::normalize_token_range(
      inline_tokens ? &*inline_tokens : nullptr, {0, text.len()});
  cx.notify();
}

// Moves the caret end of the active selection only; other selections are neither changed nor
// merged here. The caller's affinity is stored as given, while the offset is snapped first.
template <class M>
void InputBaseState<M>::select_to_with_affinity(size_t offset, bool affinity, Cx& cx) {
  kind::InputModeKind<M>::clear_inline_completion(*this, cx);
  cursor_affinity = affinity;
  size_t caret = cursor_boundary(offset, Direction::Backward);
  CursorSelection& s = selections.active_mut();
  if (s.reversed) {
    // The caret has crossed the anchor, which for a reversed range is its end: {3, 5} with the
    // caret moved to 8 becomes {5, 8}, and the direction flips. The branch for unreversed ranges
    // below mirrors this.
    if (caret > s.range.end) {
      s.range = {s.range.end, caret};
      s.reversed = false;
    } else {
      s.range.start = caret;
    }
  } else if (caret < s.range.start) {
    s.range = {caret, s.range.start};
    s.reversed = true;
  } else {
    s.range.end = caret;
  }
  // While a word is held, the range always covers it, whichever side the caret is on. With word
  // {4, 8} selected, moving the caret to 2 gives {2, 4}, widened to {2, 8}; moving it on to 10
  // gives {8, 10}, widened to {4, 10}.
  if (selected_word) {
    s.range.start = std::min(s.range.start, selected_word->range.start);
    s.range.end = std::max(s.range.end, selected_word->range.end);
  }
  s.range =
      inline_tokens::normalize_token_range(inline_tokens ? &*inline_tokens : nullptr, s.range);
  // The column goal is refreshed only once the range has collapsed to a plain caret; a non-empty
  // selection keeps the goal it had.
  if (s.empty())
    update_preferred_column();
  cx.notify();
}

template <class M>
void InputBaseState<M>::add_cursor_above(const AddCursorAbove&, uifw::Window&, Cx& cx) {
  add_cursor_vertical(-1, cx);
}

template <class M>
void InputBaseState<M>::add_cursor_below(const AddCursorBelow&, uifw::Window&, Cx& cx) {
  add_cursor_vertical(1, cx);
}

// Tries to add one caret a row above or below each existing caret and leaves the existing ones in
// place. The goal is handed on to the new caret, so repeated presses extend a straight column.
template <class M> void InputBaseState<M>::add_cursor_vertical(int64_t delta, Cx& cx) {
  pause_blink_cursor(cx);
  history.break_transaction_coalescing();
  struct Entry {
    size_t caret;
    std::optional<PreferredColumn> goal;
    bool affinity;
  };
  // A snapshot of the carets before any is added. Pushing while walking the selections themselves
  // could invalidate the iteration, and new carets would go on to produce more.
  std::vector<Entry> entries;
  entries.reserve(selections.size());
  size_t active_id = selections.active().id;
  std::unordered_set<size_t> taken;
  taken.reserve(selections.size() * 2);
  // A row reached by a column of carets already holds that column's caret; off the painted
  // frame the target is only a byte column, which may miss it, so the column is known by its
  // goal as well as by the offset.
  const auto& wrapper = display_map.wrapper();
  using Column = std::tuple<size_t, bool, float, size_t>; // row, goal or none, x, byte column
  // Whether a goal exists is part of the key, so a caret with no goal is not mistaken for one
  // whose goal is at x 0 and column 0.
  auto column = [&](size_t offset, bool affinity, const std::optional<PreferredColumn>& goal) {
    return Column{wrapper.offset_to_display_point_with_affinity(offset, affinity).row,
                  goal.has_value(), goal ? goal->x : 0.0f, goal ? goal->column : 0};
  };
  std::set<Column> columns;
  for (size_t i = 0; i < selections.size(); ++i) {
    CursorSelection& s = selections[i];
    bool affinity = s.id == active_id && cursor_affinity;
    // A caret without a goal keeps the one its added neighbour inherits.
    if (!s.preferred_column)
      s.preferred_column = goal_at(s.caret(), false);
    entries.push_back({s.caret(), s.preferred_column, affinity});
    taken.insert(s.caret());
    columns.insert(column(s.caret(), affinity, s.preferred_column));
  }
  std::optional<size_t> added;
  for (const Entry& e : entries) {
    // The target may come from a byte column of another line: snapped like every caret, so a
    // new caret never cuts a character, a token or a "\r\n".
    auto [t, t_affinity] = vertical_target(e.caret, e.goal, e.affinity, delta);
    size_t target = cursor_boundary(t, Direction::Backward);
    // A target equal to its own caret has nowhere to go, as at the edge of the text. With carets
    // on rows 3 and 4 of one column and delta 1, row 3's target is already held and is skipped,
    // while row 4 adds row 5. The insert stands last because it also records the column, which
    // should happen only for a free offset.
    if (target == e.caret || taken.contains(target) ||
        !columns.insert(column(target, t_affinity, e.goal)).second)
      continue;
    taken.insert(target);
    CursorSelection c;
    c.range = {target, target};
    c.preferred_column = e.goal;
    c.id = selections.next_id();
    selections.push(c);
    added = target;
  }
  // The caret added last is the one scrolled into view. If none was added, the view stays where it
  // is.
  if (added)
    scroll_to_with_padding(*added, ScrollDirection::Either, false, cx);
  cx.notify();
}

// Adds an empty caret at the snapped offset unless a selection already holds it. The check comes
// before the undo grouping is broken, so a refused caret changes nothing.
template <class M> void InputBaseState<M>::add_cursor_at(size_t offset, Cx& cx) {
  size_t at = cursor_boundary(offset, Direction::Backward);
  // Ranges are half-open: {2, 5} refuses 2 to 4 but allows a caret at 5. The second test is needed
  // for plain carets, since {5, 5} contains no offset in the half-open sense.
  for (const CursorSelection& s : selections)
    if ((s.range.start <= at && at < s.range.end) || (s.empty() && s.range.start == at))
      return;
  history.break_transaction_coalescing();
  CursorSelection c;
  c.range = {at, at};
  c.preferred_column = goal_at(at, false);
  c.id = selections.next_id();
  selections.push(c);
  cx.notify();
}

// Replaces all selections with one per display row between anchor and head, each spanning the same
// columns. The overshoots extend the columns beyond what the offsets alone can express.
template <class M>
void InputBaseState<M>::build_columnar_selection(size_t anchor, size_t anchor_overshoot,
                                                 size_t head, size_t head_overshoot, Cx& cx) {
  history.break_transaction_coalescing();
  const auto& wrapper = display_map.wrapper();
  // Offsets past the end are taken as the end of the text before they are mapped to a row and a
  // column.
  auto a = wrapper.offset_to_display_point_with_affinity(std::min(anchor, text.len()), false);
  auto h = wrapper.offset_to_display_point_with_affinity(std::min(head, text.len()), false);
  // The loop counts display rows and turns each one back into a wrap row, so a wrap row that no
  // display row maps to gets no selection.
  size_t a_row = display_row_of_wrap_row(a.row), h_row = display_row_of_wrap_row(h.row);
  size_t a_col = a.column + anchor_overshoot, h_col = h.column + head_overshoot;
  // The corners may come in any order. An anchor on row 4 at column 7 and a head on row 2 at
  // column 4 give columns 4 to 7 on rows 2, 3 and 4.
  size_t lo = std::min(a_col, h_col), hi = std::max(a_col, h_col);
  const inline_tokens::InlineTokenStore* store = inline_tokens ? &*inline_tokens : nullptr;
  std::vector<CursorSelection> rows;
  rows.reserve(std::max(a_row, h_row) - std::min(a_row, h_row) + 1);
  // Both bounds are included, so there is at least one row, and replace_all below does not receive
  // an empty list.
  for (size_t v = std::min(a_row, h_row); v <= std::max(a_row, h_row); ++v) {
    size_t row = wrap_row_of_display_row(v);
    // Byte columns may fall inside a character, a token or a "\r\n": each row's range is
    // snapped to whole ones, as every selection is.
    size_t start =
        outside_crlf(text.clip(wrapper.display_point_to_offset({row, 0, lo}), Direction::Backward),
                     Direction::Backward);
    size_t end =
        outside_crlf(text.clip(wrapper.display_point_to_offset({row, 0, hi}), Direction::Backward),
                     Direction::Backward);
    CursorSelection s;
    // Both ends are snapped separately; taking the larger one as the end keeps the range from
    // turning backwards.
    s.range = inline_tokens::normalize_token_range(store, {start, std::max(start, end)});
    s.id = selections.next_id();
    rows.push_back(s);
  }
  selections.replace_all(std::move(rows));
  cx.notify();
}

// As these bodies are defined in a source file, each mode must be instantiated here for other
// translation units to link to them. A member added above needs an entry in this list if it is
// called from elsewhere.
#define PLUME_SELECTION_INSTANTIATE(M)                                                             \
  template void InputBaseState<M>::select_all_cursors_to_with_affinity(const TargetRule&, bool,    \
                                                                       Cx&);                       \
  template void InputBaseState<M>::select_left(const actions::SelectLeft&, uifw::Window&, Cx&);    \
  template void InputBaseState<M>::select_right(const actions::SelectRight&, uifw::Window&, Cx&);  \
  template void InputBaseState<M>::select_up(const actions::SelectUp&, uifw::Window&, Cx&);        \
  template void InputBaseState<M>::select_down(const actions::SelectDown&, uifw::Window&, Cx&);    \
  template void InputBaseState<M>::select_to_start_of_line(const SelectToStartOfLine&,             \
                                                           uifw::Window&, Cx&);                    \
  template void InputBaseState<M>::select_to_end_of_line(const SelectToEndOfLine&, uifw::Window&,  \
                                                         Cx&);                                     \
  template void InputBaseState<M>::select_to_previous_word(const SelectToPreviousWordStart&,       \
                                                           uifw::Window&, Cx&);                    \
  template void InputBaseState<M>::select_to_next_word(const SelectToNextWordEnd&, uifw::Window&,  \
                                                       Cx&);                                       \
  template void InputBaseState<M>::select_to_start(const SelectToStart&, uifw::Window&, Cx&);      \
  template void InputBaseState<M>::select_to_end(const SelectToEnd&, uifw::Window&, Cx&);          \
  template void InputBaseState<M>::on_action_select_all(const SelectAll&, uifw::Window&, Cx&);     \
  template void InputBaseState<M>::select_to_with_affinity(size_t, bool, Cx&);                     \
  template void InputBaseState<M>::add_cursor_above(const AddCursorAbove&, uifw::Window&, Cx&);    \
  template void InputBaseState<M>::add_cursor_below(const AddCursorBelow&, uifw::Window&, Cx&);    \
  template void InputBaseState<M>::add_cursor_vertical(int64_t, Cx&);                              \
  template void InputBaseState<M>::add_cursor_at(size_t, Cx&);                                     \
  template void InputBaseState<M>::build_columnar_selection(size_t, size_t, size_t, size_t, Cx&);
PLUME_SELECTION_INSTANTIATE(mode::InputMode)
PLUME_SELECTION_INSTANTIATE(mode::TextareaMode)
PLUME_SELECTION_INSTANTIATE(mode::EditorMode)
#undef PLUME_SELECTION_INSTANTIATE

} // namespace plume_base::input::state
