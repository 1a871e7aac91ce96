// The toast queue's clock and the geometry of a stack of toasts.
#include "plume_base/toast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plume_base::toast;
using std::chrono::milliseconds;
using uifw::AnchorCorner;

namespace {

using Manager = ToastManager<std::string, std::string>;

enum class Op { Push, Dismiss, Advance, AdvancePaused };

// One call at `at` ms. `said`: for a push the replaced value, for a dismiss "true"/"false", for
// an advance the events ("+k" entered, "!k" expired, "-k=value" removed; empty: unchanged).
// `queue`: the queue afterwards as "key=value:phase" (E, V, L), oldest first.
struct Step {
  Op op;
  int at;
  std::string key = "";
  std::optional<int> display_ms = {};
  std::string said = "";
  std::string queue = "";
};

struct Scenario {
  const char* name;
  int leave_ms;
  std::vector<Step> steps;
};

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts)
    out += (out.empty() ? "" : " ") + p;
  return out;
}

std::string queue_text(const Manager& m) {
  std::vector<std::string> parts;
  for (const auto& t : m.toasts())
    parts.push_back(t.key + "=" + t.value + ":" + "EVL"[static_cast<int>(t.phase)]);
  return joined(parts);
}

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

TEST(Toast, AdvanceMovesItemsThroughTheirPhases) {
  const Scenario scenarios[] = {
      {"phases take their durations", 200,
       {{Op::Push, 0, "a", 1000, "", "a=0:E"},
        {Op::Advance, 399, "", {}, "", "a=0:E"},
        {Op::Advance, 400, "", {}, "+a", "a=0:V"},
        {Op::Advance, 1399, "", {}, "", "a=0:V"},
        {Op::Advance, 1400, "", {}, "!a", "a=0:L"},
        {Op::Advance, 1599, "", {}, "", "a=0:L"},
        {Op::Advance, 1600, "", {}, "-a=0", ""}}},
      {"without display time an item stays", 200,
       {{Op::Push, 0, "a", {}, "", "a=0:E"},
        {Op::Advance, 400, "", {}, "+a", "a=0:V"},
        {Op::Advance, 100000, "", {}, "", "a=0:V"}}},
      {"pause freezes only visible items and is not caught up", 200,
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
      {"dismiss of an entering item leaves, of a leaving one does not restart", 200,
       {{Op::Push, 0, "a", 1000, "", "a=0:E"},
        {Op::Dismiss, 100, "a", {}, "true", "a=0:L"},
        {Op::Advance, 200, "", {}, "", "a=0:L"},
        {Op::Dismiss, 250, "a", {}, "false", "a=0:L"},
        {Op::Advance, 300, "", {}, "-a=0", ""},
        {Op::Dismiss, 300, "a", {}, "false", ""}}},
      {"push with an existing key drops the old item at once", 200,
       {{Op::Push, 0, "a", 1000, "", "a=0:E"},
        {Op::Push, 0, "b", 1000, "", "a=0:E b=0:E"},
        {Op::Push, 100, "a", 1000, "0", "b=0:E a=100:E"},
        {Op::Advance, 400, "", {}, "+b", "b=0:V a=100:E"},
        {Op::Advance, 500, "", {}, "+a", "b=0:V a=100:V"}}},
      {"a zero leave time removes in the same call", 0,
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
    const Clock::time_point origin{};
    for (const Step& step : s.steps) {
      SCOPED_TRACE(step.at);
      const Clock::time_point now = origin + milliseconds(step.at);
      std::string said;
      switch (step.op) {
      case Op::Push: {
        std::optional<Clock::duration> display;
        if (step.display_ms)
          display = milliseconds(*step.display_ms);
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
        EXPECT_EQ(a.changed, !said.empty());
        break;
      }
      }
      EXPECT_EQ(said, step.said);
      EXPECT_EQ(queue_text(m), step.queue);
    }
  }
}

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
    const float width = c.heights.size() == 3 ? 200.0f : 400.0f;
    StackGeometry g = stack_geometry(c.heights, width, c.anchor, c.metrics);
    EXPECT_FLOAT_EQ(g.collapsed_height, c.collapsed_height);
    EXPECT_FLOAT_EQ(g.expanded_height, c.expanded_height);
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
