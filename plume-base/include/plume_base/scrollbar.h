// The scrollbar's style records; every field is optional and resolved by the scrollbar
// against its own styles, the base theme's and built-in defaults.
#pragma once

#include <optional>

#include "uifw/color.h"
#include "uifw/geometry.h"

namespace plume_base::scrollbar {

struct ScrollbarTrackStyle {
  std::optional<uifw::Hsla> background;
  std::optional<uifw::Hsla> border_color;
  std::optional<uifw::Pixels> thickness; // across the axis
  bool operator==(const ScrollbarTrackStyle&) const = default;
};

struct ScrollbarThumbStyle {
  std::optional<uifw::Pixels> thickness;
  std::optional<uifw::Pixels> inset; // gap to the track's ends and outer edge
  std::optional<uifw::Pixels> corner_radius;
  std::optional<uifw::Pixels> min_length;
  std::optional<uifw::Fill> fill;
  bool operator==(const ScrollbarThumbStyle&) const = default;
};

} // namespace plume_base::scrollbar
