// Geometry and colour value types.
#include "uifw/color.h"
#include "uifw/geometry.h"

#include <gtest/gtest.h>

using namespace uifw;

// Checks the value types against results worked out by hand: rectangles, edges, radii and rems
// first, then the anchor corner numbering, then colour conversion, alpha and blending.
TEST(Geometry, BoundsHitTestingAndCombination) {
  Bounds<> a = bounds(point(px(10), px(10)), size(px(20), px(10))); // x 10..30, y 10..20
  EXPECT_TRUE(a.contains(point(px(10), px(10))));
  EXPECT_FALSE(a.contains(point(px(30), px(15)))) << "right edge is outside";
  EXPECT_FALSE(a.contains(point(px(15), px(20)))) << "bottom edge is outside";

  // b spans x 25..45, y 0..15, so the overlap with a is x 25..30, y 10..15 and the union x 10..45,
  // y 0..20.
  Bounds<> b = bounds(point(px(25), px(0)), size(px(20), px(15)));
  EXPECT_TRUE(a.intersects(b));
  EXPECT_EQ(a.intersect(b), bounds(point(px(25), px(10)), size(px(5), px(5))));
  EXPECT_EQ(a.unite(b), bounds(point(px(10), px(0)), size(px(35), px(20))));

  Bounds<> apart = bounds(point(px(30), px(10)), size(px(5), px(5)));
  EXPECT_FALSE(a.intersects(apart)) << "touching rectangles do not overlap";
  EXPECT_TRUE(a.intersect(apart).is_empty());

  // Edges run top, right, bottom, left: x moves by 4 and y by 1, while the width loses 2 + 4 and
  // the height 1 + 3.
  Edges<> padding{px(1), px(2), px(3), px(4)};
  EXPECT_EQ(a.inset(padding), bounds(point(px(14), px(11)), size(px(14), px(6))));
  EXPECT_EQ(a.inset(padding).extend(padding), a);
  // A radius is held to half the shorter side: a is 20 by 10, so 50 becomes 5.
  EXPECT_EQ(Corners<>::all(px(50)).clamp_radii_for_quad_size(a.size), Corners<>::all(px(5)));
  EXPECT_EQ(rems(1.5f).to_pixels(px(16)), px(24));
}

// An anchor corner's number is its place in the order of the eight.
TEST(Geometry, AnchorCornersKeepTheirNumbers) {
  // The expected number is the array position, so reordering the enumerators fails here.
  const AnchorCorner in_order[] = {
      AnchorCorner::TopLeft,     AnchorCorner::TopRight,    AnchorCorner::BottomLeft,
      AnchorCorner::BottomRight, AnchorCorner::TopCenter,   AnchorCorner::BottomCenter,
      AnchorCorner::LeftCenter,  AnchorCorner::RightCenter,
  };
  for (size_t i = 0; i < std::size(in_order); ++i)
    EXPECT_EQ(static_cast<size_t>(in_order[i]), i);
}

TEST(Color, ConversionsAndArithmetic) {
  struct Case {
    uint32_t hex;
    Hsla expected;
  };
  // Hex is red, green, blue, alpha from the top byte down; hue is a fraction of a full turn, so
  // 217.2 degrees is written 217.2 / 360.
  const Case cases[] = {
      {0xffffffff, {0.0f, 0.0f, 1.0f, 1.0f}},
      {0xff000080, {0.0f, 1.0f, 0.5f, 128.0f / 255.0f}},
      {0x00ff00ff, {1.0f / 3.0f, 1.0f, 0.5f, 1.0f}},
      {0x3b82f6ff, {217.2f / 360.0f, 0.9122f, 0.5980f, 1.0f}},
  };
  for (const Case& c : cases) {
    Hsla h = rgba(c.hex);
    EXPECT_NEAR(h.h, c.expected.h, 1e-3) << std::hex << c.hex;
    EXPECT_NEAR(h.s, c.expected.s, 1e-3) << std::hex << c.hex;
    EXPECT_NEAR(h.l, c.expected.l, 1e-3) << std::hex << c.hex;
    EXPECT_NEAR(h.a, c.expected.a, 1e-6) << std::hex << c.hex;
    // The round trip is held tighter than the table, whose last row is rounded to four digits.
    Rgba back = h.to_rgba();
    Rgba orig = rgba(c.hex);
    EXPECT_NEAR(back.r, orig.r, 1e-5);
    EXPECT_NEAR(back.g, orig.g, 1e-5);
    EXPECT_NEAR(back.b, orig.b, 1e-5);
  }

  Hsla red = rgb(0xff0000);
  EXPECT_FLOAT_EQ(red.opacity(0.5f).a, 0.5f);
  EXPECT_FLOAT_EQ(red.opacity(3.0f).a, 1.0f) << "factor clamped";
  EXPECT_FLOAT_EQ(red.alpha(-1.0f).a, 0.0f);
  // Both calls scale the alpha: 1 to 0.5, then to 0.25; subtracting would give 0.
  EXPECT_FLOAT_EQ(red.opacity(0.5f).fade_out(0.5f).a, 0.25f);

  Hsla base = rgb(0x0000ff);
  EXPECT_EQ(base.blend(red), red) << "an opaque top colour replaces the base";
  EXPECT_EQ(base.blend(red.alpha(0.0f)), base);
  // The top colour's alpha alone weights the mix: red 0.25, blue 1 - 0.25 = 0.75. The base's 0.4
  // plays no part in it.
  Rgba mixed = base.alpha(0.4f).blend(red.opacity(0.25f)).to_rgba();
  EXPECT_NEAR(mixed.r, 0.25f, 1e-5);
  EXPECT_NEAR(mixed.b, 0.75f, 1e-5);
  EXPECT_NEAR(mixed.a, 0.4f, 1e-6) << "the base's alpha is kept";
}
