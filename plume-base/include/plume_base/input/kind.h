// What the shared field code calls at fixed points and only the code editor answers: its menus,
// inline completion, decorations, highlighter and language features. The single-line and
// text-area modes do nothing there, at no cost: the mode is a type.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/input/decorations.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/input/lsp.h"
#include "plume_base/input/mode.h"
#include "plume_base/rope.h"
#include "uifw/executor.h"

namespace uifw {
class AnyAction;
class App;
class Div;
class Window;
template <class T> class Context;
template <class T> class WeakEntity;
} // namespace uifw

namespace plume_base::input::state {
template <class M> class InputBaseState;
}

namespace plume_base::input::kind {

using highlighting::HighlighterCell;
using highlighting::HighlighterEdit;

// Which of the code editor's menus a key action is offered to.
enum class OpenMenu { Completion, CodeAction };

// The menus' handler of key actions, installed by the component layer: true when the open
// menu consumed the action (moved its highlight, picked or dismissed an item).
using MenuActionHandler =
    std::function<bool(const uifw::AnyAction&, OpenMenu, uifw::Window&, uifw::App&)>;

// The code editor's own state.
struct EditorExtras {
  lsp::Lsp lsp;
  decorations::DecorationCollections<decorations::TextDecoration> text_decorations;
  decorations::DecorationCollections<decorations::RangeDecoration> range_decorations;
  lsp::completions::InlineCompletion inline_completion;
  lsp::overlay::ContextMenuContent context_menu;
  std::optional<lsp::overlay::HoverPopoverState> hover_popover;
  // The symbol shown as a link while Ctrl is held over it, and its targets.
  lsp::definitions::HoverDefinition hover_definition;
  uifw::Task<void> menu_task;        // the request filling the completion or code-action menu
  bool completion_inserting = false; // while a chosen item goes in: typing it asks nothing
  // Offered the keys that move or close an open menu before the field acts on them.
  std::shared_ptr<const MenuActionHandler> menu_action_handler;
};

// Single line and text area: nothing.
template <class M> struct InputModeKind {
  using State = state::InputBaseState<M>;
  using Cx = uifw::Context<State>;
  static void on_text_typed(State&, std::string_view, uifw::Window&, Cx&) {}
  static void hide_context_menu(State&, Cx&) {}
  static void adjust_annotations(State&, ByteRange, size_t) {}
  static std::optional<highlighting::SyntaxContext> editing_syntax_context(const State&, size_t) {
    return std::nullopt;
  }
  static void clear_inline_completion(State&, Cx&) {}
  static void drive_highlighter(HighlighterCell&, const HighlighterEdit&, const rope::Rope&, bool,
                                uifw::Window&, Cx&) {}
  static void drive_highlighter_batch(HighlighterCell&,
                                      const std::vector<std::pair<HighlighterEdit, rope::Rope>>&,
                                      bool, uifw::Window&, Cx&) {}
  static void reset_language_features(State&) {}
  static void refresh_language_features(State&, uifw::Window&, Cx&) {}
  // The listeners only this mode has, added last to the field's element: none.
  static uifw::Div register_actions(uifw::Div element, const uifw::WeakEntity<State>& field);
};

template <> struct InputModeKind<mode::EditorMode> {
  using State = state::InputBaseState<mode::EditorMode>;
  using Cx = uifw::Context<State>;
  // Offers the typed text to completion (handle_completion_trigger).
  static void on_text_typed(State& s, std::string_view text, uifw::Window& window, Cx& cx);
  // Closes the completion and code-action menus and cancels the request filling them.
  static void hide_context_menu(State& s, Cx& cx);
  // Moves the text and then the range decorations across the edit.
  static void adjust_annotations(State& s, ByteRange edit, size_t inserted_len);
  // In the code-editor layout: the language's context at the offset.
  static std::optional<highlighting::SyntaxContext> editing_syntax_context(const State& s,
                                                                           size_t offset);
  static void clear_inline_completion(State& s, Cx& cx);
  // Feeds the installed highlighter, if any.
  static void drive_highlighter(HighlighterCell& cell, const HighlighterEdit& edit,
                                const rope::Rope& text, bool folding, uifw::Window& window, Cx& cx);
  static void
  drive_highlighter_batch(HighlighterCell& cell,
                          const std::vector<std::pair<HighlighterEdit, rope::Rope>>& edits,
                          bool folding, uifw::Window& window, Cx& cx);
  static void reset_language_features(State& s);
  static void refresh_language_features(State& s, uifw::Window& window, Cx& cx);
  // Toggle code actions, then go to definition.
  static uifw::Div register_actions(uifw::Div element, const uifw::WeakEntity<State>& field);
};

} // namespace plume_base::input::kind
