// Tooltips of the kit's controls: the Tooltip panel (its words or any element, then the key
// badge of an action), the renderer every window's tooltip layer draws it with (rising 4 px into
// place and fading in, or gliding over from the tooltip it replaces), and ManagedTooltipExt, which
// connects a control to its window's tooltip layer: hovering shows the tooltip, leaving hides it
// and a left press hides it at once. A window without component state shows none.
#pragma once

#include "plume_base/tooltip.h"
#include "plume_component/kbd.h"
#include "plume_component/text.h"
#include "uifw/action.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/interactive.h"
#include "uifw/style.h"

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace uifw {
class App;
class Window;
template <class T> class Context;
} // namespace uifw

namespace plume_component::tooltip {

using plume_base::tooltip::OverlaySide;
using plume_base::tooltip::TooltipBuilder;
using plume_base::tooltip::TooltipTransition;

// An action whose key binding a tooltip shows, looked up in the key context `context` when one
// is given, else along the window's focused path.
struct TooltipAction {
  uifw::AnyAction action;
  std::optional<std::string> context;
};

class Tooltip : public uifw::Styled<Tooltip> {
public:
  using ElementBuilder = std::function<uifw::AnyElement(uifw::Window&, uifw::App&)>;

  // The words `text`, no badge, no action.
  explicit Tooltip(text::Text text) : content_(std::move(text)) {}
  // Whatever `builder` draws, no badge, no action.
  static Tooltip element(ElementBuilder builder);

  // Shows the binding of `action` after the content, unless a badge is given.
  Tooltip&& action(uifw::AnyAction action, std::optional<std::string> context = std::nullopt) {
    action_ = TooltipAction{std::move(action), std::move(context)};
    return std::move(*this);
  }
  Tooltip&& action(std::optional<TooltipAction> action) {
    action_ = std::move(action);
    return std::move(*this);
  }
  // Shows `kbd` after the content.
  Tooltip&& key_binding(kbd::Kbd kbd) {
    kbd_ = std::move(kbd);
    return std::move(*this);
  }
  // Refines the panel's look over its defaults.
  uifw::StyleRefinement& style() { return style_; }

  // A view holding `tooltip`: what a managed control's builder returns.
  static uifw::AnyView build(Tooltip tooltip, uifw::Window& window, uifw::App& cx);

  uifw::AnyElement render(uifw::Window& window, uifw::Context<Tooltip>& cx);

private:
  explicit Tooltip(ElementBuilder builder) : content_(std::move(builder)) {}

  uifw::StyleRefinement style_;
  std::optional<kbd::Kbd> kbd_;
  std::variant<text::Text, ElementBuilder> content_;
  std::optional<TooltipAction> action_;
};

// The renderer of every kit window's tooltip layer: a new tooltip rises 4 px into place while
// fading in over 150 ms; one that replaces a tooltip on the same row glides over from the old
// anchor's centre in 200 ms, and one that moves 10 px or more up or down just appears. Reduce
// motion draws each in place at once.
uifw::AnyElement render_tooltip(uifw::AnyView view, const TooltipTransition& transition,
                                uifw::Window& window, uifw::App& cx);

// A control that can carry a managed tooltip: it takes listeners and children. The base Button
// and a Div with an element id are such controls (without an id a Div is not told of the
// pointer leaving it across frames).
template <class D>
concept ManagedTooltipExt = requires(D& control) {
  { control.interactivity() } -> std::same_as<uifw::Interactivity&>;
  control.child(uifw::div());
};

namespace detail {
// Gives `interactivity` the hover handler (replacing any earlier one) and the left-press handler
// of a managed tooltip; returns the full-size canvas child that measures the control.
uifw::AnyElement attach_managed_tooltip(uifw::Interactivity& interactivity,
                                        std::optional<OverlaySide> placement,
                                        TooltipBuilder builder);
} // namespace detail

// `control` showing builder(Window&, App&)'s view as its tooltip, on `placement`'s side of it
// (above when absent). Like the styling methods it works on the control given and hands it on,
// so a control passes through without a copy.
template <ManagedTooltipExt D>
requires(!std::is_lvalue_reference_v<D>) D &&
    managed_tooltip_with_placement(D&& control, std::optional<OverlaySide> placement,
                                   TooltipBuilder builder) {
  control.child(
      detail::attach_managed_tooltip(control.interactivity(), placement, std::move(builder)));
  return std::move(control);
}
template <ManagedTooltipExt D>
requires(!std::is_lvalue_reference_v<D>) D && managed_tooltip(D&& control, TooltipBuilder builder) {
  return managed_tooltip_with_placement(std::move(control), std::nullopt, std::move(builder));
}

// The tooltip settings of a themed control.
struct ComponentTooltip {
  std::optional<text::Text> text;
  std::shared_ptr<const TooltipAction> action;
  TooltipBuilder builder; // empty: none

  // `control` with the builder's tooltip, else one of the text (with the action's badge), else
  // unchanged.
  template <ManagedTooltipExt D>
  requires(!std::is_lvalue_reference_v<D>) D && apply(D&& control)
  const {
    if (builder)
      return managed_tooltip(std::move(control), builder);
    if (text)
      return managed_tooltip(std::move(control), text_builder());
    return std::move(control);
  }

  // The builder of the text's tooltip with the action's badge (the text must be set).
  TooltipBuilder text_builder() const;
};

} // namespace plume_component::tooltip
