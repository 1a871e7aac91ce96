// Tab, Shift-Tab and the whole-line indent keys: one indentation unit in or out, at the carets or
// on every line a selection touches, as one undo step.
#include <algorithm>
#include <set>
#include <type_traits>

#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using undo_manager::EditKind;

namespace {

// Where a position lands after the edits (sorted, not overlapping, each inserting `inserted`
// bytes or deleting its range): moved by every insertion at or before it and by the part of
// every deletion before it.
size_t map_through(size_t p, const std::vector<RangeEdit>& edits) {
  // Each edit is measured against the original p, not against out. With 4 bytes inserted at 0 and
  // at 10, position 10 becomes 18; with 0 to 4 deleted, position 2 becomes 0.
  size_t out = p;
  for (const RangeEdit& e : edits) {
    if (e.range.start > p)
      break;
    if (e.range.empty())
      out += e.text.size();
    else
      out -= std::min(p, e.range.end) - e.range.start;
  }
  return out;
}

} // namespace

template <class M>
typename InputBaseState<M>::BlockIndent
InputBaseState<M>::compute_block_indent(bool outdent, std::string_view unit) const {
  // The set holds a line once even if several selections touch it, and yields lines in ascending
  // order, which map_through relies on.
  std::set<size_t> lines;
  for (const CursorSelection& s : selections) {
    size_t first = text.offset_to_point(s.range.start).row;
    // The row of the end offset is included, so a selection that ends at the very start of a line
    // takes in that line too.
    size_t last = text.offset_to_point(s.range.end).row;
    for (size_t line = first; line <= last; ++line)
      lines.insert(line);
  }
  BlockIndent out;
  for (size_t line : lines) {
    size_t start = text.line_start(line);
    // Outdenting removes a whole unit or nothing: with a unit of four spaces, a line that starts
    // with two is left alone.
    if (!outdent)
      out.edits.push_back({{start, start}, std::string(unit)});
    else if (text_after_matches(start, unit))
      out.edits.push_back({{start, start + unit.size()}, ""});
  }
  for (const CursorSelection& s : selections) {
    CursorSelection moved = s;
    // An insertion at the selection's own start moves it as well: with a unit of 4 bytes, a
    // selection from 0 to 10 on one line becomes 4 to 14.
    moved.range = {map_through(s.range.start, out.edits), map_through(s.range.end, out.edits)};
    moved.preferred_column.reset();
    out.selections.push_back(moved);
  }
  return out;
}

template <class M>
void InputBaseState<M>::apply_indent(bool outdent, bool whole_lines, uifw::Window& window, Cx& cx) {
  // Where indenting does not apply the key is passed on, so another handler can take it.
  if (!kMultiLine || disabled || readonly || std::holds_alternative<AutoGrowLayout>(layout)) {
    window.propagate();
    return;
  }
  // AutoGrowLayout was turned away above. Its branch is there because the visitor has to compile
  // for each layout.
  const std::string unit = std::visit(
      [](const auto& l) {
        if constexpr (std::is_same_v<std::decay_t<decltype(l)>, AutoGrowLayout>)
          return std::string();
        else
          return l.tab_size.to_string();
      },
      layout);
  // One selection with text in it is enough to switch all of them, bare carets included, to
  // whole-line indenting.
  const bool selected = std::any_of(selections.begin(), selections.end(),
                                    [](const CursorSelection& s) { return !s.empty(); });
  BlockIndent plan;
  if (whole_lines || selected) {
    plan = compute_block_indent(outdent, unit);
  } else {
    for (const CursorSelection& s : selections) {
      size_t head = s.caret();
      if (!outdent) {
        // The full unit goes in at the caret whatever its column; it is not cut down to the next
        // tab stop.
        plan.edits.push_back({{head, head}, unit});
      } else {
        // Outdenting works at the start of the line, even when the caret is further along it.
        size_t start = text.line_start(text.offset_to_point(head).row);
        if (text_after_matches(start, unit))
          plan.edits.push_back({{start, start + unit.size()}, ""});
      }
    }
    // The overlap pass below and map_through both need the edits in ascending order, whatever
    // order the selections come in.
    std::stable_sort(
        plan.edits.begin(), plan.edits.end(),
        [](const RangeEdit& a, const RangeEdit& b) { return a.range.start < b.range.start; });
    // Two carets on one line outdent it once.
    std::vector<RangeEdit> kept;
    // A second deletion of 0 to 4 is dropped because its start, 0, lies before the end, 4, of the
    // one kept. Insertions have empty ranges and pass.
    for (RangeEdit& e : plan.edits)
      if (kept.empty() || e.range.start >= kept.back().range.end)
        kept.push_back(std::move(e));
    plan.edits = std::move(kept);
    // The carets are worked out while the edits are still in the plan, since they are moved away
    // below. An inserted unit ends up before its caret.
    for (const CursorSelection& s : selections) {
      CursorSelection caret = s;
      size_t at = map_through(s.caret(), plan.edits);
      caret.range = {at, at};
      caret.reversed = false;
      caret.preferred_column.reset();
      plan.selections.push_back(caret);
    }
  }
  // With nothing to remove, the key is still consumed, but no transaction is opened and no
  // selection changes.
  if (plan.edits.empty())
    return;
  // A copy of the old selections is needed for the history, because they are replaced below.
  const std::vector<CursorSelection> before = selections.all();
  history.begin_transaction();
  history.kind_hint = EditKind::Other;
  replace_text_in_ranges(std::move(plan.edits), window, cx);
  // The planned selections take the place of whatever the edit left behind.
  selections.replace_all(std::move(plan.selections));
  // Outdenting can bring carets together: two that stood inside the removed unit both land at the
  // start of the line.
  selections.merge_overlapping();
  // Recorded after merging and before the commit, so the undo step holds the final selections
  // along with the text.
  history.record_selections(before, selections.all());
  history.commit_transaction();
  scroll_to_with_padding(primary_caret(), scroll::ScrollDirection::Either, false, cx);
  cx.notify();
}

template <class M> bool InputBaseState<M>::accept_inline_completion(uifw::Window& window, Cx& cx) {
  if constexpr (!M::kCodeEditor) {
    return false;
  } else {
    // The text is taken out first because the clearing below discards the stored suggestion.
    std::optional<std::string> suggestion = std::move(mode_state.inline_completion.text);
    if (!suggestion)
      return false;
    kind::InputModeKind<M>::clear_inline_completion(*this, cx);
    // Only the active selection's caret receives the suggestion; other carets get no text.
    size_t at = selections.active().caret();
    // The suggestion is an undo step of its own, apart from the typing before it.
    history.break_transaction_coalescing();
    // Offsets here count bytes while the replace call takes a UTF-16 range, hence the conversion.
    replace_text_in_range_silent(range_to_utf16({at, at}), *suggestion, window, cx);
    // The second break keeps typing that follows from joining the suggestion's undo step.
    history.break_transaction_coalescing();
    return true;
  }
}

template <class M>
void InputBaseState<M>::indent_inline(const IndentInline&, uifw::Window& window, Cx& cx) {
  // A pending suggestion takes precedence over indenting. Outside the code editor this returns
  // false and the key indents.
  if (accept_inline_completion(window, cx))
    return;
  apply_indent(false, false, window, cx);
}

template <class M>
void InputBaseState<M>::outdent_inline(const OutdentInline&, uifw::Window& window, Cx& cx) {
  apply_indent(true, false, window, cx);
}

// Passing whole_lines indents the caret's line from its start, where indent_inline would insert at
// the caret.
template <class M>
void InputBaseState<M>::indent_block(const Indent&, uifw::Window& window, Cx& cx) {
  apply_indent(false, true, window, cx);
}

template <class M>
void InputBaseState<M>::outdent_block(const Outdent&, uifw::Window& window, Cx& cx) {
  apply_indent(true, true, window, cx);
}

// The templates are defined in a source file, so each mode has to be instantiated here for other
// files to link against them. A new mode needs a line of its own below.
#define PLUME_AUTO_INDENT_INSTANTIATE(M)                                                           \
  template InputBaseState<M>::BlockIndent InputBaseState<M>::compute_block_indent(                 \
      bool, std::string_view) const;                                                               \
  template void InputBaseState<M>::apply_indent(bool, bool, uifw::Window&, Cx&);                   \
  template bool InputBaseState<M>::accept_inline_completion(uifw::Window&, Cx&);                   \
  template void InputBaseState<M>::indent_inline(const IndentInline&, uifw::Window&, Cx&);         \
  template void InputBaseState<M>::outdent_inline(const OutdentInline&, uifw::Window&, Cx&);       \
  template void InputBaseState<M>::indent_block(const Indent&, uifw::Window&, Cx&);                \
  template void InputBaseState<M>::outdent_block(const Outdent&, uifw::Window&, Cx&);
PLUME_AUTO_INDENT_INSTANTIATE(mode::InputMode)
PLUME_AUTO_INDENT_INSTANTIATE(mode::TextareaMode)
PLUME_AUTO_INDENT_INSTANTIATE(mode::EditorMode)
#undef PLUME_AUTO_INDENT_INSTANTIATE

} // namespace plume_base::input::state
