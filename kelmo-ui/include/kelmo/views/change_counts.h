// A changed file's "+N" and "-M" side by side, drawn as one element in the inherited text
// style. File lists show them on every row, and as two texts in two boxes they took four
// elements a row.
#pragma once

#include <cstdint>
#include <optional>

#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/geometry.h"

namespace kelmo::views::change_counts {

struct Look {
  uifw::Hsla added{}, removed{};
  std::optional<uifw::AbsoluteLength> text_size; // the inherited size when unset
  uifw::AbsoluteLength gap{};                    // between the two, as between a row's children
};

// None when both counts are zero; a zero count is left out.
std::optional<uifw::AnyElement> change_counts(uint32_t added, uint32_t removed, const Look& look);

} // namespace kelmo::views::change_counts
