/*
 * Converts colors between RGB and HSL, scales and blends them, and builds them from packed
 * integers or hex text. Channels are floats in which 1 is full, and hue too counts a whole turn as
 * 1. Packed and parsed colors meet in one helper that divides bytes by 255, while blending mixes
 * in RGB and converts back to HSL.
 */
#include "uifw/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace uifw {
namespace {

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

float hue_to_channel(float p, float q, float t) {
  if (t < 0.0f)
    t += 1.0f;
  if (t > 1.0f)
    t -= 1.0f;
  if (t < 1.0f / 6.0f)
    return p + (q - p) * 6.0f * t;
  if (t < 0.5f)
    return q;
  if (t < 2.0f / 3.0f)
    return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  return p;
}

Rgba from_hex(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
          static_cast<float>(b) / 255.0f, static_cast<float>(a) / 255.0f};
}

} // namespace

Hsla Rgba::to_hsla() const {
  float hi = std::max({r, g, b});
  float lo = std::min({r, g, b});
  float d = hi - lo;
  float l = (hi + lo) * 0.5f;
  float s = 0.0f;
  // Black and white skip the division, whose divisor would be zero, and keep saturation 0.
  if (l != 0.0f && l != 1.0f)
    s = l < 0.5f ? d / (2.0f * l) : d / (2.0f - 2.0f * l);
  float h = 0.0f;
  if (d != 0.0f) {
    if (hi == r) {
      // fmod keeps the sign: (1, 0, 0.5) gives -0.5, which is raised to 5.5 and becomes a hue of
      // 0.917.
      h = std::fmod((g - b) / d, 6.0f);
      if (h < 0.0f)
        h += 6.0f;
      h /= 6.0f;
    } else if (hi == g) {
      h = ((b - r) / d + 2.0f) / 6.0f;
    } else {
      h = ((r - g) / d + 4.0f) / 6.0f;
    }
  }
  return {h, s, l, a};
}

Rgba::operator Hsla() const {
  return to_hsla();
}

Rgba Hsla::to_rgba() const {
  if (s == 0.0f)
    return {clamp01(l), clamp01(l), clamp01(l), a};
  float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  float p = 2.0f * l - q;
  return {clamp01(hue_to_channel(p, q, h + 1.0f / 3.0f)), clamp01(hue_to_channel(p, q, h)),
          clamp01(hue_to_channel(p, q, h - 1.0f / 3.0f)), a};
}

Hsla Hsla::opacity(float factor) const {
  return {h, s, l, a * clamp01(factor)};
}

Hsla Hsla::alpha(float value) const {
  return {h, s, l, clamp01(value)};
}

Hsla Hsla::fade_out(float factor) const {
  return {h, s, l, a * (1.0f - clamp01(factor))};
}

// The result keeps this color's alpha, top's being only the mixing weight; a fully opaque top is
// returned whole, its own alpha included.
Hsla Hsla::blend(const Hsla& top) const {
  if (top.a >= 1.0f)
    return top;
  if (top.a <= 0.0f)
    return *this;
  Rgba base = to_rgba();
  Rgba over = top.to_rgba();
  float t = top.a;
  Rgba mixed{base.r * (1.0f - t) + over.r * t, base.g * (1.0f - t) + over.g * t,
             base.b * (1.0f - t) + over.b * t, a};
  return mixed.to_hsla();
}

Fill Fill::opacity(float factor) const {
  Fill f = *this;
  f.solid = solid.opacity(factor);
  f.stops[0].color = stops[0].color.opacity(factor);
  f.stops[1].color = stops[1].color.opacity(factor);
  return f;
}

Fill linear_gradient(float angle, LinearColorStop from, LinearColorStop to, ColorSpace space) {
  Fill f;
  f.kind = Fill::Kind::LinearGradient;
  f.color_space = space;
  f.angle = angle;
  f.stops[0] = from;
  f.stops[1] = to;
  return f;
}

Rgba rgb(uint32_t hex) {
  return from_hex((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 255);
}

Rgba rgba(uint32_t hex) {
  return from_hex(hex >> 24, (hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff);
}

std::optional<Rgba> parse_hex(std::string_view text) {
  if (text.empty() || text[0] != '#')
    return std::nullopt;
  const std::string_view digits = text.substr(1);
  const size_t n = digits.size();
  if ((n != 3 && n != 4 && n != 6 && n != 8) ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
    return std::nullopt;
  // A short form's digit stands for itself twice ("f" is "ff").
  const size_t width = n <= 4 ? 1 : 2;
  uint32_t bytes[4] = {0, 0, 0, 255};
  for (size_t k = 0; k < n / width; ++k) {
    std::from_chars(digits.data() + k * width, digits.data() + (k + 1) * width, bytes[k], 16);
    // Fifteen times 17 is 255, so f widens to ff.
    if (width == 1)
      bytes[k] *= 17;
  }
  return from_hex(bytes[0], bytes[1], bytes[2], bytes[3]);
}

} // namespace uifw
