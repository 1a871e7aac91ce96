// What an owner does to a field from outside the edit path: setting, replacing and emptying its
// value, and choosing the code editor's language.
#include <utility>

#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input::state {

using cursor::CursorSelection;
using undo_manager::EditKind;

template <class M>
void InputBaseState<M>::replace_text_in_range_silent(std::optional<uifw::Utf16Range> range,
                                                     std::string_view new_text,
                                                     uifw::Window& window, Cx& cx) {
  silent_edit = true;
  replace_text_in_range(range, new_text, window, cx);
  silent_edit = false;
}

template <class M>
void InputBaseState<M>::replace_text(std::string_view new_text, uifw::Window& window, Cx& cx) {
  // The owner's change reaches a disabled or read-only field too.
  bool was_disabled = std::exchange(disabled, false);
  bool was_readonly = std::exchange(readonly, false);
  // The undo manager does not merge steps of kind Other, so this marks the replacement as one that
  // stands apart from typing.
  history.kind_hint = EditKind::Other;
  // The range counts UTF-16 units, so its end comes from len_utf16(), not from the byte length.
  replace_text_in_range_silent(uifw::Utf16Range{0, text.len_utf16()}, new_text, window, cx);
  reset_highlighter(cx);
  disabled = was_disabled;
  readonly = was_readonly;
}

template <class M>
void InputBaseState<M>::install_tokens(const inline_tokens::InputContent& value) {
  // Old tokens go first, so each early return below leaves the field without tokens.
  inline_tokens.reset();
  if constexpr (M::kCodeEditor)
    return;
  // Token ranges index the text they came with, so they are installed only if the field now holds
  // exactly that text. Comparing lengths first avoids building a string when they already differ.
  if (value.tokens.empty() || !mask_pattern.is_none() || text.len() != value.text->size() ||
      text.to_string() != *value.text)
    return;
  inline_tokens.emplace();
  (void)inline_tokens->replace({0, 0}, 0, value.tokens);
}

template <class M> void InputBaseState<M>::place_caret_after_value(Cx& cx) {
  selections.remove_all_but_active();
  // In a single-line field the caret goes behind the value, at 5 for "hello"; a multi-line field
  // starts at the top.
  size_t caret = kMultiLine ? 0 : text.len();
  CursorSelection& active = selections.active_mut();
  active.range = {caret, caret};
  active.reversed = false;
  if constexpr (M::kCodeEditor) {
    // Highlighting and language results still describe the replaced text.
    highlight_pending = true;
    kind::InputModeKind<M>::reset_language_features(*this);
  }
  scroll_handle.set_offset({});
  if constexpr (!kMultiLine)
    pending_scroll = uifw::Point<uifw::Pixels>{};
  cx.notify();
}

// Sets the value as a fresh start: no change is emitted through emit_change, and nothing can be
// undone past it. Tokens are installed after the text because install_tokens compares the two.
template <class M>
void InputBaseState<M>::set_value(inline_tokens::InputContent value, uifw::Window& window, Cx& cx) {
  inline_tokens.reset();
  bool was_ignoring = history.ignoring();
  // Turning this on also commits an open transaction, so the replacement cannot land in it.
  history.set_ignoring(true);
  bool emits = std::exchange(emit_change, false);
  replace_text(*value.text, window, cx);
  install_tokens(value);
  // Puts back the earlier setting rather than false, so a caller that was already ignoring history
  // stays that way.
  history.set_ignoring(was_ignoring);
  emit_change = emits;
  place_caret_after_value(cx);
  // Drops the steps from before, whose ranges belong to the old text.
  history.clear();
}

// Unlike set_value, this leaves history and change events as they are set, so the replacement goes
// through them like an edit.
template <class M>
void InputBaseState<M>::replace_all(std::string new_text, uifw::Window& window, Cx& cx) {
  replace_text(new_text, window, cx);
  place_caret_after_value(cx);
}

template <class M> void InputBaseState<M>::clean(uifw::Window& window, Cx& cx) {
  replace_text("", window, cx);
  CursorSelection& active = selections.active_mut();
  // The text is empty now, so 0 is the only valid offset.
  active.range = {0, 0};
  active.reversed = false;
  scroll_to_with_padding(0, scroll::ScrollDirection::Either, true, cx);
}

// A builder step with no context: it writes the normalized text directly, past the history and
// change events, and asks for no redraw.
template <class M> InputBaseState<M>& InputBaseState<M>::default_value(std::string initial) {
  text = rope::Rope(normalize_input(initial));
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout))
    editor->diagnostics.reset(text);
  highlight_pending = true;
  return *this;
}

// A layout other than CodeEditorLayout ignores the name.
template <class M> InputBaseState<M>& InputBaseState<M>::language(std::string name) {
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout)) {
    editor->language.set_name(std::move(name));
    // The highlighter was made for the previous language; emptying the slot keeps it from serving
    // the new one.
    editor->highlighter->borrow_mut([](auto& slot) { slot.reset(); });
  }
  return *this;
}

template <class M> void InputBaseState<M>::set_highlighter(std::string name, Cx& cx) {
  language(std::move(name));
  highlight_pending = true;
  cx.notify();
}

template <class M>
void InputBaseState<M>::apply_highlighter_fold_candidates(
    std::vector<display_map::FoldRange> candidates, Cx& cx) {
  // Candidates that arrive while folding is off are dropped, not kept for later.
  if (auto* editor = std::get_if<CodeEditorLayout>(&layout); editor && editor->folding)
    display_map.set_fold_candidates(std::move(candidates));
  cx.notify();
}

template <class M> InputPresentation InputBaseState<M>::presentation() const {
  // The values are matched to fields by position, and several neighbours are plain flags, so a
  // swapped pair would still compile. Keep this order in step with InputPresentation.
  return {focus_handle,  placeholder, mask_pattern.placeholder(),
          disabled,      readonly,    loading,
          masked,        text_align,  M::kMultiLine,
          M::kCodeEditor};
}

#define PLUME_VALUE_INSTANTIATE(M)                                                                 \
  template void InputBaseState<M>::replace_text_in_range_silent(                                   \
      std::optional<uifw::Utf16Range>, std::string_view, uifw::Window&, Cx&);                      \
  template void InputBaseState<M>::replace_text(std::string_view, uifw::Window&, Cx&);             \
  template void InputBaseState<M>::install_tokens(const inline_tokens::InputContent&);             \
  template void InputBaseState<M>::place_caret_after_value(Cx&);                                   \
  template void InputBaseState<M>::set_value(inline_tokens::InputContent, uifw::Window&, Cx&);     \
  template void InputBaseState<M>::replace_all(std::string, uifw::Window&, Cx&);                   \
  template void InputBaseState<M>::clean(uifw::Window&, Cx&);                                      \
  template InputBaseState<M>& InputBaseState<M>::default_value(std::string);                       \
  template InputBaseState<M>& InputBaseState<M>::language(std::string);                            \
  template void InputBaseState<M>::set_highlighter(std::string, Cx&);                              \
  template void InputBaseState<M>::apply_highlighter_fold_candidates(                              \
      std::vector<display_map::FoldRange>, Cx&);                                                   \
  template InputPresentation InputBaseState<M>::presentation() const;
PLUME_VALUE_INSTANTIATE(mode::InputMode)
PLUME_VALUE_INSTANTIATE(mode::TextareaMode)
PLUME_VALUE_INSTANTIATE(mode::EditorMode)
#undef PLUME_VALUE_INSTANTIATE

} // namespace plume_base::input::state
