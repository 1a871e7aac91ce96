// Themed style helpers: the keyboard-focus ring of controls, the popover look and its shadow,
// and what the modal panels (dialog, sheet) share. They read the application theme afresh on
// every call and keep no state.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/style.h"
#include "uifw/window.h"

namespace plume_component::styled {

using theme::Hsla;

// Where the focus outline goes when the theme's focus rings are switched off: on the edge, one
// eighth of a rem inside it (in the colour carried) or one eighth of a rem outside it. With
// the rings on every placement draws the same ring.
struct FocusRingPlacement {
  enum class Kind : uint8_t { Edge, Inset, Outset };
  Kind kind = Kind::Edge;
  Hsla inset_color{};

  static FocusRingPlacement edge() { return {}; }
  static FocusRingPlacement inset(const Hsla& color) { return {Kind::Inset, color}; }
  static FocusRingPlacement outset() { return {Kind::Outset, {}}; }
};

// Gives `style` the focus border colour and returns the outline child to lay over the control,
// if one is drawn.
std::optional<uifw::Div> focus_ring(uifw::StyleRefinement& style, FocusRingPlacement placement,
                                    uifw::Pixels rem_size, const theme::Theme& theme);

// The control (anything with `style()` and `child`) with the theme's focus indication added.
template <class Control>
Control focus_style(Control control, FocusRingPlacement placement, uifw::Window& window,
                    const uifw::App& cx) {
  if (auto ring =
          focus_ring(control.style(), placement, window.rem_size(), theme::Theme::global(cx)))
    return std::move(control).child(std::move(*ring));
  return control;
}

// The three shadows of a floating surface: a one-pixel ring in `color` and two soft black
// shadows, all scaled by `strength` (clamped to 0..1).
std::vector<uifw::BoxShadow> popover_shadow(const Hsla& color, float strength);

// Gives `style` the popover look: background, text colour, shadow and corner radius.
void apply_popover_style(uifw::StyleRefinement& style, const theme::Theme& theme);

// The container (anything with `style()`) with the popover look; its border is left alone.
template <class Container> Container popover_style(Container container, const uifw::App& cx) {
  apply_popover_style(container.style(), theme::Theme::global(cx));
  return container;
}

// A padding of a style in pixels: rems by the window's rem size, fractions by its text size;
// `unset` when the style leaves it out.
float padding_px(const std::optional<uifw::DefiniteLength>& padding, const uifw::Window& window,
                 float unset = 16.0f);

// The two soft black shadows under a modal panel (dialog or sheet), at `alpha`.
std::vector<uifw::BoxShadow> modal_panel_shadows(float alpha);

} // namespace plume_component::styled
