// A text field and the clipboard: copy, cut, paste (also when the clipboard answers late) and
// the touch edit menu's select all.
#include <algorithm>
#include <memory>
#include <utility>

#include "keel/text.h"
#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using undo_manager::EditKind;

namespace {

// The field as it was when Paste was pressed: a late clipboard answer is pasted only into a
// field still like this.
struct PasteSnapshot {
  uint64_t edit_revision = 0;
  std::vector<CursorSelection> selections;

  // Compares the revision, then the selections in list order, so a moved caret or another active
  // selection also counts as a change. The sizes must be compared first, because std::equal takes
  // its length from the snapshot's list alone.
  template <class S> bool unchanged(const S& s) const {
    return s.edit_revision == edit_revision && s.selections.size() == selections.size() &&
           std::equal(selections.begin(), selections.end(), s.selections.begin(),
                      [](const CursorSelection& a, const CursorSelection& b) {
                        return a.range == b.range && a.reversed == b.reversed && a.id == b.id &&
                               a.preferred_column == b.preferred_column;
                      });
  }
};

template <class S> bool has_selected_text(const S& s) {
  return std::any_of(s.selections.begin(), s.selections.end(),
                     [](const CursorSelection& c) { return !c.empty(); });
}

} // namespace

// Returns the selected pieces in text order, not in list order, where the active selection comes
// first. Bare carets add no piece.
template <class M> std::vector<std::string> InputBaseState<M>::selected_texts() const {
  std::vector<ByteRange> ranges;
  for (const CursorSelection& s : selections)
    if (!s.empty())
      ranges.push_back(s.range);
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](ByteRange a, ByteRange b) { return a.start < b.start; });
  std::vector<std::string> texts;
  texts.reserve(ranges.size());
  for (ByteRange r : ranges)
    texts.push_back(text.text_in(r));
  return texts;
}

// Joins the pieces with line breaks, the same separator insert_clipboard splits on, so text copied
// from three selections can go back into three. A masked field leaves the clipboard as it was.
template <class M> void InputBaseState<M>::copy(const Copy&, uifw::Window&, Cx& cx) {
  if (masked || !has_selected_text(*this))
    return;
  std::string joined;
  for (const std::string& piece : selected_texts()) {
    if (!joined.empty())
      joined += '\n';
    joined += piece;
  }
  uifw::platform(cx).write_to_clipboard({std::move(joined), std::nullopt});
}

template <class M> void InputBaseState<M>::cut(const Cut&, uifw::Window& window, Cx& cx) {
  if (masked || !has_selected_text(*this))
    return;
  // Has to run before the replacement, which removes the text that copy reads.
  copy(Copy{}, window, cx);
  history.kind_hint = EditKind::Other;
  silent_edit = true;
  replace_text_in_range(std::nullopt, "", window, cx);
  silent_edit = false;
}

// Tries the immediate read first. If that has no item, a task waits for the asynchronous read and
// pastes when it answers, provided the field has not changed meanwhile.
template <class M> void InputBaseState<M>::paste(const Paste&, uifw::Window& window, Cx& cx) {
  if (disabled || readonly)
    return;
  uifw::Platform& platform = uifw::platform(cx);
  if (std::optional<uifw::ClipboardItem> item = platform.read_from_clipboard()) {
    insert_clipboard(std::move(*item), window, cx);
    return;
  }
  // Shared: the task's closure must be copyable.
  auto read =
      std::make_shared<uifw::Task<std::optional<uifw::ClipboardItem>>>(uifw::read_clipboard(cx));
  // The task holds the field weakly, so a clipboard that answers late does not keep a closed field
  // alive.
  window
      .spawn(cx,
             [read, field = cx.weak_entity(),
              snapshot = PasteSnapshot{edit_revision, selections.all()}](
                 uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
               std::optional<uifw::ClipboardItem> item = co_await std::move(*read);
               if (!item)
                 co_return;
               acx.update([&](uifw::Window& w, uifw::App& app) {
                 field.update(app, [&](InputBaseState& s, Cx& c) {
                   // These flags and the focus are not part of the snapshot and may have changed
                   // during the wait, so they are tested again here.
                   if (s.disabled || s.readonly || !s.focus_handle.is_focused(w) ||
                       !snapshot.unchanged(s))
                     return;
                   s.insert_clipboard(std::move(*item), w, c);
                 });
               });
             })
      .detach();
}

// Both paste paths end here. In a multi-line field, a text with as many lines as there are
// selections is dealt out one line to each; otherwise the whole text goes to
// replace_text_in_range.
template <class M>
void InputBaseState<M>::insert_clipboard(uifw::ClipboardItem item, uifw::Window& window, Cx& cx) {
  if (item.text.empty())
    return;
  std::string pasted = keel::text::utf8_lossy(item.text);
  item = {};
  history.kind_hint = EditKind::Other;
  if constexpr (!kMultiLine) {
    // Line breaks are dropped without a space in their place: "a\nb" becomes "ab".
    pasted.erase(std::remove(pasted.begin(), pasted.end(), '\n'), pasted.end());
  } else {
    // Merging comes before the count, so that overlapping selections take one line together and
    // the edits below do not overlap.
    if (selections.size() > 1)
      selections.merge_overlapping();
    // A trailing line break adds an empty last piece: "a\nb\n" counts as three.
    size_t pieces = static_cast<size_t>(std::count(pasted.begin(), pasted.end(), '\n')) + 1;
    if (selections.size() > 1 && pieces == selections.size()) {
      std::vector<CursorSelection> sorted = selections.all();
      // The list starts with the active selection, so it is sorted to hand out the lines from the
      // top of the text down.
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const CursorSelection& a, const CursorSelection& b) {
                         return a.range.start < b.range.start;
                       });
      std::vector<RangeEdit> edits;
      edits.reserve(sorted.size());
      size_t from = 0;
      for (const CursorSelection& s : sorted) {
        // For "a\nbc" the first round takes 0 to 1, "a", and sets from to 2. The second finds no
        // further break, so to becomes the size, 4, and the piece is "bc". That leaves from at 5,
        // past the end, but the equal counts end the loop there.
        size_t to = std::min(pasted.find('\n', from), pasted.size());
        edits.push_back({s.range, pasted.substr(from, to - from)});
        from = to + 1;
      }
      replace_text_in_ranges(std::move(edits), window, cx);
      scroll_to_with_padding(primary_caret(), scroll::ScrollDirection::Either, false, cx);
      return;
    }
  }
  silent_edit = true;
  replace_text_in_range(std::nullopt, pasted, window, cx);
  silent_edit = false;
  scroll_to_with_padding(primary_caret(), scroll::ScrollDirection::Either, false, cx);
}

template <class M> void InputBaseState<M>::select_all_from_edit_menu(uifw::Window&, Cx& cx) {
  // Taken before the selection changes, so the branch below follows the state in which the menu
  // was used.
  const bool touch = touch_selection().has_value();
  history.break_transaction_coalescing();
  selections.remove_all_but_active();
  ByteRange all = normalize_token_range({0, text.len()});
  selections.active_mut().range = all;
  cx.notify();
  if (touch) {
    // Under touch the range kept for it has to follow the new selection, and the menu stays up for
    // a next action.
    touch_range = all;
    edit_menu_visible = true;
    cx.notify();
  }
}

#define PLUME_CLIPBOARD_INSTANTIATE(M)                                                             \
  template std::vector<std::string> InputBaseState<M>::selected_texts() const;                     \
  template void InputBaseState<M>::copy(const Copy&, uifw::Window&, Cx&);                          \
  template void InputBaseState<M>::cut(const Cut&, uifw::Window&, Cx&);                            \
  template void InputBaseState<M>::paste(const Paste&, uifw::Window&, Cx&);                        \
  template void InputBaseState<M>::insert_clipboard(uifw::ClipboardItem, uifw::Window&, Cx&);      \
  template void InputBaseState<M>::select_all_from_edit_menu(uifw::Window&, Cx&);
PLUME_CLIPBOARD_INSTANTIATE(mode::InputMode)
PLUME_CLIPBOARD_INSTANTIATE(mode::TextareaMode)
PLUME_CLIPBOARD_INSTANTIATE(mode::EditorMode)
#undef PLUME_CLIPBOARD_INSTANTIATE

} // namespace plume_base::input::state
