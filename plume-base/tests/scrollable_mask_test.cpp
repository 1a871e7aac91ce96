// The scroll mask over a block inside a scrolling page: which wheel turns it keeps for the
// block and which it lets through to the page.
#include "kelmo_test/input_harness.h"
#include "plume_base/scrollable_mask.h"

#include <gtest/gtest.h>

namespace scrollable_mask_test {

using namespace uifw;
using input_test::Harness;
using input_test::pt;
using plume_base::scrollable_mask::MaskAxis;
using plume_base::scrollable_mask::masked_scroll;
using plume_base::scrollable_mask::ScrollableMask;

TEST(ScrollableMask, KeepsTheLargerPartOfADeltaAndPassesAtTheEnds) {
  struct Case {
    const char* name;
    MaskAxis axis;
    // Scroll offsets run from 0 down to minus the maximum, so a negative delta moves further down
    // or to the right.
    float offset_x, offset_y, dx, dy;
    // Empty means the mask leaves the turn alone and the page may have it.
    std::optional<Point<Pixels>> want;
  };
  // With 200 px of vertical travel, -190 and a turn of -30 would reach -220 and is held at -200.
  const Size<Pixels> max{px(100), px(200)};
  const Case cases[] = {
      {"down", MaskAxis::Vertical, 0, -50, 0, -30, pt(0, -80)},
      {"diagonal, mostly down", MaskAxis::Vertical, 0, -50, -10, -30, pt(0, -80)},
      {"diagonal, mostly sideways: nothing vertical left", MaskAxis::Vertical, 0, -50, -30, -10,
       std::nullopt},
      {"a tie counts as vertical", MaskAxis::Vertical, 0, -50, -20, -20, pt(0, -70)},
      {"clamped at the bottom", MaskAxis::Vertical, 0, -190, 0, -30, pt(0, -200)},
      {"at the bottom end: passed on", MaskAxis::Vertical, 0, -200, 0, -30, std::nullopt},
      {"at the top end: passed on", MaskAxis::Vertical, 0, 0, 0, 30, std::nullopt},
      {"sideways", MaskAxis::Horizontal, -10, 0, -30, 0, pt(-40, 0)},
      {"sideways is not clamped here", MaskAxis::Horizontal, -90, 0, -30, 0, pt(-120, 0)},
      {"a tie scrolls nothing sideways", MaskAxis::Horizontal, -10, 0, -20, -20, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(masked_scroll(pt(c.offset_x, c.offset_y), max, pt(c.dx, c.dy), c.axis), c.want);
  }
}

// A 300 px page scrolling 400 px of content; at its top a 100 px block scrolling 500 px,
// covered by a mask; lines are 20 px.
TEST(ScrollableMask, ScrollsTheBlockThenThePageAround) {
  // Declared before the harness, whose builder captures both handles by reference, so that they
  // are destroyed after it.
  ScrollHandle page, block;
  Harness h([&](Window&, App&) -> AnyElement {
    return div()
        .id("page")
        .size_full()
        .line_height(px(20))
        .overflow_y_scroll()
        .track_scroll(page)
        .child(div().flex_none().w_full().h(px(700)).child(
            div()
                .relative()
                .flex_none()
                .w(px(200))
                .h(px(100))
                .child(div().id("block").size_full().overflow_y_scroll().track_scroll(block).child(
                    div().flex_none().w_full().h(px(500))))
                .child(ScrollableMask(block, MaskAxis::Vertical))));
  });
  h.redraw();
  // The point lies inside the 200 by 100 px block, so block and page are both under the pointer
  // and the mask decides which one moves.
  h.window.simulate_scroll_wheel(pt(50, 50), ScrollDelta::of_lines({0, -3}));
  EXPECT_EQ(block.offset(), pt(0, -60)) << "3 lines of 20 px";
  EXPECT_EQ(page.offset(), pt(0, 0));
  // From -60 this would reach -460, but the block can travel only 500 - 100 = 400 px. The 60 px
  // left over are dropped, not handed to the page, because the block did move.
  h.window.simulate_scroll_wheel(pt(50, 50), ScrollDelta::of_pixels(pt(0, -400)));
  EXPECT_EQ(block.offset(), pt(0, -400)) << "at the block's end";
  EXPECT_EQ(page.offset(), pt(0, 0));
  // The block is now at its end and cannot move, so the page gets the full 30 px.
  h.window.simulate_scroll_wheel(pt(50, 50), ScrollDelta::of_pixels(pt(0, -30)));
  EXPECT_EQ(block.offset(), pt(0, -400));
  EXPECT_EQ(page.offset(), pt(0, -30)) << "the page scrolls on";
}

} // namespace scrollable_mask_test
