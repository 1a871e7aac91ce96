// The searchable list as its owner and a user meet it: the row layout its cache builds, the
// keys of a focused list, the query flow under the fake clock, clicks and right presses on rows,
// and where a `List`'s padding and maximum height go.
#include "kit_window.h"
#include "plume_base/actions.h"
#include "plume_component/i18n.h"
#include "plume_component/list/cache.h"
#include "plume_component/list/list.h"
#include "uifw/accessibility.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace list_test {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base::index_path::IndexPath;
using plume_component::list::cache::MeasuredEntrySize;
using plume_component::list::cache::RowEntry;
using plume_component::list::cache::RowsCache;
using plume_component::list::list::List;
using plume_component::list::list::ListEvent;
using plume_component::list::list::ListState;
using Kind = ListEvent::Kind;

// ---- The rows cache

MeasuredEntrySize item_size(float w, float h) {
  // Only the item's size is set. The header and footer sizes keep their defaults, so those rows
  // come out with size zero in the expectations below.
  MeasuredEntrySize m;
  m.item_size = {px(w), px(h)};
  return m;
}

// Returns the cache's own answer: true when it rebuilt its rows, false when it kept them. `at`
// makes a request for a section beyond `counts` throw instead of reading past the vector.
bool prepare(RowsCache& cache, std::vector<size_t> counts, const MeasuredEntrySize& m) {
  return cache.prepare_if_needed(counts.size(), m,
                                 [&](size_t section) { return counts.at(section); });
}

TEST(RowsCache, BuildsHeaderItemsAndFooterPerNonEmptySection) {
  RowsCache cache;
  EXPECT_FALSE(cache.has_rows());
  EXPECT_TRUE(prepare(cache, {3}, item_size(200, 24)));
  EXPECT_EQ(*cache.entries(),
            (std::vector<RowEntry>{RowEntry::header(0), RowEntry::entry({0, 0, 0}),
                                   RowEntry::entry({0, 1, 0}), RowEntry::entry({0, 2, 0}),
                                   RowEntry::footer(0)}));
  const Size<Pixels> zero{}, item{px(200), px(24)};
  // The sizes run parallel to the entries, headers and footers included: three items give five of
  // each, with zero sizes at both ends.
  EXPECT_EQ(*cache.entries_sizes(), (std::vector<Size<Pixels>>{zero, item, item, item, zero}));
  // Counts items only, so 3 here although there are five rows.
  EXPECT_EQ(cache.items_count(), 3u);

  // Empty sections have no rows at all, not even a header.
  RowsCache empty;
  prepare(empty, {0}, item_size(200, 24));
  EXPECT_FALSE(empty.has_rows());
  EXPECT_EQ(empty.items_count(), 0u);
  RowsCache gaps;
  // Section 2 keeps its own number although section 1 has no rows. The result is 3 + 0 + 4 = 7
  // rows holding 3 items.
  prepare(gaps, {1, 0, 2}, item_size(10, 10));
  EXPECT_EQ(
      *gaps.entries(),
      (std::vector<RowEntry>{RowEntry::header(0), RowEntry::entry({0, 0, 0}), RowEntry::footer(0),
                             RowEntry::header(2), RowEntry::entry({2, 0, 0}),
                             RowEntry::entry({2, 1, 0}), RowEntry::footer(2)}));
  EXPECT_EQ(gaps.items_count(), 3u);
}

TEST(RowsCache, RebuildsOnlyWhenCountsOrSizesChange) {
  RowsCache cache;
  prepare(cache, {3}, item_size(200, 24));
  // These are handles to the lists, so the comparisons below test whether it is the same list, not
  // whether the contents match. After the height change the entries still describe three items,
  // yet the handle must differ.
  const auto entries = cache.entries();
  const auto sizes = cache.entries_sizes();
  const auto sections = cache.sections();
  // The same counts and sizes keep the very lists a row callback may still hold.
  EXPECT_FALSE(prepare(cache, {3}, item_size(200, 24)));
  EXPECT_EQ(cache.entries(), entries);
  EXPECT_EQ(cache.entries_sizes(), sizes);
  EXPECT_EQ(cache.sections(), sections);
  // Only the height changes: all three are new, the old ones untouched.
  EXPECT_TRUE(prepare(cache, {3}, item_size(200, 25)));
  EXPECT_NE(cache.entries(), entries);
  EXPECT_NE(cache.entries_sizes(), sizes);
  EXPECT_NE(cache.sections(), sections);
  // Index 1 is the first item, since index 0 is the header. The old list must still say 24 after
  // the rebuild, because a holder of the old handle may go on reading it.
  EXPECT_EQ((*sizes)[1].height, px(24));
  EXPECT_EQ((*cache.entries_sizes())[1].height, px(25));
  // A count change rebuilds too.
  EXPECT_TRUE(prepare(cache, {4}, item_size(200, 25)));
  EXPECT_EQ(cache.items_count(), 4u);
}

TEST(RowsCache, NextAndPreviousWrapAndSkipWhatHasNoRow) {
  RowsCache cache;
  prepare(cache, {3}, item_size(200, 24));
  struct Case {
    std::optional<IndexPath> from;
    IndexPath next, prev;
  };
  // Without a starting path, next gives the first item and prev the last. A path that matches no
  // row is treated the same way: row 7 of three items leads to row 0 or row 2, not to a neighbour
  // of 7.
  const Case cases[] = {
      {std::nullopt, {0, 0, 0}, {0, 2, 0}},       {IndexPath{0, 0, 0}, {0, 1, 0}, {0, 2, 0}},
      {IndexPath{0, 1, 0}, {0, 2, 0}, {0, 0, 0}}, {IndexPath{0, 2, 0}, {0, 0, 0}, {0, 1, 0}},
      {IndexPath{0, 7, 0}, {0, 0, 0}, {0, 2, 0}}, // not in the list
      {IndexPath{0, 1, 1}, {0, 0, 0}, {0, 2, 0}}, // a column never matches
  };
  for (const Case& c : cases) {
    // Names the starting path in the failure message, as all the cases share the same two checks.
    const std::string at = c.from ? to_string(*c.from) : "none";
    EXPECT_EQ(cache.next(c.from), c.next) << at;
    EXPECT_EQ(cache.prev(c.from), c.prev) << at;
  }
  // Across sections, headers and footers are passed over.
  RowsCache two;
  // The rows are header 0, items {0, 0} and {0, 1}, footer 0, header 2, item {2, 0}, footer 2, at
  // positions 0 to 6. Going forward from position 2 passes 3 and 4 and lands on 5, the position
  // checked below.
  prepare(two, {2, 0, 1}, item_size(10, 10));
  EXPECT_EQ(two.next(IndexPath{0, 1, 0}), (IndexPath{2, 0, 0}));
  EXPECT_EQ(two.prev(IndexPath{2, 0, 0}), (IndexPath{0, 1, 0}));
  EXPECT_EQ(two.position_of({2, 0, 0}), 5u);
  EXPECT_EQ(two.position_of({1, 0, 0}), std::nullopt);
  // Each path's row, past the headers and footers before it; none for a row past its section's
  // items (a footer's place), a section past the last, or a column.
  const std::pair<IndexPath, std::optional<size_t>> rows[] = {
      {{0, 0, 0}, 1u},           {{0, 1, 0}, 2u},           {{0, 2, 0}, std::nullopt},
      {{2, 1, 0}, std::nullopt}, {{3, 0, 0}, std::nullopt}, {{0, 1, 1}, std::nullopt},
  };
  for (const auto& [path, row] : rows)
    EXPECT_EQ(two.position_of(path), row) << to_string(path);
  // Without items both answer the first path.
  RowsCache none;
  // The answer is a path even though no row stands behind it, so a caller has to check that there
  // are items before it uses the result as a selection.
  EXPECT_EQ(none.next(IndexPath{0, 3, 0}), IndexPath{});
  EXPECT_EQ(none.prev(std::nullopt), IndexPath{});
}

// ---- A list in a window

// Items "Item N", 24 px high and 100 + 10 N px wide (the measured row tells which item it was);
// searches take `search_time` on the fake clock, or finish at once when it is zero.
struct TestDelegate : plume_component::list::delegate::ListDelegate {
  // Read anew on each call, so a test may change it while the list is alive. It has to notify the
  // list afterwards for the change to show.
  size_t count = 3;
  Duration search_time{};
  // The last index the list passed to `set_selected_index`. It is empty before the first call as
  // well as after a cleared selection.
  std::optional<IndexPath> told;
  int confirms = 0;
  // Holds queries in the order their searches started, including those dropped before they
  // finished.
  std::vector<std::string> searches;

  // The section is ignored, so each section would have the same count. The tests rely on there
  // being just one, section 0.
  size_t items_count(size_t, const App&) const override { return count; }
  std::optional<AnyElement> render_item(const IndexPath& path, bool selected, Window&,
                                        Cx&) override {
    if (path.row >= count)
      return std::nullopt;
    // The width encodes the row: row 0 is 100 px wide and row 2 is 120 px, which is how the
    // measuring test recognises the item that was used.
    Div row = div()
                  .w(px(100.0f + 10.0f * static_cast<float>(path.row)))
                  .h(px(24))
                  .child(text("Item " + std::to_string(path.row)));
    if (selected)
      std::move(row).bg(rgb(0x3366cc));
    return AnyElement(std::move(row));
  }
  AnyElement render_empty(Window&, Cx&) override {
    // The id lets a test look for this element in the drawn frame.
    return div().id("nothing").h(px(24)).child(text("Nothing"));
  }
  void set_selected_index(std::optional<IndexPath> index, Window&, Cx& cx) override {
    told = index;
    cx.notify();
  }
  void confirm(Window&, Cx&) override { ++confirms; }
  Task<void> perform_search(std::string_view query, Window&, Cx& cx) override {
    // Recorded before any waiting, so a search that is later abandoned still appears in the list.
    searches.emplace_back(query);
    if (search_time == Duration{})
      return {};
    // The executor and the duration are captured as copies because the wait goes on after this
    // call has returned. The coroutine therefore needs neither the delegate nor `cx`.
    return cx.foreground_executor().spawn(
        [ex = cx.foreground_executor(), d = search_time]() -> Async<void> {
          co_await ex.timer(d);
        });
  }
};

// A page holding one list (in a `List` styled by `style`) under an element that records the
// Escape reaching it; it hears every ListEvent.
struct Page {
  // Empty during the window's first draw: the state needs a window and an app to be built, so the
  // window has to come first.
  std::optional<Entity<ListState>> list;
  // Points into the delegate that the list state owns, so it is usable only as long as that state
  // lives.
  TestDelegate* delegate = nullptr;
  std::vector<ListEvent> events;
  int outer_cancels = 0;
  // Applied each time the page renders. Assigning a new function does not itself cause a redraw,
  // so tests call `refresh` and run until parked afterwards.
  std::function<List(List)> style = [](List l) { return l; };
  std::vector<Subscription> subscriptions;
  // Declared last and so destroyed first, while the members that its render callback reaches
  // through `this` still exist.
  std::optional<KitWindow> kit;

  // The callbacks set up here capture `this`, so a page has to stay at its address for as long as
  // its window lives.
  explicit Page(bool searchable = false, size_t count = 3) {
    kit.emplace(
        [this](Window&, App&) -> AnyElement {
          Div page = div().size_full().on_action<plume_base::actions::Cancel>(
              [this](const plume_base::actions::Cancel&, Window&, App&) { ++outer_cancels; });
          // `std::move` is only a cast that selects the chaining call. The child is added to
          // `page` itself, which is then returned.
          if (list)
            std::move(page).child(style(List(*list)));
          return page;
        },
        plume_component::theme::ThemeMode::Light, Size<Pixels>{px(400), px(300)});
    window().update([&](Window& w, App& cx) {
      // The count is set and the raw pointer taken before ownership passes to the list state,
      // since `owned` is null after the move.
      auto owned = std::make_unique<TestDelegate>();
      owned->count = count;
      delegate = owned.get();
      list = cx.new_entity<ListState>([&](ListState::Cx& lcx) {
        return ListState(std::move(owned), w, lcx).searchable(searchable);
      });
      subscriptions.push_back(cx.subscribe<ListEvent>(
          *list, [this](Entity<ListState>&, const ListEvent& e, App&) { events.push_back(e); }));
      // The first frame was drawn without a list, so another is requested to bring it on screen.
      w.refresh();
    });
    window().run_until_parked();
  }

  TestWindow& window() { return *kit->window; }
  // Passes a pointer out of the update so that the state is not copied. Tests fetch it again for
  // each check instead of keeping the reference across updates.
  const ListState& state() {
    return *window().update([&](Window&, App& cx) { return &list->read(cx); });
  }
  // Runs `f` with the state, window and context together, then lets pending work settle so that
  // the next check sees its effects, such as a new frame or a scroll offset.
  template <class F> void with_list(F f) {
    window().update([&](Window& w, App& cx) {
      list->update(cx, [&](ListState& s, ListState::Cx& lcx) { f(s, w, lcx); });
    });
    window().run_until_parked();
  }
  void focus_list() {
    window().update([&](Window& w, App& cx) { list->read(cx).focus(w); });
    window().run_until_parked();
  }
  // Finds the row by the id built from its path in section 0. The row must have been laid out,
  // because the optional bounds are used without a check.
  Point<Pixels> row_centre(size_t row) {
    const ElementId id("list-item-" + to_string(IndexPath{0, row, 0}));
    return window().update([&](Window& w, App&) { return w.element_bounds_by_id(id); })->center();
  }
  // The loading flag belongs to the search input, not to the list state, so it is read through the
  // input's entity.
  bool loading() {
    return window().update(
        [&](Window&, App& cx) { return list->read(cx).query_input().read(cx).loading; });
  }
  std::string query_text() {
    return window().update(
        [&](Window&, App& cx) { return list->read(cx).query_input().read(cx).value(); });
  }
  // Moving the clock makes timers due, and running until parked lets the tasks waiting on them
  // finish before the test looks.
  void advance(Duration d) {
    kit->t.advance_clock(d);
    window().run_until_parked();
  }
};

TEST(ListKeys, ArrowsWrapAndScrollEnterConfirmsEscapeCancelsAndGoesOn) {
  Page page;
  // 50 px show two of the three 24 px rows: the last one is reached by scrolling.
  page.style = [](List l) { return std::move(l).max_h(px(50)); };
  page.window().update([](Window& w, App&) { w.refresh(); });
  page.window().run_until_parked();
  page.focus_list();
  // Zero at the top and negative once scrolled down.
  auto offset = [&] { return page.state().scroll_handle().offset().y; };

  page.window().simulate_keystrokes("down");
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 0, 0}));
  EXPECT_EQ(page.delegate->told, (IndexPath{0, 0, 0}));
  // Up from row 0 wraps to row 2. Its bottom edge is at 72 px in a 50 px view, so the list has to
  // scroll.
  page.window().simulate_keystrokes("up");
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 2, 0}));
  EXPECT_LT(offset(), px(0)) << "row 2 scrolled into view";
  page.window().simulate_keystrokes("down");
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 0, 0}));
  EXPECT_EQ(offset(), px(0)) << "back to the top with row 0";
  EXPECT_EQ(page.events,
            (std::vector<ListEvent>{
                {Kind::Select, {0, 0, 0}}, {Kind::Select, {0, 2, 0}}, {Kind::Select, {0, 0, 0}}}));

  page.events.clear();
  // Both keys confirm the selected row and leave it selected, so the second confirm reports the
  // same path as the first.
  page.window().simulate_keystrokes("enter ctrl-enter");
  EXPECT_EQ(page.events,
            (std::vector<ListEvent>{{Kind::Confirm, {0, 0, 0}}, {Kind::Confirm, {0, 0, 0}}}));
  EXPECT_EQ(page.delegate->confirms, 2);

  page.events.clear();
  page.window().simulate_keystrokes("escape");
  EXPECT_EQ(page.state().selected_index(), std::nullopt);
  EXPECT_EQ(page.delegate->told, std::nullopt);
  EXPECT_EQ(page.events, (std::vector<ListEvent>{{Kind::Cancel, {}}}));
  EXPECT_EQ(page.outer_cancels, 1) << "Escape reaches the handlers around the list";

  // Confirm without a selection does nothing; cancel still emits.
  page.events.clear();
  page.window().simulate_keystrokes("enter escape");
  EXPECT_EQ(page.events, (std::vector<ListEvent>{{Kind::Cancel, {}}}));
  EXPECT_EQ(page.delegate->confirms, 2);
}

TEST(ListKeys, EmptyOrUnselectableListsDoNotMove) {
  Page empty(false, 0);
  empty.focus_list();
  // Enter is included because an empty list has nothing to select and therefore nothing to
  // confirm.
  empty.window().simulate_keystrokes("down up enter");
  EXPECT_EQ(empty.state().selected_index(), std::nullopt);
  EXPECT_TRUE(empty.events.empty());
  EXPECT_TRUE(empty.window().update([](Window& w, App&) {
    return w.element_bounds_by_id("nothing").has_value();
  })) << "the delegate's empty element is shown";

  Page fixed;
  fixed.with_list([](ListState& s, Window&, ListState::Cx&) { std::move(s).selectable(false); });
  fixed.focus_list();
  fixed.window().simulate_keystrokes("down");
  // On a list that cannot be selected, a click neither selects nor confirms, so the delegate's
  // counter stays at zero.
  fixed.window().simulate_click(fixed.row_centre(1));
  EXPECT_EQ(fixed.state().selected_index(), std::nullopt);
  EXPECT_TRUE(fixed.events.empty());
  EXPECT_EQ(fixed.delegate->confirms, 0);
}

TEST(ListMouse, ClickConfirmsRightPressRemembersPressOutsideForgets) {
  Page page;
  page.window().simulate_click(page.row_centre(1));
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 1, 0}));
  // A click moves the selection but emits only Confirm, unlike the arrow keys, which emit Select.
  EXPECT_EQ(page.events, (std::vector<ListEvent>{{Kind::Confirm, {0, 1, 0}}}));
  EXPECT_EQ(page.delegate->told, (IndexPath{0, 1, 0}));
  EXPECT_EQ(page.delegate->confirms, 1);

  page.events.clear();
  const Point<Pixels> row2 = page.row_centre(2);
  page.window().simulate_mouse_down(row2, MouseButton::Right);
  page.window().simulate_mouse_up(row2, MouseButton::Right);
  EXPECT_EQ(page.state().right_clicked_index(), (IndexPath{0, 2, 0}));
  // The right-clicked row is kept apart from the selection: row 2 is remembered while row 1 stays
  // selected.
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 1, 0}));
  EXPECT_TRUE(page.events.empty());

  // Once the list is 100 px high, a press below it is outside.
  page.style = [](List l) { return std::move(l).h(px(100)); };
  page.window().update([](Window& w, App&) { w.refresh(); });
  page.window().run_until_parked();
  // At y = 250 the press is still inside the 300 px window but beyond the list's 100 px.
  page.window().simulate_click({px(200), px(250)});
  EXPECT_EQ(page.state().right_clicked_index(), std::nullopt);
  EXPECT_TRUE(page.events.empty());

  // A new click clears a remembered right press too.
  page.window().simulate_mouse_down(page.row_centre(2), MouseButton::Right);
  page.window().simulate_click(page.row_centre(0));
  EXPECT_EQ(page.state().right_clicked_index(), std::nullopt);
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 0, 0}));
}

TEST(ListRender, PaddingAndMaximumHeightGoToTheRowsAndRowsReportThemselves) {
  // Twenty rows of 24 px need 480 px, so the 240 px maximum really limits the rows.
  Page page(false, 20);
  page.style = [](List l) { return std::move(l).p(px(8)).max_h(px(240)); };
  page.window().update([](Window& w, App&) { w.refresh(); });
  page.window().run_until_parked();
  const auto bounds = [&](const ElementId& id) {
    return *page.window().update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
  };
  const Bounds<Pixels> outer = bounds("list");
  const Bounds<Pixels> rows = bounds("virtual-list");
  const Bounds<Pixels> first = bounds(ElementId("list-item-" + to_string(IndexPath{})));
  EXPECT_EQ(outer.size.height, px(300)) << "no maximum height on the outer container";
  EXPECT_EQ(outer.origin, rows.origin) << "no padding on the outer container";
  EXPECT_EQ(rows.size.height, px(240));
  // The first item sits exactly one padding in from the corner, as the header row before it has no
  // height.
  EXPECT_EQ(first.origin.x, rows.origin.x + px(8));
  EXPECT_EQ(first.origin.y, rows.origin.y + px(8));

  // Spelled out instead of built with `to_string`, so a change in the path's text form, and with
  // it the row ids, fails here.
  const std::string fifth = "list-item-IndexPath(section: 0, row: 4, column: 0)";
  const std::optional<AccessibilityNode> node =
      page.window().update([&](Window& w, App&) -> std::optional<AccessibilityNode> {
        // The node's id is a path of nested ids, so only its last part is compared with the row's
        // own.
        for (const AccessibilityNode& n : w.accessibility_nodes())
          if (n.id && n.id->path.back() == ElementId(fifth))
            return n;
        return std::nullopt;
      });
  ASSERT_TRUE(node) << fifth;
  EXPECT_EQ(node->role, Role::ListItem);
  // Positions count from one and cover items only: row 4 is the fifth of 20, although header and
  // footer bring the rows to 22.
  EXPECT_EQ(node->position_in_set, 5u);
  EXPECT_EQ(node->size_of_set, 20u);
  EXPECT_EQ(node->selected, false);
}

TEST(ListRender, ScrollRequestsAndRowPositionsWithoutARowAreHarmless) {
  Page page(false, 20);
  page.style = [](List l) { return std::move(l).max_h(px(100)); };
  page.window().update([](Window& w, App&) { w.refresh(); });
  page.window().run_until_parked();
  // The selection is set first because the scroll request aims at the selected item. The offset is
  // read after the list has settled.
  auto scroll_to = [&](IndexPath path) {
    page.with_list([&](ListState& s, Window& w, ListState::Cx& cx) {
      s.set_selected_index(path, w, cx);
      s.scroll_to_selected_item(cx);
    });
    return page.state().scroll_handle().offset().y;
  };
  const Pixels at_15 = scroll_to({0, 15, 0});
  EXPECT_LT(at_15, px(0));
  EXPECT_EQ(scroll_to({0, 50, 0}), at_15) << "no row: the request is dropped";
  EXPECT_EQ(scroll_to({0, 3, 1}), at_15) << "no row has column 1";

  // Positions past the rows (header and footer included) give empty containers.
  const size_t built = page.window().update([&](Window& w, App& cx) {
    return page.list->update(cx, [&](ListState& s, ListState::Cx& lcx) {
      // The entries are header, 20 items and footer, 22 in all. Asking for three more gives a
      // range of 25, and each position must yield a container.
      const RowsCache rows = s.rows_cache();
      return s.render_items(rows, {0, rows.entries()->size() + 3}, w, lcx).size();
    });
  });
  EXPECT_EQ(built, 25u);
}

TEST(ListRender, MeasuresTheMeasurePathOrTheFirstItem) {
  Page page;
  auto measured = [&] { return page.state().rows_cache().measured_size().item_size; };
  EXPECT_EQ(measured(), (Size<Pixels>{px(100), px(24)}));
  page.with_list([](ListState& s, Window&, ListState::Cx& cx) {
    s.set_item_to_measure_index({0, 2, 0}, cx);
  });
  // Row 2 measures 100 + 10 * 2 = 120 px wide, which shows that the requested path was used.
  EXPECT_EQ(measured(), (Size<Pixels>{px(120), px(24)}));
  page.with_list([](ListState& s, Window&, ListState::Cx& cx) {
    s.set_item_to_measure_index({0, 9, 0}, cx);
  });
  EXPECT_EQ(measured(), (Size<Pixels>{px(100), px(24)})) << "past the end: the first item";
  page.with_list([&](ListState&, Window&, ListState::Cx& cx) {
    // The list does not watch the delegate's count; the notify makes it look again and rebuild its
    // rows.
    page.delegate->count = 0;
    cx.notify();
  });
  EXPECT_EQ(measured(), (Size<Pixels>{})) << "nothing to measure";
  EXPECT_EQ(page.state().rows_cache().items_count(), 0u);
}

TEST(ListQuery, EachNewQuerySearchesAndLoadsUntilShortlyAfterTheNewestFinished) {
  Page page(true);
  page.delegate->search_time = 50ms;
  EXPECT_EQ(page.window().update([&](Window&, App& cx) {
    return *page.list->read(cx).query_input().read(cx).placeholder;
  }),
            "Search...");
  // The owner's selection; the first query moves it to row 0 without an event.
  page.with_list([](ListState& s, Window& w, ListState::Cx& cx) {
    s.set_selected_index(IndexPath{0, 2, 0}, w, cx);
  });
  // Into the search bar, above the rows.
  page.window().simulate_click({px(100), px(page.row_centre(0).y.value - 30)});
  page.window().simulate_keystrokes("a");
  EXPECT_EQ(page.query_text(), "a");
  EXPECT_TRUE(page.loading());
  EXPECT_EQ(page.delegate->searches, std::vector<std::string>{"a"});
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 0, 0}));
  EXPECT_TRUE(page.events.empty());
  // The search ends at 50 ms and sets the last query at once, while the loading flag stays on for
  // another 100 ms, until 150 ms.
  page.advance(50ms);
  EXPECT_EQ(page.state().last_query(), "a");
  EXPECT_TRUE(page.loading()) << "loading lasts a moment after the search";
  page.advance(100ms);
  EXPECT_FALSE(page.loading());

  // A trailing space: the same trimmed query, nothing happens.
  page.with_list([](ListState& s, Window& w, ListState::Cx& cx) {
    // Row 1 is chosen as a marker: a new search would move the selection to row 0, so finding it
    // unchanged shows that none began.
    s.set_selected_index(IndexPath{0, 1, 0}, w, cx);
  });
  page.window().simulate_keystrokes("space");
  EXPECT_EQ(page.query_text(), "a ");
  EXPECT_FALSE(page.loading());
  EXPECT_EQ(page.delegate->searches.size(), 1u);
  EXPECT_EQ(page.state().selected_index(), (IndexPath{0, 1, 0}));

  // Two quick edits: the first search is dropped before it finishes.
  page.window().simulate_keystrokes("b");
  page.advance(30ms);
  page.window().simulate_keystrokes("c");
  page.advance(25ms); // the first would have finished now
  EXPECT_EQ(page.state().last_query(), "a");
  EXPECT_TRUE(page.loading());
  page.advance(25ms); // the second finishes
  EXPECT_EQ(page.state().last_query(), "a bc");
  page.advance(99ms);
  EXPECT_TRUE(page.loading());
  page.advance(1ms);
  EXPECT_FALSE(page.loading());
  // "a b" is listed although its search was dropped, because the delegate records a query when the
  // search starts.
  EXPECT_EQ(page.delegate->searches, (std::vector<std::string>{"a", "a b", "a bc"}));
  EXPECT_TRUE(page.events.empty());

  // Over a list without rows the selection goes.
  page.with_list([&](ListState&, Window&, ListState::Cx& cx) {
    page.delegate->count = 0;
    cx.notify();
  });
  page.window().simulate_keystrokes("d");
  EXPECT_EQ(page.state().selected_index(), std::nullopt);
  EXPECT_EQ(page.delegate->told, std::nullopt);
}

TEST(ListQuery, TheSearchBarsClearButtonEmptiesTheQueryAndSearchesAgain) {
  Page page(true);
  auto has_clear = [&] {
    return page.window().update(
        [](Window& w, App&) { return w.element_hitbox("clean").has_value(); });
  };
  EXPECT_FALSE(has_clear()) << "an empty query offers nothing to clear";
  page.window().simulate_click({px(100), px(page.row_centre(0).y.value - 30)});
  // The space separates two keystrokes, so the text typed is "ab"; a typed space is written as
  // "space".
  page.window().simulate_keystrokes("a b");
  EXPECT_FALSE(has_clear()) << "the spinner takes the clear button's place while searching";
  // The search time is zero here, so these 100 ms cover only the time that loading lasts after a
  // search.
  page.advance(100ms);
  ASSERT_TRUE(has_clear());
  const Point<Pixels> clear = page.window().center_of("clean");
  page.window().simulate_mouse_down(clear);
  page.window().simulate_mouse_up(clear);
  page.window().run_until_parked();
  EXPECT_EQ(page.query_text(), "");
  // An emptied query is a changed query, so it is searched like any other.
  EXPECT_EQ(page.delegate->searches.back(), "");
  page.advance(100ms);
  EXPECT_EQ(page.state().last_query(), "");
  EXPECT_FALSE(has_clear());
}

TEST(ListQuery, PlaceholderFollowsTheKitLanguageAndTheOptions) {
  // The locale is set without an app and so outlasts any one window. The page lives in an inner
  // block, and English is restored after it, because other tests expect the English placeholder.
  plume_component::set_locale("ja");
  {
    Page page(true);
    EXPECT_EQ(page.window().update([&](Window&, App& cx) {
      return *page.list->read(cx).query_input().read(cx).placeholder;
    }),
              "検索...");
    // The option is set on the `List` element and reaches the search input only when the page
    // renders again, hence the refresh before the check.
    page.style = [](List l) { return std::move(l).search_placeholder("Find a file"); };
    page.window().update([](Window& w, App&) { w.refresh(); });
    page.window().run_until_parked();
    EXPECT_EQ(page.window().update([&](Window&, App& cx) {
      return *page.list->read(cx).query_input().read(cx).placeholder;
    }),
              "Find a file");
  }
  plume_component::set_locale("en");
}

} // namespace list_test
