// Popovers as a user meets them: opened and closed by clicks on the trigger, Enter and Space,
// Escape, presses outside and the content's own dismiss; the focus going in and coming back;
// the panel's place under its trigger and the arrow pointing at it.
#include "kit_window.h"
#include "plume_component/popover.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/renderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using input_test::pt;
using input_test::rect;
using plume_component::popover::arrow_points;
using plume_component::popover::OverlaySide;
using plume_component::popover::Popover;
using plume_component::popover::PopoverState;

// What the page's popover is given; the test changes it between frames.
struct Options {
  bool with_trigger = true;
  bool default_open = false;
  bool close_on_outside_press = true;
  std::optional<bool> controlled = std::nullopt;
  bool arrow = false;
  bool framed = false;
  bool bordered = false; // the panel's own style adds a border
};

// A page with a focusable field, the popover (trigger at 40,40; a body with a dismiss button in
// its panel) and empty room below and right to press outside.
struct PopoverPage {
  Options options;
  std::vector<bool> changes; // what on-open-change heard
  FocusHandle field = FocusHandle().tab_stop(true);
  FocusHandle trigger = FocusHandle().tab_stop(true);
  std::optional<Entity<PopoverState>> state;
  std::optional<KitWindow> kit;

  explicit PopoverPage(Options o = {}) : options(o) {
    kit.emplace([this](Window&, App& cx) -> AnyElement { return render(cx); });
  }

  AnyElement render(App& cx) {
    Popover p = Popover("pop")
                    .default_open(options.default_open)
                    .close_on_outside_press(options.close_on_outside_press)
                    .arrow(options.arrow)
                    .framed(options.framed)
                    .on_open_change(std::make_shared<const plume_component::popover::OnOpenChange>(
                        [this](bool open, Window&, App&) { changes.push_back(open); }))
                    .content(std::make_shared<const Popover::ContentBuilder>(
                        [this](Window&, Context<PopoverState>& cx) -> AnyElement {
                          state = cx.entity();
                          Entity<PopoverState> self = cx.entity();
                          return div().id("body").w(px(120)).h(px(60)).child(
                              div().id("dismiss").size(px(20)).on_click(
                                  [self](const ClickEvent&, Window&, App& app) {
                                    self.update(app, [](PopoverState&, Context<PopoverState>& c) {
                                      c.emit(DismissEvent{});
                                    });
                                  }));
                        }));
    if (options.bordered)
      p.border_1().border_color(plume_component::theme::Theme::global(cx).colors.border);
    if (options.controlled)
      p.open(*options.controlled);
    if (options.with_trigger)
      p.trigger_with([this](bool, Window&, App&) -> AnyElement {
        return div().id("trigger").w(px(60)).h(px(24)).track_focus(trigger);
      });
    return div()
        .size_full()
        .bg(plume_component::theme::Theme::global(cx).colors.background)
        .child(
            div().id("field").absolute().left(px(300)).top(px(10)).size(px(20)).track_focus(field))
        .child(div().absolute().left(px(40)).top(px(40)).child(std::move(p)));
  }

  TestWindow& window() { return *kit->window; }
  void redraw() {
    window().update([](Window& w, App&) { w.refresh(); });
    window().run_until_parked();
  }
  void click(const char* id) {
    window().simulate_click(bounds(id)->center());
    window().run_until_parked();
  }
  void click_outside() {
    window().simulate_click(pt(350, 250));
    window().run_until_parked();
  }
  void focus(const FocusHandle& handle) {
    window().update([&](Window& w, App&) { handle.focus(w); });
    window().run_until_parked();
  }
  void keys(const char* keystrokes) {
    window().simulate_keystrokes(keystrokes);
    window().run_until_parked();
  }
  std::optional<Bounds<Pixels>> bounds(const char* id) {
    return window().update([&](Window& w, App&) { return w.element_bounds_by_id(ElementId(id)); });
  }
  bool open() { return bounds("body").has_value(); }
  bool focused(const FocusHandle& handle) {
    return window().update([&](Window& w, App&) { return handle.is_focused(w); });
  }
  bool focus_in_panel() {
    return state && window().update([&](Window& w, App& cx) {
      return state->read(cx).focus_handle.contains_focused(w);
    });
  }
};

TEST(Popover, StartsOpenWhenMadeSoAndTellsNoOne) {
  PopoverPage page({.default_open = true});
  EXPECT_TRUE(page.open());
  EXPECT_TRUE(page.changes.empty());
  // Open from its first frame like any other: Escape in the panel closes it.
  EXPECT_TRUE(page.focus_in_panel());
  page.keys("escape");
  EXPECT_FALSE(page.open());
  EXPECT_EQ(page.changes, std::vector<bool>{false});
}

TEST(Popover, TheOwnersOpenFlagOpensAndClosesItWithoutTheCallback) {
  PopoverPage page({.controlled = false});
  EXPECT_FALSE(page.open());
  page.options.controlled = true;
  page.redraw();
  EXPECT_TRUE(page.open());
  EXPECT_TRUE(page.focus_in_panel());
  // The owner wins over a click on the trigger at the next frame.
  page.options.controlled = false;
  page.redraw();
  EXPECT_FALSE(page.open());
  EXPECT_TRUE(page.changes.empty());
}

TEST(Popover, EscapeClosesAnOpenPopoverAndGivesTheFocusBack) {
  PopoverPage page;
  page.focus(page.trigger);
  page.keys("escape"); // closed: nothing to close
  EXPECT_TRUE(page.changes.empty());

  page.keys("enter");
  ASSERT_TRUE(page.open());
  EXPECT_TRUE(page.focus_in_panel());
  page.keys("escape");
  EXPECT_FALSE(page.open());
  EXPECT_EQ(page.changes, (std::vector<bool>{true, false}));
  EXPECT_TRUE(page.focused(page.trigger));

  // Focus moved away while open stays where the user put it.
  page.keys("space");
  ASSERT_TRUE(page.open());
  page.focus(page.field);
  page.click_outside();
  EXPECT_FALSE(page.open());
  EXPECT_TRUE(page.focused(page.field));
}

TEST(Popover, EnterAndSpaceOnTheTriggerToggleIt) {
  PopoverPage page;
  for (const char* key : {"enter", "space"}) {
    SCOPED_TRACE(key);
    page.changes.clear();
    page.focus(page.trigger);
    page.keys(key);
    EXPECT_TRUE(page.open());
    // The same key inside the panel belongs to the content.
    page.keys(key);
    EXPECT_TRUE(page.open());
    page.focus(page.trigger);
    page.keys(key);
    EXPECT_FALSE(page.open());
    EXPECT_EQ(page.changes, (std::vector<bool>{true, false}));
  }
}

TEST(Popover, PressingTheTriggerOfAnOpenPopoverClosesItOnce) {
  PopoverPage page;
  page.click("trigger");
  EXPECT_TRUE(page.open());
  page.click("trigger");
  EXPECT_FALSE(page.open());
  page.click("trigger");
  EXPECT_TRUE(page.open());
  EXPECT_EQ(page.changes, (std::vector<bool>{true, false, true}));
  // A press inside the panel is not outside it.
  page.click("body");
  EXPECT_TRUE(page.open());
}

TEST(Popover, APressOutsideClosesItUnlessToldOtherwise) {
  for (bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "closes" : "stays");
    PopoverPage page({.close_on_outside_press = closes});
    page.click("trigger");
    page.click_outside();
    EXPECT_EQ(page.open(), !closes);
    EXPECT_EQ(page.changes, (closes ? std::vector<bool>{true, false} : std::vector<bool>{true}));
  }
}

TEST(Popover, TheContentDismissesIt) {
  PopoverPage page;
  page.click("trigger");
  page.click("dismiss");
  EXPECT_FALSE(page.open());
  EXPECT_EQ(page.changes, (std::vector<bool>{true, false}));
  // Once closed the dismiss subscription is gone: a stale emit changes nothing.
  page.window().update([&](Window&, App& cx) {
    page.state->update(cx, [](PopoverState&, Context<PopoverState>& c) { c.emit(DismissEvent{}); });
  });
  page.window().run_until_parked();
  EXPECT_EQ(page.changes, (std::vector<bool>{true, false}));
}

TEST(Popover, WithoutATriggerOnlyAnEmptyElementIsLeft) {
  PopoverPage page({.with_trigger = false, .default_open = true});
  EXPECT_TRUE(page.bounds("empty").has_value());
  EXPECT_FALSE(page.bounds("pop").has_value());
  EXPECT_FALSE(page.open());
}

TEST(Popover, ThePanelHangsBelowTheTriggerLeftEdgesAligned) {
  for (bool arrow : {false, true}) {
    SCOPED_TRACE(arrow ? "with arrow" : "plain");
    PopoverPage page({.arrow = arrow});
    page.click("trigger");
    const Bounds<Pixels> trigger = *page.bounds("trigger");
    const Bounds<Pixels> body = *page.bounds("body");
    const float rem = page.window().update([](Window& w, App&) { return w.rem_size().value; });
    EXPECT_FLOAT_EQ(body.left().value, trigger.left().value);
    EXPECT_FLOAT_EQ(body.top().value - trigger.bottom().value, rem * (arrow ? 0.625f : 0.25f));
    // The panel reports itself as a dialog.
    const bool dialog = page.window().update([&](Window& w, App&) {
      for (const AccessibilityNode& n : w.accessibility_nodes())
        if (n.role == Role::Dialog && n.bounds.origin == body.origin)
          return true;
      return false;
    });
    EXPECT_TRUE(dialog);
  }
}

TEST(PopoverArrow, PointsAtTheTargetFromThePanelsFacingEdge) {
  using P = Point<Pixels>;
  const struct {
    const char* name;
    Bounds<Pixels> panel;
    Bounds<Pixels> target;
    OverlaySide side;
    std::array<P, 3> points;
  } cases[] = {
      {"below the trigger",
       rect(100, 50, 200, 100),
       rect(150, 20, 0, 0),
       OverlaySide::Bottom,
       {pt(144, 50), pt(150, 44), pt(156, 50)}},
      {"above the trigger",
       rect(100, 50, 200, 100),
       rect(150, 170, 0, 0),
       OverlaySide::Top,
       {pt(144, 150), pt(150, 156), pt(156, 150)}},
      {"left of the trigger",
       rect(100, 50, 200, 100),
       rect(320, 90, 0, 20),
       OverlaySide::Left,
       {pt(300, 94), pt(306, 100), pt(300, 106)}},
      {"right of the trigger",
       rect(100, 50, 200, 100),
       rect(60, 100, 0, 0),
       OverlaySide::Right,
       {pt(100, 94), pt(94, 100), pt(100, 106)}},
      // Narrower than two arrows: the base shrinks to the panel and sits in its middle.
      {"narrow panel",
       rect(100, 50, 8, 100),
       rect(90, 20, 0, 0),
       OverlaySide::Bottom,
       {pt(100, 50), pt(104, 44), pt(108, 50)}},
      // A target far left: the centre keeps the corner radius and the half base from the end.
      {"trigger far left",
       rect(100, 50, 200, 100),
       rect(0, 20, 10, 0),
       OverlaySide::Bottom,
       {pt(104, 50), pt(110, 44), pt(116, 50)}},
      {"trigger far below",
       rect(100, 50, 200, 100),
       rect(320, 900, 0, 0),
       OverlaySide::Left,
       {pt(300, 134), pt(306, 140), pt(300, 146)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arrow_points(c.panel, c.target, c.side, px(6), px(4)), c.points);
  }
}

TEST(PopoverArrow, AFramedArrowCoversThePanelsEdgeAndStrokesItsSides) {
  PopoverPage page({.default_open = true, .arrow = true, .framed = true, .bordered = true});
  const Bounds<Pixels> trigger = *page.bounds("trigger");
  const Bounds<Pixels> body = *page.bounds("body");
  const float rem = page.window().update([](Window& w, App&) { return w.rem_size().value; });
  const float size = 0.375f * rem;
  // The framed panel's edge: the body sits its 1 px border and a padding of 0.75 rem inside it.
  const float edge = body.top().value - 0.75f * rem - 1;
  const float left = body.left().value - 0.75f * rem - 1;
  ASSERT_FLOAT_EQ(edge - trigger.bottom().value, 0.625f * rem);

  Image image = page.window().update([](Window& w, App&) { return w.capture_image(); });
  auto at = [&](float x, float y) {
    return image.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  };
  const Rgba fill = page.window().update([](Window&, App& cx) {
    return plume_component::theme::Theme::global(cx).colors.popover_background.to_rgba();
  });
  auto near = [](Rgba a, Rgba b) {
    return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f &&
           std::abs(a.b - b.b) < 0.02f;
  };
  const Bounds<Pixels> panel =
      rect(left, edge, body.size.width.value + 1.5f * rem, body.size.height.value + 1.5f * rem);
  const auto [first, tip, last] = arrow_points(
      panel, rect(trigger.left().value, trigger.bottom().value, 0, 0), OverlaySide::Bottom,
      px(size), px(plume_component::theme::Theme::global(page.kit->t.app()).radius));
  const float centre = tip.x.value;
  EXPECT_FLOAT_EQ(tip.y.value, edge - size);
  auto lightness = [](Rgba c) { return (c.r + c.g + c.b) / 3; };
  // Inside the triangle: the fill.
  EXPECT_TRUE(near(at(centre, edge - size / 3), fill));
  // The panel's border is covered under the arrow, and shows beside it.
  EXPECT_TRUE(near(at(centre, edge), fill));
  EXPECT_TRUE(near(at(centre - 4, edge), fill));
  EXPECT_FALSE(near(at(left + 80, edge), fill));
  // Halfway up a slanted side the faint stroke darkens the page more than the panel's shadow
  // does beside the arrow.
  const Rgba side = at((first.x.value + centre) / 2 - 0.5f, edge - size / 2);
  const Rgba beside = at(first.x.value - 6, edge - size / 2);
  EXPECT_LT(lightness(side), lightness(beside) - 0.03f);
  (void)last;
}

} // namespace
