/*
 * Checks the reading of colour and linear-gradient texts, mixing in Oklab, opacity scaling and
 * equality of fills. The two parser tests are tables: a row holds a text, the expected value or
 * nullopt, and the expected error, and expect_cases runs the parser over them with a comparison
 * that allows for rounding. Colours appear in two scales: hsl() takes degrees and percentages,
 * while a braced Hsla takes fractions from 0 to 1. The tests share constants and helpers but no
 * mutable state, so they can run in any order.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_component/theme/color.h"
#include "theme_testing.h"

namespace plume_component::theme::color {
namespace {

using theme_testing::hsl;
using theme_testing::near;

using theme_testing::Case;
using theme_testing::expect_cases;

const Hsla kRed500 = hsl(0, 84.2f, 60.2f);
const Hsla kBlue500 = hsl(217.2f, 91.2f, 59.8f);

// Replaces the alpha instead of multiplying it. The colour comes in by value, so passing kRed500
// leaves the constant as it was.
Hsla alpha(Hsla c, float a) {
  c.a = a;
  return c;
}

TEST(ColorValues, ColourTextsReadToTheirValueOrError) {
  // A scale that is no number, or a step the family lacks, falls back to 500, and unreadable
  // opacity text leaves the colour opaque. A readable opacity is a percentage: ".5e1" is 5, hence
  // alpha 0.05; -20 is raised to 0, yet 150 is an error. The name is judged before the opacity, so
  // "foo-500/150" reports the name. 1e39 exceeds the float range and counts as infinite. In
  // hexadecimal, "#ff00" doubles to ff, ff, 00, 00: yellow with alpha 0.
  const std::vector<Case<Hsla>> cases = {
      // Palette references: name, scale, opacity.
      {"red", kRed500, ""},
      {"red-", kRed500, ""},
      {"RED-200", hsl(0, 96.3f, 89.4f), ""},
      {"red-+200", hsl(0, 96.3f, 89.4f), ""},
      {"red-abc", kRed500, ""},
      {"red--200", kRed500, ""},
      {"red-++200", kRed500, ""},
      {"red-18446744073709551616", kRed500, ""}, // more than 64 bits
      {"red-18446744073709551615", kRed500, ""}, // a step the family lacks
      {"blue-gray-500", kBlue500, ""},
      {"neutral-200/60", hsl(0, 0, 89.8f, 0.6f), ""},
      {"red/60", alpha(kRed500, 0.6f), ""},
      {"red-500/60%", kRed500, ""},
      {"red-500/ 60", kRed500, ""},
      {"red-500/", kRed500, ""},
      {"red-500/0x1p6", kRed500, ""}, // no hexadecimal floats
      {"red-500/.5e1", alpha(kRed500, 0.05f), ""},
      {"red-500/-20", alpha(kRed500, 0), ""},
      {"red-500/100", kRed500, ""},
      {"red-500/150", std::nullopt, "Invalid color opacity"},
      {"white-900/50", hsl(0, 0, 100, 0.5f), ""},
      {"Black", hsl(0, 0, 0), ""},
      {"blac\u212A", hsl(0, 0, 0), ""}, // the Kelvin sign lower-cases to "k"
      {"", std::nullopt, "Empty color name"},
      {"-500", std::nullopt, "Empty color name"},
      {"/60", std::nullopt, "Empty color name"},
      {"slate-500", std::nullopt, "Invalid color name"},
      {"transparent", std::nullopt, "Invalid color name"},
      {" red-500", std::nullopt, "Invalid color name"},
      {"foo-500/150", std::nullopt, "Invalid color name"},
      // NaN and infinity never reach the alpha.
      {"red-500/nan", std::nullopt, "Invalid color opacity"},
      {"red-500/-NaN", std::nullopt, "Invalid color opacity"},
      {"red-500/inf", std::nullopt, "Invalid color opacity"},
      {"red-500/1e39", std::nullopt, "Invalid color opacity"},
      // Hexadecimal colours.
      {"#fff", hsl(0, 0, 100), ""},
      {"#FFF ", hsl(0, 0, 100), ""},
      {"#ff000080", {{0, 1, 0.5f, 128 / 255.0f}}, ""},
      {"#ff00", {{1 / 6.0f, 1, 0.5f, 0}}, ""},
      {"#0a0a0a", {{0, 0, 10 / 255.0f, 1}}, ""},
      {"#3b82f6", {{0.6033868f, 0.9121951f, 0.5980392f, 1}}, ""},
      {" #fff", std::nullopt, "Invalid color name"},
  };
  expect_cases(cases, try_parse_color, [](Hsla got, Hsla want) { return near(got, want); });
}

TEST(ColorValues, MalformedHexFormsFail) {
  // Covers an opacity suffix, which palette names accept but hexadecimal colours do not, then five
  // digits, letters beyond f, no digits, seven digits and a blank after the hash.
  for (const char* text : {"#ff0000/50", "#ff000", "#ggg", "#", "#fff0000", "# fff"}) {
    SCOPED_TRACE(text);
    const auto got = try_parse_color(text);
    // Has to stop the test here, because the next line asks for the error, which exists just when
    // parsing failed.
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().to_string().starts_with("Invalid hex color")) << got.error().message();
  }
  // The hexadecimal reader alone, as highlight colours use it, skips blanks at both ends.
  const auto spaced = parse_hex_color(" \t#0A0A0A\u3000");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(*spaced, *parse_hex_color("#0a0a0a"));
  // Short forms double each digit, so "a" becomes "aa"; a missing alpha digit means ff, fully
  // opaque.
  EXPECT_EQ(*parse_hex_color("#abc"), *parse_hex_color("#aabbccff"));
  EXPECT_EQ(*parse_hex_color("#abcd"), *parse_hex_color("#aabbccdd"));
  EXPECT_FALSE(parse_hex_color("red-500").ok());
}

TEST(ColorValues, GradientsReadToTheirValueOrError) {
  const Hsla black = hsl(0, 0, 0), white = hsl(0, 0, 100);
  // Positions are fractions here, while the texts write percentages: "10%" must come out as 0.1.
  const auto g = [](float angle, Hsla a, float pa, Hsla b, float pb) {
    return LinearGradient{angle, {a, pa}, {b, pb}};
  };
  // The offending text follows the colon as it was typed, but for directions without the leading
  // "to".
  const std::string angle_message = "Unsupported linear-gradient angle: ";
  const std::string direction_message = "Unsupported linear-gradient direction: ";
  const std::string two_stops = "Expected linear-gradient with two color stops, e.g. "
                                "linear-gradient(135deg, #000, #fff)";
  // Angles run clockwise from top at 0: right is 90, bottom 180, left 270, and a corner lies
  // midway, so right top is 45. Without an angle the gradient runs to the bottom. Angles wrap (-45
  // becomes 315, 360 becomes 0), whereas positions are clamped (150% becomes 1, -10% becomes 0). A
  // number without a percent sign is no position and stays part of the colour text: "red-500 50"
  // still reads as red 500 at the default position, but "#fff 0.5" fails as hexadecimal.
  const std::vector<Case<LinearGradient>> cases = {
      {"linear-gradient(135deg, #000, #fff)", g(135, black, 0, white, 1), ""},
      {"linear-gradient(#000, #fff)", g(180, black, 0, white, 1), ""},
      {"  LINEAR-GRADIENT(#000,#fff)\n", g(180, black, 0, white, 1), ""},
      {"linear-gradient(to right top, red-500 10%, blue-500 90%)",
       g(45, kRed500, 0.1f, kBlue500, 0.9f), ""},
      {"linear-gradient(TO  Bottom LEFT, #000, #fff)", g(225, black, 0, white, 1), ""},
      {"linear-gradient(to left left, #000, #fff)", g(270, black, 0, white, 1), ""},
      {"linear-gradient(to top left, #000, #fff)", g(315, black, 0, white, 1), ""},
      {"linear-gradient(to bottom, #000, #fff)", g(180, black, 0, white, 1), ""},
      {"linear-gradient(-45deg, #000, #fff)", g(315, black, 0, white, 1), ""},
      {"linear-gradient(360deg, #000, #fff)", g(0, black, 0, white, 1), ""},
      {"linear-gradient(90 deg, #000, #fff)", g(90, black, 0, white, 1), ""},
      {"linear-gradient(90deg, #000 150%, #fff -10%)", g(90, black, 1, white, 0), ""},
      {"linear-gradient(red-500 50, #fff)", g(180, kRed500, 0, white, 1), ""},
      {"linear-gradient(0.25turn, #000, #fff)", std::nullopt, angle_message + "0.25turn"},
      {"linear-gradient(ab, #000, #fff)", std::nullopt, angle_message + "ab"},
      {"linear-gradient(to top bottom, #000, #fff)", std::nullopt,
       direction_message + "top bottom"},
      {"linear-gradient(to left right, #000, #fff)", std::nullopt,
       direction_message + "left right"},
      {"linear-gradient(to middle, #000, #fff)", std::nullopt, direction_message + "middle"},
      {"linear-gradient(#000)", std::nullopt, two_stops},
      {"linear-gradient(1deg, #000, #fff, #888)", std::nullopt, two_stops},
      {"linear-gradient(135deg, #000, #fff", std::nullopt, "Unsupported background value"},
      {"radial-gradient(#000, #fff)", std::nullopt, "Unsupported background value"},
      // Commas inside parentheses do not split: two stops, the first not a colour.
      {"linear-gradient(rgb(0, 0, 0), #fff)", std::nullopt, "Invalid color name"},
      {"linear-gradient(90deg, 50%, #fff)", std::nullopt,
       "Expected color in linear-gradient color stop"},
      {"linear-gradient(90deg, #fff 0.5, #000)", std::nullopt, "Invalid hex color \"#fff 0.5\""},
      // Numbers follow the decimal grammar: no NaN or infinite angle, no NaN position.
      {"linear-gradient(nandeg, #000, #fff)", std::nullopt, "invalid number \"nan\""},
      {"linear-gradient(1e39deg, #000, #fff)", std::nullopt, "invalid number \"1e39\""},
      {"linear-gradient(#000 nan%, #fff)", std::nullopt, "invalid number \"nan\""},
      {"linear-gradient(deg, #000, #fff)", std::nullopt, "invalid number \"\""},
  };
  expect_cases(
      cases, parse_linear_gradient, [](const LinearGradient& got, const LinearGradient& want) {
        // Angles are in degrees and positions in fractions, hence the looser tolerance for the
        // angle.
        if (std::fabs(got.angle - want.angle) > 1e-4f ||
            std::fabs(got.from.position - want.from.position) > 1e-6f ||
            std::fabs(got.to.position - want.to.position) > 1e-6f)
          return testing::AssertionFailure() << "angle " << got.angle << ", positions "
                                             << got.from.position << " and " << got.to.position;
        // Returns the first stop's own failure, so the message tells which channels were off
        // instead of a bare false.
        if (auto r = near(got.from.color, want.from.color); !r)
          return r;
        return near(got.to.color, want.to.color);
      });
}

TEST(ColorValues, MixingInOklabWeighsTheReceiverByTheFactor) {
  const Hsla red = hsl(0, 84.2f, 60.2f), blue = hsl(217.2f, 91.2f, 59.8f, 0.5f);
  // Even at the ends of the range the colour passes through Oklab and back, so equality holds just
  // up to rounding.
  EXPECT_TRUE(near(mix_oklab(red, blue, 1), red, 1e-4f));
  EXPECT_TRUE(near(mix_oklab(red, blue, 0), blue, 1e-4f));
  // Factors above 1 are clamped, which makes the two results exactly equal.
  EXPECT_EQ(mix_oklab(red, blue, 2), mix_oklab(red, blue, 1));
  // With both alphas 0 the mixed alpha is 0 too, and dividing the premultiplied channels by it
  // would give NaN; the expected result is the default colour.
  EXPECT_EQ(mix_oklab(hsl(10, 50, 50, 0), hsl(200, 50, 50, 0), 0.5f), Hsla{});
  // Against transparent black only the alpha changes.
  EXPECT_TRUE(near(mix_oklab(red, Hsla{}, 0.2f), alpha(red, 0.2f), 1e-4f));
  // Premultiplied: white weighs 0.5 x 1, black 0.5 x 0.5, so Oklab L is 2/3, a grey whose
  // sRGB lightness is 1.055 x (2/3)^(3/2.4) - 0.055 (unweighted it would be 0.39).
  const Hsla mid = mix_oklab(hsl(0, 0, 100), hsl(0, 0, 0, 0.5f), 0.5f);
  // Alpha is mixed linearly: 0.5 x 1 + 0.5 x 0.5 = 0.75.
  EXPECT_FLOAT_EQ(mid.a, 0.75f);
  EXPECT_NEAR(mid.l, 0.5806f, 1e-3);
  EXPECT_NEAR(mid.s, 0.0f, 1e-5);
}

TEST(ColorValues, OklabMatchesPublishedReferenceValues) {
  const Oklab red = oklab::rgb_to_oklab({1, 0, 0, 1});
  EXPECT_NEAR(red.l, 0.627955f, 1e-4);
  EXPECT_NEAR(red.a, 0.224863f, 1e-4);
  EXPECT_NEAR(red.b, 0.125846f, 1e-4);
  // The alpha of 0.3 must not affect the lightness, which stays 1 for white.
  const Oklab white = oklab::rgb_to_oklab({1, 1, 1, 0.3f});
  EXPECT_NEAR(white.l, 1.0f, 1e-4);
  EXPECT_NEAR(white.a, 0.0f, 1e-4);
  const Rgba back = oklab::oklab_to_rgb(red.l, red.a, red.b);
  EXPECT_NEAR(back.r, 1.0f, 1e-4);
  EXPECT_NEAR(back.g, 0.0f, 1e-4);
  EXPECT_NEAR(back.b, 0.0f, 1e-4);
  // The conversion back is given no alpha and returns an opaque colour.
  EXPECT_EQ(back.a, 1.0f);
  // Out-of-gamut results are clamped.
  const Rgba clamped = oklab::oklab_to_rgb(1.5f, 0.4f, 0);
  EXPECT_EQ(clamped.r, 1.0f);
}

TEST(ColorValues, FillOpacityScalesEveryColourOfTheFill) {
  Background gradient;
  gradient.kind = BackgroundKind::LinearGradient;
  gradient.angle = 30;
  gradient.stops = {{{kRed500, 0}, {alpha(kBlue500, 0.5f), 1}}};
  const Background faded = fill_opacity(gradient, 0.5f);
  // Opacity multiplies the alpha already there: 1 x 0.5 = 0.5 here and 0.5 x 0.5 = 0.25 for the
  // second stop. These values are exact in binary, so plain equality is enough.
  EXPECT_EQ(faded.stops[0].color.a, 0.5f);
  EXPECT_EQ(faded.stops[1].color.a, 0.25f);
  EXPECT_EQ(faded.angle, 30);
  EXPECT_EQ(faded.stops[1].position, 1);
}

TEST(ColorValues, EqualityIsBitwiseForColoursNumericForAnglesAndPositions) {
  // Zero and negative zero are numerically equal but differ in the sign bit, so a bitwise
  // comparison tells them apart.
  EXPECT_FALSE(identical({0, 0, 0, 1}, {-0.0f, 0, 0, 1}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The reverse case: NaN is unequal to itself as a number, yet the same bits count as identical.
  EXPECT_TRUE(identical({nan, 0, 0, 1}, {nan, 0, 0, 1}));

  Background a, b;
  // Angle and position compare as numbers, so negative zero matches zero in both; the same change
  // to the hue below breaks equality.
  b.angle = -0.0f;
  EXPECT_EQ(a, b);
  b.stops[1].position = -0.0f;
  EXPECT_EQ(a, b);
  b.solid.h = -0.0f;
  EXPECT_FALSE(a == b);
  // Puts the hue back so that the NaN angle is the sole reason for the next inequality. Setting
  // the angles to 0 afterwards does the same for the kind.
  b.solid.h = 0;
  a.angle = b.angle = nan;
  EXPECT_FALSE(a == b);
  a.angle = b.angle = 0;
  b.kind = BackgroundKind::LinearGradient;
  EXPECT_FALSE(a == b);
}

} // namespace
} // namespace plume_component::theme::color
