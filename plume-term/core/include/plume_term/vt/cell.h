// One character cell of the grid: the character, its colours, its attributes and its
// hyperlink slot, in 16 bytes.
#pragma once

#include <cstdint>

#include "plume_term/vt/color.h"

namespace plume_term::vt {

enum class UnderlineKind : uint8_t { None, Single, Double, Curly, Dotted, Dashed };

namespace flags {
inline constexpr uint16_t kBold = 1 << 0;
inline constexpr uint16_t kDim = 1 << 1;
inline constexpr uint16_t kItalic = 1 << 2;
inline constexpr uint16_t kInverse = 1 << 3;
inline constexpr uint16_t kHidden = 1 << 4;
inline constexpr uint16_t kStrike = 1 << 5;
inline constexpr int kUnderlineShift = 6; // three bits holding an UnderlineKind
inline constexpr uint16_t kUnderlineMask = 7 << kUnderlineShift;
// The first half of a double-width character.
inline constexpr uint16_t kWide = 1 << 9;
// The second half of a double-width character; also, in the last column of a soft-wrapped
// row without a wide cell before it, the padding left where a wide character did not fit.
inline constexpr uint16_t kWideSpacer = 1 << 10;
// The cell carries combining characters, kept by its row.
inline constexpr uint16_t kHasExtras = 1 << 11;
// The attributes SGR sets; everything else describes the cell's place in the grid.
inline constexpr uint16_t kAttributes =
    kBold | kDim | kItalic | kInverse | kHidden | kStrike | kUnderlineMask;
} // namespace flags

struct Cell {
  char32_t ch = U' ';
  Color fg = kDefaultForeground;
  Color bg = kDefaultBackground;
  uint16_t flags = 0;
  // Index into the terminal's hyperlink table; 0 is no link.
  uint16_t hyperlink = 0;

  UnderlineKind underline() const {
    return UnderlineKind((flags & flags::kUnderlineMask) >> flags::kUnderlineShift);
  }
  void set_underline(UnderlineKind k) {
    flags = uint16_t((flags & ~flags::kUnderlineMask) | (uint16_t(k) << flags::kUnderlineShift));
  }
  bool wide() const { return flags & flags::kWide; }
  bool wide_spacer() const { return flags & flags::kWideSpacer; }

  // Blank: shows nothing but the default background, so the history may drop it from a row's
  // end.
  bool blank() const {
    return ch == U' ' && bg == kDefaultBackground && hyperlink == 0 &&
           !(flags & (flags::kInverse | flags::kStrike | flags::kUnderlineMask | flags::kWide |
                      flags::kWideSpacer | flags::kHasExtras));
  }

  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 16);

} // namespace plume_term::vt
