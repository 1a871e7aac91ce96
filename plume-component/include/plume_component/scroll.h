// Scroll areas with an overlay scrollbar. `Scrollable` turns a container into a scroll area
// that keeps its offset under its id; `ScrollbarLayer` (and `scrollbar(...)`) lays a bar over
// an element that already scrolls by itself, a container with its own handle or a list.
#pragma once

#include <memory>
#include <source_location>

#include "plume_base/scrollbar.h"
#include "uifw/element.h"
#include "uifw/elements/div.h"

namespace plume_component::scroll {

using plume_base::scrollbar::ScrollbarAxis;
using plume_base::scrollbar::ScrollbarHandle;

// The wrapped container scrolls along `axis` inside an area that takes the container's own
// sizing; the container is at least as large as the area along the scrolling axes.
class Scrollable {
public:
  Scrollable(uifw::Div element, ScrollbarAxis axis,
             std::source_location caller = std::source_location::current())
      : element_(std::move(element)), id_(caller), axis_(axis) {}

  Scrollable&& id(uifw::ElementId id) {
    id_ = std::move(id);
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Div element_;
  uifw::ElementId id_;
  ScrollbarAxis axis_;
};

inline Scrollable scrollable(uifw::Div element, ScrollbarAxis axis = ScrollbarAxis::Vertical,
                             std::source_location caller = std::source_location::current()) {
  return Scrollable(std::move(element), axis, caller);
}

// A bar over `source`, covering the box of the element it is laid in.
class ScrollbarLayer {
public:
  ScrollbarLayer(uifw::ElementId id, std::shared_ptr<ScrollbarHandle> source, ScrollbarAxis axis)
      : id_(std::move(id)), source_(std::move(source)), axis_(axis) {}

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  std::shared_ptr<ScrollbarHandle> source_;
  ScrollbarAxis axis_;
};

// `container` with an overlay bar over `source` as its last child.
uifw::Div scrollbar(uifw::Div container, std::shared_ptr<ScrollbarHandle> source,
                    ScrollbarAxis axis,
                    std::source_location caller = std::source_location::current());

} // namespace plume_component::scroll
