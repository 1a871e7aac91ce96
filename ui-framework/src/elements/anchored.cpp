#include "uifw/elements/anchored.h"

#include "uifw/window.h"

#include <algorithm>

namespace uifw {
namespace {

// Where a span [start, start + size) goes to stay inside [margin, limit - margin]; a span
// larger than that room keeps its start at the margin.
Pixels fit(Pixels start, Pixels size, Pixels limit, Pixels margin) {
  if (start + size > limit - margin)
    start = limit - margin - size;
  return std::max(start, margin);
}

} // namespace

std::pair<LayoutId, Anchored::RequestLayoutState>
Anchored::request_layout(const GlobalElementId*, Window& window, App& cx) {
  std::vector<LayoutId> children;
  children.reserve(children_.size());
  for (AnyElement& child : children_)
    children.push_back(child.request_layout(window, cx));
  // Out of the flow: the anchored box takes no room where it stands.
  Style style;
  style.position = Position::Absolute;
  return {window.request_layout(style, children), children};
}

NoState Anchored::prepaint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState& children,
                           Window& window, App& cx) {
  if (children.empty())
    return {};
  Bounds<Pixels> content = window.layout_bounds(children.front());
  for (LayoutId id : children)
    content = content.unite(window.layout_bounds(id));
  Point<Pixels> wanted = position_.value_or(Point<Pixels>{});
  Size<Pixels> viewport = window.viewport_size();
  wanted.x = fit(wanted.x, content.size.width, viewport.width, margin_);
  wanted.y = fit(wanted.y, content.size.height, viewport.height, margin_);
  window.with_element_offset(wanted - content.origin, [&] {
    for (AnyElement& child : children_)
      child.prepaint(window, cx);
  });
  return {};
}

void Anchored::paint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState&, NoState&,
                     Window& window, App& cx) {
  for (AnyElement& child : children_)
    child.paint(window, cx);
}

} // namespace uifw
