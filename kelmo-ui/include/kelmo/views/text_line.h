// One line of text as a row drawn as a single element paints it: shaped in a text style and,
// where it must fit a width, cut with "…" the way a truncated text element cuts it. A screen of
// list rows is drawn every frame, and each text as a box holding a text element cost two
// elements, a measured layout and a key built for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/geometry.h"
#include "uifw/style.h"
#include "uifw/text.h"

namespace uifw {
class Window;
}

namespace kelmo::views::text_line {

// `text` in `style` (its fonts, size and colour), cut with "…" when it is wider than `fit`.
uifw::ShapedLine shape(uifw::Window& window, std::string text, const uifw::TextStyle& style,
                       std::optional<uifw::Pixels> fit = std::nullopt);

// `text` laid from the glyphs of `table`, a line of characters of a monospace face shaped one
// glyph each (such as "0123456789"), in `colour`: numbers and ids that come new with every
// row scrolled into view cost no shaping. None when a character of `text` is not in the table
// or the table is not one glyph per character in one face.
std::optional<uifw::ShapedLine> compose(std::string_view text, const uifw::ShapedLine& table,
                                        uifw::Hsla colour);

// `text` on one line as its own element, in the inherited text style refined by `look`: as wide
// as the text, and cut with "…" where its row leaves it less room. It lays out and draws what a
// box with `min_w(0).truncate()` holding a text element does, as one element instead of two.
uifw::AnyElement label(std::string text, uifw::TextStyleRefinement look = {});

} // namespace kelmo::views::text_line
