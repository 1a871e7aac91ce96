// Byte ranges as shapes: one rectangle per display row they touch, the staircase outline around
// the rectangles, and that outline filled or stroked on the device pixel grid.
#include <algorithm>
#include <cmath>

#include "plume_base/input/element.h"

namespace plume_base::input::element {

using uifw::Point;
using uifw::px;

// Walks the laid-out lines row by row, keeping `y` and the byte offset `m` in step with the row at
// hand. Corners come out top left, top right, bottom right, bottom left; the functions below index
// them by that order. Positions leave out the origin and the gutter, which the callers add. A
// range that touches no visible row gives nullopt, never an empty vector.
std::optional<std::vector<RowRect>> layout_range_corners(ByteRange range,
                                                         const layout::LastLayout& layout) {
  const size_t s = std::max(range.start, layout.visible_range.start);
  const size_t e = std::min(range.end, layout.visible_range.end);
  if (s >= e || !layout.layouts)
    return std::nullopt;
  std::vector<RowRect> rects;
  const Pixels lh = layout.line_height;
  Pixels y = layout.visible_top;
  const size_t n = std::min(layout.line_starts.size(), layout.layouts->size());
  for (size_t i = 0; i < n; ++i) {
    const line_layout::LineLayout& line = (*layout.layouts)[i];
    Pixels a{0};
    if (layout.align == uifw::TextAlign::Center)
      a = (layout.width - line.width()) / 2;
    else if (layout.align == uifw::TextAlign::Right)
      a = layout.width - line.width();
    // A line wider than the layout would otherwise get a negative shift and start left of the text
    // area.
    a = std::max(a, px(0));
    size_t m = layout.line_starts[i];
    const auto& rows = line.rows();
    for (size_t k = 0; k < rows.size(); ++k) {
      const size_t q = m + rows[k].len();
      const size_t p = std::max(m, s), r = std::min(q, e);
      // The range runs on past the line's last row, so its line break is covered too and is shown
      // as one extra space width. With a row of bytes 10 to 15 and a range 12 to 20, q is 15 and e
      // is 20: the rectangle ends a space beyond the text. An empty line has p == r and gets its
      // rectangle through this case alone.
      const bool crosses = s <= q && k + 1 == rows.size() && e > q;
      if (p < r || crosses) {
        const Pixels shift = a + (k > 0 ? line.row_indent() : px(0));
        const Pixels left = shift + rows[k].x_for_index(p > m ? p - m : 0);
        const Pixels right = shift + (crosses ? rows[k].width() + layout.space_width
                                              : rows[k].x_for_index(r > m ? r - m : 0));
        rects.push_back({Point<Pixels>{left, y}, Point<Pixels>{right, y},
                         Point<Pixels>{right, y + lh}, Point<Pixels>{left, y + lh}});
      }
      // Rows the range misses take up height as well, so this stays outside the test.
      y += lh;
      m = q;
    }
  }
  if (rects.empty())
    return std::nullopt;
  return rects;
}

// Goes clockwise: down the right edges, then back up the left ones, with a step wherever
// neighbouring rows differ in width. Needs at least one rectangle, since the first and last are
// read unconditionally. One rectangle gives five points, the first repeated at the end; two give
// nine.
std::vector<Point<Pixels>> frame_outline_points(std::span<const RowRect> rects) {
  const size_t n = rects.size();
  auto L = [&](size_t i) { return rects[i][0].x; };
  auto T = [&](size_t i) { return rects[i][0].y; };
  auto R = [&](size_t i) { return rects[i][1].x; };
  auto B = [&](size_t i) { return rects[i][2].y; };
  std::vector<Point<Pixels>> pts;
  pts.reserve(4 * n + 2);
  pts.push_back({L(0), T(0)});
  pts.push_back({R(0), T(0)});
  for (size_t i = 1; i < n; ++i) {
    pts.push_back({R(i - 1), B(i - 1)});
    pts.push_back({R(i), B(i - 1)});
    pts.push_back({R(i), B(i)});
  }
  // With a single rectangle the loop above adds nothing and this corner is still due; with more,
  // its last pass has ended here.
  if (pts.back() != Point<Pixels>{R(n - 1), B(n - 1)})
    pts.push_back({R(n - 1), B(n - 1)});
  pts.push_back({L(n - 1), B(n - 1)});
  for (size_t i = n - 1; i >= 1; --i) {
    pts.push_back({L(i), T(i)});
    pts.push_back({L(i - 1), T(i)});
    pts.push_back({L(i - 1), T(i - 1)});
  }
  if (pts.back() != Point<Pixels>{L(0), T(0)})
    pts.push_back({L(0), T(0)});
  return pts;
}

namespace {

uifw::Path closed_outline(const std::vector<Point<Pixels>>& pts) {
  uifw::PathBuilder b;
  b.move_to(pts[0]);
  for (size_t i = 1; i < pts.size(); ++i)
    b.line_to(pts[i]);
  b.close();
  return b.build();
}

} // namespace

std::optional<uifw::Path> layout_match_range(ByteRange range, const layout::LastLayout& layout,
                                             Point<Pixels> origin) {
  std::optional<std::vector<RowRect>> rects = layout_range_corners(range, layout);
  if (!rects)
    return std::nullopt;
  std::vector<Point<Pixels>> pts = frame_outline_points(*rects);
  for (Point<Pixels>& p : pts)
    p = {p.x + origin.x + layout.gutter_width, p.y + origin.y};
  return closed_outline(pts);
}

// Like layout_match_range, but meant for a stroke: the rows are widened by a pixel on each side,
// the points are snapped to device pixels, and the stroke width is returned with the path.
std::optional<std::pair<uifw::Path, Pixels>> layout_range_frame(ByteRange range,
                                                                const layout::LastLayout& layout,
                                                                Point<Pixels> origin, float scale,
                                                                uifw::Bounds<Pixels> mask) {
  std::optional<std::vector<RowRect>> rects = layout_range_corners(range, layout);
  if (!rects)
    return std::nullopt;
  for (RowRect& r : *rects) {
    r[0].x -= px(1);
    r[3].x -= px(1);
    r[1].x += px(1);
    r[2].x += px(1);
  }
  std::vector<Point<Pixels>> pts = frame_outline_points(*rects);
  const float f = scale > 0 ? scale : 1.0f;
  // Stroke width in whole device pixels, a half rounding down and never under one: scale 1.5 gives
  // 1, 1.75 gives 2.
  const float d = std::max(std::ceil(std::fabs(f) - 0.5f), 1.0f);
  const float w = d / f;
  // An odd stroke has to be centred on the middle of a device pixel for its edges to fall between
  // pixels; an even one is centred on the boundary.
  const float g = static_cast<long>(d) % 2 == 1 ? 0.5f : 0.0f;
  auto snap = [&](float v) { return (std::round(v * f - g) + g) / f; };
  const float lo = mask.left().value + w / 2;
  // std::clamp requires lo <= hi, which a mask narrower than the stroke would break.
  const float hi = std::max(lo, mask.left().value + mask.size.width.value - w / 2);
  for (Point<Pixels>& p : pts) {
    const float x = snap(p.x.value + origin.x.value + layout.gutter_width.value);
    p = {px(std::clamp(x, lo, hi)), px(snap(p.y.value + origin.y.value))};
  }
  return std::pair(closed_outline(pts), px(w));
}

} // namespace plume_base::input::element
