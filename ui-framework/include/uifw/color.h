// Colour values: HSLA (what styles and themes hold) and RGBA (gamma-encoded sRGB, what the
// renderer paints), the conversions between them, and the colour arithmetic themes derive
// their colours with. Every component is a 32-bit float in 0..1; hue is a fraction of a turn.
#pragma once

#include <cstdint>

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

constexpr Hsla hsla(float h, float s, float l, float a) {
  return {h, s, l, a};
}
// 0xRRGGBB, opaque.
Rgba rgb(uint32_t hex);
// 0xRRGGBBAA.
Rgba rgba(uint32_t hex);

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
