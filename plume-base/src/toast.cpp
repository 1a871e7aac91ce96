#include "plume_base/toast.h"

#include <algorithm>

namespace plume_base::toast {

bool stacks_from_bottom(uifw::AnchorCorner anchor) {
  using uifw::AnchorCorner;
  return anchor == AnchorCorner::BottomLeft || anchor == AnchorCorner::BottomRight ||
         anchor == AnchorCorner::BottomCenter;
}

StackGeometry stack_geometry(std::span<const float> heights, float width,
                             uifw::AnchorCorner anchor, const StackMetrics& metrics) {
  StackGeometry g;
  const std::size_t n = heights.size();
  if (n == 0)
    return g;
  const std::size_t shown = std::max<std::size_t>(metrics.max_collapsed, 1);
  for (std::size_t k = 0; k < n; ++k) {
    const float newer = static_cast<float>(n - 1 - k);
    g.expanded_height += heights[k];
    g.collapsed_height = std::max(g.collapsed_height, heights[k] + metrics.peek * newer);
  }
  g.expanded_height += metrics.gap * static_cast<float>(n - 1);

  const bool bottom = stacks_from_bottom(anchor);
  g.items.resize(n);
  float newer_heights = 0; // sum of the heights of the items newer than k
  for (std::size_t k = n; k-- > 0;) {
    const std::size_t depth = n - 1 - k;
    const float m = static_cast<float>(depth);
    ItemGeometry& item = g.items[k];
    const float collapsed = metrics.peek * m;
    const float expanded = newer_heights + metrics.gap * m;
    item.collapsed_offset = bottom ? g.collapsed_height - heights[k] - collapsed : collapsed;
    item.expanded_offset = bottom ? g.expanded_height - expanded - heights[k] : expanded;
    item.collapsed_inset = width * metrics.scale_step *
                           static_cast<float>(std::min(shown - 1, depth)) * 0.5f;
    item.shown_collapsed = depth < shown;
    newer_heights += heights[k];
  }
  return g;
}

uifw::AnyElement Toast::render(uifw::Window&, uifw::App&) && {
  uifw::Div inner = std::move(inner_);
  inner.children(std::move(children_));
  inner.style().refine(style_);
  return inner;
}

} // namespace plume_base::toast
