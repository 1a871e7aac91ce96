// The code editor the application places (the file view): an `Input` over a code editor's
// field in the theme's monospace font at its size with a line height of 1.5, and without the
// focused border and focus ring.
#pragma once

#include "plume_component/input/input.h"

namespace plume_component::input::editor {

class Editor : public uifw::Styled<Editor> {
public:
  explicit Editor(uifw::Entity<state::EditorState> state) : state_(std::move(state)) {}

  // Applied last, over the font settings too.
  uifw::StyleRefinement& style() { return style_; }

  Editor&& height(uifw::Length h) {
    height_ = h;
    return std::move(*this);
  }
  Editor&& aria_label(std::string label) {
    aria_label_ = std::move(label);
    return std::move(*this);
  }
  Editor&& context_menu(input::ContextMenuExtension extension) {
    context_menu_ = std::make_shared<const input::ContextMenuExtension>(std::move(extension));
    return std::move(*this);
  }
  Editor&& on_paste(input::PasteHandler handler) {
    paste_ = std::make_shared<const input::PasteHandler>(std::move(handler));
    return std::move(*this);
  }
  Editor&& appearance(bool on) {
    appearance_ = on;
    return std::move(*this);
  }
  Editor&& bordered(bool on) {
    bordered_ = on;
    return std::move(*this);
  }
  Editor&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }
  Editor&& readonly(bool on) {
    readonly_ = on;
    return std::move(*this);
  }
  Editor&& role(uifw::RoleOverride r) {
    role_ = r;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  uifw::Entity<state::EditorState> state_;
  std::optional<uifw::Length> height_;
  std::optional<std::string> aria_label_;
  std::shared_ptr<const input::ContextMenuExtension> context_menu_;
  std::shared_ptr<const input::PasteHandler> paste_;
  bool appearance_ = true;
  bool bordered_ = true;
  bool disabled_ = false;
  bool readonly_ = false;
  uifw::RoleOverride role_ = uifw::RoleOverride::unset();
};

} // namespace plume_component::input::editor
