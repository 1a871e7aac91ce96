// Colour values: HSLA (what styles and themes hold) and RGBA (gamma-encoded sRGB, what the
// renderer paints), the conversions between them, and the colour arithmetic themes derive
// their colours with. Every component is a 32-bit float in 0..1; hue is a fraction of a turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace uifw {

struct Hsla;

struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 0.0f;

  bool operator==(const Rgba&) const = default;
  // The HSLA form of this colour; alpha is carried over.
  Hsla to_hsla() const;
  operator Hsla() const;
};

struct Hsla {
  float h = 0.0f;
  float s = 0.0f;
  float l = 0.0f;
  float a = 0.0f;

  bool operator==(const Hsla&) const = default;
  // Standard HSL to RGB, each channel clamped to 0..1; alpha carried over.
  Rgba to_rgba() const;

  // Alpha multiplied by `factor` (clamped to 0..1 first).
  Hsla opacity(float factor) const;
  // Alpha replaced by `alpha` clamped to 0..1.
  Hsla alpha(float alpha) const;
  // Alpha multiplied by 1 - `factor` (factor clamped to 0..1): 1 fades out completely.
  Hsla fade_out(float factor) const;
  // `top` painted over this colour: top itself when it is opaque, this colour when top is fully
  // transparent, else the channels mixed in RGB by top's alpha; the result keeps this alpha.
  Hsla blend(const Hsla& top) const;
  bool is_transparent() const { return a <= 0.0f; }
  bool is_opaque() const { return a >= 1.0f; }
};

// The colour space a gradient is interpolated in.
enum class ColorSpace : uint32_t { Srgb = 0, Oklab = 1 };

struct LinearColorStop {
  Hsla color{};
  float percentage = 0.0f; // position along the gradient line, 0..1
  bool operator==(const LinearColorStop&) const = default;
};

// A background: a solid colour or a two-stop linear gradient. Fields a kind does not use are
// zero.
struct Fill {
  enum class Kind : uint32_t { Solid = 0, LinearGradient = 1 };

  Kind kind = Kind::Solid;
  ColorSpace color_space = ColorSpace::Srgb;
  Hsla solid{};
  float angle = 0.0f; // degrees clockwise from "to top"
  LinearColorStop stops[2]{};

  Fill() = default;
  Fill(const Hsla& color) : solid(color) {}
  Fill(const Rgba& color) : solid(color.to_hsla()) {}
  bool operator==(const Fill& o) const {
    return kind == o.kind && color_space == o.color_space && solid == o.solid && angle == o.angle &&
           stops[0] == o.stops[0] && stops[1] == o.stops[1];
  }
  // The alpha of the solid colour and of both stop colours multiplied by `factor` (clamped to
  // 0..1).
  Fill opacity(float factor) const;
};

Fill linear_gradient(float angle, LinearColorStop from, LinearColorStop to,
                     ColorSpace space = ColorSpace::Srgb);

constexpr Hsla hsla(float h, float s, float l, float a) {
  return {h, s, l, a};
}
// 0xRRGGBB, opaque.
Rgba rgb(uint32_t hex);
// 0xRRGGBBAA.
Rgba rgba(uint32_t hex);
// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" in either case (a short digit stands for itself
// twice, a missing alpha for opaque); none for anything else, white space included.
std::optional<Rgba> parse_hex(std::string_view text);

constexpr Hsla black() {
  return {0.0f, 0.0f, 0.0f, 1.0f};
}
constexpr Hsla white() {
  return {0.0f, 0.0f, 1.0f, 1.0f};
}
// All four components zero.
constexpr Hsla transparent_black() {
  return {0.0f, 0.0f, 0.0f, 0.0f};
}
constexpr Hsla transparent_white() {
  return {0.0f, 0.0f, 1.0f, 0.0f};
}

} // namespace uifw
