// Virtualised lists: only the rows in view are built, scroll requests land where their strategy
// says, and the variable-height list keeps its place while items are measured, added and removed.
#include "kelmo_test/input_harness.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/list.h"
#include "uifw/elements/uniform_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace uifw;
using input_test::Harness;
using input_test::pt;

namespace {

constexpr float kRowHeight = 20.0f;

// A uniform list of `count` 20-pixel rows filling a 400x300 window; records every index built.
struct UniformFixture {
  std::vector<std::size_t> built;
  UniformListScrollHandle handle;
  std::size_t count;
  Harness h;

  explicit UniformFixture(std::size_t n)
      : count(n), h([this](Window&, App&) -> AnyElement {
          return uniform_list("rows", count,
                              [this](ItemRange range, Window&, App&) {
                                std::vector<AnyElement> rows;
                                for (std::size_t i = range.start; i < range.end; ++i) {
                                  built.push_back(i);
                                  rows.emplace_back(
                                      div().id(ElementId("row", i)).h(px(kRowHeight)));
                                }
                                return rows;
                              })
              .track_scroll(handle)
              .size_full();
        }) {}

  Bounds<Pixels> row(std::size_t i) {
    auto b = h.window.update([&](Window& w, App&) {
      std::vector<ElementId> path{"rows", ElementId("row", i)};
      return w.element_bounds(path);
    });
    EXPECT_TRUE(b.has_value()) << "row " << i << " was not drawn";
    return b.value_or(Bounds<Pixels>{});
  }
  void redraw() {
    built.clear();
    h.redraw();
  }
};

TEST(UniformList, BuildsOnlyTheRowsInViewOfAHundredThousand) {
  UniformFixture f(100'000);
  f.redraw();
  // 300 / 20 = 15 rows in view; item 0, measured for the row height, is the first of them.
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < 15; ++i)
    expected.push_back(i);
  EXPECT_EQ(f.built, expected);
  EXPECT_EQ(f.handle.visible_range(), (ItemRange{0, 15}));
  EXPECT_EQ(f.handle.scroll_handle().max_offset().height, px(100'000 * kRowHeight - 300));
  for (std::size_t i : {0u, 1u, 14u}) {
    EXPECT_EQ(f.row(i).origin.y, px(kRowHeight * static_cast<float>(i)));
    EXPECT_EQ(f.row(i).size.height, px(kRowHeight));
  }

  // Scrolled past it, item 0 is built only to measure.
  f.handle.scroll_to_item(1000, ScrollStrategy::Top);
  f.redraw();
  expected = {0};
  for (std::size_t i = 1000; i < 1015; ++i)
    expected.push_back(i);
  EXPECT_EQ(f.built, expected);
  EXPECT_EQ(f.row(1000).origin.y, px(0));
  EXPECT_FALSE(f.h.window.update([](Window& w, App&) {
    std::vector<ElementId> path{"rows", ElementId("row", 0)};
    return w.element_bounds(path);
  })) << "item 0 measured is not drawn";
}

TEST(UniformList, ScrollToItemPlacesTheRowByItsStrategy) {
  struct Case {
    std::size_t index;
    ScrollStrategy strategy;
    float top; // where the row's top lands in the 300-pixel viewport
  };
  const Case cases[] = {
      {90'000, ScrollStrategy::Center, 150 - kRowHeight / 2},
      {90'000, ScrollStrategy::Top, 0},
      {90'000, ScrollStrategy::Bottom, 300 - kRowHeight},
      {90'000, ScrollStrategy::Nearest, 300 - kRowHeight}, // below the view: least movement
      {99'999, ScrollStrategy::Top, 300 - kRowHeight},     // the end stops the scroll
      {3, ScrollStrategy::Center, 3 * kRowHeight},         // so does the start
  };
  for (const Case& c : cases) {
    UniformFixture f(100'000);
    f.handle.scroll_to_item(c.index, c.strategy);
    f.redraw();
    EXPECT_EQ(f.row(c.index).origin.y, px(c.top)) << c.index << " " << int(c.strategy);
    EXPECT_LE(f.built.size(), 17u) << "only the rows in view are built";
  }
}

TEST(UniformList, NearestLeavesAVisibleRowAloneAndRevealsOneAbove) {
  UniformFixture f(1000);
  f.handle.scroll_to_item(500, ScrollStrategy::Top);
  f.redraw();
  f.handle.scroll_to_item(505, ScrollStrategy::Nearest);
  f.redraw();
  EXPECT_EQ(f.row(500).origin.y, px(0));
  f.handle.scroll_to_item(499, ScrollStrategy::Nearest);
  f.redraw();
  EXPECT_EQ(f.row(499).origin.y, px(0));
  // An index past the end is dropped.
  f.handle.scroll_to_item(1000, ScrollStrategy::Top);
  f.redraw();
  EXPECT_EQ(f.row(499).origin.y, px(0));
}

TEST(UniformList, TheWheelScrollsAndStopsAtTheEnds) {
  UniformFixture f(100);
  f.h.window.simulate_scroll_wheel(pt(100, 100), ScrollDelta::of_pixels(pt(0, -45)));
  EXPECT_EQ(f.handle.visible_range(), (ItemRange{2, 18}));
  EXPECT_EQ(f.row(2).origin.y, px(2 * kRowHeight - 45));
  f.h.window.simulate_scroll_wheel(pt(100, 100), ScrollDelta::of_pixels(pt(0, 5000)));
  EXPECT_EQ(f.handle.scroll_handle().offset().y, px(0));
  f.h.window.simulate_scroll_wheel(pt(100, 100), ScrollDelta::of_pixels(pt(0, -5000)));
  EXPECT_EQ(f.handle.visible_range(), (ItemRange{85, 100}));
}

TEST(UniformList, AnEmptyListBuildsNothing) {
  UniformFixture f(0);
  f.redraw();
  EXPECT_TRUE(f.built.empty());
  EXPECT_EQ(f.handle.visible_range(), (ItemRange{}));
}

// ---- Variable heights

// Item i is 10, 20 or 30 pixels high (i % 3), in a 400x300 window. Records the items built,
// prepainted and painted.
struct ListFixture {
  std::vector<std::size_t> built;
  std::vector<std::size_t> prepainted;
  std::vector<std::size_t> painted;
  std::vector<float> heights;
  ListState state;
  List::StickyHeader sticky;
  Harness h;

  explicit ListFixture(std::size_t n, ListAlignment alignment = ListAlignment::Top,
                       ListSizing sizing = ListSizing::Lazy, float overdraw = 0)
      : heights(make_heights(n)), state(n, alignment, px(overdraw), sizing),
        h([this](Window&, App&) -> AnyElement {
          return list(state,
                      [this](std::size_t i, Window&, App&) {
                        built.push_back(i);
                        return div()
                            .id(ElementId("item", i))
                            .h(px(heights[i]))
                            .child(canvas([this, i](Bounds<Pixels>, Window&,
                                                    App&) { return prepainted.push_back(i), 0; },
                                          [this, i](Bounds<Pixels>, int&, Window&, App&) {
                                            painted.push_back(i);
                                          })
                                       .size_full());
                      })
              .sticky_header(sticky)
              .size_full();
        }) {}

  static std::vector<float> make_heights(std::size_t n) {
    std::vector<float> v;
    for (std::size_t i = 0; i < n; ++i)
      v.push_back(static_cast<float>(i % 3 + 1) * 10);
    return v;
  }
  std::optional<Bounds<Pixels>> item(std::size_t i) {
    return h.window.update([&](Window& w, App&) {
      std::vector<ElementId> path{ElementId("item", i)};
      return w.element_bounds(path);
    });
  }
  void clear() {
    built.clear();
    prepainted.clear();
    painted.clear();
  }
  void redraw() {
    clear();
    h.redraw();
  }
};

std::vector<std::size_t> items(std::size_t start, std::size_t end) {
  std::vector<std::size_t> v;
  for (std::size_t i = start; i < end; ++i)
    v.push_back(i);
  return v;
}

std::vector<std::size_t> sorted(std::vector<std::size_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(List, MeasuresOnlyWhatItShows) {
  ListFixture f(100'000);
  f.redraw();
  // 10+20+30 per three items: 15 items fill 300 pixels.
  EXPECT_EQ(f.state.visible_range(), (ItemRange{0, 15}));
  EXPECT_EQ(f.built.size(), 15u);
  EXPECT_EQ(f.item(14)->bottom(), px(300));
}

TEST(List, ItemsKeptReadyAroundTheViewAreMeasuredOnceAndNeverDrawn) {
  // 100 pixels kept ready on either side of the view.
  ListFixture f(1000, ListAlignment::Top, ListSizing::Lazy, 100);
  f.state.scroll_to(ListOffset{100, px(0)});
  f.redraw();
  // Items 100..114 fill the view; 95..99 and 115..119 are the 100 pixels around it.
  EXPECT_EQ(f.state.visible_range(), (ItemRange{100, 115}));
  EXPECT_EQ(sorted(f.built), items(95, 120));
  EXPECT_EQ(f.prepainted, items(100, 115));
  EXPECT_EQ(f.painted, items(100, 115));
  // Where they are is known all the same, but nothing of them reached the frame.
  ASSERT_TRUE(f.state.bounds_for_item(99));
  EXPECT_EQ(f.state.bounds_for_item(99)->bottom(), px(0));
  ASSERT_TRUE(f.state.bounds_for_item(119));
  EXPECT_EQ(f.state.bounds_for_item(119)->top(), px(380));
  EXPECT_FALSE(f.item(99));
  EXPECT_FALSE(f.item(115));

  f.redraw();
  EXPECT_EQ(f.built, items(100, 115)) << "what is measured is not built again";
  EXPECT_EQ(f.painted, items(100, 115));

  // Scrolled 45 pixels: what comes into view is built and drawn; of the items newly around the
  // view only those never measured are built.
  f.clear();
  f.h.window.simulate_scroll_wheel(pt(100, 100), ScrollDelta::of_pixels(pt(0, -45)));
  const ItemRange shown = f.state.visible_range();
  EXPECT_EQ(shown.start, 101u);
  EXPECT_EQ(f.painted, items(shown.start, shown.end));
  EXPECT_EQ(f.prepainted, items(shown.start, shown.end));
  for (std::size_t i : f.built)
    EXPECT_TRUE((i >= shown.start && i < shown.end) || i >= 120) << "item " << i;
  EXPECT_EQ(f.item(shown.start)->origin.y, px(20 - 45));

  // An item outside the view measured again takes its new height without being drawn, and the
  // item at the top stays where it is.
  f.heights[99] = 50;
  f.state.remeasure_items({99, 100});
  f.redraw();
  EXPECT_NE(std::find(f.built.begin(), f.built.end(), 99u), f.built.end());
  EXPECT_EQ(std::find(f.painted.begin(), f.painted.end(), 99u), f.painted.end());
  EXPECT_EQ(f.state.bounds_for_item(99)->size.height, px(50));
  EXPECT_EQ(f.item(shown.start)->origin.y, px(20 - 45));
}

TEST(List, ScrollToItemPlacesTheItemByItsStrategy) {
  struct Case {
    std::size_t index;
    ScrollStrategy strategy;
    float top;
  };
  // Item 5000 is 30 pixels high (5000 % 3 == 2).
  const Case cases[] = {
      {5000, ScrollStrategy::Top, 0},      {5000, ScrollStrategy::Center, 135},
      {5000, ScrollStrategy::Bottom, 270}, {5000, ScrollStrategy::Nearest, 270},
      {0, ScrollStrategy::Bottom, 0},
  };
  for (const Case& c : cases) {
    ListFixture f(10'000);
    f.state.scroll_to_item(c.index, c.strategy);
    f.redraw();
    ASSERT_TRUE(f.item(c.index)) << c.index;
    EXPECT_EQ(f.item(c.index)->origin.y, px(c.top)) << int(c.strategy);
    EXPECT_LT(f.built.size(), 40u);
  }
}

TEST(List, KeepsItsItemWhenItemsAboveAreInsertedOrRemeasured) {
  ListFixture f(1000);
  f.state.scroll_to(ListOffset{100, px(5)});
  f.redraw();
  EXPECT_EQ(f.item(100)->origin.y, px(-5));
  // Ten items inserted above: the same item stays at the top.
  f.heights.insert(f.heights.begin() + 10, 10, 50.0f);
  f.state.splice({10, 10}, 10);
  f.redraw();
  EXPECT_EQ(f.state.logical_scroll_top(), (ListOffset{110, px(5)}));
  EXPECT_EQ(f.item(110)->origin.y, px(-5));
  // The item at the top is removed: the position moves to the start of the removed range.
  f.heights.erase(f.heights.begin() + 110);
  f.state.splice({110, 111}, 0);
  f.redraw();
  EXPECT_EQ(f.state.logical_scroll_top().item, 110u);
  // A remeasured item changes height.
  f.heights[110] = 77;
  f.state.remeasure_items({110, 111});
  f.redraw();
  EXPECT_EQ(f.item(110)->size.height, px(77));
}

TEST(List, ShrinkingUnderTheViewportPullsTheContentBackDown) {
  // Also with items kept ready around the view: those the pull brings into view are drawn.
  for (float overdraw : {0.0f, 100.0f}) {
    ListFixture f(1000, ListAlignment::Top, ListSizing::Lazy, overdraw);
    f.state.scroll_to_item(999, ScrollStrategy::Bottom);
    f.redraw();
    EXPECT_EQ(f.item(999)->bottom(), px(300)) << overdraw;
    f.heights.resize(20);
    f.state.splice({20, 1000}, 0);
    f.redraw();
    // 20 items are 390 pixels: the last one ends at the viewport's bottom, none past it.
    ASSERT_TRUE(f.item(19)) << overdraw;
    EXPECT_EQ(f.item(19)->bottom(), px(300)) << overdraw;
    EXPECT_EQ(f.state.visible_range().end, 20u) << overdraw;
    const ItemRange shown = f.state.visible_range();
    EXPECT_EQ(f.painted, items(shown.start, shown.end)) << overdraw;
  }
}

TEST(List, ABottomAlignedListFollowsItsEndUntilScrolledAway) {
  for (float overdraw : {0.0f, 100.0f}) {
    ListFixture f(100, ListAlignment::Bottom, ListSizing::Lazy, overdraw);
    f.redraw();
    EXPECT_EQ(f.item(99)->bottom(), px(300)) << overdraw;
    f.heights.push_back(40);
    f.state.splice({100, 100}, 1);
    f.redraw();
    EXPECT_EQ(f.item(100)->bottom(), px(300)) << overdraw;
    const ItemRange shown = f.state.visible_range();
    EXPECT_EQ(f.painted, items(shown.start, shown.end)) << overdraw;
    f.h.window.simulate_scroll_wheel(pt(100, 100), ScrollDelta::of_pixels(pt(0, 100)));
    ListOffset away = f.state.logical_scroll_top();
    f.heights.push_back(40);
    f.state.splice({101, 101}, 1);
    f.redraw();
    EXPECT_EQ(f.state.logical_scroll_top(), away) << overdraw;
  }
}

TEST(List, AsksForMoreOnceWhenNearTheEnd) {
  ListFixture f(100);
  int asked = 0;
  f.state.set_load_more(5, [&](Window&, App&) { ++asked; });
  f.redraw();
  EXPECT_EQ(asked, 0);
  f.state.scroll_to_item(99, ScrollStrategy::Bottom);
  f.redraw();
  f.redraw();
  EXPECT_EQ(asked, 1);
  f.heights.resize(200, 10);
  f.state.splice({100, 100}, 100);
  f.state.scroll_to_item(199, ScrollStrategy::Bottom);
  f.redraw();
  EXPECT_EQ(asked, 2);
}

TEST(List, MeasureAllGivesTheScrollbarTheExactHeight) {
  ListFixture lazy(300);
  ListFixture all(300, ListAlignment::Top, ListSizing::MeasureAll);
  // The first frame measured every item, then built the fifteen in view.
  EXPECT_EQ(all.built.size(), 300u + 15u);
  EXPECT_EQ(all.state.max_offset_for_scrollbar().height, px(100 * 60 - 300));
  all.redraw();
  EXPECT_EQ(all.built.size(), 15u) << "measured items are not measured again";
  // Items added, and an item out of view measured again, are measured by the next frame.
  all.heights.resize(400, 40);
  all.state.splice({300, 300}, 100);
  all.heights[200] = 100;
  all.state.remeasure_items({200, 201});
  all.redraw();
  EXPECT_EQ(all.built.size(), 101u + 15u);
  EXPECT_EQ(all.state.max_offset_for_scrollbar().height, px(100 * 60 + 70 + 100 * 40 - 300));
  // Lazily, unmeasured items count as the average of the measured ones.
  EXPECT_EQ(lazy.state.max_offset_for_scrollbar().height, px(300 * 20 - 300));
}

// Element state that counts the values alive.
struct Kept {
  static inline int live = 0;
  Kept() { ++live; }
  Kept(const Kept&) { ++live; }
  ~Kept() { --live; }
};

// An item 20 pixels high that makes element state while its layout is requested.
struct KeepingItem {
  std::size_t i;
  using RequestLayoutState = NoState;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& w, App&) {
    w.with_element_state<Kept>(
        w.child_global_id(ElementId("laid out", i)), [] { return Kept{}; }, [](Kept&) {});
    Style style;
    style.size.height = px(20);
    return {w.request_layout(style, {}), {}};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window&, App&) { return {}; }
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&, Window&, App&) {}
};

TEST(List, ItemsMeasuredWholeKeepNoStateOfTheirOwnUntilDrawn) {
  // Every item makes element state while rendered and while laid out; of the 300 measured,
  // only the 15 drawn keep theirs.
  ListState state(300, ListAlignment::Top, px(0), ListSizing::MeasureAll);
  Harness h([&](Window&, App&) -> AnyElement {
    return list(state,
                [](std::size_t i, Window& w, App&) {
                  w.with_element_state<Kept>(
                      w.child_global_id(ElementId("rendered", i)), [] { return Kept{}; },
                      [](Kept&) {});
                  return KeepingItem{i};
                })
        .size_full();
  });
  h.redraw();
  EXPECT_EQ(state.max_offset_for_scrollbar().height, px(300 * 20 - 300));
  EXPECT_EQ(state.visible_range(), (ItemRange{0, 15}));
  EXPECT_EQ(Kept::live, 2 * 15);
  state.scroll_to(ListOffset{200, px(0)});
  h.redraw();
  EXPECT_EQ(state.visible_range(), (ItemRange{200, 215}));
  EXPECT_EQ(Kept::live, 2 * 15) << "what the drawn items made, and nothing of the others";
}

TEST(List, AScrollbarMovesItAndItsDragKeepsTheTotalSteady) {
  ListFixture f(300);
  f.redraw();
  f.state.scrollbar_drag_started();
  Size<Pixels> max = f.state.max_offset_for_scrollbar();
  f.state.set_offset_from_scrollbar({px(0), px(-3000)});
  f.redraw();
  EXPECT_EQ(f.state.max_offset_for_scrollbar(), max) << "frozen while dragging";
  EXPECT_EQ(f.state.scroll_px_offset_for_scrollbar().y, px(-3000));
  f.state.scrollbar_drag_ended();
  EXPECT_EQ(f.state.viewport_bounds().size.height, px(300));
}

TEST(List, TheStickyHeaderStaysOnTopUntilTheNextSectionPushesIt) {
  // With or without items kept ready around the view (the header's own row is then among them,
  // measured but not drawn).
  for (float overdraw : {0.0f, 100.0f}) {
    // Sections of ten items, headed by items 0, 10, 20, ...
    ListFixture f(100, ListAlignment::Top, ListSizing::Lazy, overdraw);
    f.sticky = [](std::size_t first) { return std::optional<std::size_t>(first / 10 * 10); };
    // Items 0..9 are 190 pixels; scroll 185 pixels down: item 10 starts 5 pixels into the view.
    f.state.scroll_to(ListOffset{9, px(5)});
    f.redraw();
    auto header = f.h.window.update([](Window& w, App&) {
      std::vector<ElementId> path{ElementId("item", 0)};
      return w.element_bounds(path);
    });
    ASSERT_TRUE(header) << overdraw;
    // Header 0 (10 pixels) is pushed up to end where item 10 begins.
    EXPECT_EQ(header->origin.y, px(-5)) << overdraw;
    EXPECT_EQ(f.item(10)->origin.y, px(5)) << overdraw;
    // Further down, the section's header sits on top, over its items.
    f.state.scroll_to(ListOffset{13, px(0)});
    f.redraw();
    header = f.h.window.update([](Window& w, App&) {
      std::vector<ElementId> path{ElementId("item", 10)};
      return w.element_bounds(path);
    });
    ASSERT_TRUE(header) << overdraw;
    EXPECT_EQ(header->origin.y, px(0)) << overdraw;
  }
}

} // namespace
