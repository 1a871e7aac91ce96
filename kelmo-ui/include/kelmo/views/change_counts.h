// A changed file's "+N" and "-M" side by side, drawn as one element in the inherited text
// style. File lists show them on every row, and as two texts in two boxes they took four
// elements a row.
#pragma once

#include <cstdint>
#include <optional>

#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/geometry.h"
#include "uifw/text.h"

namespace uifw {
class Window;
}

namespace kelmo::views::change_counts {

struct Look {
  uifw::Hsla added{}, removed{};
  std::optional<uifw::AbsoluteLength> text_size; // the inherited size when unset
  uifw::AbsoluteLength gap{};                    // between the two, as between a row's children
};

// None when both counts are zero; a zero count is left out.
std::optional<uifw::AnyElement> change_counts(uint32_t added, uint32_t removed, const Look& look);

// The counts shaped for an element that draws them among other texts of its own.
struct Shaped {
  std::optional<uifw::ShapedLine> added, removed;
  uifw::Pixels gap{}, line_height{};

  bool empty() const { return !added && !removed; }
  uifw::Pixels width() const;
  // Their line's top left at `origin`.
  void paint(uifw::Point<uifw::Pixels> origin, uifw::Window& window) const;
};
Shaped shape(uint32_t added, uint32_t removed, const Look& look, uifw::Window& window);

} // namespace kelmo::views::change_counts
