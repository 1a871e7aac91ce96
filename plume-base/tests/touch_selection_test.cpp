// Touch handle geometry: the grab offset, the in-view test of a caret and the overlay's bounds.
#include "plume_base/touch_selection.h"

#include <gtest/gtest.h>

namespace touch_selection_test {

using namespace uifw;
using namespace plume_base::touch_selection;

namespace {

// Wraps plain numbers as pixel bounds given by top-left corner and size, so the tests below can be
// read as x, y, width, height.
Bounds<Pixels> rect(float x, float y, float w, float h) {
  return bounds({px(x), px(y)}, {px(w), px(h)});
}

TEST(TouchSelection, TheGrabOffsetLeadsFromThePointerToTheHandleCentre) {
  const EdgeDrag drag = EdgeDrag::begin(SelectionEdge::End, rect(10, 20, 4, 16), {px(15), px(40)});
  EXPECT_EQ(drag.edge, SelectionEdge::End);
  // The offset is the caret's centre minus the pointer: the centre is (10 + 4/2, 20 + 16/2) = (12,
  // 28), so 12 - 15 = -3 and 28 - 40 = -12.
  EXPECT_EQ(drag.offset, (Point<Pixels>{px(-3), px(-12)}));
}

TEST(TouchSelection, ACaretIsInViewWhenItOverlapsVerticallyAndItsXLiesWithinTheEdges) {
  const Bounds<Pixels> view = rect(0, 100, 200, 100);
  struct Case {
    Bounds<Pixels> caret;
    bool in_view;
  };
  // Vertical contact is not enough: a caret at y 84 ends at 100, exactly the view's top, and is
  // out, while one at 85 overlaps by a pixel.
  const Case cases[] = {
      {rect(50, 120, 2, 16), true},   {rect(0, 120, 2, 16), true},   // left edge inclusive
      {rect(200, 120, 2, 16), true},                                 // right edge inclusive
      {rect(201, 120, 2, 16), false}, {rect(-3, 120, 2, 16), false}, // only x is tested
      {rect(50, 84, 2, 16), false},   {rect(50, 85, 2, 16), true},   // touching the top
      {rect(50, 200, 2, 16), false},  {rect(50, 199, 2, 16), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(caret_in_view(c.caret, view), c.in_view)
        << c.caret.origin.x.value << "," << c.caret.origin.y.value;
  }
}

TEST(TouchSelection, TheSnapshotBoundsCoverTheVisibleCaretsOnly) {
  TouchSelectionSnapshot snap;
  snap.start_caret = rect(10, 10, 2, 16);
  snap.end_caret = rect(80, 50, 2, 16);
  // Both visibility flags start out false, so neither caret counts although both are set.
  EXPECT_EQ(snap.bounds(), std::nullopt);
  snap.end_visible = true;
  EXPECT_EQ(snap.bounds(), snap.end_caret);
  snap.start_visible = true;
  // The union runs from (10, 10) to the end caret's far corner (82, 66), hence 72 by 56.
  EXPECT_EQ(snap.bounds(), rect(10, 10, 72, 56));
  EXPECT_FALSE(snap.is_empty());
  // Emptiness follows from the two carets coinciding; both are still flagged visible.
  snap.end_caret = snap.start_caret;
  EXPECT_TRUE(snap.is_empty());
}

} // namespace

} // namespace touch_selection_test
