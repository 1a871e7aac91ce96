/*
 * Makes an element scrollable and lays a scrollbar over it, and also adds a scrollbar layer to
 * containers that scroll through a source of their own. A Scrollable renders as three nested
 * boxes: an outer one that takes over the element's sizing, a scrolling area inside it, and the
 * element itself as content. The area and the scrollbar work on the same scroll handle, which is
 * held in window state under the area's id.
 */
#include "plume_component/scroll.h"

#include "uifw/scroll_handle.h"
#include "uifw/window.h"

namespace plume_component::scroll {

using plume_base::scrollbar::Scrollbar;
using plume_base::scrollbar::scrollbar_handle;

namespace {

// The scroll handle kept for a scroll area's id while it is drawn.
struct KeptScrollHandle {
  uifw::ScrollHandle handle;
};

bool scrolls_x(ScrollbarAxis axis) {
  return axis != ScrollbarAxis::Vertical;
}
bool scrolls_y(ScrollbarAxis axis) {
  return axis != ScrollbarAxis::Horizontal;
}

} // namespace

uifw::AnyElement Scrollable::render(uifw::Window& window, uifw::App& cx) && {
  // Looked up by id_ on each render, so the scroll position survives the element being rebuilt as
  // long as the id stays the same.
  uifw::ScrollHandle handle =
      window
          .use_keyed_state<KeptScrollHandle>(
              id_, cx,
              [](uifw::Window&, uifw::Context<KeptScrollHandle>&) { return KeptScrollHandle{}; })
          .read(cx)
          .handle;
  bool x = scrolls_x(axis_), y = scrolls_y(axis_);

  // The area takes the wrapped element's sizing; the element itself is sized by its content.
  uifw::StyleRefinement& inner = element_.style();
  uifw::Div outer = uifw::div().id(id_).relative().size_full();
  uifw::StyleRefinement& o = outer.style();
  // Copies only values that are set, so outer keeps its full size on an axis the element says
  // nothing about.
  auto take = [](auto& to, auto& from) {
    if (from)
      to = from;
  };
  take(o.size.width, inner.size.width);
  take(o.size.height, inner.size.height);
  take(o.min_size.width, inner.min_size.width);
  take(o.min_size.height, inner.min_size.height);
  take(o.max_size.width, inner.max_size.width);
  take(o.max_size.height, inner.max_size.height);
  take(o.flex_grow, inner.flex_grow);
  take(o.flex_shrink, inner.flex_shrink);
  take(o.flex_basis, inner.flex_basis);
  if (x)
    o.overflow.x = uifw::Overflow::Hidden;
  if (y)
    o.overflow.y = uifw::Overflow::Hidden;

  // This has to follow the copying above, because it overwrites the values that were copied. With
  // no growing or shrinking, the content keeps its natural extent and can overflow the area.
  inner.flex_grow = 0.0f;
  inner.flex_shrink = 0.0f;
  inner.flex_basis = uifw::auto_length();
  if (x) {
    inner.size.width = uifw::auto_length();
    // Content shorter than the area still fills it, while longer content grows past it and
    // scrolls.
    inner.min_size.width = uifw::relative(1.0f);
  }
  if (y) {
    inner.size.height = uifw::auto_length();
    inner.min_size.height = uifw::relative(1.0f);
  }

  uifw::Div area = uifw::div()
                       .id(uifw::ElementId::named_child(id_, "area"))
                       .size_full()
                       .flex()
                       .track_scroll(handle);
  // For both axes neither call is made, and the area keeps the default flex direction.
  if (axis_ == ScrollbarAxis::Vertical)
    area.flex_col();
  else if (axis_ == ScrollbarAxis::Horizontal)
    area.flex_row();
  if (x)
    area.style().overflow.x = uifw::Overflow::Scroll;
  if (y)
    area.style().overflow.y = uifw::Overflow::Scroll;

  return std::move(outer)
      .child(std::move(area).child(
          std::move(element_).id(uifw::ElementId::named_child(id_, "content"))))
      .child(uifw::div().absolute().inset_0().child(
          Scrollbar(scrollbar_handle(handle))
              .id(uifw::ElementId::named_child(id_, "scrollbar"))
              .axis(axis_)
              .use_layout_bounds()));
}

uifw::AnyElement ScrollbarLayer::render(uifw::Window&, uifw::App&) && {
  return uifw::div().absolute().inset_0().child(
      Scrollbar(std::move(source_)).id(std::move(id_)).axis(axis_).use_layout_bounds());
}

// The layer is absolute, so it takes no room from the container's other children.
uifw::Div scrollbar(uifw::Div container, std::shared_ptr<ScrollbarHandle> source,
                    ScrollbarAxis axis, std::source_location caller) {
  return std::move(container).child(ScrollbarLayer(caller, std::move(source), axis));
}

} // namespace plume_component::scroll
