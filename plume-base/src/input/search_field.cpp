// The field's side of find and replace: opening the search with the selected text as the query,
// and replacing the current occurrence or every occurrence, each as one undo step.
#include <string>
#include <utility>

#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using scroll::ScrollDirection;

template <class M> bool InputBaseState<M>::replace_allowed() const {
  return replaceable && !disabled && !readonly;
}

template <class M> void InputBaseState<M>::open_search(bool with_replace, uifw::Window&, Cx& cx) {
  if (!searchable)
    return;
  ++search_open_count;
  search.visible = search.active = true;
  search.replace_mode = with_replace && replace_allowed();
  const ByteRange selected = selections.active().range;
  std::string candidate = text.text_in({text.clip(selected.start, rope::Direction::Backward),
                                        text.clip(selected.end, rope::Direction::Forward)});
  if (candidate.empty())
    candidate = search.query;
  const bool changed = candidate != search.query;
  search.anchor_offset.reset();
  // The new text first, so that the new query is searched over it once.
  search.matcher.update(text);
  if (changed) {
    if (last_layout)
      search.anchor_offset = last_layout->visible_range.start;
    search.query = std::move(candidate);
    search.matcher.update_query(search.query, search.case_insensitive);
    if (search.anchor_offset)
      search.matcher.update_cursor_by_offset(*search.anchor_offset);
  }
  cx.notify();
}

template <class M>
bool InputBaseState<M>::replace_current_search_match(std::string_view replacement,
                                                     uifw::Window& window, Cx& cx) {
  if (!replace_allowed())
    return false;
  search::SearchMatcher& m = search.matcher;
  m.update(text);
  const std::optional<ByteRange> current = m.current();
  if (!current)
    return false;
  const std::optional<ByteRange> following = m.peek();
  const bool wrapped = m.current_match_index() + 1 >= m.len();
  if (wrapped)
    m.set_current_match_index(0);
  // After the edit the occurrence that followed slides into this index (after a wrap, the first
  // stays current).
  m.keep_current_index();
  scroll_to_with_padding(following ? following->end : current->end,
                         wrapped ? ScrollDirection::Either : ScrollDirection::TowardEnd,
                         M::kCodeEditor && !wrapped, cx);
  history.kind_hint = undo_manager::EditKind::Other; // never merged with typing around it
  replace_text_in_range_silent(range_to_utf16(*current), replacement, window, cx);
  return true;
}

template <class M>
size_t InputBaseState<M>::replace_all_search_matches(std::string_view replacement,
                                                     uifw::Window& window, Cx& cx) {
  if (!replace_allowed())
    return 0;
  search::SearchMatcher& m = search.matcher;
  m.update(text);
  const size_t count = m.len();
  if (count == 0)
    return 0;
  const search::Matches& matches = *m.matches();
  std::string replaced;
  replaced.reserve(text.len() + count * replacement.size());
  size_t at = 0;
  for (const ByteRange& r : matches) {
    replaced += text.text_in({at, r.start});
    replaced += replacement;
    at = r.end;
  }
  replaced += text.text_in({at, text.len()});
  m.keep_current_index();
  // One edit of the whole text: one undo step restores it.
  history.kind_hint = undo_manager::EditKind::Other;
  replace_text_in_range_silent(uifw::Utf16Range{0, text.len_utf16()}, replaced, window, cx);
  scroll_to_with_padding(0, ScrollDirection::TowardEnd, M::kCodeEditor, cx);
  return count;
}

#define PLUME_SEARCH_INSTANTIATE(M)                                                                \
  template bool InputBaseState<M>::replace_allowed() const;                                        \
  template void InputBaseState<M>::open_search(bool, uifw::Window&, Cx&);                          \
  template bool InputBaseState<M>::replace_current_search_match(std::string_view, uifw::Window&,   \
                                                                Cx&);                              \
  template size_t InputBaseState<M>::replace_all_search_matches(std::string_view, uifw::Window&,   \
                                                                Cx&);
PLUME_SEARCH_INSTANTIATE(mode::InputMode)
PLUME_SEARCH_INSTANTIATE(mode::TextareaMode)
PLUME_SEARCH_INSTANTIATE(mode::EditorMode)
#undef PLUME_SEARCH_INSTANTIATE

} // namespace plume_base::input::state
