// Tooltips as a user meets them: real pointer moves and presses over kit buttons in a kit
// window, on the fake clock. The delays before a tooltip shows and goes, the switch to a
// neighbour without a second wait, the entrance and the glide, presses, the disabled layer,
// reduce motion, the key badge of the control's action, and windows without component state.
#include "kit_window.h"
#include "plume_base/button.h"
#include "plume_component/root.h"
#include "plume_component/text.h"
#include "plume_component/theme.h"
#include "plume_component/tooltip.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"
#include "uifw/keymap.h"
#include "uifw/platform.h"
#include "uifw/renderer.h"
#include "uifw/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace uifw;
using namespace std::chrono_literals;
using input_test::pt;
using plume_base::button::Button;
using plume_base::tooltip::TooltipOverlay;
using plume_component::root::WindowState;
using plume_component::theme::Theme;
using plume_component::tooltip::ComponentTooltip;
using plume_component::tooltip::Tooltip;
using plume_component::tooltip::TooltipAction;

namespace {

// Bound to cmd-s with an empty context in the Toolbar constructor, so a tooltip for it has a key
// to show and draws a second text run for the badge.
struct TooltipSave {
  static constexpr std::string_view kName = "test::Save";
  bool operator==(const TooltipSave&) const = default;
};
// Registered as an action but left out of the key bindings, so a tooltip for it has no key to show
// and draws its words alone.
struct TooltipUnbound {
  static constexpr std::string_view kName = "test::Unbound";
  bool operator==(const TooltipUnbound&) const = default;
};
// Bound only in a key context no element of the window has.
struct Edit {
  static constexpr std::string_view kName = "test::Edit";
  bool operator==(const Edit&) const = default;
};

// Where the controls sit: three in a row, one further down, all 60 x 24.
struct Place {
  float x, y;
};
// Neighbours in the first row are 80 px apart, which leaves a 20 px gap between them: button 0
// ends at x = 260 and button 1 starts at 280. The last place is 40 px below button 1 in the same
// column. The glide test depends on both distances.
const Place kPlaces[] = {{200, 200}, {280, 200}, {360, 200}, {280, 240}};
// Inside the 640 x 300 window but clear of the controls, which start at y = 200 and end at x =
// 420.
const Point<Pixels> kNowhere = pt(600, 20);

// Half of the 60 x 24 size is added to the corner, so button 0 gives (230, 212). The index is not
// checked and must be below 4.
Point<Pixels> centre_of_button(size_t i) {
  return pt(kPlaces[i].x + 30, kPlaces[i].y + 12);
}

// Buttons with managed tooltips of `words` and the action Save, in a kit window.
struct Toolbar {
  // Declared before the window, so it is destroyed after it. The window's callbacks capture
  // `this`, so a Toolbar has to stay where it was built.
  TestApp t;
  std::optional<TestWindow> window;
  std::string words = "Save the file";
  // Read at each render, where it is copied into a shared pointer; nullopt becomes a null pointer
  // and the tooltip gets no badge.
  std::optional<TooltipAction> action;
  // Markdown shown by a text view instead of the plain words.
  std::optional<std::string> markdown;
  // Counts clicks on the three real buttons. The plain element at index 2 has no click handler and
  // never adds to it.
  int clicks = 0;

  // With `start_kit` false the component library is not initialised, while the platform, the
  // actions and the key bindings are still set up. The members that render() reads are ready
  // before the body opens the window.
  explicit Toolbar(bool start_kit = true,
                   std::optional<TooltipAction> tooltip_action = TooltipAction{TooltipSave{},
                                                                               std::nullopt},
                   std::optional<std::string> rich = std::nullopt)
      : action(std::move(tooltip_action)), markdown(std::move(rich)) {
    // Qt's offscreen platform needs no display. The last argument, 1, replaces a value already in
    // the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    install_platform(t.app(), std::make_shared<RecordingPlatform>());
    register_action<TooltipSave>();
    register_action<TooltipUnbound>();
    register_action<Edit>();
    if (start_kit)
      plume_component::init(t.app());
    // cmd-s applies in any context, cmd-e just under "Editor". A tooltip for Edit therefore has to
    // name that context itself to find its key.
    bind_keys(t.app(), {{"cmd-s", TooltipSave{}, ""}, {"cmd-e", Edit{}, "Editor"}});
    window.emplace(
        open_root_window(t, [this](Window&, App& cx) { return render(cx); }, {px(640), px(300)}));
  }

  AnyElement render(App&) {
    // The page fills the window and is the reference for the absolute children, so the numbers in
    // kPlaces are also window coordinates for the simulated pointer.
    Div page = div().size_full().relative();
    for (size_t i = 0; i < std::size(kPlaces); ++i) {
      ComponentTooltip settings{.text = words,
                                .action = action ? std::make_shared<const TooltipAction>(*action)
                                                 : nullptr,
                                .builder = {}};
      // The builder owns a copy of the markdown, so it does not depend on `settings`, which lasts
      // for one turn of the loop.
      if (markdown)
        settings.builder = [source = *markdown](Window& w, App& acx) {
          return Tooltip::build(Tooltip(plume_component::text::Text(
                                    plume_component::text::TextView::markdown("tip", source))),
                                w, acx);
        };
      // The wrapper carries the position and the control inside carries the size, so a button and
      // a plain element are placed in the same way.
      Div spot = div().absolute().left(px(kPlaces[i].x)).top(px(kPlaces[i].y));
      // The third control is a plain element with an id rather than a button.
      if (i == 2)
        spot.child(settings.apply(
            div().id(ElementId("button", i)).w(px(60)).h(px(24)).bg(black().alpha(0.2f))));
      else
        spot.child(
            settings.apply(Button(ElementId("button", i))
                               .w(px(60))
                               .h(px(24))
                               .bg(black().alpha(0.2f))
                               .on_click([this](const ClickEvent&, Window&, App&) { ++clicks; })));
      page.child(std::move(spot));
    }
    return page;
  }

  App& cx() { return t.app(); }
  // Moves the fake clock first and then lets the window settle, so that work which has fallen due
  // is done before the test looks at the window. No real time needs to pass.
  void wait(Duration d) {
    t.advance_clock(d);
    window->run_until_parked();
  }
  void move_to(Point<Pixels> at) { window->simulate_mouse_move(at); }
  // Gives nullopt while no element has the popup's id. During the entrance or a glide the bounds
  // are those of the moment, not the final place, which is how the tests measure motion.
  std::optional<Bounds<Pixels>> popup() {
    return window->update(
        [](Window& w, App&) { return w.element_bounds_by_id(ElementId("tooltip-popup")); });
  }
  // Captures the whole window and reads one pixel. The coordinates are used directly as image
  // indices with their fraction cut off, so the point must lie inside the image.
  Rgba pixel(Point<Pixels> at) {
    Image image = window->update([](Window& w, App&) { return w.capture_image(); });
    return image.pixel(static_cast<uint32_t>(at.x.value), static_cast<uint32_t>(at.y.value));
  }
  // A point on the panel's own background, inside its border and left padding.
  static Point<Pixels> on_panel(const Bounds<Pixels>& panel) {
    // A panel at (170, 160) that is 28 px high would give (173, 174).
    return {panel.origin.x + px(3), panel.origin.y + panel.size.height / 2.0f};
  }
  // The assertion returns from the inner lambda alone. With no overlay the test is marked as
  // failed and `f` is not called, but the test body carries on after this call.
  template <class F> void overlay(F&& f) {
    window->update([&](Window& w, App& acx) {
      std::optional<Entity<TooltipOverlay>> o = WindowState::tooltip_overlay(w, acx);
      ASSERT_TRUE(o);
      o->update(acx, [&](TooltipOverlay& overlay, Context<TooltipOverlay>&) { f(overlay); });
    });
  }
};

float bottom(const Bounds<Pixels>& b) {
  return (b.origin.y + b.size.height).value;
}

// Each channel may differ by just under 0.02, about 5 steps of 255, which absorbs rounding in the
// captured image. Alpha is not compared.
bool close(const Rgba& a, const Rgba& b) {
  return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f && std::abs(a.b - b.b) < 0.02f;
}

TEST(Tooltip, LeavingBeforeTheShowDelayShowsNothingEver) {
  Toolbar bar;
  // This point is 20 px above the top of button 0, where its tooltip would be painted. The colour
  // is taken before the pointer arrives, for comparison at the end.
  const Rgba page = bar.pixel(pt(230, 180));
  bar.move_to(centre_of_button(0));
  // Four steps reach 400 ms, still short of the 500 ms show delay.
  for (int step = 0; step < 4; ++step) {
    bar.wait(100ms);
    EXPECT_FALSE(bar.popup()) << "after " << (step + 1) * 100 << " ms";
  }
  bar.move_to(kNowhere);
  // The steps run from 400 ms to 1400 ms after the first move, past the 500 ms at which a show
  // that was not cancelled would happen. Looking every 100 ms also catches a popup that comes and
  // goes.
  for (int step = 0; step < 10; ++step) {
    bar.wait(100ms);
    EXPECT_FALSE(bar.popup());
  }
  // Looks at the painted result too, since the checks above see just the element's bounds.
  EXPECT_TRUE(close(bar.pixel(pt(230, 180)), page));
}

TEST(Tooltip, AFirstTooltipShowsAfterTheDelayRisingIntoPlaceAndFadingIn) {
  Toolbar bar;
  const Theme& theme = Theme::global(bar.cx());
  const Rgba page = theme.colors.background.to_rgba();
  const Rgba panel_fill = theme.colors.popover_background.to_rgba();
  bar.move_to(centre_of_button(0));
  // Together with the 1 ms below this pins the delay: nothing at 499 ms, shown at 500 ms.
  bar.wait(499ms);
  EXPECT_FALSE(bar.popup());

  bar.wait(1ms);
  std::optional<Bounds<Pixels>> entering = bar.popup();
  ASSERT_TRUE(entering);
  // The popup already has bounds here, but its fill does not show yet, so the page's colour is
  // still seen through it.
  EXPECT_TRUE(close(bar.pixel(Toolbar::on_panel(*entering)), page)) << "transparent at first";

  bar.wait(150ms);
  std::optional<Bounds<Pixels>> placed = bar.popup();
  ASSERT_TRUE(placed);
  // y grows downwards, so the panel starts 4 px below its final place and rises. Its x stays the
  // same.
  EXPECT_NEAR(entering->origin.y.value, placed->origin.y.value + 4, 0.5f);
  EXPECT_NEAR(entering->origin.x.value, placed->origin.x.value, 0.5f);
  EXPECT_TRUE(close(bar.pixel(Toolbar::on_panel(*placed)), panel_fill)) << "opaque in place";
  // Centred above its button, 0.75 rem (its margin) clear of it.
  EXPECT_NEAR(placed->center().x.value, centre_of_button(0).x.value, 0.5f);
  // At 16 px to the rem the margin is 12 px, so a button top of 200 puts the panel's bottom at
  // 188.
  EXPECT_NEAR(bottom(*placed) + 12, kPlaces[0].y, 0.5f);
}

TEST(Tooltip, MovingToANeighbourSwitchesAtOnceAndGlidesOnTheSameRowOnly) {
  Toolbar bar;
  bar.move_to(centre_of_button(0));
  // 500 ms of delay plus 200 ms more, so the 150 ms entrance is over and the panel is at rest
  // before the glide is measured.
  bar.wait(700ms);
  ASSERT_TRUE(bar.popup());

  // Out into the gap, then onto the neighbour within the hide delay.
  bar.move_to(pt(270, 212));
  bar.wait(100ms);
  bar.move_to(centre_of_button(1));
  // Read without another wait: the switch happens on the move itself, because the old tooltip is
  // still up after 100 ms of the 300 ms hide delay.
  std::optional<Bounds<Pixels>> start = bar.popup();
  ASSERT_TRUE(start);
  EXPECT_NEAR(start->center().x.value, centre_of_button(0).x.value, 0.5f)
      << "starts over the old anchor";
  bar.wait(100ms);
  // The centre travels from 230 to 310. Between 235 and 305 counts as under way, which leaves the
  // exact easing open.
  const float halfway = bar.popup()->center().x.value;
  EXPECT_GT(halfway, centre_of_button(0).x.value + 5);
  EXPECT_LT(halfway, centre_of_button(1).x.value - 5);
  bar.wait(100ms);
  EXPECT_NEAR(bar.popup()->center().x.value, centre_of_button(1).x.value, 0.5f);

  // The button 40 px lower: straight there.
  bar.move_to(centre_of_button(3));
  // Buttons 1 and 3 share a centre x of 310, so it is the bottom edge, at 228 straight after the
  // move, that shows there was no glide.
  std::optional<Bounds<Pixels>> jumped = bar.popup();
  ASSERT_TRUE(jumped);
  EXPECT_NEAR(jumped->center().x.value, centre_of_button(3).x.value, 0.5f);
  EXPECT_NEAR(bottom(*jumped) + 12, kPlaces[3].y, 0.5f);

  // Gone once the pointer rests elsewhere for the hide delay; the next one waits again.
  bar.move_to(kNowhere);
  // 299 ms and then 1 ms pin the hide delay at 300 ms.
  bar.wait(299ms);
  EXPECT_TRUE(bar.popup());
  bar.wait(1ms);
  EXPECT_FALSE(bar.popup());
  // Once the popup has gone, the full 500 ms applies again. This control is the plain element, so
  // its tooltip is covered here as well.
  bar.move_to(centre_of_button(2));
  bar.wait(499ms);
  EXPECT_FALSE(bar.popup());
  bar.wait(1ms);
  EXPECT_TRUE(bar.popup());
}

TEST(Tooltip, ALeftPressHidesItAtOnceAndARightPressLeavesIt) {
  Toolbar bar;
  const Point<Pixels> on = centre_of_button(1);
  bar.move_to(on);
  bar.wait(600ms);
  ASSERT_TRUE(bar.popup());
  // The right press has to come first, since the left press ends the tooltip for this hover.
  bar.window->simulate_mouse_down(on, MouseButton::Right);
  bar.window->simulate_mouse_up(on, MouseButton::Right);
  EXPECT_TRUE(bar.popup());
  bar.window->simulate_mouse_down(on);
  // Checked between press and release, so it is the press and not the finished click that hides
  // the popup.
  EXPECT_FALSE(bar.popup());
  bar.window->simulate_mouse_up(on);
  EXPECT_EQ(bar.clicks, 1) << "the button still takes its click";
  // The pointer still rests on the button for twice the show delay, and the tooltip must not come
  // back.
  bar.wait(1s);
  EXPECT_FALSE(bar.popup()) << "the press ended the hover's tooltip";
}

TEST(Tooltip, ADisabledLayerShowsNothing) {
  Toolbar bar;
  bar.overlay([](TooltipOverlay& o) { o.set_enabled(false); });
  bar.move_to(centre_of_button(0));
  bar.wait(2s);
  EXPECT_FALSE(bar.popup());
}

TEST(Tooltip, ReduceMotionKeepsTheDelaysAndDrawsInPlaceAtOnce) {
  Toolbar bar;
  set_reduce_motion(bar.cx(), true);
  const Rgba panel_fill = Theme::global(bar.cx()).colors.popover_background.to_rgba();
  bar.move_to(centre_of_button(0));
  bar.wait(499ms);
  EXPECT_FALSE(bar.popup());
  bar.wait(1ms);
  // Taken at the first moment of showing, when a normal entrance would be 4 px lower and
  // transparent. Here the panel is already in place and opaque.
  std::optional<Bounds<Pixels>> shown = bar.popup();
  ASSERT_TRUE(shown);
  EXPECT_NEAR(bottom(*shown) + 12, kPlaces[0].y, 0.5f);
  EXPECT_TRUE(close(bar.pixel(Toolbar::on_panel(*shown)), panel_fill));

  bar.move_to(centre_of_button(1));
  EXPECT_NEAR(bar.popup()->center().x.value, centre_of_button(1).x.value, 0.5f) << "no glide";
}

// The text runs painted inside the panel, left to right: where each starts and where its last
// glyph, `last`, ends.
struct PaintedRun {
  float left;
  float right;
  Hsla color;
};
// Runs come back in scene order. A run holds glyph ids rather than characters, so the caller names
// the last character to get its width. `right` is thus meaningful just for a run that really ends
// in `last`; the badge test reads it from the first run alone.
std::vector<PaintedRun> runs_in(Toolbar& bar, Bounds<Pixels> panel, char32_t last) {
  return bar.window->update([&](Window& w, App&) {
    std::vector<PaintedRun> out;
    for (const GlyphRun* run : w.scene().primitives<GlyphRun>()) {
      // Skips text outside the panel, and empty runs, on which back() and front() below would be
      // undefined.
      if (!panel.contains(run->origin) || run->glyph_ids.empty())
        continue;
      // Glyph positions are relative to the run's origin, so the end is origin plus last position
      // plus that glyph's advance.
      const float end =
          run->origin.x.value + run->positions.back().x.value +
          w.text_system().text_system().advance(run->font_id, run->font_size, last).value;
      out.push_back({run->origin.x.value + run->positions.front().x.value, end, run->color});
    }
    return out;
  });
}

TEST(Tooltip, TheBadgeOfABoundActionFollowsTheTextAndAnUnboundOneShowsNone) {
  struct Case {
    const char* name;
    std::optional<TooltipAction> action;
    size_t runs;
  };
  const Case cases[] = {
      {"bound", TooltipAction{TooltipSave{}, std::nullopt}, 2},
      {"bound in the context named", TooltipAction{Edit{}, std::string("Editor")}, 2},
      {"unbound", TooltipAction{TooltipUnbound{}, std::nullopt}, 1},
      {"no action", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Toolbar bar(true, c.action);
    bar.move_to(centre_of_button(0));
    bar.wait(1s);
    std::optional<Bounds<Pixels>> panel = bar.popup();
    ASSERT_TRUE(panel);
    std::vector<PaintedRun> runs = runs_in(bar, *panel, U'e');
    // Stops the test on a wrong count, because the lines below index into `runs`.
    ASSERT_EQ(runs.size(), c.runs);
    const Theme& theme = Theme::global(bar.cx());
    EXPECT_EQ(runs[0].color, theme.colors.popover_foreground);
    if (c.runs == 2) {
      EXPECT_EQ(runs[1].color, theme.colors.muted_foreground);
      EXPECT_GE(runs[1].left - runs[0].right, 12.0f) << "0.75 rem apart";
    }
  }
}

TEST(Tooltip, RichContentIsDrawnByATextViewInThePanelsColour) {
  // The plain words stay "Save the file" while markdown is set, so the glyph count below also
  // shows which of the two was drawn.
  Toolbar bar(true, std::nullopt, "Save **now**");
  bar.move_to(centre_of_button(0));
  bar.wait(1s);
  std::optional<Bounds<Pixels>> panel = bar.popup();
  ASSERT_TRUE(panel);
  const std::vector<PaintedRun> runs = runs_in(bar, *panel, U'w');
  ASSERT_FALSE(runs.empty());
  const size_t glyphs = bar.window->update([&](Window& w, App&) {
    size_t n = 0;
    for (const GlyphRun* run : w.scene().primitives<GlyphRun>())
      if (panel->contains(run->origin))
        n += run->glyph_ids.size();
    return n;
  });
  // "Save now" has 8 characters and 7 without the space, so a space may or may not have a glyph.
  // The raw markup would have 12.
  EXPECT_LE(glyphs, std::string("Save now").size()) << "the markup is read, not shown";
  EXPECT_GE(glyphs, std::string("Savenow").size());
  // The text view takes the panel's text colour, not the page's.
  const Theme& theme = Theme::global(bar.cx());
  for (const PaintedRun& run : runs)
    EXPECT_EQ(run.color, theme.colors.popover_foreground);
}

TEST(Tooltip, AWindowWithoutComponentStateShowsNoTooltipAndKeepsItsClicks) {
  // Skips the component library's initialisation. The buttons still get their tooltip settings,
  // which must neither fail nor swallow the click below.
  Toolbar bar(false);
  bar.move_to(centre_of_button(0));
  bar.wait(1s);
  EXPECT_FALSE(bar.popup());
  bar.window->simulate_click(centre_of_button(0));
  EXPECT_EQ(bar.clicks, 1);
}

} // namespace

namespace {

// A 40 x 20 box whose tooltip transition is drawn by the kit's renderer.
struct Box {
  AnyElement render(Window&, Context<Box>&) { return div().id("box").w(px(40)).h(px(20)); }
};

TEST(RenderTooltip, AReplacementGlidesAlongItsRowAndJumpsToAnother) {
  const struct {
    // The limit is 10 px in either direction and is itself excluded: 9.5 still glides, 10 jumps.
    float dy;
    bool glides;
  } cases[] = {{0, true}, {9.5f, true}, {-9.5f, true}, {10, false}, {-10, false}, {40, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dy);
    const Bounds<Pixels> from = input_test::rect(100, 100, 60, 24);
    const Bounds<Pixels> to = input_test::rect(180, 100 + c.dy, 60, 24);
    std::optional<Entity<Box>> view;
    KitWindow w([&](Window& window, App& cx) -> AnyElement {
      // Created on the first render and kept outside the callback, so that later renders draw the
      // same entity.
      if (!view)
        view = cx.new_entity<Box>(Box{});
      return div().child(plume_component::tooltip::render_tooltip(
          AnyView(*view), plume_base::tooltip::TooltipTransition::move(7, from, to), window, cx));
    });
    // The anchors' centres are at x = 130 and 210, hence the offset of -80 at the start of a
    // glide. After a jump the box is at its own place, x = 0.
    const float x =
        w.update([](Window& win, App&) { return win.element_bounds_by_id("box")->origin.x.value; });
    // A glide starts over the old anchor's centre: 80 px to the left of its place.
    EXPECT_NEAR(x, c.glides ? -80.0f : 0.0f, 0.5f);
  }
}

} // namespace
