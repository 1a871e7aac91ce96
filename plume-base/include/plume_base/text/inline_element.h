// What a markdown extension's inline renderer is given and returns: the text around the object,
// and the element drawn in its place with the baseline it sits on.
#pragma once

#include "uifw/element.h"
#include "uifw/geometry.h"
#include "uifw/style.h"

#include <optional>

namespace plume_base::text::inline_element {

// The text in force at an object: the flow's text style with the object's marks applied, its
// font size, its line height rounded to a whole pixel, and the window's rem size.
struct InlineRenderContext {
  uifw::TextStyle text_style;
  uifw::Pixels font_size{};
  uifw::Pixels line_height{};
  uifw::Pixels rem_size{};
};

// A rendered object: its element and, when it knows it, the distance from its top down to the
// baseline it sits on.
struct InlineElement {
  std::optional<uifw::Pixels> baseline;
  uifw::AnyElement element;
};

} // namespace plume_base::text::inline_element
