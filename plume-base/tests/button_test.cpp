// The base button driven as a user meets it: the focus it keeps across frames, clicks from the
// pointer and from Enter or Space, what disabling it takes away, its state styles and the role
// it reports.
#include "kelmo_test/input_harness.h"
#include "plume_base/button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace button_test {

using namespace uifw;
using input_test::Harness;
using input_test::pt;
using plume_base::button::Button;
using plume_base::button::ButtonStyles;

namespace {

// The focused element's id, or nullopt when nothing holds the focus.
std::optional<FocusId> focused(TestWindow& w) {
  return w.update([](Window& win, App&) { return win.focused_id(); });
}

// A window holding one 100 x 30 button "b" at (10, 10) over a background that notes the
// presses reaching it; `configure` finishes the button.
struct ButtonWindow {
  std::vector<std::string> log;
  // A test that replaces this must redraw before the change shows in the window.
  std::function<Button(Button)> configure = [](Button b) { return b; };
  GlobalElementId button_id;
  // Declared last because its render callback uses the members above, which must be constructed
  // before it and destroyed after it.
  Harness h{[this](Window& window, App&) -> AnyElement {
    // Noted on each render so that a test can look up the state kept under the button's id.
    button_id = window.child_global_id("b");
    // With the padding below, the button covers x 10 to 110 and y 10 to 40: a click at (50, 25)
    // hits it and one at (300, 200) misses.
    Button b = Button(ElementId("b"))
                   .w(px(100))
                   .h(px(30))
                   .on_click([this](const ClickEvent& e, Window&, App&) {
                     log.push_back(e.is_keyboard() ? "key click" : "click");
                   });
    return div()
        .size_full()
        .p(px(10))
        .items_start()
        .on_mouse_down(MouseButton::Left,
                       [this](const MouseDownEvent&, Window&, App&) { log.push_back("beneath"); })
        .child(configure(std::move(b)));
  }};
  TestWindow& w() { return h.window; }
};

} // namespace

TEST(Button, KeepsItsFocusHandleAcrossFramesUnderTheSameId) {
  ButtonWindow bw;
  bw.w().simulate_mouse_move(pt(300, 200));
  bw.w().update([](Window& win, App&) { win.focus_next(); });
  bw.h.redraw();
  std::optional<FocusId> first = focused(bw.w());
  // Without this check, two frames with no focus at all would compare equal and pass.
  ASSERT_TRUE(first);
  bw.h.redraw();
  bw.h.redraw();
  EXPECT_EQ(focused(bw.w()), first) << "redrawn, the button still holds the focus";
}

TEST(Button, ATrackedHandleIsUsedAndNoHandleIsKeptUnderTheId) {
  for (bool tracked : {false, true}) {
    SCOPED_TRACE(tracked ? "tracked" : "keyed");
    // Declared before the window because `configure` captures it by reference and runs on each
    // redraw.
    FocusHandle mine = FocusHandle();
    ButtonWindow bw;
    if (tracked) {
      bw.configure = [&](Button b) { return std::move(b).track_focus(mine); };
      bw.h.redraw();
    }
    bw.w().update([](Window& win, App&) { win.focus_next(); });
    bw.h.redraw();
    if (tracked) {
      EXPECT_EQ(focused(bw.w()), mine.id());
    }
    // A handle kept under the button's id from the last frame is found; none is made anew.
    bool made = false;
    // The first callback runs only when no state is stored under the id, so `made` tells whether
    // the button kept a handle there. A keyed button did, leaving it false; a tracked one uses the
    // given handle and stores none, so it turns true.
    bw.w().update([&](Window& win, App&) {
      win.with_element_state<FocusHandle>(
          bw.button_id,
          [&] {
            made = true;
            return FocusHandle();
          },
          [](FocusHandle&) {});
    });
    EXPECT_EQ(made, tracked);
  }
}

TEST(Button, EnterOrSpaceClicksOnceOnReleaseAndNotWithAModifier) {
  ButtonWindow bw;
  TestWindow& w = bw.w();
  w.update([](Window& win, App&) { win.focus_next(); });
  w.run_until_parked();

  w.simulate_key_down("enter");
  EXPECT_TRUE(bw.log.empty()) << "nothing on the press";
  // A held repeat adds no click: the whole press, repeat and release of Enter gives one entry, and
  // Space gives the second.
  w.simulate_key_down("enter", /*is_held=*/true);
  w.simulate_key_up("enter");
  w.simulate_keystrokes("space");
  EXPECT_EQ(bw.log, (std::vector<std::string>{"key click", "key click"}));

  bw.log.clear();
  w.simulate_keystrokes("shift-enter shift-space");
  // Here the press is plain and only the release carries Shift, which is enough to cancel the
  // click.
  w.simulate_key_down("enter");
  w.simulate_key_up("shift-enter");
  EXPECT_TRUE(bw.log.empty()) << "a modifier at the press or the release clicks nothing";

  // The press reaches the background first, and the button's click follows on the release, which
  // fixes the order of the two entries.
  w.simulate_click(pt(50, 25));
  EXPECT_EQ(bw.log, (std::vector<std::string>{"beneath", "click"}))
      << "an enabled button lets the press through, and clicks on the release";
}

TEST(Button, ADisabledButtonTakesNoClickNoFocusAndSwallowsTheLeftPress) {
  ButtonWindow bw;
  bw.configure = [](Button b) { return std::move(b).disabled(true); };
  bw.h.redraw();
  TestWindow& w = bw.w();
  w.simulate_click(pt(50, 25));
  // An empty log means two things here: the button ran no handler, and the press did not pass
  // through to the background.
  EXPECT_TRUE(bw.log.empty()) << "neither the handler nor what lies beneath";
  w.update([](Window& win, App&) { win.focus_next(); });
  w.run_until_parked();
  // The button is the only thing here that could take the focus, so moving on to the next stop
  // leaves none.
  EXPECT_EQ(focused(w), std::nullopt);
  w.simulate_keystrokes("enter space");
  EXPECT_TRUE(bw.log.empty());
  // A press outside the button is still noted, so the empty logs above come from the button and
  // not from a background that hears nothing.
  w.simulate_click(pt(300, 200));
  EXPECT_EQ(bw.log, std::vector<std::string>{"beneath"});
}

TEST(Button, DisabledStyleWinsOverSelectedWhereBothSetAProperty) {
  const Hsla own = rgb(0x0000ff), picked = rgb(0xff0000), off = rgb(0x808080),
             border = rgb(0x00ff00);
  struct Case {
    bool selected, disabled;
    Hsla background, border;
  };
  // The disabled style sets only a background. When both states hold, the background is therefore
  // the disabled grey, while the border still comes from the selected style. A button that is only
  // disabled keeps its own black border.
  for (const Case& c : {Case{false, false, own, black()}, Case{true, false, picked, border},
                        Case{true, true, off, border}, Case{false, true, off, black()}}) {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << ", disabled " << c.disabled);
    ButtonWindow bw;
    bw.configure = [&](Button b) {
      return std::move(b)
          .bg(own)
          .border_1()
          .border_color(black())
          .styles([&](ButtonStyles& s) {
            s.selected.background = Fill(picked);
            s.selected.border_color = border;
            s.disabled.background = Fill(off);
          })
          .selected(c.selected)
          .disabled(c.disabled);
    };
    bw.h.redraw();
    // The quads are copied out by value, so the checks below do not depend on the scene after the
    // update ends.
    auto quads = bw.w().update([](Window& win, App&) {
      std::vector<Quad> out;
      for (const Quad* q : win.scene().primitives<Quad>())
        out.push_back(*q);
      return out;
    });
    // The button is found by its size of 100 x 30, which the background filling the window does
    // not share.
    auto it = std::find_if(quads.begin(), quads.end(), [](const Quad& q) {
      return q.bounds.size == uifw::Size<Pixels>{px(100), px(30)};
    });
    ASSERT_NE(it, quads.end());
    EXPECT_EQ(it->background.solid, c.background);
    EXPECT_EQ(it->border_color, c.border);
  }
}

TEST(Button, ReportsAButtonUnlessItsRoleIsRemovedOrGiven) {
  struct Case {
    const char* what;
    // Three states are told apart: unset falls back to the button role, an override holding
    // nullopt reports no role, and an override holding a role replaces the default.
    RoleOverride role;
    std::optional<Role> reported;
  };
  for (const Case& c : {Case{"unset", RoleOverride::unset(), Role::Button},
                        Case{"removed", RoleOverride::from(std::nullopt), std::nullopt},
                        Case{"given", RoleOverride::from(Role::Link), Role::Link}}) {
    SCOPED_TRACE(c.what);
    ButtonWindow bw;
    bw.configure = [&](Button b) { return std::move(b).role(c.role).accessibility_label("Save"); };
    bw.h.redraw();
    auto nodes = bw.w().update([](Window& win, App&) { return win.accessibility_nodes(); });
    // One node is expected even when the role is removed: the button stays in the list with its
    // label, and the background around it adds no node.
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].role, c.reported);
    EXPECT_EQ(nodes[0].label, "Save");
  }
}

} // namespace button_test
