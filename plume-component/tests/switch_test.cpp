// The themed switch driven as a user meets it: what a click reports, what disabling swallows,
// the thumb's spring, the track's corners and where the label goes.
#include <gtest/gtest.h>

#include "kit_window.h"
#include "plume_component/switch.h"
#include "plume_component/theme.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using namespace std::chrono_literals;
using plume_component::switch_::Switch;
using plume_component::theme::Theme;

// One switch "s" at (20, 20) whose owner keeps `checked` and takes each reported value.
struct SwitchScene {
  // The owner's value, handed to the switch on each build. The switch's report changes it through
  // on_change.
  bool checked = false;
  // Runs on each build, after `checked` and `on_change` have been set on the switch.
  std::function<Switch(Switch)> configure = [](Switch s) { return s; };
  std::vector<bool> reported;
  // Left presses that got through to the box around the switch. An entry means that the switch let
  // one pass.
  std::vector<std::string> beneath;
  // Created in the constructor's body, once `configure` is in place, because building the window's
  // content reads it. As the last member it is also destroyed first, before the fields that its
  // build function uses.
  std::unique_ptr<KitWindow> kit;

  // An empty function keeps the identity `configure`. The build function holds `this`, so a scene
  // has to stay where it was built.
  explicit SwitchScene(std::function<Switch(Switch)> c = {}, bool initially = false)
      : checked(initially) {
    if (c)
      configure = std::move(c);
    kit = std::make_unique<KitWindow>([this](Window&, App& cx) -> AnyElement {
      return div()
          .size_full()
          .p(px(20))
          .flex()
          .flex_col()
          .items_start()
          .bg(Theme::global(cx).colors.background)
          .on_mouse_down(MouseButton::Left, [this](const MouseDownEvent&, Window&,
                                                   App&) { beneath.push_back("press"); })
          .child(
              configure(Switch("s").checked(checked).on_change([this](bool next, Window& w, App&) {
                reported.push_back(next);
                checked = next;
                // Asks for a new frame, in which the switch is built again with the value just
                // stored.
                w.refresh();
              })));
    });
  }
  TestWindow& w() { return *kit->window; }
  App& cx() { return kit->t.app(); }
  // The track's bounds as last drawn. The result is dereferenced unchecked, so the switch must
  // have been drawn.
  Bounds<Pixels> track() {
    return *w().update([](Window& win, App&) {
      return win.element_bounds_by_id(ElementId::named_child("s", "track"));
    });
  }
  // The thumb: the quad of the thumb's colour inside the track.
  const Quad* thumb(Window& win) {
    const Bounds<Pixels> t = *win.element_bounds_by_id(ElementId::named_child("s", "track"));
    // The track's own quad is skipped first, then the quad must start inside the track and have
    // the thumb colour. The pointer leads into the window's scene, so callers use it within the
    // same update.
    for (const Quad* q : win.scene().primitives<Quad>())
      if (q->bounds != t && t.contains(q->bounds.origin) &&
          q->background.solid == Theme::global(cx()).colors.switch_thumb_background)
        return q;
    return nullptr;
  }
  // The thumb's offset from the track's left content edge (inside 1 px border and padding).
  float offset() {
    // Taken before the update below, as track() runs an update of its own. With the track at x 20,
    // a thumb at 22 gives 20 + 2 as its zero, and one at 38 gives 16.
    const float left = track().origin.x.value;
    return w().update([&](Window& win, App&) {
      const Quad* q = thumb(win);
      // A missing thumb gives -1, which matches neither rest position, 0 or 16.
      return q ? q->bounds.origin.x.value - left - 2 : -1.0f;
    });
  }
  void frame_after(Duration d) {
    // The clock moves first, so the frame is drawn with the spring at its new time.
    kit->t.advance_clock(d);
    w().update([](Window& win, App& app) { win.draw(app); });
  }
  bool asks_for_frame() {
    return w().update([](Window& win, App&) { return win.needs_frame(); });
  }
};

} // namespace

TEST(Switch, AClickReportsTheOppositeADisabledSwitchReportsNothing) {
  SwitchScene s;
  s.w().simulate_click(s.track().center());
  // Lets the frame with the stored `true` be drawn, so the second click starts from there and
  // reports `false`.
  s.w().run_until_parked();
  s.w().simulate_click(s.track().center());
  EXPECT_EQ(s.reported, (std::vector<bool>{true, false}));

  // Both states are tried by pointer and by keyboard: a click on the track, then the focus moved
  // on and space pressed. The owner must hear of neither.
  for (bool checked : {false, true}) {
    SwitchScene d([](Switch sw) { return std::move(sw).disabled(true); }, checked);
    d.w().simulate_click(d.track().center());
    d.w().update([](Window& win, App&) { win.focus_next(); });
    d.w().simulate_keystrokes("space");
    EXPECT_TRUE(d.reported.empty());
    EXPECT_TRUE(d.beneath.empty()) << "the press is swallowed";
  }
}

TEST(Switch, TheMediumThumbSpringsSixteenPixelsOvershootsAndTheWindowGoesIdle) {
  SwitchScene s;
  EXPECT_FLOAT_EQ(s.offset(), 0.0f);
  s.w().simulate_click(s.track().center());
  std::vector<float> drawn;
  // Draws frame by frame for as long as the window asks for more. The 3 s limit ends the loop if
  // the spring does not settle, and the check for a further frame below then fails.
  for (Duration t{}; s.asks_for_frame() && t < 3s; t += kFrameInterval) {
    s.frame_after(kFrameInterval);
    drawn.push_back(s.offset());
  }
  // More than five frames show that the thumb travels and does not jump to its end.
  ASSERT_GT(drawn.size(), 5u);
  EXPECT_GT(*std::max_element(drawn.begin(), drawn.end()), 16.0f) << "passes 16 on the way";
  EXPECT_FLOAT_EQ(drawn.back(), 16.0f);
  EXPECT_FALSE(s.asks_for_frame());
  // With the spring at rest, a further second must leave the frame count unchanged, so the switch
  // costs nothing while idle.
  const uint64_t frames = s.w().update([](Window& win, App&) { return win.frames_drawn(); });
  s.kit->t.advance_clock(1s);
  s.w().run_until_parked();
  EXPECT_EQ(s.w().update([](Window& win, App&) { return win.frames_drawn(); }), frames);
}

TEST(Switch, CornersFollowTheThemeRadiusAndTheLabelSide) {
  for (float radius : {6.0f, 2.0f}) {
    SwitchScene s;
    Theme::global_mut(s.cx()).radius = radius;
    // The scene has already been built with the default radius, so the changed theme needs another
    // frame before the quads are read.
    s.w().update([](Window& win, App&) { win.refresh(); });
    s.w().run_until_parked();
    // A pill's corners: the track's height, drawn as half of each box's height.
    const bool pill = radius >= 4.0f;
    const Bounds<Pixels> track = s.track();
    s.w().update([&](Window& win, App&) {
      const Quad* thumb = s.thumb(win);
      ASSERT_TRUE(thumb);
      // The thumb's box is 16 px high, so its pill radius is 8; the track's is 20 px, so its
      // radius is 10. A theme radius of 2 is used as it is for both.
      EXPECT_FLOAT_EQ(thumb->corner_radii.top_left.value, pill ? 8.0f : radius);
      for (const Quad* q : win.scene().primitives<Quad>()) {
        if (q->bounds == track) {
          EXPECT_FLOAT_EQ(q->corner_radii.top_left.value, pill ? 10.0f : radius);
        }
      }
    });
  }

  for (bool after : {true, false}) {
    SwitchScene s([=](Switch sw) { return std::move(sw).label("Wrap lines").label_after(after); });
    // The label is the first text run in the scene. It starts to the right of the track's left
    // edge when placed after it, and to the left when placed before.
    const float label_x = s.w().update([&](Window& win, App&) {
      return win.scene().primitives<GlyphRun>().front()->origin.x.value;
    });
    EXPECT_EQ(label_x > s.track().left().value, after);
  }
}

TEST(Switch, ReportsItsRoleStateAndLabel) {
  struct Case {
    const char* name;
    std::function<Switch(Switch)> configure;
    std::string label;
  };
  for (const Case& c : {
           Case{"no label", [](Switch s) { return s; }, ""},
           Case{"its label", [](Switch s) { return std::move(s).label("Wrap lines"); },
                "Wrap lines"},
           Case{"an accessibility label wins",
                [](Switch s) {
                  return std::move(s).label("Wrap").accessibility_label("Wrap long lines");
                },
                "Wrap long lines"},
       }) {
    SCOPED_TRACE(c.name);
    SwitchScene s(c.configure, true);
    s.w().update([&](Window& win, App&) {
      // Without this flag a window with no switch node at all would pass, as the loop would
      // compare nothing.
      bool found = false;
      for (const AccessibilityNode& n : win.accessibility_nodes()) {
        if (n.role != Role::Switch)
          continue;
        found = true;
        EXPECT_EQ(n.label.value_or("<none>"), c.label);
        EXPECT_EQ(n.toggled, std::optional<bool>(true));
      }
      EXPECT_TRUE(found);
    });
  }
}

TEST(Switch, TheTooltipHangsOnTheTrack) {
  uifw::TestApp t;
  plume_component::init(t.app());
  uifw::set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
  // Opens its own root window without SwitchScene, after the component setup and the asset source
  // are in place for the app.
  TestWindow w = open_root_window(t, [](Window&, App&) -> AnyElement {
    plume_component::tooltip::ComponentTooltip tip;
    tip.text = plume_component::text::Text("Wrap long lines");
    return div().size_full().p(px(60)).child(Switch("s").label("Wrap").tooltip(std::move(tip)));
  });
  const Bounds<Pixels> track = *w.update([](Window& win, App&) {
    return win.element_bounds_by_id(ElementId::named_child("s", "track"));
  });
  w.simulate_mouse_move(track.center());
  // The tooltip waits before it opens, so the clock is moved on 510 ms while the pointer rests on
  // the track, and the pending work is run before looking for the popup.
  t.advance_clock(std::chrono::milliseconds(510));
  w.run_until_parked();
  EXPECT_TRUE(
      w.update([](Window& win, App&) { return win.element_bounds_by_id("tooltip-popup"); }));
}
