/*
 * Shows a multi-line field's scrollbars over the whole area of its parent, holding no scroll state
 * of its own. prepaint takes the scroll geometry that the text element stored in the field, brings
 * the shared offset in line with it and builds a scrollbar element, which paint then draws. The
 * text element's prepaint has to run earlier in the frame, or the thumb would follow the previous
 * one. Without stored geometry there is no bar and paint does nothing.
 */
#include "plume_base/input/editor_scrollbar.h"

#include "plume_base/input/state.h"
#include "plume_base/scrollbar.h"
#include "uifw/window.h"

namespace plume_base::input::editor_scrollbar {

template <class M>
std::pair<uifw::LayoutId, uifw::NoState>
EditorScrollbar<M>::request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
  uifw::Style style;
  style.position = uifw::Position::Absolute;
  style.size.width = uifw::relative(1.0f);
  style.size.height = uifw::relative(1.0f);
  return {window.request_layout(style, {}), {}};
}

template <class M>
typename EditorScrollbar<M>::PrepaintState
EditorScrollbar<M>::prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                             uifw::NoState&, uifw::Window& window, uifw::App& cx) {
  const State& s = field_.read(cx);
  if (!s.scroll_geometry)
    return std::nullopt;
  const element::ScrollGeometry g = *s.scroll_geometry;
  // The text element may have clamped the offset (the text got shorter): the thumb follows the
  // text of this frame.
  uifw::ScrollHandle handle = s.scroll_handle; // shares the field's offset
  if (handle.offset() != g.offset)
    handle.set_offset(g.offset);
  using scrollbar::Scrollbar;
  // Soft-wrapped text has no width left to scroll, so it gets the vertical bar alone. Origin and
  // sizes come from the geometry, not from this element's own bounds.
  Scrollbar bar =
      Scrollbar(scrollbar::scrollbar_handle(handle))
          .id(g.soft_wrap ? "editor-scrollbar-vertical" : "editor-scrollbar")
          .axis(g.soft_wrap ? scrollbar::ScrollbarAxis::Vertical : scrollbar::ScrollbarAxis::Both)
          .bounds(g.viewport)
          .content_size(g.content);
  uifw::AnyElement element(std::move(bar));
  element.prepaint_as_root(g.viewport.origin,
                           {uifw::AvailableSpace::definite(g.viewport.size.width),
                            uifw::AvailableSpace::definite(g.viewport.size.height)},
                           window, cx);
  return element;
}

template <class M>
void EditorScrollbar<M>::paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                               uifw::NoState&, PrepaintState& bar, uifw::Window& window,
                               uifw::App& cx) {
  if (bar)
    bar->paint(window, cx);
}

template class EditorScrollbar<mode::TextareaMode>;
template class EditorScrollbar<mode::EditorMode>;

} // namespace plume_base::input::editor_scrollbar
