// The field as the platform's text input: its text and selection in UTF-16, composing text in
// place, and where text is drawn for the candidate window.
#include <algorithm>
#include <cmath>

#include "plume_base/input/content_type.h"
#include "plume_base/input/rope_ext.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using rope::Direction;
using rope::Rope;
using uifw::Pixels;
using uifw::Point;
using uifw::px;
using undo_manager::EditKind;

// The adjusted range is converted back from the byte range that was really read, after the
// correction for backwards input, so it describes the returned text.
template <class M>
std::optional<std::string> InputBaseState<M>::text_for_range(uifw::Utf16Range range,
                                                             uifw::Utf16Range* adjusted) const {
  ByteRange r = range_from_utf16(range);
  // A range given backwards reads as the empty text at its start.
  if (r.end < r.start)
    r.end = r.start;
  if (adjusted)
    *adjusted = range_to_utf16(r);
  return text.text_in(r);
}

// Reports the active selection alone, even when there are several cursors.
template <class M> uifw::Utf16Selection InputBaseState<M>::selected_text_range() const {
  const CursorSelection& active = selections.active();
  return {range_to_utf16(active.range), active.reversed};
}

template <class M> std::optional<uifw::Utf16Range> InputBaseState<M>::marked_text_range() const {
  if (!marked_range)
    return std::nullopt;
  return range_to_utf16(*marked_range);
}

// Ends a composition and keeps its text: only the mark goes, and the undo transaction opened by
// replace_and_mark_text_in_range is committed.
template <class M> void InputBaseState<M>::unmark_text(Cx& cx) {
  marked_range.reset();
  history.commit_transaction();
  cx.notify();
}

// Puts composing text in place of a range and marks it. The first call of a composition opens an
// undo transaction that later calls share, until unmark_text or a call with empty text commits it.
// The range is the caller's if given, else the current mark, else the selection as it was before
// the call.
template <class M>
void InputBaseState<M>::replace_and_mark_text_in_range(std::optional<uifw::Utf16Range> range,
                                                       std::string_view raw,
                                                       std::optional<uifw::Utf16Range> selected,
                                                       uifw::Window& window, Cx& cx) {
  // Taken out before the early return, so that a hint meant for this edit can't linger and reach a
  // later one.
  std::optional<EditKind> kind = std::exchange(history.kind_hint, std::nullopt);
  if (disabled || readonly)
    return;
  // A copy, since the active selection is overwritten below and the history needs its earlier
  // value.
  const CursorSelection before = selections.active();
  // Remembered here because marked_range changes further down, while a refused edit must close
  // only a transaction that this call opened.
  const bool opens = !marked_range;
  if (opens) {
    history.break_transaction_coalescing();
    history.begin_transaction();
  }
  selections.remove_all_but_active();
  // Language state is reset while the old text is still in place, and refreshed once the new text
  // and its annotations are settled.
  kind::InputModeKind<M>::reset_language_features(*this);
  const std::string new_text = typed_text(raw);
  ByteRange r = range          ? range_from_utf16(*range)
                : marked_range ? range_from_utf16(range_to_utf16(*marked_range))
                               : before.range;
  // Clipping comes first, so the token lookup works on a range that fits the text. The range may
  // then grow to take in whole tokens.
  r = normalize_token_range(rope_ext::clip_range(text, r));

  // The pairs and the text are saved before either is changed: a refused edit restores them, and
  // the history records them as the earlier state.
  const auto_close::AutoClosedPairs pairs_before = auto_closed_pairs();
  const Rope old = text;
  auto* editor = std::get_if<CodeEditorLayout>(&layout);
  // The lengths are cast to signed values because the change may be negative: 1 byte in place of 3
  // gives -2.
  if (editor)
    editor->auto_closed_pairs.adjust(r, static_cast<int64_t>(new_text.size()) -
                                            static_cast<int64_t>(r.len()));
  rope_ext::replace(text, r, new_text);
  if constexpr (!kMultiLine) {
    // The check needs the whole resulting text, so the edit is made first and undone if refused.
    // It is refused only when it turns valid text into invalid text. If the old text was already
    // invalid, the edit passes, so the user can work back to a valid value.
    if (!raw_input && !is_valid_input(text.to_string(), cx) &&
        is_valid_input(old.to_string(), cx)) {
      text = old;
      if (editor)
        editor->auto_closed_pairs = pairs_before;
      // In a composition that was already running, the transaction stays open for its next step.
      if (opens)
        history.commit_transaction();
      return;
    }
  }
  kind::InputModeKind<M>::adjust_annotations(*this, r, new_text.size());
  if (editor)
    editor->diagnostics.reset(text);
  // r counts in the text before the edit, so the old rope has to go along with it.
  follow_edit(old, r, new_text);
  // The highlighter hears every step of the composition, as it hears every other edit, so its
  // tree always describes the text it is asked about.
  if (feeds_highlighter())
    feed_highlighter(mode::replacement_input_edit(old, text, r, new_text.size()), window, cx);
  kind::InputModeKind<M>::refresh_language_features(*this, window, cx);

  CursorSelection& active = selections.active_mut();
  if (!new_text.empty()) {
    // The mark covers just the new text. Without a selection from the caller, the caret goes to
    // its end: 6 bytes placed at 10 give the mark 10..16 and the caret 16.
    marked_range = ByteRange{r.start, r.start + new_text.size()};
    ByteRange inner{new_text.size(), new_text.size()};
    // The caller's selection counts UTF-16 units from the start of the new text, not of the field.
    // It is converted within that text and shifted by r.start afterwards.
    if (selected)
      inner = {uifw::utf8_offset(new_text, selected->start),
               uifw::utf8_offset(new_text, selected->end)};
    active.range = normalize_token_range({r.start + inner.start, r.start + inner.end});
  } else {
    marked_range.reset();
    active.range = normalize_token_range({r.start, r.start});
  }
  active.reversed = false;
  update_auto_grow();
  if (push_history(old, r, new_text, kind, before, active)) {
    history.record_selections({before}, {selections.active()});
    history.record_auto_closed_pairs(pairs_before, auto_closed_pairs());
  }
  // Comes after push_history, so the step that empties the composition still falls inside the
  // transaction it closes.
  if (new_text.empty())
    history.commit_transaction();
  cx.notify();
}

// Walks the laid-out lines to find the position of the range's start and the x of its end, then
// adds the element's origin. The result is one line high, and it has zero width when no laid-out
// line holds the end.
template <class M>
std::optional<uifw::Bounds<Pixels>>
InputBaseState<M>::bounds_for_range(uifw::Utf16Range range,
                                    uifw::Bounds<Pixels> element_bounds) const {
  if (!last_layout || !last_layout->layouts)
    return std::nullopt;
  const ByteRange r = range_from_utf16(range);
  const auto& layouts = *last_layout->layouts;
  const Pixels h = last_layout->line_height;
  const line_layout::LayoutParams params = layout_params();
  std::optional<Point<Pixels>> start;
  std::optional<Pixels> end_x;
  Pixels y = last_layout->content_origin.y;
  for (size_t i = 0; i < std::min(layouts.size(), last_layout->line_starts.size()); ++i) {
    if (start && end_x)
      break;
    const size_t s = last_layout->line_starts[i];
    // An offset before this line counts as its first column, so a range that begins above the
    // laid-out lines is placed at the start of the first one.
    if (!start)
      if (auto at = layouts[i].position_for_index(r.start < s ? 0 : r.start - s, params, false))
        start = Point<Pixels>{at->x, at->y + y};
    if (!end_x)
      if (auto at = layouts[i].position_for_index(r.end < s ? 0 : r.end - s, params, false))
        end_x = at->x;
    // A wrapped line takes the height of all its rows. A line without rows still counts as one,
    // which keeps the lines below it in place.
    y += h * static_cast<float>(std::max<size_t>(layouts[i].rows().size(), 1));
  }
  const Pixels text_x = last_layout->content_origin.x;
  if (!start) {
    // No laid-out line holds the start, so the last known caret offset stands in for it, or the
    // primary caret if there is none.
    auto at = line_and_position_for_offset(last_caret_offset.value_or(primary_caret()));
    if (!at)
      return std::nullopt;
    // text_x is taken off here because the return statement adds it for both cases.
    start = Point<Pixels>{at->position.x - text_x, at->position.y};
  }
  const Pixels width = end_x.value_or(start->x) - start->x;
  return uifw::Bounds<Pixels>{
      {element_bounds.origin.x + text_x + start->x, element_bounds.origin.y + start->y},
      {width, h}};
}

// Turns a point into a UTF-16 offset. The point is made relative to the field's corner, then
// offered to each line with y measured from that line's top. A point outside the field or not on
// any text gives nothing.
template <class M>
std::optional<size_t> InputBaseState<M>::character_index_for_point(Point<Pixels> point) const {
  if (!last_layout || !last_layout->layouts)
    return std::nullopt;
  const auto& b = input_bounds;
  // The left and top edges belong to the field, the right and bottom edges do not.
  if (point.x < b.left() || point.x >= b.left() + b.size.width || point.y < b.top() ||
      point.y >= b.top() + b.size.height)
    return std::nullopt;
  const Point<Pixels> p{point.x - b.left(), point.y - b.top()};
  const auto& layouts = *last_layout->layouts;
  const Pixels h = last_layout->line_height;
  Pixels top = last_layout->content_origin.y;
  for (size_t i = 0; i < std::min(layouts.size(), last_layout->line_starts.size()); ++i) {
    // The sum is held to the text's length before the conversion, in case the layout reaches past
    // the end of the text.
    if (auto index = layouts[i].index_for_position({p.x, p.y - top}, layout_params()))
      return text.offset_to_utf16(std::min(last_layout->line_starts[i] + *index, text.len()));
    top += h * static_cast<float>(std::max<size_t>(layouts[i].rows().size(), 1));
  }
  return std::nullopt;
}

template <class M>
void InputBaseState<M>::paste(const uifw::ClipboardItem& item, uifw::Window& window, Cx& cx) {
  if (!item.text.empty())
    replace_text_in_range(std::nullopt, item.text, window, cx);
}

template <class M>
uifw::InputContentType InputBaseState<M>::content_type(const uifw::Window& window,
                                                       const uifw::App& cx) const {
  namespace types = ::plume_base::input::content_type;
  return types::input_content_type(types::text_content_type(window, cx), kMultiLine);
}

// The method templates are defined in this .cpp, so other translation units can link to them only
// through these explicit instantiations. A new method or a changed signature needs its line here,
// and a new mode needs its own use of the macro.
#define PLUME_INPUT_METHOD_INSTANTIATE(M)                                                          \
  template std::optional<std::string> InputBaseState<M>::text_for_range(uifw::Utf16Range,          \
                                                                        uifw::Utf16Range*) const;  \
  template uifw::Utf16Selection InputBaseState<M>::selected_text_range() const;                    \
  template std::optional<uifw::Utf16Range> InputBaseState<M>::marked_text_range() const;           \
  template void InputBaseState<M>::unmark_text(Cx&);                                               \
  template void InputBaseState<M>::replace_and_mark_text_in_range(                                 \
      std::optional<uifw::Utf16Range>, std::string_view, std::optional<uifw::Utf16Range>,          \
      uifw::Window&, Cx&);                                                                         \
  template std::optional<uifw::Bounds<Pixels>> InputBaseState<M>::bounds_for_range(                \
      uifw::Utf16Range, uifw::Bounds<Pixels>) const;                                               \
  template std::optional<size_t> InputBaseState<M>::character_index_for_point(Point<Pixels>)       \
      const;                                                                                       \
  template void InputBaseState<M>::paste(const uifw::ClipboardItem&, uifw::Window&, Cx&);          \
  template uifw::InputContentType InputBaseState<M>::content_type(const uifw::Window&,             \
                                                                  const uifw::App&) const;
PLUME_INPUT_METHOD_INSTANTIATE(mode::InputMode)
PLUME_INPUT_METHOD_INSTANTIATE(mode::TextareaMode)
PLUME_INPUT_METHOD_INSTANTIATE(mode::EditorMode)
#undef PLUME_INPUT_METHOD_INSTANTIATE

} // namespace plume_base::input::state
