// The one handle the component layer passes around for any text field, whatever its mode: a
// single-line field, a text area or a code editor (three types of field state). Every operation
// runs the matching operation of the field's own state. `AnyInputState` is what the window's
// focused-input registry holds: the input last drawn holding the window's focus.
#pragma once

#include "plume_base/input/mode.h"
#include "plume_base/touch_selection.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/focus.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_base::input {
namespace state {
template <class M> class InputBaseState;
struct InputPresentation;
struct InputContextMenuCapabilities;
} // namespace state
namespace highlighting {
struct InputEditorStyle;
class InputHighlighter;
} // namespace highlighting
namespace token_presentation {
struct InlineTokenContext;
struct InlineTokenClickEvent;
struct InlineTokenHoverEvent;
} // namespace token_presentation
} // namespace plume_base::input

namespace plume_base::rope {
class Rope;
}

namespace plume_component::input::state {

namespace base = plume_base::input;
using LineState = base::state::InputBaseState<base::mode::InputMode>;
using AreaState = base::state::InputBaseState<base::mode::TextareaMode>;
using EditorState = base::state::InputBaseState<base::mode::EditorMode>;

using TokenRenderer = std::function<uifw::AnyElement(
    const base::token_presentation::InlineTokenContext&, uifw::Window&, uifw::App&)>;
using TokenClickHandler = std::function<void(const base::token_presentation::InlineTokenClickEvent&,
                                             uifw::Window&, uifw::App&)>;
using TokenHoverHandler = std::function<void(const base::token_presentation::InlineTokenHoverEvent&,
                                             uifw::Window&, uifw::App&)>;
// The same type as the base layer's `highlighting::HighlighterFactory`.
using HighlighterFactory =
    std::function<std::unique_ptr<base::highlighting::InputHighlighter>(std::string_view language)>;
using ContextMenuHandler =
    std::function<void(const base::state::InputContextMenuCapabilities&, uifw::Point<uifw::Pixels>,
                       uifw::Window&, uifw::App&)>;

class TextInputState {
public:
  enum class Kind : uint8_t { Input, Textarea, Editor };

  TextInputState(uifw::Entity<LineState> field) : field_(std::move(field)) {}
  TextInputState(uifw::Entity<AreaState> field) : field_(std::move(field)) {}
  TextInputState(uifw::Entity<EditorState> field) : field_(std::move(field)) {}

  Kind kind() const { return Kind(field_.index()); }
  uifw::EntityId entity_id() const;
  // The same field: the same kind and entity.
  bool operator==(const TextInputState& o) const;
  // The field's own view (its state entity, which draws itself).
  uifw::AnyElement view() const;

  // ---- Reading.
  base::state::InputPresentation presentation(const uifw::App& cx) const;
  const plume_base::rope::Rope& text(const uifw::App& cx) const;
  std::optional<plume_base::touch_selection::TouchSelectionSnapshot>
  touch_selection(const uifw::App& cx) const;
  // Whether the active selection is not empty, and whether it spans the whole text.
  bool has_selection(const uifw::App& cx) const;
  bool selects_all(const uifw::App& cx) const;

  // ---- Updating; each as the field's own operation of that name.
  void replace_all(std::string text, uifw::Window& window, uifw::App& cx) const;
  void set_disabled(bool on, uifw::App& cx) const;
  void set_readonly(bool on, uifw::App& cx) const;
  void set_text_align(uint8_t align, uifw::App& cx) const;
  void toggle_masked(uifw::App& cx) const;
  void begin_edge_drag(plume_base::touch_selection::SelectionEdge edge,
                       uifw::Point<uifw::Pixels> position, uifw::App& cx) const;
  void update_edge_drag(uifw::Point<uifw::Pixels> position, uifw::App& cx) const;
  void end_edge_drag(uifw::App& cx) const;
  void close_edit_menu(uifw::App& cx) const;
  void select_all_from_edit_menu(uifw::Window& window, uifw::App& cx) const;
  void on_context_menu(std::shared_ptr<const ContextMenuHandler> handler, uifw::App& cx) const;
  void set_editor_style(const base::highlighting::InputEditorStyle& style, uifw::App& cx) const;
  // Top, right, bottom, left.
  void set_editor_paddings(uifw::Edges<uifw::Pixels> paddings, uifw::App& cx) const;
  // The code editor's syntax-highlighter factory (a code editor keeps the first one it gets);
  // the other modes have none.
  void ensure_highlighter_factory(std::shared_ptr<const HighlighterFactory> factory,
                                  uifw::App& cx) const;
  // Replaces the chip renderer and the click handler, keeping the hover handler.
  void install_token_presentation(std::shared_ptr<const TokenRenderer> renderer,
                                  std::shared_ptr<const TokenClickHandler> on_click,
                                  uifw::App& cx) const;
  // Replaces the hover handler only.
  void install_token_hover_presentation(std::shared_ptr<const TokenHoverHandler> on_hover,
                                        uifw::App& cx) const;
  void clean(uifw::Window& window, uifw::App& cx) const;
  // Focuses the field and restarts its caret blink.
  void focus(uifw::Window& window, uifw::App& cx) const;

  // f(const uifw::Entity<S>&) for the field's state type S.
  template <class F> decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), field_);
  }

private:
  std::variant<uifw::Entity<LineState>, uifw::Entity<AreaState>, uifw::Entity<EditorState>> field_;
};

// Any focusable input of the kit, as the focused-input registry holds it. The kit's inputs are
// its text fields (a one-time-code field is a single-line field with that content type).
class AnyInputState {
public:
  AnyInputState(TextInputState field) : field_(std::move(field)) {}

  const TextInputState& text_input() const { return field_; }
  uifw::FocusHandle focus_handle(const uifw::App& cx) const;
  bool operator==(const AnyInputState& o) const { return field_ == o.field_; }

private:
  TextInputState field_;
};

// Keeps the window's focused-input registry in step with one input just drawn: a focused input
// becomes the registered one; an unfocused one that is registered is taken out; another
// registered input stays. The window state is notified when the registry changes. Nothing in a
// window without the component layer's window state.
void sync_focused_input_registry(uifw::Window& window, uifw::App& cx, bool focused,
                                 const AnyInputState& input);

} // namespace plume_component::input::state
