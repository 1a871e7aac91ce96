// The multi-line text area the application places (the commit message box): an `Input` over a
// text area's field, medium size unless set otherwise.
#pragma once

#include "plume_component/input/input.h"

namespace plume_component::input::textarea {

// Gathers the look, handlers and flags for one text area in chained setters, then gives them up
// when into_input() or render() consumes the object. Each setter changes this same object and
// returns it as an rvalue reference, not a new one, so a chain begun on a temporary must be
// consumed within the same full expression. Setting a value twice keeps the last one.
class Textarea : public uifw::Styled<Textarea> {
public:
  explicit Textarea(uifw::Entity<state::AreaState> state) : state_(std::move(state)) {}

  uifw::StyleRefinement& style() { return style_; }

  Textarea&& height(uifw::Length h) {
    height_ = h;
    return std::move(*this);
  }
  Textarea&& size(sizing::Size s) {
    size_ = s;
    return std::move(*this);
  }
  Textarea&& accessibility_id(std::string id) {
    accessibility_id_ = std::move(id);
    return std::move(*this);
  }
  Textarea&& aria_label(std::string label) {
    aria_label_ = std::move(label);
    return std::move(*this);
  }
  Textarea&& token(state::TokenRenderer renderer) {
    // Held behind a shared pointer to const, the form TextInputState::install_token_presentation
    // takes. Passing an empty function still makes a non-null pointer, so it differs from never
    // calling this setter.
    token_renderer_ = std::make_shared<const state::TokenRenderer>(std::move(renderer));
    return std::move(*this);
  }
  Textarea&& on_token_click(state::TokenClickHandler handler) {
    token_click_ = std::make_shared<const state::TokenClickHandler>(std::move(handler));
    return std::move(*this);
  }
  Textarea&& on_token_hover(state::TokenHoverHandler handler) {
    token_hover_ = std::make_shared<const state::TokenHoverHandler>(std::move(handler));
    return std::move(*this);
  }
  Textarea&& context_menu(input::ContextMenuExtension extension) {
    context_menu_ = std::make_shared<const input::ContextMenuExtension>(std::move(extension));
    return std::move(*this);
  }
  Textarea&& on_paste(input::PasteHandler handler) {
    paste_ = std::make_shared<const input::PasteHandler>(std::move(handler));
    return std::move(*this);
  }
  Textarea&& appearance(bool on) {
    appearance_ = on;
    return std::move(*this);
  }
  Textarea&& bordered(bool on) {
    bordered_ = on;
    return std::move(*this);
  }
  Textarea&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }
  Textarea&& readonly(bool on) {
    readonly_ = on;
    return std::move(*this);
  }
  Textarea&& role(uifw::RoleOverride r) {
    role_ = r;
    return std::move(*this);
  }

  // The Input this text area is drawn as.
  input::Input into_input() &&;
  // Callable only on an rvalue, so a named text area needs std::move and should not be drawn again
  // afterwards.
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  uifw::Entity<state::AreaState> state_;
  // Empty until height() is called, which keeps "not set" apart from an explicit length of zero.
  std::optional<uifw::Length> height_;
  sizing::Size size_ = sizing::Size::Medium;
  std::optional<std::string> accessibility_id_;
  std::optional<std::string> aria_label_;
  std::shared_ptr<const state::TokenRenderer> token_renderer_;
  std::shared_ptr<const state::TokenClickHandler> token_click_;
  std::shared_ptr<const state::TokenHoverHandler> token_hover_;
  std::shared_ptr<const input::ContextMenuExtension> context_menu_;
  std::shared_ptr<const input::PasteHandler> paste_;
  // The four flags have no unset state: disabled(false) leaves the same value as no call at all.
  bool appearance_ = true;
  bool bordered_ = true;
  bool disabled_ = false;
  bool readonly_ = false;
  uifw::RoleOverride role_ = uifw::RoleOverride::unset();
};

} // namespace plume_component::input::textarea
