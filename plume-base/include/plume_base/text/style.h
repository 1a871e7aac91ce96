// The look of a rich text view beyond the inherited text style: colours for secondary text,
// links, selection, tints and borders, refinements for code blocks and tables, inline code, a
// style per heading level, the gap between blocks and whether the colours are for a dark
// appearance. Equality compares values, so that cached renderings survive a frame only when the
// look is really the same.
#pragma once

#include "plume_base/theme_tokens.h"
#include "uifw/color.h"
#include "uifw/style.h"
#include "uifw/text.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace plume_base::text::style {

using uifw::HighlightStyle;
using uifw::Hsla;
using uifw::StyleRefinement;

// The refinement of a heading of level 1 to 6.
using HeadingStyle = std::function<StyleRefinement(uint8_t level)>;

struct TextViewStyle {
  StyleRefinement code_block;
  StyleRefinement table;
  StyleRefinement table_head;
  StyleRefinement table_cell;
  // Runs marked as code; without a background of its own `muted_background` is used.
  HighlightStyle inline_code;
  std::shared_ptr<const HeadingStyle> heading;
  Hsla foreground;
  Hsla muted_foreground;
  Hsla link;
  Hsla selection;
  Hsla muted_background;
  Hsla border;
  // None: the theme's background colour.
  std::optional<Hsla> table_background;
  float paragraph_gap = 1.0f; // rems
  bool is_dark = false;

  // The defaults drawn from a colour token set.
  static TextViewStyle from_colors(const theme_tokens::ColorTokens& colors, bool is_dark);
  // The light tokens, not dark.
  static TextViewStyle defaults();

  TextViewStyle with_code_block(StyleRefinement r) &&;
  TextViewStyle with_table(StyleRefinement r) &&;
  TextViewStyle with_table_head(StyleRefinement r) &&;
  TextViewStyle with_table_cell(StyleRefinement r) &&;
  TextViewStyle with_heading(HeadingStyle f) &&;

  // Colours compare by their exact bits; the heading callbacks by what they give for levels 1
  // to 6.
  bool operator==(const TextViewStyle& other) const;
};

// The OKLab lightness of a colour, about 0 for black and 1 for white; alpha is ignored.
float oklab_lightness(Hsla color);

} // namespace plume_base::text::style
