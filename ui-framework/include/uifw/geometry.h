// Geometry value types shared by layout, painting and input: logical pixels, rems, points,
// sizes, rectangles, per-edge and per-corner values. All are plain values with the arithmetic
// views and kit components compute with.
#pragma once

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>

namespace uifw {

// A length in logical pixels (before the window's scale factor).
struct Pixels {
  float value = 0.0f;

  constexpr Pixels() = default;
  constexpr explicit Pixels(float v) : value(v) {}

  static constexpr Pixels zero() { return Pixels(0.0f); }
  static constexpr Pixels max() { return Pixels(std::numeric_limits<float>::max()); }

  constexpr Pixels operator-() const { return Pixels(-value); }
  constexpr Pixels operator+(Pixels o) const { return Pixels(value + o.value); }
  constexpr Pixels operator-(Pixels o) const { return Pixels(value - o.value); }
  constexpr Pixels operator*(float f) const { return Pixels(value * f); }
  constexpr Pixels operator/(float f) const { return Pixels(value / f); }
  // The ratio of two lengths.
  constexpr float operator/(Pixels o) const { return value / o.value; }
  constexpr Pixels& operator+=(Pixels o) { return value += o.value, *this; }
  constexpr Pixels& operator-=(Pixels o) { return value -= o.value, *this; }
  constexpr Pixels& operator*=(float f) { return value *= f, *this; }
  constexpr Pixels& operator/=(float f) { return value /= f, *this; }
  constexpr auto operator<=>(const Pixels&) const = default;

  Pixels floor() const { return Pixels(std::floor(value)); }
  Pixels ceil() const { return Pixels(std::ceil(value)); }
  Pixels round() const { return Pixels(std::round(value)); }
  Pixels abs() const { return Pixels(std::fabs(value)); }
  // The smaller of the two; NaN-free inputs assumed.
  constexpr Pixels min(Pixels o) const { return value <= o.value ? *this : o; }
  constexpr Pixels max(Pixels o) const { return value >= o.value ? *this : o; }
  constexpr Pixels clamp(Pixels lo, Pixels hi) const { return max(lo).min(hi); }
};

constexpr Pixels operator*(float f, Pixels p) {
  return p * f;
}
constexpr Pixels px(float v) {
  return Pixels(v);
}

// A length in multiples of the window's root font size.
struct Rems {
  float value = 0.0f;

  constexpr Rems() = default;
  constexpr explicit Rems(float v) : value(v) {}
  constexpr Pixels to_pixels(Pixels rem_size) const { return rem_size * value; }
  constexpr Rems operator-() const { return Rems(-value); }
  constexpr Rems operator*(float f) const { return Rems(value * f); }
  constexpr auto operator<=>(const Rems&) const = default;
};

constexpr Rems rems(float v) {
  return Rems(v);
}

// A length in pixels or rems; what border widths and corner radii take.
struct AbsoluteLength {
  float value = 0.0f;
  bool is_rems = false;

  constexpr AbsoluteLength() = default;
  constexpr AbsoluteLength(Pixels p) : value(p.value) {}
  constexpr AbsoluteLength(Rems r) : value(r.value), is_rems(true) {}
  constexpr Pixels to_pixels(Pixels rem_size) const {
    return is_rems ? rem_size * value : Pixels(value);
  }
  constexpr bool operator==(const AbsoluteLength&) const = default;
};

// An absolute length or a fraction of the containing size (what percentages become).
struct DefiniteLength {
  AbsoluteLength absolute{};
  float fraction = 0.0f;
  bool is_fraction = false;

  constexpr DefiniteLength() = default;
  constexpr DefiniteLength(Pixels p) : absolute(p) {}
  constexpr DefiniteLength(Rems r) : absolute(r) {}
  constexpr DefiniteLength(AbsoluteLength a) : absolute(a) {}
  static constexpr DefiniteLength of_fraction(float f) {
    DefiniteLength d;
    d.fraction = f;
    d.is_fraction = true;
    return d;
  }
  // Pixels; a fraction of an unknown base is unknown.
  constexpr std::optional<Pixels> resolve(std::optional<Pixels> base, Pixels rem_size) const {
    if (!is_fraction)
      return absolute.to_pixels(rem_size);
    if (!base)
      return std::nullopt;
    return *base * fraction;
  }
  constexpr bool operator==(const DefiniteLength&) const = default;
};

// A definite length or auto.
struct Length {
  DefiniteLength definite{};
  bool is_auto = false;

  constexpr Length() = default;
  constexpr Length(Pixels p) : definite(p) {}
  constexpr Length(Rems r) : definite(r) {}
  constexpr Length(AbsoluteLength a) : definite(a) {}
  constexpr Length(DefiniteLength d) : definite(d) {}
  static constexpr Length automatic() {
    Length l;
    l.is_auto = true;
    return l;
  }
  // Pixels; auto, and a fraction of an unknown base, are unknown.
  constexpr std::optional<Pixels> resolve(std::optional<Pixels> base, Pixels rem_size) const {
    if (is_auto)
      return std::nullopt;
    return definite.resolve(base, rem_size);
  }
  constexpr bool operator==(const Length&) const = default;
};

// A fraction of the containing size: relative(0.5) is 50 %.
constexpr DefiniteLength relative(float fraction) {
  return DefiniteLength::of_fraction(fraction);
}
constexpr Length auto_length() {
  return Length::automatic();
}

template <class T = Pixels> struct Point {
  T x{};
  T y{};

  constexpr Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
  constexpr Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
  constexpr Point operator-() const { return {-x, -y}; }
  constexpr Point operator*(float f) const { return {x * f, y * f}; }
  constexpr Point operator/(float f) const { return {x / f, y / f}; }
  constexpr Point& operator+=(const Point& o) { return x += o.x, y += o.y, *this; }
  constexpr Point& operator-=(const Point& o) { return x -= o.x, y -= o.y, *this; }
  constexpr bool operator==(const Point&) const = default;

  // Component-wise minimum and maximum.
  constexpr Point min(const Point& o) const { return {std::min(x, o.x), std::min(y, o.y)}; }
  constexpr Point max(const Point& o) const { return {std::max(x, o.x), std::max(y, o.y)}; }
};

constexpr Point<Pixels> point(Pixels x, Pixels y) {
  return {x, y};
}

template <class T = Pixels> struct Size {
  T width{};
  T height{};

  constexpr Size operator+(const Size& o) const { return {width + o.width, height + o.height}; }
  constexpr Size operator-(const Size& o) const { return {width - o.width, height - o.height}; }
  constexpr Size operator*(float f) const { return {width * f, height * f}; }
  constexpr Size operator/(float f) const { return {width / f, height / f}; }
  constexpr bool operator==(const Size&) const = default;

  constexpr Size min(const Size& o) const {
    return {std::min(width, o.width), std::min(height, o.height)};
  }
  constexpr Size max(const Size& o) const {
    return {std::max(width, o.width), std::max(height, o.height)};
  }
  // True when either side is zero or negative.
  constexpr bool is_empty() const { return !(T{} < width) || !(T{} < height); }
};

constexpr Size<Pixels> size(Pixels w, Pixels h) {
  return {w, h};
}

// Per-edge values in CSS order: top, right, bottom, left.
template <class T = Pixels> struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};

  static constexpr Edges all(T v) { return {v, v, v, v}; }
  static constexpr Edges symmetric(T vertical, T horizontal) {
    return {vertical, horizontal, vertical, horizontal};
  }
  constexpr Edges operator+(const Edges& o) const {
    return {top + o.top, right + o.right, bottom + o.bottom, left + o.left};
  }
  constexpr bool operator==(const Edges&) const = default;
  // left + right and top + bottom.
  constexpr T horizontal() const { return left + right; }
  constexpr T vertical() const { return top + bottom; }
};

// Per-corner values, clockwise from the top left.
template <class T = Pixels> struct Corners {
  T top_left{};
  T top_right{};
  T bottom_right{};
  T bottom_left{};

  static constexpr Corners all(T v) { return {v, v, v, v}; }
  constexpr bool operator==(const Corners&) const = default;

  // Radii limited to half the shorter side, so opposite corners never overlap.
  Corners clamp_radii_for_quad_size(Size<T> size) const {
    T limit = std::min(size.width, size.height) * 0.5f;
    return {std::min(top_left, limit), std::min(top_right, limit), std::min(bottom_right, limit),
            std::min(bottom_left, limit)};
  }
};

// An axis-aligned rectangle: origin is the top-left corner. Contains points on its left and top
// edges but not on its right and bottom edges, so adjacent rectangles never both contain one.
template <class T = Pixels> struct Bounds {
  Point<T> origin{};
  Size<T> size{};

  static constexpr Bounds from_corners(Point<T> top_left, Point<T> bottom_right) {
    return {top_left, {bottom_right.x - top_left.x, bottom_right.y - top_left.y}};
  }
  // A rectangle of the given size centred on a point.
  static constexpr Bounds centered_at(Point<T> center, Size<T> size) {
    return {{center.x - size.width * 0.5f, center.y - size.height * 0.5f}, size};
  }

  constexpr T left() const { return origin.x; }
  constexpr T top() const { return origin.y; }
  constexpr T right() const { return origin.x + size.width; }
  constexpr T bottom() const { return origin.y + size.height; }
  constexpr Point<T> top_left() const { return origin; }
  constexpr Point<T> top_right() const { return {right(), top()}; }
  constexpr Point<T> bottom_left() const { return {left(), bottom()}; }
  constexpr Point<T> bottom_right() const { return {right(), bottom()}; }
  constexpr Point<T> center() const {
    return {origin.x + size.width * 0.5f, origin.y + size.height * 0.5f};
  }
  constexpr bool is_empty() const { return size.is_empty(); }
  constexpr bool operator==(const Bounds&) const = default;

  constexpr bool contains(const Point<T>& p) const {
    return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
  }
  constexpr bool intersects(const Bounds& o) const {
    return left() < o.right() && o.left() < right() && top() < o.bottom() && o.top() < bottom();
  }
  // The overlap of two rectangles; an empty rectangle (zero size) when they do not overlap.
  constexpr Bounds intersect(const Bounds& o) const {
    Point<T> tl = origin.max(o.origin);
    Point<T> br = bottom_right().min(o.bottom_right());
    return from_corners(tl, br.max(tl));
  }
  // The smallest rectangle holding both.
  constexpr Bounds unite(const Bounds& o) const {
    return from_corners(origin.min(o.origin), bottom_right().max(o.bottom_right()));
  }
  constexpr Bounds offset(const Point<T>& by) const { return {origin + by, size}; }
  // Grown by `amount` on every side (shrunk when negative).
  constexpr Bounds dilate(T amount) const {
    return {{origin.x - amount, origin.y - amount},
            {size.width + amount * 2.0f, size.height + amount * 2.0f}};
  }
  // Shrunk by per-edge insets (padding, borders).
  constexpr Bounds inset(const Edges<T>& e) const {
    return {{origin.x + e.left, origin.y + e.top},
            {size.width - e.horizontal(), size.height - e.vertical()}};
  }
  // Grown by per-edge outsets (margins).
  constexpr Bounds extend(const Edges<T>& e) const {
    return {{origin.x - e.left, origin.y - e.top},
            {size.width + e.horizontal(), size.height + e.vertical()}};
  }
};

constexpr Bounds<Pixels> bounds(Point<Pixels> origin, Size<Pixels> size) {
  return {origin, size};
}

// Which point of a floating box is attached to a target point: a corner, or the middle of an
// edge. Each value's number is its place in this order.
enum class AnchorCorner : uint8_t {
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight,
  TopCenter,
  BottomCenter,
  LeftCenter,
  RightCenter,
};

} // namespace uifw
