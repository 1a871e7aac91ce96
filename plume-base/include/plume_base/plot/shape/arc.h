// A ring sector of a pie or ring chart. Angles are radians from twelve o'clock, clockwise.
#pragma once

#include "uifw/color.h"
#include "uifw/geometry.h"

#include <cstddef>
#include <optional>

namespace uifw {
class Path;
class Window;
} // namespace uifw

namespace plume_base::plot::shape::arc {

struct Arc {
  std::size_t index = 0;
  float value = 0.0f;
  float start_angle = 0.0f;
  float end_angle = 0.0f;
  float pad_angle = 0.0f;

  // The sector between `inner` and `outer` radius centred on `bounds`; none when it is
  // degenerate (a radius or span under 1e-12) and so paints nothing. Spans of half a turn or
  // more take a tiny pad so that a full ring's two ends never meet in one point.
  std::optional<uifw::Path> path(uifw::Bounds<uifw::Pixels> bounds, float inner, float outer) const;
  // Fills `path(bounds, inner, outer)` with `color`.
  void paint(uifw::Hsla color, uifw::Bounds<uifw::Pixels> bounds, uifw::Window& window, float inner,
             float outer) const;
};

} // namespace plume_base::plot::shape::arc
