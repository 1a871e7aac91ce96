/*
 * Carries out the steps that a field takes only when it is a code editor: completion, menus,
 * decorations, highlighting and language features. Most of them work on the state's mode_state,
 * while the highlighter sits in a cell that the caller passes in. Around a composing edit, the
 * field calls reset_language_features before the text changes, adjust_annotations after it and
 * refresh_language_features last.
 */
#include "plume_base/input/kind.h"

#include "plume_base/input/state.h"
#include "uifw/app.h"

namespace plume_base::input::kind {

using Editor = InputModeKind<mode::EditorMode>;

// The old suggestion is cleared before the trigger runs, so clearing can't wipe out one that the
// trigger brings up.
void Editor::on_text_typed(State& s, std::string_view text, uifw::Window& window, Cx& cx) {
  clear_inline_completion(s, cx);
  s.handle_completion_trigger(text, window, cx);
}

void Editor::hide_context_menu(State& s, Cx& cx) {
  s.mode_state.context_menu.completion_shown = false;
  s.mode_state.context_menu.code_action_shown = false;
  // Both menus share this one task, so it is let go together with their flags.
  s.mode_state.menu_task = {};
  cx.notify();
}

void Editor::adjust_annotations(State& s, ByteRange edit, size_t inserted_len) {
  s.mode_state.text_decorations.adjust_for_edit(edit, inserted_len);
  s.mode_state.range_decorations.adjust_for_edit(edit, inserted_len);
}

// An empty result means that the layout is not a code editor's, which differs from an answer of
// plain code.
std::optional<highlighting::SyntaxContext> Editor::editing_syntax_context(const State& s,
                                                                          size_t offset) {
  if (const auto* editor = std::get_if<state::CodeEditorLayout>(&s.layout))
    return editor->language.context_at(s.text, offset);
  return std::nullopt;
}

void Editor::clear_inline_completion(State& s, Cx& cx) {
  s.mode_state.inline_completion = {};
  cx.notify();
}

// A cell without a highlighter is passed over, so callers need not test for one.
void Editor::drive_highlighter(HighlighterCell& cell, const HighlighterEdit& edit,
                               const rope::Rope& text, bool folding, uifw::Window& window, Cx& cx) {
  cell.borrow_mut([&](std::unique_ptr<highlighting::InputHighlighter>& h) {
    if (h)
      h->update(edit, text, folding, window, cx);
  });
}

// Each edit comes with its own rope, unlike the single call, which passes one text.
void Editor::drive_highlighter_batch(
    HighlighterCell& cell, const std::vector<std::pair<HighlighterEdit, rope::Rope>>& edits,
    bool folding, uifw::Window& window, Cx& cx) {
  cell.borrow_mut([&](std::unique_ptr<highlighting::InputHighlighter>& h) {
    if (h)
      h->update_batch(edits, folding, window, cx);
  });
}

void Editor::reset_language_features(State& s) {
  s.mode_state.lsp.reset();
}

void Editor::refresh_language_features(State& s, uifw::Window& window, Cx& cx) {
  s.mode_state.lsp.update(s.text, window, cx);
}

} // namespace plume_base::input::kind
