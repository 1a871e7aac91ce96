// Colour values of the theme: fills, the readers of colour, palette-reference and
// linear-gradient texts, the built-in palette, and mixing in Oklab. Colours are uifw's HSLA.
//
// The readers are pure functions of their text (palette references read the built-in
// palette, built once on first use). Their errors are plain messages; the theme drops them
// and takes a fallback colour, so a bad value never stops a theme from loading.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "keel/result.h"
#include "uifw/color.h"

namespace plume_component::theme::color {

using keel::Result;

using uifw::Hsla;
using uifw::Rgba;

// Colours are identical only when all four components are equal bit for bit (so 0 and -0
// differ, and a NaN equals only the same NaN). The theme compares colours this way.
bool identical(const Hsla& x, const Hsla& y);

struct Oklab {
  float l = 0;
  float a = 0;
  float b = 0;
};

// A stop of a linear gradient: a colour at a position 0..1 along the gradient line.
struct LinearColorStop {
  Hsla color;
  float position = 0;
};

enum class BackgroundKind : uint32_t { Solid = 0, LinearGradient = 1 };
// The space a gradient is interpolated in.
enum class ColorSpace : uint32_t { Srgb = 0, Oklab = 1 };

// A fill: a solid colour or a two-stop linear gradient. Fields a kind does not use are zero.
struct Background {
  BackgroundKind kind = BackgroundKind::Solid;
  ColorSpace color_space = ColorSpace::Srgb;
  Hsla solid;
  float angle = 0; // degrees clockwise from "to top"
  std::array<LinearColorStop, 2> stops{};
};

// Kinds and colour spaces compare as integers, colours as `identical`, the angle and the stop
// positions as numbers (0 equals -0; a NaN equals nothing).
bool operator==(const Background& x, const Background& y);

// A two-stop linear gradient as read from "linear-gradient(...)".
struct LinearGradient {
  float angle = 0;
  LinearColorStop from;
  LinearColorStop to;
};

// ---- Colour arithmetic (32-bit floats throughout); HSLA opacity, alpha, blend and the
// conversions are uifw's.

// The fill with the alpha of its solid colour and both stop colours multiplied by f
// (f clamped to 0..1).
Background fill_opacity(const Background& fill, float f);
// The same fill as the framework paints it.
uifw::Fill to_fill(const Background& fill);
// Mixes `self` with `other` in Oklab with premultiplied alpha; `factor` (clamped to 0..1) is
// self's weight. A mixed alpha of 0 gives the all-zero colour.
Hsla mix_oklab(const Hsla& self, const Hsla& other, float factor);

namespace oklab {
Oklab rgb_to_oklab(const Rgba& c);            // alpha ignored
Rgba oklab_to_rgb(float l, float a, float b); // channels clamped to 0..1, alpha 1
} // namespace oklab

// ---- Readers

// A hexadecimal colour ("#f5f5f5", "#3b82f640") or a palette reference ("red-500", "white",
// "neutral-200/60": step 200 at 60 % opacity).
Result<Hsla> try_parse_color(std::string_view text);

// A "#" and 3, 4, 6 or 8 hexadecimal digits, white space at either end ignored. The short
// forms stand for each digit written twice; without alpha digits the colour is opaque.
Result<Hsla> parse_hex_color(std::string_view text);

// "linear-gradient([angle or direction,] stop, stop)"; without a direction the angle is 180.
Result<LinearGradient> parse_linear_gradient(std::string_view text);

// "<colour> [<position>%]"; without a position the stop sits at `default_position`.
Result<LinearColorStop> parse_linear_color_stop(std::string_view text, float default_position);

// The names a palette reference may use: white, black and 19 of the palette's families.
class ColorName {
public:
  enum Value : uint8_t {
    White,
    Black,
    Neutral,
    Gray,
    Red,
    Orange,
    Amber,
    Yellow,
    Lime,
    Green,
    Emerald,
    Teal,
    Cyan,
    Sky,
    Blue,
    Indigo,
    Violet,
    Purple,
    Fuchsia,
    Pink,
    Rose,
  };

  constexpr ColorName(Value v) : value_(v) {}
  constexpr Value value() const { return value_; }
  friend bool operator==(ColorName, ColorName) = default;

  // The name compared after full Unicode lower-casing; error "Invalid color name".
  static Result<ColorName> try_from(std::string_view name);

  // The palette colour at `step`; white and black ignore the step, and a step the family
  // lacks reads as 500.
  Hsla scale(uint64_t step) const;

private:
  Value value_;
};

// ---- The palette

// One palette entry: its step (0 when the entry gives none) and its colour.
struct BrindleColor {
  uint64_t scale = 0;
  Hsla hsla;
};

// A palette family: step number to colour.
using ColorScale = std::map<uint64_t, Hsla>;

struct BrindleColors {
  BrindleColor black;
  BrindleColor white;
  ColorScale slate, gray, zinc, neutral, stone, red, orange, amber, yellow, lime, green, emerald,
      teal, cyan, sky, blue, indigo, violet, purple, fuchsia, pink, rose;
};

// Reads a palette from its JSON text (object form, or the array of 24 values in field
// order). Errors carry the line and column where reading stopped.
Result<BrindleColors> read_palette(std::string_view json);

// Reads a palette colour text of three parts, "210 40% 98%" (hue in degrees, saturation and
// lightness in percent; "%" optional and repeatable), each component clamped to 0..1.
Result<Hsla> from_hsl_channel(std::string_view text);

// The built-in palette, read on first use; a defect in it stops the program.
const BrindleColors& default_colors();

} // namespace plume_component::theme::color
