// The text view's style compares by value, heading callbacks by what they give, colours by
// their exact bits; and the OKLab lightness the view uses to tell a dark backdrop.
#include "plume_base/text/style.h"

#include <gtest/gtest.h>

#include <cmath>

namespace text_view_style_test {

namespace {

using plume_base::text::style::oklab_lightness;
using plume_base::text::style::StyleRefinement;
using plume_base::text::style::TextViewStyle;
using plume_base::theme_tokens::ColorTokens;
using uifw::hsla;

// Sets only the font size and leaves the rest of the refinement as constructed, so two results
// differ only when their sizes do.
StyleRefinement sized(float px) {
  StyleRefinement r;
  r.text.font_size = uifw::px(px);
  return r;
}

// Each case changes one thing from the defaults, so a failure names the field or callback whose
// comparison is wrong.
TEST(TextViewStyle, EqualityComparesValues) {
  const auto base = TextViewStyle::defaults();
  const struct {
    const char* name;
    TextViewStyle other;
    bool equal;
  } cases[] = {
      {"made separately from the same tokens",
       TextViewStyle::from_colors(ColorTokens::light(), false), true},
      {"dark flag", TextViewStyle::from_colors(ColorTokens::light(), true), false},
      {"a distinct callback giving the same refinements",
       TextViewStyle::defaults().with_heading([](uint8_t) { return StyleRefinement{}; }), true},
      {"a heading size at level 6", TextViewStyle::defaults().with_heading([](uint8_t l) {
         // Callbacks are compared by the refinements they return, so a size given at level 6 alone
         // is enough to make the styles differ.
         return l == 6 ? sized(12) : StyleRefinement{};
       }),
       false},
      {"a heading size at level 7 only", TextViewStyle::defaults().with_heading([](uint8_t l) {
         // Level 7 lies past the last heading level compared, so this callback counts as equal
         // although it would return a different size there.
         return l == 7 ? sized(12) : StyleRefinement{};
       }),
       true},
      {"paragraph gap",
       [] {
         auto s = TextViewStyle::defaults();
         s.paragraph_gap = 2;
         return s;
       }(),
       false},
      {"negative zero hue",
       [] {
         auto s = TextViewStyle::defaults();
         // As floats, -0.0f == 0.0f holds, so only a comparison of bits tells them apart. The case
         // tests that only while the default link hue is positive zero.
         s.link.h = -0.0f;
         return s;
       }(),
       false},
      {"table background",
       [] {
         auto s = TextViewStyle::defaults();
         s.table_background = hsla(0, 0, 1, 1);
         return s;
       }(),
       false},
      {"table refinement", TextViewStyle::defaults().with_table(sized(10)), false},
      {"inline code",
       [] {
         auto s = TextViewStyle::defaults();
         s.inline_code.background_color.reset();
         return s;
       }(),
       false},
  };
  // Comparing in both orders catches an equality that consults only one side's fields or callback.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base == c.other, c.equal);
    EXPECT_EQ(c.other == base, c.equal);
  }
  // A second refinement replaces the first; it is not merged.
  EXPECT_EQ(TextViewStyle::defaults().with_table(sized(10)).with_table(sized(11)),
            TextViewStyle::defaults().with_table(sized(11)));
  // A NaN equals only the very same NaN.
  auto nan = TextViewStyle::defaults();
  // Float comparison makes a NaN unequal even to itself, so without bitwise equality this style
  // would differ from itself.
  nan.border.l = std::nanf("");
  EXPECT_EQ(nan, nan);
}

// For a grey, the lightness is the cube root of its linear value: sRGB 0.5 is about 0.2140 linear,
// which gives 0.5982. Transparent white still gives 1, since alpha plays no part.
TEST(TextViewStyle, OklabLightness) {
  const struct {
    uifw::Hsla color;
    float lightness;
  } cases[] = {
      {hsla(0, 0, 0, 1), 0.0f},
      {hsla(0, 0, 1, 1), 1.0f},
      {hsla(0, 0, 1, 0), 1.0f},
      {hsla(0, 0, 0.5f, 1), 0.5982f},
      {hsla(0, 1, 0.5f, 1), 0.6279f},               // pure red
      {hsla(240.0f / 360, 1, 0.5f, 0.3f), 0.4520f}, // pure blue, alpha ignored
  };
  // The expected values are rounded to four decimals, which the tolerance absorbs along with float
  // error.
  for (const auto& c : cases)
    EXPECT_NEAR(oklab_lightness(c.color), c.lightness, 1e-3) << c.color.h << " " << c.color.l;
}

} // namespace

} // namespace text_view_style_test
