// The base layer's design tokens: semantic colours, the type scale, elevation shadows and the
// radius and spacing scales. Lengths are logical pixels.
#pragma once

#include <string>
#include <vector>

#include "uifw/color.h"
#include "uifw/style.h"

namespace plume_base::theme_tokens {

using uifw::Hsla;

struct ColorTokens {
  Hsla background;
  Hsla foreground;
  Hsla popover;
  Hsla popover_foreground;
  Hsla primary;
  Hsla primary_foreground;
  Hsla secondary;
  Hsla secondary_foreground;
  Hsla muted;
  Hsla muted_foreground;
  Hsla accent;
  Hsla accent_foreground;
  Hsla danger;
  Hsla danger_foreground;
  Hsla border;
  Hsla input;
  Hsla ring;
  Hsla selection;

  // Neutral greys on white, a red danger colour and a translucent blue selection.
  static ColorTokens light();
  bool operator==(const ColorTokens&) const = default;
};

struct TypeScaleStep {
  float size = 0;
  float line_height = 0;
  float weight = 400; // 400 is normal
  bool operator==(const TypeScaleStep&) const = default;
};

struct TypographyTokens {
  std::string font_family = ".SystemUIFont";
  std::string mono_font_family = "Menlo";
  TypeScaleStep xs{12, 16, 400};
  TypeScaleStep sm{14, 20, 400};
  TypeScaleStep base{16, 24, 400};
  TypeScaleStep lg{18, 28, 400};
  TypeScaleStep xl{20, 28, 400};
  TypeScaleStep code{13, 20, 400};
  bool operator==(const TypographyTokens&) const = default;
};

// Box shadows of three elevations.
struct ShadowTokens {
  std::vector<uifw::BoxShadow> sm;
  std::vector<uifw::BoxShadow> md;
  std::vector<uifw::BoxShadow> lg;

  // One shadow per elevation in `color`: offsets (0, 1), (0, 4), (0, 12), blurs 2, 8, 24,
  // spreads 0, -2, -4.
  static ShadowTokens elevations(const Hsla& color);
  bool operator==(const ShadowTokens&) const = default;
};

struct SemanticThemeTokens {
  ShadowTokens shadows;
  TypographyTokens typography;
  ColorTokens colors = ColorTokens::light();
  float radius_none = 0;
  float radius_sm = 3;
  float radius_md = 6;
  float radius_lg = 8;
  float radius_xl = 12;
  float radius_full = 9999;
  float spacing_xxs = 2;
  float spacing_xs = 4;
  float spacing_sm = 8;
  float spacing_md = 12;
  float spacing_lg = 16;
  float spacing_xl = 24;
  float spacing_xxl = 32;
  bool operator==(const SemanticThemeTokens&) const = default;
};

} // namespace plume_base::theme_tokens
