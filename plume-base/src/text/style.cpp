/*
 * Builds and compares the look of a text view, and works out a colour's perceived lightness. A
 * style starts from theme colours, is adjusted through the chained with_ methods, and is compared
 * by value so that callers can keep what they built from an equal one.
 */
#include "plume_base/text/style.h"

#include <bit>
#include <cmath>

namespace plume_base::text::style {

namespace {

// Unlike ==, this finds a NaN equal to itself and tells 0.0 from -0.0.
bool same_bits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool same_color(const Hsla& a, const Hsla& b) {
  return same_bits(a.h, b.h) && same_bits(a.s, b.s) && same_bits(a.l, b.l) && same_bits(a.a, b.a);
}

// Undoes the sRGB transfer curve for one channel in 0 to 1: 0.5 becomes about 0.214.
float linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

} // namespace

TextViewStyle TextViewStyle::from_colors(const theme_tokens::ColorTokens& colors, bool is_dark) {
  TextViewStyle s;
  s.inline_code.background_color = colors.accent;
  // Every call makes a new pointer, so two styles built from the same colours are equal only
  // through the level-by-level comparison in operator==.
  s.heading = std::make_shared<const HeadingStyle>([](uint8_t) { return StyleRefinement{}; });
  s.foreground = colors.foreground;
  s.muted_foreground = colors.muted_foreground;
  s.link = colors.primary;
  s.selection = colors.selection;
  s.muted_background = colors.accent;
  s.border = colors.border;
  s.is_dark = is_dark;
  return s;
}

TextViewStyle TextViewStyle::defaults() {
  return from_colors(theme_tokens::ColorTokens::light(), false);
}

// Like the other with_ methods, it consumes the style it is called on, so a named style has to be
// moved or copied first.
TextViewStyle TextViewStyle::with_code_block(StyleRefinement r) && {
  code_block = std::move(r);
  return std::move(*this);
}
TextViewStyle TextViewStyle::with_table(StyleRefinement r) && {
  table = std::move(r);
  return std::move(*this);
}
TextViewStyle TextViewStyle::with_table_head(StyleRefinement r) && {
  table_head = std::move(r);
  return std::move(*this);
}
TextViewStyle TextViewStyle::with_table_cell(StyleRefinement r) && {
  table_cell = std::move(r);
  return std::move(*this);
}
TextViewStyle TextViewStyle::with_heading(HeadingStyle f) && {
  heading = std::make_shared<const HeadingStyle>(std::move(f));
  return std::move(*this);
}

// grid_cells in table.cpp keeps its cells while this holds; a field left out here would let them
// outlive a change of look.
bool TextViewStyle::operator==(const TextViewStyle& o) const {
  if (paragraph_gap != o.paragraph_gap)
    return false;
  for (const auto& [a, b] : {std::pair{&foreground, &o.foreground},
                             {&muted_foreground, &o.muted_foreground},
                             {&link, &o.link},
                             {&selection, &o.selection},
                             {&muted_background, &o.muted_background},
                             {&border, &o.border}})
    if (!same_color(*a, *b))
      return false;
  // Functions cannot be compared, so different pointers are judged by their results for levels 1
  // to 6. A null or empty function counts as one that returns no refinement.
  if (heading != o.heading) {
    const auto level = [](const std::shared_ptr<const HeadingStyle>& f, uint8_t l) {
      return f && *f ? (*f)(l) : StyleRefinement{};
    };
    for (uint8_t l = 1; l <= 6; ++l)
      if (!(level(heading, l) == level(o.heading, l)))
        return false;
  }
  if (!(code_block == o.code_block && table == o.table && table_head == o.table_head &&
        table_cell == o.table_cell))
    return false;
  if (!(inline_code == o.inline_code))
    return false;
  if (table_background.has_value() != o.table_background.has_value() ||
      (table_background && !same_color(*table_background, *o.table_background)))
    return false;
  return is_dark == o.is_dark;
}

// Ignores alpha. Each row of weights sums to about 1, so black gives 0, white about 1, and a grey
// with channels of 0.5 about 0.6, the cube root of 0.214.
float oklab_lightness(Hsla color) {
  const auto rgb = color.to_rgba();
  const float r = linear(rgb.r), g = linear(rgb.g), b = linear(rgb.b);
  const float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
  const float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
  const float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
  return 0.2104542553f * std::cbrt(l) + 0.7936177850f * std::cbrt(m) - 0.0040720468f * std::cbrt(s);
}

} // namespace plume_base::text::style
