/*
 * Geometry and drawing for touch handles at a selection's two edges. A drag records how far the
 * pointer is from the handle's centre, the snapshot merges the visible carets into one box, and
 * the handle is painted from a caret box.
 */
#include "plume_base/touch_selection.h"

#include "uifw/scene.h"
#include "uifw/window.h"

namespace plume_base::touch_selection {

EdgeDrag EdgeDrag::begin(SelectionEdge edge, uifw::Bounds<uifw::Pixels> handle,
                         uifw::Point<uifw::Pixels> pointer) {
  const uifw::Point<uifw::Pixels> centre{handle.origin.x + handle.size.width * 0.5f,
                                         handle.origin.y + handle.size.height * 0.5f};
  // Adding this offset to a pointer position gives a handle centre, so the handle need not jump to
  // the finger: centre (20, 30) and pointer (15, 32) store (5, -2).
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

void TouchHandle::paint(SelectionEdge edge, uifw::Bounds<uifw::Pixels> caret, uifw::Hsla color,
                        uifw::Window& window) {
  using uifw::px;
  const uifw::Pixels x = caret.origin.x;
  const uifw::Pixels y = caret.origin.y;
  const uifw::Pixels h = caret.size.height;
  window.paint_quad(uifw::Quad{{{x - px(1), y}, {px(2), h}}, {}, uifw::Fill(color), {}, {}});
  // The knobs sit on opposite sides: for a caret from 100 to 120, the start knob spans 90 to 110
  // minus the caret's part, that is 90 to 100, and the end knob 120 to 130.
  const uifw::Pixels knob_y = edge == SelectionEdge::Start ? y - px(10) : y + h;
  window.paint_quad(uifw::Quad{{{x - px(5), knob_y}, {px(10), px(10)}},
                               uifw::Corners<uifw::Pixels>::all(px(5)),
                               uifw::Fill(color),
                               {},
                               {}});
}

bool caret_in_view(uifw::Bounds<uifw::Pixels> caret, uifw::Bounds<uifw::Pixels> viewport) {
  // Vertically, a caret that only touches the viewport's edge is out; horizontally, both edges
  // count as inside.
  return caret.top() < viewport.bottom() && caret.bottom() > viewport.top() &&
         viewport.left() <= caret.left() && caret.left() <= viewport.right();
}

} // namespace plume_base::touch_selection
