// The virtual list in a window of the test platform: which items it asks its owner for, where
// it places them, how it brings an item into view, how it keeps its offset within its content
// as the items change, when it sums the sizes again, and a scrollbar dragging a framework list.
#include "kelmo_test/input_harness.h"
#include "plume_base/scrollbar.h"
#include "plume_base/virtual_list.h"
#include "uifw/elements/list.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace virtual_list_test {

using namespace uifw;
using input_test::Harness;
using input_test::pt;
using plume_base::virtual_list::ItemRange;
using plume_base::virtual_list::ItemSizeLayout;
using plume_base::virtual_list::ItemSizes;
using plume_base::virtual_list::ListAxis;
using plume_base::virtual_list::VirtualList;
using plume_base::virtual_list::VirtualListScrollHandle;
using plume_base::virtual_list::visible_range;

namespace {

ItemSizes heights(std::vector<float> hs) {
  auto v = std::make_shared<std::vector<Size<Pixels>>>();
  for (float h : hs)
    v->push_back({px(100), px(h)});
  return v;
}
ItemSizes uniform(std::size_t n, float h) {
  return heights(std::vector<float>(n, h));
}

// A 100 x `height` list at the window's top-left over `sizes`, tracking `handle`; every range
// it asks for is noted in `asked`.
struct ListWindow {
  ItemSizes sizes = uniform(10, 20);
  float height = 50;
  float gap = 0;
  bool content_sized = false;
  VirtualListScrollHandle handle;
  std::vector<ItemRange> asked;
  std::shared_ptr<ItemSizeLayout> kept;
  std::optional<Harness> h;

  ListWindow& open() {
    h.emplace([this](Window&, App&) -> AnyElement {
      VirtualList list(
          "list", ListAxis::Vertical, sizes, [this](ItemRange r, Window& window, App&) {
            asked.push_back(r);
            // Called inside the list: the positions it keeps under its id.
            kept = window.with_element_state<std::shared_ptr<ItemSizeLayout>>(
                *window.current_global_id(), [] { return std::make_shared<ItemSizeLayout>(); },
                [](std::shared_ptr<ItemSizeLayout>& l) { return l; });
            std::vector<AnyElement> out;
            for (std::size_t i = r.start; i < r.end; ++i)
              out.emplace_back(div().id(ElementId("item", i)).w_full().h_full());
            return out;
          });
      list.track_scroll(handle).gap(px(gap));
      if (content_sized)
        return div().flex_col().items_start().child(
            div().id("parent").child(std::move(list).size_to_content().w(px(100))));
      return div().size_full().items_start().child(
          std::move(list).w(px(100)).h(px(height)).overflow_scroll());
    });
    return *this;
  }
  void redraw() {
    asked.clear();
    h->redraw();
  }
  // The last range the list built its items for (each frame first asks for the sample item).
  ItemRange shown() { return asked.empty() ? ItemRange{} : asked.back(); }
  std::optional<Bounds<Pixels>> item(std::size_t i) {
    return h->window.update(
        [&](Window& w, App&) { return w.element_bounds_by_id(ElementId("item", i)); });
  }
  ItemSizeLayout layout() { return *kept; }
};

} // namespace

TEST(VisibleRange, CoversThePartlyVisibleItemsAndOneMore) {
  std::vector<Pixels> origins, sizes;
  for (int i = 0; i < 10; ++i)
    origins.push_back(px(20.0f * i)), sizes.push_back(px(20));
  struct Case {
    float start, end;
    ItemRange want;
  };
  const Case cases[] = {
      {0, 50, {0, 4}},     // 0, 1, 2 in view, 3 the extra one
      {150, 200, {7, 10}}, // at the end: nothing past the count
      {30, 70, {1, 5}},    // partly shown items at both ends
      {40, 40, {2, 4}},    // an empty viewport on an item boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
    EXPECT_EQ(visible_range(origins, sizes, px(c.start), px(c.end)), c.want);
  }
  EXPECT_EQ(visible_range({}, {}, px(0), px(50)), (ItemRange{0, 0}));
}

TEST(VirtualList, BuildsOnlyTheItemsInViewAndPlacesThem) {
  ListWindow lw;
  lw.open();
  lw.redraw();
  EXPECT_EQ(lw.shown(), (ItemRange{0, 4}));
  EXPECT_EQ(lw.item(1)->top(), px(20));
  EXPECT_EQ(lw.item(1)->size.width, px(100));

  lw.handle.set_offset(pt(0, -1000));
  lw.redraw();
  EXPECT_EQ(lw.handle.offset(), pt(0, -150)) << "clamped to the content";
  EXPECT_EQ(lw.shown(), (ItemRange{7, 10}));
  for (const ItemRange& r : lw.asked)
    EXPECT_LE(r.end, 10u);
  EXPECT_EQ(lw.item(9)->bottom(), px(50)) << "the last item ends at the viewport's end";
}

TEST(VirtualList, ScrollToItemMovesAsLittleAsItTakesOrCentres) {
  struct Case {
    const char* name;
    float from;
    std::size_t index;
    ScrollStrategy strategy;
    float want;
  };
  const Case cases[] = {
      {"above: its top to the top", -100, 2, ScrollStrategy::Nearest, -40},
      {"below: its bottom to the bottom", 0, 5, ScrollStrategy::Nearest, -70},
      {"in view: nothing moves", 0, 1, ScrollStrategy::Nearest, 0},
      {"centred", 0, 5, ScrollStrategy::Center, -85},
      {"the index equal to the count is dropped", -30, 10, ScrollStrategy::Center, -30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListWindow lw;
    lw.open();
    lw.handle.set_offset(pt(0, c.from));
    lw.redraw();
    lw.handle.scroll_to_item(c.index, c.strategy);
    EXPECT_EQ(lw.handle.offset(), pt(0, c.from)) << "nothing moves before the next frame";
    lw.redraw();
    EXPECT_EQ(lw.handle.offset(), pt(0, c.want));
  }
}

TEST(VirtualList, OffsetFollowsTheContentWhenItemsChange) {
  ListWindow lw;
  lw.open();
  lw.handle.set_offset(pt(0, -150));
  lw.redraw();
  lw.sizes = uniform(5, 20);
  lw.redraw();
  EXPECT_EQ(lw.handle.offset(), pt(0, -50)) << "pulled back to the new end";
  EXPECT_EQ(lw.shown(), (ItemRange{2, 5}));
  lw.sizes = uniform(2, 20);
  lw.redraw();
  EXPECT_EQ(lw.handle.offset(), pt(0, 0)) << "content shorter than the list";
  lw.sizes = uniform(0, 20);
  lw.redraw();
  EXPECT_TRUE(lw.asked.empty()) << "an empty list asks for nothing";
}

TEST(VirtualList, SumsTheSizesAgainOnlyWhenTheyChange) {
  ListWindow lw;
  lw.gap = 4;
  lw.sizes = heights({10, 10, 10});
  lw.open();
  ItemSizeLayout l = lw.layout();
  EXPECT_EQ(l.origins, (std::vector<Pixels>{px(0), px(14), px(28)}));
  EXPECT_EQ(l.content_size.height, px(38));
  EXPECT_EQ(lw.item(2)->top(), px(28));
  std::size_t built = l.rebuilds;

  lw.sizes = heights({10, 10, 10}); // a new vector, equal
  lw.redraw();
  EXPECT_EQ(lw.layout().rebuilds, built);
  lw.gap = 8; // the gap alone does not rebuild
  lw.redraw();
  EXPECT_EQ(lw.layout().rebuilds, built);
  lw.sizes = heights({10, 12, 10});
  lw.redraw();
  EXPECT_EQ(lw.layout().rebuilds, built + 1);
  EXPECT_EQ(lw.layout().origins[2], px(10 + 8 + 12 + 8));
}

// The parent, sized by the list alone, shows the list's height.
TEST(VirtualList, SizedToContentInAnIndefiniteParentIsAsTallAsItsItems) {
  ListWindow lw;
  lw.gap = 4;
  lw.sizes = heights({10, 10, 10});
  lw.content_sized = true;
  lw.open();
  auto b = lw.h->window.update([](Window& w, App&) { return w.element_bounds_by_id("parent"); });
  ASSERT_TRUE(b);
  EXPECT_EQ(b->size.height, px(38));
  EXPECT_EQ(lw.item(2)->bottom(), px(38));
}

TEST(VirtualList, ScrollToItemFromTheRenderCallbackWhilePrepaintingStops) {
  ListWindow lw;
  lw.open();
  EXPECT_DEATH(
      {
        lw.h->window.update([&](Window& w, App& cx) {
          VirtualList list("again", ListAxis::Vertical, uniform(3, 20),
                           [&](ItemRange r, Window&, App&) {
                             if (r.size() > 1)
                               lw.handle.scroll_to_item(0);
                             return std::vector<AnyElement>{};
                           });
          AnyElement e(std::move(list).track_scroll(lw.handle).h(px(50)));
          e.prepaint_as_root(pt(0, 0),
                             {AvailableSpace::definite(px(100)), AvailableSpace::definite(px(50))},
                             w, cx);
        });
      },
      "while the list prepaints");
}

TEST(ScrollbarOverAList, DraggingTheThumbScrollsTheFrameworkList) {
  ListState state(100, ListAlignment::Top, px(0), ListSizing::MeasureAll);
  Harness h([&](Window&, App&) -> AnyElement {
    return div().size_full().child(
        div()
            .relative()
            .w(px(200))
            .h(px(100))
            .child(
                list(state, [](std::size_t, Window&, App&) { return div().h(px(20)); }).size_full())
            .child(plume_base::scrollbar::Scrollbar(plume_base::scrollbar::scrollbar_handle(state))
                       .axis(plume_base::scrollbar::ScrollbarAxis::Vertical)
                       .show_mode(2)
                       .use_layout_bounds()));
  });
  h.redraw();
  // 2,000 px of rows in 100: a 48 px thumb with 52 px of travel; grabbed 10 px down.
  h.window.simulate_mouse_down(pt(195, 14));
  h.window.simulate_mouse_move(pt(195, 40), MouseButton::Left);
  h.window.simulate_mouse_up(pt(195, 40));
  EXPECT_EQ(state.logical_scroll_top(), (ListOffset{47, px(10)})) << "950 px down";
}

} // namespace virtual_list_test
