// The base layer's pressable element: an element with an id that lays out its children,
// keeps a focus handle across frames, reports clicks (pointer, and Enter or Space released on
// it while focused) and carries a selected and a disabled style. It has no look of its own; the
// themed button builds one on top. A disabled button takes no focus, runs no click handler and
// swallows left presses over it.
#pragma once

#include "uifw/accessibility.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"
#include "uifw/interactive.h"
#include "uifw/style.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_base::button {

// The styles a button takes on when selected and when disabled (disabled wins where both set a
// property).
struct ButtonStyles {
  uifw::StyleRefinement selected;
  uifw::StyleRefinement disabled;
};

class Button : public uifw::Styled<Button>,
               public uifw::ParentElement<Button>,
               public uifw::InteractiveElement<Button> {
public:
  using ClickHandler = std::function<void(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;

  explicit Button(uifw::ElementId id) : inner_(uifw::div().id(id)), id_(std::move(id)) {}

  // Styling refines the button's own style; hover, active and group-hover styles and mouse
  // listeners go to the inner element.
  uifw::StyleRefinement& style() { return style_; }
  uifw::Interactivity& interactivity() { return inner_.interactivity(); }

  // Refines the selected and disabled styles in place: f(ButtonStyles&).
  template <class F> Button&& styles(F&& f) {
    std::forward<F>(f)(styles_);
    return std::move(*this);
  }
  // One shadow: black at 5 % opacity, 1 px down, blurred 2 px.
  Button&& shadow_xs();

  // Replaces the click handler.
  Button&& on_click(ClickHandler handler) {
    on_click_ = std::make_shared<ClickHandler>(std::move(handler));
    return std::move(*this);
  }
  // Uses `handle` instead of the focus handle kept under the button's id.
  Button&& track_focus(const uifw::FocusHandle& handle) {
    focus_ = handle;
    return std::move(*this);
  }
  Button&& selected(bool on) {
    selected_ = on;
    return std::move(*this);
  }
  Button&& disabled(bool on) {
    disabled_ = on;
    return std::move(*this);
  }
  Button&& tab_index(int index) {
    tab_index_ = index;
    return std::move(*this);
  }
  Button&& tab_stop(bool on) {
    tab_stop_ = on;
    return std::move(*this);
  }
  Button&& focusable(bool on) {
    focusable_ = on;
    return std::move(*this);
  }
  // Unset (the default) reports a button; none leaves the inner element's own role (none).
  Button&& role(uifw::RoleOverride role) {
    role_ = role;
    return std::move(*this);
  }
  Button&& accessibility_label(std::string label) {
    accessibility_label_ = std::move(label);
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Div inner_;
  uifw::ElementId id_;
  uifw::StyleRefinement style_;
  ButtonStyles styles_;
  std::optional<uifw::FocusHandle> focus_;
  std::optional<std::string> accessibility_label_;
  std::shared_ptr<ClickHandler> on_click_;
  int tab_index_ = 0;
  bool selected_ = false;
  bool disabled_ = false;
  bool tab_stop_ = true;
  bool focusable_ = true;
  uifw::RoleOverride role_{};
};

} // namespace plume_base::button
