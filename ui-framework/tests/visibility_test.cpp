// Elements laid out but not shown (visibility hidden): hover, group-hover and active styles
// that show or hide them, and what a hidden element and its subtree are left out of: painting,
// hit testing, the tab order and the accessibility records.
#include "kelmo_test/input_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uifw;
using input_test::Harness;
using input_test::pt;

namespace {

// A leaf that counts the frames that painted it.
class PaintCounter {
public:
  explicit PaintCounter(int* count) : count_(count) {}
  using RequestLayoutState = NoState;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App&) {
    return {window.request_layout(Style{}, {}), {}};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window&, App&) { return {}; }
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&, Window&, App&) {
    ++*count_;
  }

private:
  int* count_;
};

// A row naming the group "row", with a close box at its right end that only its group's hover
// shows, and a focusable button below the row.
struct RowWithCloseBox {
  std::vector<std::string> log;
  FocusHandle close_focus = FocusHandle().tab_stop(true);
  FocusHandle other_focus = FocusHandle().tab_stop(true);
  int close_paints = 0;
  float row_top = 0;

  AnyElement render() {
    auto note = [this](std::string what) {
      return [this, what](const MouseDownEvent&, Window&, App&) { log.push_back(what); };
    };
    Div close =
        div()
            .id("close")
            .absolute()
            .right(px(0))
            .top(px(0))
            .w(px(20))
            .h(px(20))
            .invisible()
            .group_hover("row", [](StyleBuilder s) { return s.visible(); })
            .track_focus(close_focus)
            .accessibility_label("Close")
            .on_mouse_down(MouseButton::Left, note("close"))
            .child(div().id("inner").size_full().on_mouse_down(MouseButton::Left, note("inner")))
            .child(PaintCounter(&close_paints));
    return div()
        .size_full()
        .relative()
        .child(div()
                   .id("row")
                   .group("row")
                   .absolute()
                   .left(px(0))
                   .top(px(row_top))
                   .w(px(200))
                   .h(px(20))
                   .on_mouse_down(MouseButton::Left, note("row"))
                   .child(std::move(close)))
        .child(
            div().id("other").absolute().left(px(0)).top(px(200)).w(px(50)).h(px(20)).track_focus(
                other_focus));
  }
};

std::optional<FocusId> tab_once(TestWindow& w) {
  return w.update([](Window& win, App&) {
    win.focus_next();
    return win.focused_id();
  });
}

} // namespace

TEST(Visibility, AGroupRevealsItsHiddenChildOnlyWhileHoveredAndOnlyThenItTakesInput) {
  RowWithCloseBox row;
  Harness h([&](Window&, App&) -> AnyElement { return row.render(); });
  TestWindow& w = h.window;
  auto hitbox = [&](const char* id) {
    return w.update([&](Window& win, App&) { return win.element_hitbox(id); });
  };
  auto labels = [&] {
    std::vector<std::string> out;
    for (const AccessibilityNode& n :
         w.update([](Window&win, App&) { return win.accessibility_nodes(); }))
      out.push_back(n.label.value_or(""));
    return out;
  };

  // Pointer away from the row: nothing of the close box is painted, hit, tabbed to or reported.
  w.simulate_mouse_move(pt(300, 250));
  EXPECT_EQ(row.close_paints, 0);
  EXPECT_FALSE(hitbox("close"));
  EXPECT_FALSE(hitbox("inner")) << "the hidden box's subtree is out of hit testing too";
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(tab_once(w), row.other_focus.id());
  EXPECT_EQ(tab_once(w), row.other_focus.id()) << "the hidden box is no tab stop";

  // A press where the hidden box lies reaches the row beneath it, not the box.
  w.simulate_mouse_down(pt(190, 10));
  EXPECT_EQ(row.log, (std::vector<std::string>{"row"}));
  w.simulate_mouse_up(pt(190, 10));

  // The pointer is now over the row: the box is drawn, pressable and focusable.
  EXPECT_GT(row.close_paints, 0);
  ASSERT_TRUE(hitbox("close"));
  row.log.clear();
  w.simulate_mouse_down(pt(190, 10));
  EXPECT_EQ(row.log, (std::vector<std::string>{"inner", "close", "row"}));
  w.simulate_mouse_up(pt(190, 10));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Close"}));
  EXPECT_EQ(tab_once(w), row.close_focus.id());

  // The pointer leaves: hidden again, and the focus it held is dropped.
  w.simulate_mouse_move(pt(300, 250));
  EXPECT_FALSE(hitbox("close"));
  EXPECT_EQ(w.update([](Window& win, App&) { return win.focused_id(); }), std::nullopt);
}

TEST(Visibility, ARowMovedUnderAStillPointerRevealsItsChildWithoutAnotherMove) {
  RowWithCloseBox row;
  Harness h([&](Window&, App&) -> AnyElement { return row.render(); });
  TestWindow& w = h.window;
  w.simulate_mouse_move(pt(190, 110));
  EXPECT_EQ(row.close_paints, 0);

  // The row comes to lie under the pointer: the frame that moved it found the group hovered
  // only in its own hit test, so one more frame is drawn, now with the box shown.
  row.row_top = 100;
  h.redraw();
  EXPECT_GT(row.close_paints, 0);
  EXPECT_TRUE(w.update([](Window& win, App&) { return win.element_hitbox("close"); }));
  const uint64_t frames = w.update([](Window& win, App&) { return win.frames_drawn(); });
  w.run_until_parked();
  EXPECT_EQ(w.update([](Window& win, App&) { return win.frames_drawn(); }), frames)
      << "and then the window is idle";
}

TEST(Visibility, HoverAndActiveStylesCanHideAVisibleElement) {
  int paints = 0;
  std::vector<std::string> log;
  Harness h([&](Window&, App&) -> AnyElement {
    return div().size_full().relative().child(
        div()
            .id("shy")
            .absolute()
            .left(px(0))
            .top(px(0))
            .w(px(50))
            .h(px(50))
            .active([](StyleBuilder s) { return s.invisible(); })
            .on_mouse_up(MouseButton::Left,
                         [&](const MouseUpEvent&, Window&, App&) { log.push_back("up"); })
            .child(PaintCounter(&paints)));
  });
  TestWindow& w = h.window;
  w.simulate_mouse_move(pt(25, 25));
  int before = paints;
  w.simulate_mouse_down(pt(25, 25));
  EXPECT_EQ(paints, before) << "pressed: hidden";
  w.simulate_mouse_up(pt(25, 25));
  EXPECT_TRUE(log.empty()) << "a hidden element hears no release";
  EXPECT_GT(paints, before) << "released: shown again";
}
