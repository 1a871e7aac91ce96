#include "plume_base/touch_selection.h"

namespace plume_base::touch_selection {

EdgeDrag EdgeDrag::begin(SelectionEdge edge, uifw::Bounds<uifw::Pixels> handle,
                         uifw::Point<uifw::Pixels> pointer) {
  const uifw::Point<uifw::Pixels> centre{handle.origin.x + handle.size.width * 0.5f,
                                         handle.origin.y + handle.size.height * 0.5f};
  return EdgeDrag{{centre.x - pointer.x, centre.y - pointer.y}, edge};
}

std::optional<uifw::Bounds<uifw::Pixels>> TouchSelectionSnapshot::bounds() const {
  if (start_visible && end_visible)
    return start_caret.unite(end_caret);
  if (start_visible)
    return start_caret;
  if (end_visible)
    return end_caret;
  return std::nullopt;
}

bool caret_in_view(uifw::Bounds<uifw::Pixels> caret, uifw::Bounds<uifw::Pixels> viewport) {
  return caret.top() < viewport.bottom() && caret.bottom() > viewport.top() &&
         viewport.left() <= caret.left() && caret.left() <= viewport.right();
}

} // namespace plume_base::touch_selection
