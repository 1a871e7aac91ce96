/*
 * Turns a start and end angle with two radii into a closed ring segment, or a pie slice when the
 * inner radius is zero, and fills it. The path runs along the outer edge, crosses to the inner one
 * and returns; paint draws nothing when no path results.
 */
#include "plume_base/plot/shape/arc.h"

#include "uifw/scene.h"
#include "uifw/window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plume_base::plot::shape::arc {

namespace {

constexpr float kEpsilon = 1e-12f;
// The pad of spans of half a turn or more.
constexpr float kFullPad = 0.0001f;

uifw::Point<uifw::Pixels> on_circle(uifw::Point<uifw::Pixels> centre, float r, float angle) {
  return {uifw::px(centre.x.value + r * std::cos(angle)),
          uifw::px(centre.y.value + r * std::sin(angle))};
}

} // namespace

std::optional<uifw::Path> Arc::path(uifw::Bounds<uifw::Pixels> bounds, float inner,
                                    float outer) const {
  // Screen angles: 0 is three o'clock.
  const float a0 = start_angle - std::numbers::pi_v<float> / 2;
  const float a1 = end_angle - std::numbers::pi_v<float> / 2;
  const float span = a1 - a0;
  // A full turn keeps a sliver open, since coinciding ends could not tell a whole circle from
  // none.
  const float pad = span < std::numbers::pi_v<float> ? pad_angle : kFullPad;
  const float r1 = std::max(outer, 0.0f), r0 = std::max(inner, 0.0f);
  // Written as negated comparisons so that NaN is rejected too.
  if (!(r1 >= kEpsilon) || !(std::abs(span) >= kEpsilon))
    return std::nullopt;

  float outer_half = pad / 2, inner_half = pad / 2;
  if (r0 > kEpsilon && pad > 0) {
    // The inner angle grows as the radius shrinks, keeping the gap equally wide: pad 0.04 at
    // radius 100 is 4 pixels, and so is 0.08 at radius 50. The cap leaves at least a fifth of the
    // span, so the inner edge cannot reverse.
    const float inner_pad = std::min(pad * r1 / r0, 0.8f * span);
    inner_half = inner_pad / 2;
  }
  const float o0 = a0 + outer_half, o1 = a1 - outer_half;
  const float i0 = a0 + inner_half, i1 = a1 - inner_half;
  // Padding can use up the span: 0.03 less a pad of 0.04 leaves nothing to draw.
  if (!(o1 - o0 > 0))
    return std::nullopt;

  const uifw::Point<uifw::Pixels> centre{bounds.origin.x + bounds.size.width / 2,
                                         bounds.origin.y + bounds.size.height / 2};
  const float pi = std::numbers::pi_v<float>;
  uifw::PathBuilder b;
  b.move_to(on_circle(centre, r1, o0));
  b.arc_to({uifw::px(r1), uifw::px(r1)}, 0, o1 - o0 > pi, true, on_circle(centre, r1, o1));
  if (r0 > kEpsilon) {
    b.line_to(on_circle(centre, r0, i1));
    // Swept backwards, so the outline ends where it began.
    b.arc_to({uifw::px(r0), uifw::px(r0)}, 0, i1 - i0 > pi, false, on_circle(centre, r0, i0));
  } else {
    b.line_to(centre);
  }
  b.close();
  uifw::Path path = b.build();
  if (path.empty())
    return std::nullopt;
  return path;
}

void Arc::paint(uifw::Hsla color, uifw::Bounds<uifw::Pixels> bounds, uifw::Window& window,
                float inner, float outer) const {
  if (auto p = path(bounds, inner, outer))
    window.paint_path(std::move(*p), uifw::Fill(color));
}

} // namespace plume_base::plot::shape::arc
