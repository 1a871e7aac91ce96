/*
 * Lets callers work with a text field without knowing its mode at compile time. Each
 * TextInputState method goes through `visit`, which picks the concrete entity, and then reads it
 * or runs an update on it with that entity's own context. The methods are const because they
 * change the field behind the handle, not the handle itself. The last function keeps the window's
 * record of the focused input in step with focus changes.
 */
#include "plume_component/input/state.h"

#include "plume_base/input/highlighting.h"
#include "plume_base/input/state.h"
#include "plume_component/root.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_component::input::state {

namespace {

// f(S&, Context<S>&) inside an update of the field, whatever its mode.
template <class F> void update_field(const TextInputState& field, uifw::App& cx, F&& f) {
  // The lambda is a template over the state type, so `f` is compiled for every mode that `visit`
  // can hold. Callers therefore pass generic lambdas, and whatever they use must exist in each of
  // those state types.
  field.visit([&]<class S>(const uifw::Entity<S>& entity) {
    entity.update(cx, [&](S& s, uifw::Context<S>& scx) { f(s, scx); });
  });
}

// f(const S&) on the field read.
template <class F>
decltype(auto) read_field(const TextInputState& field, const uifw::App& cx, F&& f) {
  // The decltype(auto) return types let a reference from `f` pass through as a reference; plain
  // auto would copy it.
  return field.visit([&](const auto& entity) -> decltype(auto) { return f(entity.read(cx)); });
}

} // namespace

uifw::EntityId TextInputState::entity_id() const {
  return visit([](const auto& e) { return e.entity_id(); });
}

// Two handles are equal when they refer to the same field; the text plays no part. Two fields that
// both contain "abc" are still different.
bool TextInputState::operator==(const TextInputState& o) const {
  return kind() == o.kind() && entity_id() == o.entity_id();
}

uifw::AnyElement TextInputState::view() const {
  return visit([](const auto& e) { return uifw::AnyElement(e); });
}

base::state::InputPresentation TextInputState::presentation(const uifw::App& cx) const {
  return read_field(*this, cx, [](const auto& s) { return s.presentation(); });
}

// Returns the field's own text, not a copy, so the reference must not be kept beyond the field's
// life. The lambda spells out its return type because plain auto would yield a temporary Rope and
// leave the reference dangling.
const plume_base::rope::Rope& TextInputState::text(const uifw::App& cx) const {
  return read_field(*this, cx,
                    [](const auto& s) -> const plume_base::rope::Rope& { return s.text; });
}

std::optional<plume_base::touch_selection::TouchSelectionSnapshot>
TextInputState::touch_selection(const uifw::App& cx) const {
  return read_field(*this, cx, [](const auto& s) { return s.touch_selection(); });
}

// Looks at the active selection only. A bare caret is an empty selection and gives false.
bool TextInputState::has_selection(const uifw::App& cx) const {
  return read_field(*this, cx, [](const auto& s) { return !s.selections.active().empty(); });
}

// With a text of length 5 the active range must be {0, 5}. An empty field gives true, as its range
// {0, 0} also reaches from start to end.
bool TextInputState::selects_all(const uifw::App& cx) const {
  return read_field(*this, cx, [](const auto& s) {
    const plume_base::ByteRange r = s.selections.active().range;
    return r.start == 0 && r.end == s.text.len();
  });
}

// The closure moves out of `text`, so it relies on being run once per call; a second run would
// find the string moved from.
void TextInputState::replace_all(std::string text, uifw::Window& window, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.replace_all(std::move(text), window, scx); });
}

void TextInputState::set_disabled(bool on, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.set_disabled(on, scx); });
}

void TextInputState::set_readonly(bool on, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.set_readonly(on, scx); });
}

void TextInputState::set_text_align(uint8_t align, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.set_text_align(align, scx); });
}

void TextInputState::toggle_masked(uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.toggle_masked(scx); });
}

// A drag runs from begin through any number of updates to end. Only this first call names the
// edge, so the field has to remember it until end_edge_drag.
void TextInputState::begin_edge_drag(plume_base::touch_selection::SelectionEdge edge,
                                     uifw::Point<uifw::Pixels> position, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.begin_edge_drag(edge, position, scx); });
}

void TextInputState::update_edge_drag(uifw::Point<uifw::Pixels> position, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.update_edge_drag(position, scx); });
}

void TextInputState::end_edge_drag(uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.end_edge_drag(scx); });
}

void TextInputState::close_edit_menu(uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.close_edit_menu(scx); });
}

void TextInputState::select_all_from_edit_menu(uifw::Window& window, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.select_all_from_edit_menu(window, scx); });
}

// Stores the handler without notifying, so this call does not itself ask for a redraw. The style,
// padding and token setters below likewise issue no notification of their own.
void TextInputState::on_context_menu(std::shared_ptr<const ContextMenuHandler> handler,
                                     uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto&) { s.context_menu_handler = std::move(handler); });
}

void TextInputState::set_editor_style(const base::highlighting::InputEditorStyle& style,
                                      uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto&) { s.set_editor_style(style); });
}

void TextInputState::set_editor_paddings(uifw::Edges<uifw::Pixels> paddings, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto&) { s.editor_paddings = paddings; });
}

void TextInputState::ensure_highlighter_factory(std::shared_ptr<const HighlighterFactory> factory,
                                                uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto&) {
    base::state::ensure_highlighter_factory(s.layout, std::move(factory));
  });
}

// Both pointers overwrite the earlier ones, so passing null removes a renderer or click handler.
// The hover handler is left alone, as it has its own setter.
void TextInputState::install_token_presentation(std::shared_ptr<const TokenRenderer> renderer,
                                                std::shared_ptr<const TokenClickHandler> on_click,
                                                uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto&) {
    s.token_presentation.renderer = std::move(renderer);
    s.token_presentation.on_click = std::move(on_click);
  });
}

// Separate from the renderer and click handler, so hovering can be set or removed without
// supplying those again.
void TextInputState::install_token_hover_presentation(
    std::shared_ptr<const TokenHoverHandler> on_hover, uifw::App& cx) const {
  update_field(*this, cx,
               [&](auto& s, auto&) { s.token_presentation.on_hover = std::move(on_hover); });
}

void TextInputState::clean(uifw::Window& window, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.clean(window, scx); });
}

void TextInputState::focus(uifw::Window& window, uifw::App& cx) const {
  update_field(*this, cx, [&](auto& s, auto& scx) { s.focus(window, scx); });
}

// The lambda returns by value, so the caller gets its own handle and not a reference into the
// field.
uifw::FocusHandle AnyInputState::focus_handle(const uifw::App& cx) const {
  return read_field(field_, cx, [](const auto& s) { return s.focus_handle; });
}

// Records `input` when it gains the focus and clears the record when it loses it, but only if the
// record still names that input. Say the focus moves from A to B and B reports first: the record
// becomes B, and A's later loss finds B there and leaves it.
void sync_focused_input_registry(uifw::Window& window, uifw::App& cx, bool focused,
                                 const AnyInputState& input) {
  root::WindowState::try_update(
      window, cx, [&](root::WindowState& s, uifw::Window&, uifw::Context<root::WindowState>& scx) {
        std::optional<AnyInputState>& registered = s.focused_input;
        if (focused) {
          // Already recorded: returning here skips a notification that would change nothing.
          if (registered == input)
            return;
          registered = input;
        } else if (registered == input) {
          registered.reset();
        } else {
          return;
        }
        // Reached only when the record has really changed, by either of the two assigning
        // branches.
        scx.notify();
      });
}

} // namespace plume_component::input::state
