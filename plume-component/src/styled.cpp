/*
 * Holds style helpers shared by the components: the focus ring, the shadows of popovers and modal
 * panels, the popover look, and padding in pixels. The focus ring is either a recoloured border or
 * a separate absolute outline, depending on the theme and on the border the element already has.
 * Lengths are turned into pixels first, because the ring's insets and radii are calculated from
 * them.
 */
#include "plume_component/styled.h"

#include <algorithm>
#include <array>

namespace plume_component::styled {

namespace {

using uifw::AbsoluteLength;
using uifw::Pixels;

// The pointers lead into c itself, so they serve for reading and writing and must not outlive it.
// Both uses in focus_ring share this order, which is what matches each radius to its own corner.
template <class T> std::array<std::optional<T>*, 4> corners(uifw::CornersRefinement<T>& c) {
  return {&c.top_left, &c.top_right, &c.bottom_right, &c.bottom_left};
}

// An unset length stays unset, leaving the caller to choose the fallback.
std::optional<float> px(const std::optional<AbsoluteLength>& length, Pixels rem_size) {
  if (!length)
    return std::nullopt;
  return length->to_pixels(rem_size).value;
}

// An absolutely positioned box that keeps its size in flex layout, inset by `inset` on each
// side, with a border of `width` in `color`.
uifw::Div outline(const std::array<float, 4>& inset, float width, const Hsla& color) {
  uifw::Div ring = uifw::div();
  uifw::StyleRefinement& s = ring.style();
  s.position = uifw::Position::Absolute;
  s.flex_grow = 0.0f;
  s.flex_shrink = 0.0f;
  s.flex_basis = uifw::Length::automatic();
  s.inset = {Pixels(inset[0]), Pixels(inset[1]), Pixels(inset[2]), Pixels(inset[3])};
  const AbsoluteLength w = Pixels(width);
  s.border_widths = {w, w, w, w};
  s.border_color = color;
  return ring;
}

} // namespace

// Changes style in place where a border shows the focus. A returned div is an outline for the
// caller to add to the element; nullopt means the recoloured border is enough.
std::optional<uifw::Div> focus_ring(uifw::StyleRefinement& style, FocusRingPlacement placement,
                                    Pixels rem_size, const theme::Theme& theme) {
  const Hsla ring = theme.colors.ring;
  auto& bw = style.border_widths;
  const std::array<std::optional<float>, 4> widths = {
      px(bw.top, rem_size), px(bw.right, rem_size), px(bw.bottom, rem_size), px(bw.left, rem_size)};
  std::array<std::optional<float>, 4> radii;
  const auto style_corners = corners(style.corner_radii);
  for (size_t i = 0; i < 4; ++i)
    radii[i] = px(*style_corners[i], rem_size);

  // Absolute insets count from inside the border, so the border width is added to the ring's own 3
  // px. A 1 px border gives an inset of -4, which puts the ring just outside the border, and a
  // corner radius of 6 becomes 9.
  if (theme.focus_ring) {
    style.border_color = ring;
    std::array<float, 4> inset;
    for (size_t i = 0; i < 4; ++i)
      inset[i] = -(widths[i].value_or(0.0f) + 3.0f);
    uifw::Div div = outline(inset, 3.0f, ring.alpha(0.5f));
    const auto ring_corners = corners(div.style().corner_radii);
    for (size_t i = 0; i < 4; ++i)
      *ring_corners[i] = Pixels(radii[i].value_or(0.0f) + 3.0f);
    return div;
  }

  // One side with a visible border is enough to skip the outline. Below this point every border
  // width is zero or unset, so the insets need no correction for it.
  if (std::any_of(widths.begin(), widths.end(), [](auto w) { return w.value_or(0.0f) > 0.0f; })) {
    style.border_color = ring;
    return std::nullopt;
  }
  // With a rem of 16 px this is 2 px.
  const float eighth = rem_size.value / 8.0f;
  Hsla color = ring;
  float d = 0.0f;
  switch (placement.kind) {
  case FocusRingPlacement::Kind::Edge:
    break;
  case FocusRingPlacement::Kind::Inset:
    color = placement.inset_color;
    d = eighth;
    break;
  case FocusRingPlacement::Kind::Outset:
    d = -eighth;
    break;
  }
  uifw::Div div = outline({d, d, d, d}, 1.0f, color);
  const auto ring_corners = corners(div.style().corner_radii);
  // The radius follows the offset to keep the curves parallel. For a radius of 6 and an offset of
  // 2, Inset gives 4 and Outset 8; an inset larger than the radius stops at 0.
  for (size_t i = 0; i < 4; ++i)
    *ring_corners[i] = Pixels(std::max(radii[i].value_or(0.0f) - d, 0.0f));
  return div;
}

std::vector<uifw::BoxShadow> popover_shadow(const Hsla& color, float strength) {
  // Scales all three shadows. A strength of 0.5 turns a colour alpha of 0.1 into 0.05, and the
  // black shade also gets 0.05.
  const float s = std::clamp(strength, 0.0f, 1.0f);
  const Hsla shade = uifw::black().alpha(s * 0.1f);
  const auto shadow = [](const Hsla& c, float y, float blur, float spread) {
    return uifw::BoxShadow{c, {Pixels(0.0f), Pixels(y)}, Pixels(blur), Pixels(spread)};
  };
  return {
      shadow(color.alpha(s * color.a), 0, 0, 1),
      shadow(shade, 4, 3, -1),
      shadow(shade, 2, 2, -2),
  };
}

void apply_popover_style(uifw::StyleRefinement& style, const theme::Theme& theme) {
  style.background = uifw::Fill(theme.colors.popover_background);
  style.text.color = theme.colors.popover_foreground;
  style.box_shadow = popover_shadow(theme.colors.foreground.alpha(0.1f), 1.0f);
  const AbsoluteLength r = Pixels(theme.radius);
  style.corner_radii = {r, r, r, r};
}

float padding_px(const std::optional<uifw::DefiniteLength>& padding, const uifw::Window& window,
                 float unset) {
  // The unset value is used only when there is no padding at all; a padding that can't be resolved
  // counts as 0.
  if (!padding)
    return unset;
  const Pixels rem = window.rem_size();
  return padding->resolve(window.text_style().font_size_in_pixels(rem), rem)
      .value_or(uifw::px(0))
      .value;
}

std::vector<uifw::BoxShadow> modal_panel_shadows(float alpha) {
  // The negative spreads pull the shadows in at the sides, so that with their downward offset they
  // show mainly below the panel.
  const Hsla black{0.0f, 0.0f, 0.0f, alpha};
  return {uifw::BoxShadow{black, {uifw::px(0), uifw::px(20)}, uifw::px(25), uifw::px(-5)},
          uifw::BoxShadow{black, {uifw::px(0), uifw::px(8)}, uifw::px(10), uifw::px(-6)}};
}

} // namespace plume_component::styled
