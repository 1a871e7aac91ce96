// The toast queue's clock, the geometry of a stack of toasts, and the drawn stack under a real
// pointer.
#include "kelmo_test/input_harness.h"
#include "plume_base/toast.h"
#include "uifw/elements/div.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toast_test {

using namespace plume_base::toast;
using std::chrono::milliseconds;
using uifw::AnchorCorner;

namespace {

using Manager = ToastManager<std::string, std::string>;

// AdvancePaused is the same call as Advance with the paused flag set; a separate value lets one
// table row express it.
enum class Op { Push, Dismiss, Advance, AdvancePaused };

// One call at `at` ms. `said`: for a push the replaced value, for a dismiss "true"/"false", for
// an advance the events ("+k" entered, "!k" expired, "-k=value" removed; empty: unchanged).
// `queue`: the queue afterwards as "key=value:phase" (E, V, L), oldest first.
struct Step {
  Op op;
  // Counted from the scenario's origin, and also the value a push stores, as text. So "b=400" in a
  // queue is the item pushed under key b at 400 ms.
  int at;
  std::string key = "";
  // Read for pushes only. Left empty, the item has no display time and does not expire by itself.
  std::optional<int> display_ms = {};
  std::string said = "";
  std::string queue = "";
};

// Each scenario runs on a manager of its own. The enter time is 400 ms throughout and only the
// leave time varies.
struct Scenario {
  const char* name;
  int leave_ms;
  std::vector<Step> steps;
};

// The space goes in only once there is text before it, so an empty list gives the empty string
// that the tables use for "nothing happened" and for an empty queue.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts)
    out += (out.empty() ? "" : " ") + p;
  return out;
}

// The phase is used as an index into "EVL", which ties this text to the numeric order of the phase
// enumerators: reordering them would change the letters.
std::string queue_text(const Manager& m) {
  std::vector<std::string> parts;
  for (const auto& t : m.toasts())
    parts.push_back(t.key + "=" + t.value + ":" + "EVL"[static_cast<int>(t.phase)]);
  return joined(parts);
}

// The groups have a fixed order: entered, expired, removed. An item that expires and goes in one
// call therefore reads "!a -a=0". The text is empty only when all three lists are, which lets the
// test compare it with `changed`.
std::string events_text(const ToastAdvance<std::string, std::string>& a) {
  std::vector<std::string> parts;
  for (const std::string& k : a.entered)
    parts.push_back("+" + k);
  for (const std::string& k : a.expired)
    parts.push_back("!" + k);
  for (const auto& [k, v] : a.removed)
    parts.push_back("-" + k + "=" + v);
  return joined(parts);
}

} // namespace

// Every step names its own time, so limits are tested to the millisecond. An item pushed at 0 with
// 1000 ms of display and 200 ms of leaving is unchanged at 399, 1399 and 1599, and moves on at
// 400, 1400 and 1600: a phase ends as soon as its full time has passed.
TEST(Toast, AdvanceMovesItemsThroughTheirPhases) {
  // A pause holds back only the display time. Here b still enters at 800 and is removed at 1000
  // during the pause, while a keeps its full 1000 ms from the last paused advance at 5000 and
  // expires at 6000. A push under a used key starts over at the back of the queue: a, pushed again
  // at 100, stands behind b and enters at 500. Dismissing only starts the leaving phase; even with
  // a leave time of 0 the item stays until the next advance.
  const Scenario scenarios[] = {
      {"phases take their durations",
       200,
       {{Op::Push, 0, "a", 1000, "", "a=0:E"},
        {Op::Advance, 399, "", {}, "", "a=0:E"},
        {Op::Advance, 400, "", {}, "+a", "a=0:V"},
        {Op::Advance, 1399, "", {}, "", "a=0:V"},
        {Op::Advance, 1400, "", {}, "!a", "a=0:L"},
        {Op::Advance, 1599, "", {}, "", "a=0:L"},
        {Op::Advance, 1600, "", {}, "-a=0", ""}}},
      {"without display time an item stays",
       200,
       {{Op::Push, 0, "a", {}, "", "a=0:E"},
        {Op::Advance, 400, "", {}, "+a", "a=0:V"},
        {Op::Advance, 100000, "", {}, "", "a=0:V"}}},
      {"pause freezes only visible items and is not caught up",
       200,
       {{Op::Push, 0, "a", 1000, "", "a=0:E"},
        {Op::Advance, 400, "", {}, "+a", "a=0:V"},
        {Op::Push, 400, "b", 1000, "", "a=0:V b=400:E"},
        {Op::AdvancePaused, 800, "", {}, "+b", "a=0:V b=400:V"},
        {Op::Dismiss, 800, "b", {}, "true", "a=0:V b=400:L"},
        {Op::AdvancePaused, 1000, "", {}, "-b=400", "a=0:V"},
        {Op::AdvancePaused, 5000, "", {}, "", "a=0:V"},
        // 1000 ms left after the pause, not 1000 - 4600.
        {Op::Advance, 5999, "", {}, "", "a=0:V"},
        {Op::Advance, 6000, "", {}, "!a", "a=0:L"}}},
      {"dismiss of an entering item leaves, of a leaving one does not restart",
       200,
       {{Op::Push, 0, "a", 1000, "", "a=0:E"},
        {Op::Dismiss, 100, "a", {}, "true", "a=0:L"},
        {Op::Advance, 200, "", {}, "", "a=0:L"},
        {Op::Dismiss, 250, "a", {}, "false", "a=0:L"},
        {Op::Advance, 300, "", {}, "-a=0", ""},
        {Op::Dismiss, 300, "a", {}, "false", ""}}},
      {"push with an existing key drops the old item at once",
       200,
       {{Op::Push, 0, "a", 1000, "", "a=0:E"},
        {Op::Push, 0, "b", 1000, "", "a=0:E b=0:E"},
        {Op::Push, 100, "a", 1000, "0", "b=0:E a=100:E"},
        {Op::Advance, 400, "", {}, "+b", "b=0:V a=100:E"},
        {Op::Advance, 500, "", {}, "+a", "b=0:V a=100:V"}}},
      {"a zero leave time removes in the same call",
       0,
       {{Op::Push, 0, "a", 500, "", "a=0:E"},
        {Op::Push, 0, "b", {}, "", "a=0:E b=0:E"},
        {Op::Advance, 400, "", {}, "+a +b", "a=0:V b=0:V"},
        {Op::Advance, 900, "", {}, "!a -a=0", "b=0:V"},
        {Op::Dismiss, 900, "b", {}, "true", "b=0:L"},
        {Op::Advance, 900, "", {}, "-b=0", ""}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    Manager m(milliseconds(400), milliseconds(s.leave_ms));
    // Time is passed in by hand from an arbitrary starting point, so the test does not sleep or
    // read a real clock.
    const Clock::time_point origin{};
    for (const Step& step : s.steps) {
      SCOPED_TRACE(step.at);
      const Clock::time_point now = origin + milliseconds(step.at);
      std::string said;
      switch (step.op) {
      case Op::Push: {
        // Stays empty when the step gives no display time, which the manager takes as "until
        // dismissed".
        std::optional<Clock::duration> display;
        if (step.display_ms)
          display = milliseconds(*step.display_ms);
        // push returns the value it replaced, if there was one. Folding "none" into "" is
        // unambiguous because the pushed values are numbers as text and so not empty.
        said = m.push(step.key, std::to_string(step.at), display, now).value_or("");
        break;
      }
      case Op::Dismiss:
        said = m.dismiss(step.key, now) ? "true" : "false";
        break;
      case Op::Advance:
      case Op::AdvancePaused: {
        ToastAdvance<std::string, std::string> a = m.advance(now, step.op == Op::AdvancePaused);
        said = events_text(a);
        // `changed` has to be true exactly when some event is reported, for paused advances as
        // well.
        EXPECT_EQ(a.changed, !said.empty());
        break;
      }
      }
      EXPECT_EQ(said, step.said);
      // The whole queue is compared after each step, so a step also shows that the items it does
      // not name kept their place and phase.
      EXPECT_EQ(queue_text(m), step.queue);
    }
  }
}

// Offsets are from the top of the stack. With the default metrics, each older item sticks out 14
// px further when collapsed, and items stand 14 px apart when expanded. Four items of 50 px give
// 50 + 3 * 14 = 92 collapsed and 4 * 50 + 3 * 14 = 242 expanded.
TEST(Toast, StackGeometryKeepsTheNewestAtTheAnchoredEdge) {
  struct Item {
    float collapsed, expanded, inset;
    bool shown;
  };
  struct Case {
    const char* name;
    std::vector<float> heights; // oldest first
    AnchorCorner anchor;
    StackMetrics metrics;
    float collapsed_height, expanded_height;
    std::vector<Item> items;
  };
  // With mixed heights the collapsed height is the furthest edge, not that of the oldest item: for
  // 40, 60, 50 the edges are 28 + 40 = 68, 14 + 60 = 74 and 50, so 74. Anchored at the bottom, the
  // same steps count upwards: the oldest starts at 74 - 28 - 40 = 6. Insets grow by 2.5 % of the
  // width per item and stop at the last one shown, so hidden items share its inset.
  const Case cases[] = {
      {"empty", {}, AnchorCorner::TopRight, {}, 0, 0, {}},
      {"one item", {60}, AnchorCorner::TopRight, {}, 60, 60, {{0, 0, 0, true}}},
      {"one item at the bottom", {60}, AnchorCorner::BottomRight, {}, 60, 60, {{0, 0, 0, true}}},
      {"four: the oldest hidden, the next narrower",
       {50, 50, 50, 50},
       AnchorCorner::TopRight,
       {},
       92,
       242,
       {{42, 192, 20, false}, {28, 128, 20, true}, {14, 64, 10, true}, {0, 0, 0, true}}},
      {"five equal: hidden items still count in the height",
       {50, 50, 50, 50, 50},
       AnchorCorner::TopLeft,
       {},
       106,
       306,
       {{56, 256, 20, false},
        {42, 192, 20, false},
        {28, 128, 20, true},
        {14, 64, 10, true},
        {0, 0, 0, true}}},
      {"mixed heights from the top",
       {40, 60, 50},
       AnchorCorner::TopCenter,
       {},
       74,
       178,
       {{28, 138, 10, true}, {14, 64, 5, true}, {0, 0, 0, true}}},
      {"mixed heights from the bottom",
       {40, 60, 50},
       AnchorCorner::BottomLeft,
       {},
       74,
       178,
       {{6, 0, 10, true}, {0, 54, 5, true}, {24, 128, 0, true}}},
      {"a collapsed maximum of 0 shows one",
       {50, 50},
       AnchorCorner::TopRight,
       {.max_collapsed = 0},
       64,
       114,
       {{14, 64, 0, false}, {0, 0, 0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases with three items use half the width, which shows that insets follow the width: the
    // second item gets 2.5 % of 200 = 5 instead of 10.
    const float width = c.heights.size() == 3 ? 200.0f : 400.0f;
    StackGeometry g = stack_geometry(c.heights, width, c.anchor, c.metrics);
    EXPECT_FLOAT_EQ(g.collapsed_height, c.collapsed_height);
    EXPECT_FLOAT_EQ(g.expanded_height, c.expanded_height);
    // The loop indexes g.items by the expected count, so a different size has to end the test
    // here.
    ASSERT_EQ(g.items.size(), c.items.size());
    for (std::size_t k = 0; k < c.items.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_FLOAT_EQ(g.items[k].collapsed_offset, c.items[k].collapsed);
      EXPECT_FLOAT_EQ(g.items[k].expanded_offset, c.items[k].expanded);
      EXPECT_FLOAT_EQ(g.items[k].collapsed_inset, c.items[k].inset);
      EXPECT_EQ(g.items[k].shown_collapsed, c.items[k].shown);
    }
  }
}

namespace {

using namespace uifw;
using namespace std::chrono_literals;
using input_test::Harness;
using input_test::pt;

// A 400 px stack at (0, 20) of `count` items 50 px high ("item-0" oldest); clicks on an item's
// body are counted per item.
struct Pile {
  // Members are initialised in the order they are declared. The harness comes last because its
  // callback reads the three members above it. That callback holds `this`, so a Pile has to stay
  // where it was constructed.
  ToastStackState state;
  AnchorCorner anchor;
  std::vector<int> clicks;
  Harness h;

  Pile(std::size_t count, AnchorCorner corner)
      : anchor(corner), clicks(count, 0),
        h(
            [this](Window&, App&) -> AnyElement {
              // The element is built anew each time the callback runs, while `state` lives in the
              // Pile, so hovering carries over from one draw to the next.
              ToastStack stack("stack", state);
              // The size of `clicks` doubles as the number of items. The click handler captures
              // `k` by value because it runs long after this loop is done.
              for (std::size_t k = 0; k < clicks.size(); ++k)
                std::move(stack).item(
                    "item-" + std::to_string(k),
                    div()
                        .id(ElementId("body", k))
                        .w_full()
                        .h(px(50))
                        .on_click([this, k](const ClickEvent&, Window&, App&) { ++clicks[k]; }));
              // Placing the stack at left 0 and top 20 makes an item's x equal to its inset, and
              // its y equal to its offset plus 20.
              return div().size_full().child(
                  std::move(stack).anchor(anchor).absolute().top(px(20)).left(px(0)).w(px(400)));
            },
            {px(500), px(500)}) {
    // The first layout has to be finished before a test measures anything.
    settle();
  }
  void settle() {
    // The clock is moved first, so that the work which has become due is there for
    // run_until_parked to carry out.
    h.t.advance_clock(2s);
    h.window.run_until_parked();
  }
  Bounds<Pixels> bounds(const std::string& id) {
    std::optional<Bounds<Pixels>> b =
        h.window.update([&](Window& w, App&) { return w.element_bounds_by_id(ElementId(id)); });
    // A missing element fails the test without stopping it; the zero bounds returned below let the
    // caller go on without reading an empty optional.
    EXPECT_TRUE(b.has_value()) << id;
    return b.value_or(Bounds<Pixels>{});
  }
  Bounds<Pixels> item(std::size_t k) { return bounds("item-" + std::to_string(k)); }
  // The stack expanded by the pointer resting on it at `y`.
  void hover(float y) {
    // x 200 is the middle of the 400 px stack, inside even the narrowed items.
    h.window.simulate_mouse_move(pt(200, y));
    settle();
  }
};

} // namespace

TEST(ToastStack, CollapsedItPilesTheNewestInFrontAndExpandsUnderThePointer) {
  struct Item {
    float top, left, width;
  };
  struct Case {
    const char* name;
    std::size_t count;
    AnchorCorner anchor;
    float collapsed_height;
    std::vector<Item> collapsed; // oldest first
    float expanded_height;
    std::vector<Item> expanded;
  };
  const Case cases[] = {
      {"one item", 1, AnchorCorner::TopRight, 50, {{20, 0, 400}}, 50, {{20, 0, 400}}},
      // The second and third narrower by 2.5 % and 5 % on each side.
      {"four",
       4,
       AnchorCorner::TopRight,
       92,
       {{62, 20, 360}, {48, 20, 360}, {34, 10, 380}, {20, 0, 400}},
       242,
       {{212, 0, 400}, {148, 0, 400}, {84, 0, 400}, {20, 0, 400}}},
      {"five: hidden ones count in the height",
       5,
       AnchorCorner::TopLeft,
       106,
       {{76, 20, 360}, {62, 20, 360}, {48, 20, 360}, {34, 10, 380}, {20, 0, 400}},
       306,
       {{276, 0, 400}, {212, 0, 400}, {148, 0, 400}, {84, 0, 400}, {20, 0, 400}}},
      {"from the bottom the newest stays at the bottom",
       3,
       AnchorCorner::BottomRight,
       78,
       {{20, 20, 360}, {34, 10, 380}, {48, 0, 400}},
       178,
       {{20, 0, 400}, {84, 0, 400}, {148, 0, 400}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new pile for each case, so that hovering and click counts do not carry over.
    Pile pile(c.count, c.anchor);
    // Checks the height of the box as well as each item, since the box must also make room for
    // items that are not drawn. Item heights stay 50 throughout: collapsing narrows an item but
    // does not shorten it.
    auto expect_items = [&](float height, const std::vector<Item>& items) {
      EXPECT_FLOAT_EQ(pile.bounds("stack").size.height.value, height);
      for (std::size_t k = 0; k < items.size(); ++k) {
        SCOPED_TRACE(k);
        Bounds<Pixels> b = pile.item(k);
        EXPECT_FLOAT_EQ(b.origin.y.value, items[k].top);
        EXPECT_FLOAT_EQ(b.origin.x.value, items[k].left);
        EXPECT_FLOAT_EQ(b.size.width.value, items[k].width);
        EXPECT_FLOAT_EQ(b.size.height.value, 50);
      }
    };
    expect_items(c.collapsed_height, c.collapsed);
    // Only the newest three are drawn and hit while collapsed: a click on the part of an older
    // item that sticks out below reaches nothing.
    if (c.count > 3 && !stacks_from_bottom(c.anchor)) {
      // For four items this is y = 20 + 92 - 2 = 110. The oldest item spans 62 to 112 there, but
      // the third newest, the lowest one drawn, ends at 98.
      pile.h.window.simulate_click(pt(200, 20 + c.collapsed_height - 2));
      EXPECT_EQ(pile.clicks, std::vector<int>(c.count, 0));
    }
    // y 30 lies inside the stack both before and after it grows, for either anchor, so the pointer
    // does not fall out of it on the way.
    pile.hover(30);
    EXPECT_TRUE(*pile.state.hovered);
    expect_items(c.expanded_height, c.expanded);
    // Expanded, every item is shown and hit.
    pile.h.window.simulate_click(pt(200, c.expanded.front().top + 25));
    // Exactly one: the click on the hidden part earlier must not have been counted late.
    EXPECT_EQ(pile.clicks.front(), 1);
  }
}

// The stack starts at y 20, so the collapsed band reaches from 20 to 98 and the expanded box down
// to 198. Between the two, what counts as hovered depends on whether the stack is open or on its
// way back.
TEST(ToastStack, WhileShrinkingBackOnlyTheCollapsedBandCountsAsHovered) {
  Pile pile(3, AnchorCorner::TopRight); // collapsed 78 high, expanded 178
  pile.hover(30);
  // The rest only has meaning from the fully expanded state, hence the ASSERT.
  ASSERT_FLOAT_EQ(pile.bounds("stack").size.height.value, 178);
  pile.h.window.simulate_mouse_move(pt(200, 400));
  EXPECT_FALSE(*pile.state.hovered);
  // Back into the box while it is still tall, but below the pile's band: still not hovered,
  // and the box goes on shrinking.
  pile.h.t.advance_clock(16ms);
  // A single step of 16 ms starts the shrinking without finishing it; settle() would jump to the
  // end.
  pile.h.window.run_until_parked();
  // A box higher than 150 reaches below y 170, so the next move to y 160 really is inside it.
  // Without this, the check after it could pass just because the pointer was outside.
  ASSERT_GT(pile.bounds("stack").size.height.value, 150);
  pile.h.window.simulate_mouse_move(pt(200, 20 + 140));
  EXPECT_FALSE(*pile.state.hovered);
  pile.settle();
  // Having come down to 78 shows that the move into the tall box did not reverse the shrinking.
  EXPECT_FLOAT_EQ(pile.bounds("stack").size.height.value, 78);
  // Inside the band it opens again.
  pile.h.window.simulate_mouse_move(pt(200, 20 + 70));
  // Read without settling: hovering changes with the move itself and does not wait for the box to
  // grow.
  EXPECT_TRUE(*pile.state.hovered);
}

} // namespace toast_test
