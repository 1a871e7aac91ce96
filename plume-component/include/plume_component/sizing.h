// The kit's size scale for buttons, icons, switches, spinners and carets: four named steps or
// an explicit length. Each control gives its own measures per step; an icon's side is
// `to_pixels`.
#pragma once

#include "uifw/geometry.h"

#include <cstdint>

namespace plume_component::sizing {

struct Size {
  enum class Kind : uint8_t { XSmall, Small, Medium, Large, Pixels };
  Kind kind = Kind::Medium;
  float pixels = 0.0f; // for Kind::Pixels

  static const Size XSmall, Small, Medium, Large;
  static constexpr Size px(float length) { return {Kind::Pixels, length}; }

  // An icon's side: 0.75, 0.875, 1 and 1.5 rem for the steps, else the length itself.
  uifw::Pixels to_pixels(uifw::Pixels rem_size) const {
    switch (kind) {
    case Kind::XSmall:
      return uifw::Pixels{rem_size.value * 0.75f};
    case Kind::Small:
      return uifw::Pixels{rem_size.value * 0.875f};
    case Kind::Medium:
      return rem_size;
    case Kind::Large:
      return uifw::Pixels{rem_size.value * 1.5f};
    case Kind::Pixels:
      break;
    }
    return uifw::Pixels{pixels};
  }
  bool operator==(const Size&) const = default;
};

inline constexpr Size Size::XSmall{Size::Kind::XSmall};
inline constexpr Size Size::Small{Size::Kind::Small};
inline constexpr Size Size::Medium{Size::Kind::Medium};
inline constexpr Size Size::Large{Size::Kind::Large};

} // namespace plume_component::sizing
