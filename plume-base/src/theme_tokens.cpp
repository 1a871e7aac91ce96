/*
 * Supplies the light color set, built almost wholly from greys, and a scale of three shadows in a
 * color the caller picks.
 */
#include "plume_base/theme_tokens.h"

namespace plume_base::theme_tokens {

namespace {

// Zero saturation makes the hue irrelevant; lightness runs from 0 for black to 1 for white.
Hsla grey(float lightness) {
  return {0.0f, 0.0f, lightness, 1.0f};
}

uifw::BoxShadow shadow(const Hsla& color, float y, float blur, float spread) {
  return {color, {uifw::Pixels(0.0f), uifw::Pixels(y)}, uifw::Pixels(blur), uifw::Pixels(spread)};
}

} // namespace

// The selection color is mostly transparent, so that what it covers stays readable.
ColorTokens ColorTokens::light() {
  return ColorTokens{
      .background = grey(1.0f),
      .foreground = grey(0.039f),
      .popover = grey(1.0f),
      .popover_foreground = grey(0.039f),
      .primary = grey(0.09f),
      .primary_foreground = grey(0.98f),
      .secondary = grey(0.898f),
      .secondary_foreground = grey(0.09f),
      .muted = grey(0.961f),
      .muted_foreground = grey(0.451f),
      .accent = grey(0.961f),
      .accent_foreground = grey(0.09f),
      .danger = {0.0f, 0.842f, 0.602f, 1.0f},
      .danger_foreground = grey(0.98f),
      .border = grey(0.898f),
      .input = grey(0.898f),
      .ring = grey(0.639f),
      .selection = uifw::rgb(0x55A0FC).to_hsla().alpha(0.3f),
  };
}

// Offset and blur grow with each level, while the spread turns negative from md on. Each level is
// a list holding one shadow.
ShadowTokens ShadowTokens::elevations(const Hsla& color) {
  return ShadowTokens{
      .sm = {shadow(color, 1, 2, 0)},
      .md = {shadow(color, 4, 8, -2)},
      .lg = {shadow(color, 12, 24, -4)},
  };
}

} // namespace plume_base::theme_tokens
