// One line of text as a row drawn as a single element paints it: shaped in a text style and,
// where it must fit a width, cut with "…" the way a truncated text element cuts it. A screen of
// list rows is drawn every frame, and each text as a box holding a text element cost two
// elements, a measured layout and a key built for it.
#pragma once

#include <optional>
#include <string>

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

} // namespace kelmo::views::text_line
