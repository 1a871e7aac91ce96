// The text field the application's views place: a one-frame builder over a field's state (any
// mode) that pushes its settings into the field and draws the field inside its container: the
// border and background (by focus and disabled state) with the focus ring, a prefix, the field's
// own view, and a trailing group with a loading spinner, a show-password toggle, a clear button
// and a suffix. It also gives the field its right-click edit menu, a paste hook, what assistive
// technology reads and, after a long press, the touch handles and edit menu.
#pragma once

#include "plume_component/input/content_type.h"
#include "plume_component/input/state.h"
#include "plume_component/native_menu.h"
#include "plume_component/sizing.h"
#include "uifw/accessibility.h"
#include "uifw/element.h"
#include "uifw/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace uifw {
struct ClipboardItem;
}

namespace plume_component::input::input {

using content_type::ContentType;
using state::TextInputState;

// Replaces the default right-click menu: given an empty menu, returns the menu to show (an
// empty one shows nothing).
using ContextMenuExtension =
    std::function<native_menu::NativeMenu(native_menu::NativeMenu, uifw::Window&, uifw::App&)>;
// Offered the clipboard's item before the field pastes it; true: handled, the field does not
// paste.
using PasteHandler = std::function<bool(const uifw::ClipboardItem&, uifw::Window&, uifw::App&)>;

// The measures of a single-line field of one size.
struct InputMetrics {
  uifw::Length height;
  uifw::AbsoluteLength text_size;
  uifw::AbsoluteLength line_height;
  float padding_y = 0; // pixels
  float padding_x = 0;
  float gap = 0;
};
InputMetrics input_metrics(sizing::Size size);

// The field's background and text colour by the theme: the background in light mode, the input
// border at 30 % in dark mode, and disabled the input border at 80 % with the muted text colour.
std::pair<uifw::Hsla, uifw::Hsla> input_style(bool disabled, const uifw::App& cx);

class Input : public uifw::Styled<Input> {
public:
  explicit Input(TextInputState state) : state_(std::move(state)) {}

  // The caller's style over the container's; its text alignment also aligns a single-line
  // field's text.
  uifw::StyleRefinement& style() { return style_; }

  // A multi-line field's height (ignored for single-line fields).
  Input&& height(uifw::Length h) {
    height_ = h;
    return std::move(*this);
  }
  Input&& size(sizing::Size s) {
    size_ = s;
    return std::move(*this);
  }
  // The container's element id (default: ("input", the field's entity id)).
  Input&& id(uifw::ElementId id) {
    id_ = std::move(id);
    return std::move(*this);
  }
  Input&& accessibility_id(std::string id) {
    accessibility_id_ = std::move(id);
    return std::move(*this);
  }
  Input&& aria_label(std::string label) {
    aria_label_ = std::move(label);
    return std::move(*this);
  }
  Input&& token(state::TokenRenderer renderer) {
    token_renderer_ = std::make_shared<const state::TokenRenderer>(std::move(renderer));
    return std::move(*this);
  }
  Input&& on_token_click(state::TokenClickHandler handler) {
    token_click_ = std::make_shared<const state::TokenClickHandler>(std::move(handler));
    return std::move(*this);
  }
  Input&& on_token_hover(state::TokenHoverHandler handler) {
    token_hover_ = std::make_shared<const state::TokenHoverHandler>(std::move(handler));
    return std::move(*this);
  }
  template <uifw::IntoElement E> Input&& prefix(E&& element) {
    prefix_.emplace(std::forward<E>(element));
    return std::move(*this);
  }
  template <uifw::IntoElement E> Input&& suffix(E&& element) {
    suffix_.emplace(std::forward<E>(element));
    return std::move(*this);
  }
  Input&& context_menu(ContextMenuExtension extension) {
    context_menu_ = std::make_shared<const ContextMenuExtension>(std::move(extension));
    return std::move(*this);
  }
  Input&& on_paste(PasteHandler handler) {
    paste_ = std::make_shared<const PasteHandler>(std::move(handler));
    return std::move(*this);
  }
  // Background, rounded corners and (with `bordered`) the border and focus look.
  Input&& appearance(bool on) {
    appearance_ = on;
    return std::move(*this);
  }
  // A clear button while a single-line field holds text.
  Input&& cleanable(bool on) {
    cleanable_ = on;
    return std::move(*this);
  }
  // The show/hide button of a masked field.
  Input&& mask_toggle(bool on) {
    mask_toggle_ = on;
    return std::move(*this);
  }
  Input&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }
  Input&& readonly(bool on) {
    readonly_ = on;
    return std::move(*this);
  }
  Input&& bordered(bool on) {
    bordered_ = on;
    return std::move(*this);
  }
  // The focused border colour and the focus ring (with `appearance` and `bordered`).
  Input&& focus_bordered(bool on) {
    focus_bordered_ = on;
    return std::move(*this);
  }
  Input&& content_type(std::optional<ContentType> kind) {
    content_type_ = kind;
    return std::move(*this);
  }
  // Unset: the role by the field's mode and content type; none: the container's own.
  Input&& role(uifw::RoleOverride r) {
    role_ = r;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  // The touch handles and edit menu of the field's touch selection; none without one.
  std::vector<uifw::AnyElement> render_touch_selection(uifw::Window& window, uifw::App& cx) const;
  uifw::AnyElement render_toggle_mask_button(bool masked) const;
  uifw::AnyElement render_clean_button() const;

  uifw::StyleRefinement style_;
  TextInputState state_;
  std::optional<uifw::Length> height_;
  sizing::Size size_ = sizing::Size::Medium;
  std::optional<uifw::ElementId> id_;
  std::optional<std::string> accessibility_id_;
  std::optional<std::string> aria_label_;
  std::shared_ptr<const state::TokenRenderer> token_renderer_;
  std::shared_ptr<const state::TokenClickHandler> token_click_;
  std::shared_ptr<const state::TokenHoverHandler> token_hover_;
  std::optional<uifw::AnyElement> prefix_;
  std::optional<uifw::AnyElement> suffix_;
  std::shared_ptr<const ContextMenuExtension> context_menu_;
  std::shared_ptr<const PasteHandler> paste_;
  bool appearance_ = true;
  bool cleanable_ = false;
  bool mask_toggle_ = false;
  bool disabled_ = false;
  bool readonly_ = false;
  bool bordered_ = true;
  bool focus_bordered_ = true;
  std::optional<ContentType> content_type_;
  uifw::RoleOverride role_ = uifw::RoleOverride::unset();
};

// The default right-click menu for what the field offers: in a code editor Go to Definition
// and Show Code Actions, then Cut, Copy, Paste and Select All, each disabled where it cannot act
// (no selection; a masked field never cuts or copies; a disabled or read-only one never cuts or
// pastes). Labels are the kit's texts in the current locale.
native_menu::NativeMenu
default_context_menu(const plume_base::input::state::InputContextMenuCapabilities& can);

} // namespace plume_component::input::input
