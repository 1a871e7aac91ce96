// Colours as the emulation core stores them: 8-bit RGB triples, the cell colour in its three
// forms (named, indexed, direct RGB) and the table of colours a program has redefined.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace plume_term::vt {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Numbers of the named colours: 0-15 are the ANSI colours, then the defaults and the dim and
// bright variants.
namespace named {
inline constexpr uint16_t kForeground = 256;
inline constexpr uint16_t kBackground = 257;
inline constexpr uint16_t kCursor = 258;
inline constexpr uint16_t kDimBlack = 259; // dim black .. dim white are 259-266
inline constexpr uint16_t kBrightForeground = 267;
inline constexpr uint16_t kDimForeground = 268;
inline constexpr uint16_t kCount = 269;
} // namespace named

// A cell colour in four bytes: a kind and its value.
class Color {
public:
  enum class Kind : uint8_t { Named, Indexed, Rgb };

  constexpr Color() : Color(Kind::Named, named::kForeground & 0xFF, named::kForeground >> 8, 0) {}
  static constexpr Color named(uint16_t n) {
    return {Kind::Named, uint8_t(n & 0xFF), uint8_t(n >> 8), 0};
  }
  static constexpr Color indexed(uint8_t i) { return {Kind::Indexed, i, 0, 0}; }
  static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {Kind::Rgb, r, g, b}; }
  static constexpr Color rgb(Rgb c) { return rgb(c.r, c.g, c.b); }

  constexpr Kind kind() const { return kind_; }
  // The named colour's number (Named only).
  constexpr uint16_t named_index() const { return uint16_t(a_ | (b_ << 8)); }
  // The palette index (Indexed only).
  constexpr uint8_t index() const { return a_; }
  // The triple (Rgb only).
  constexpr Rgb rgb_value() const { return {a_, b_, c_}; }

  friend constexpr bool operator==(const Color& a, const Color& b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
  }

private:
  constexpr Color(Kind k, uint8_t a, uint8_t b, uint8_t c) : kind_(k), a_(a), b_(b), c_(c) {}
  Kind kind_;
  uint8_t a_, b_, c_;
};
static_assert(sizeof(Color) == 4);

inline constexpr Color kDefaultForeground = Color::named(named::kForeground);
inline constexpr Color kDefaultBackground = Color::named(named::kBackground);

// Colours set by the running program (palette entries 0-255 and the named colours 256-268),
// indexed as the named colours are; an absent entry means the theme's colour.
class ColorOverrides {
public:
  const std::optional<Rgb>& operator[](size_t i) const { return colors_[i]; }
  void set(size_t i, Rgb c) { colors_[i] = c; }
  void reset(size_t i) { colors_[i].reset(); }
  void reset_all() { colors_.fill(std::nullopt); }
  friend bool operator==(const ColorOverrides&, const ColorOverrides&) = default;

private:
  std::array<std::optional<Rgb>, named::kCount> colors_{};
};

} // namespace plume_term::vt
