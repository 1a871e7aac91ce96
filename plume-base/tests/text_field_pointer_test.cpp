// The mouse, the wheel and touch in a drawn text field, through the window's real dispatch:
// clicks, double and triple clicks, Shift- and Alt-clicks, drags with edge auto-scroll on the
// fake clock, the right-click request, long presses and handle drags, and wheel turns that the
// field takes or lets go on.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/global_state.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"

namespace text_field_pointer_test {

namespace {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base_testing::DrawnField;
namespace input = plume_base::input;
namespace state = input::state;
namespace mode = input::mode;
using Code = DrawnField<mode::EditorMode>;
using Area = DrawnField<mode::TextareaMode>;
using Line = DrawnField<mode::InputMode>;

Modifiers alt() {
  Modifiers m;
  m.alt = true;
  return m;
}
Modifiers shift() {
  Modifiers m;
  m.shift = true;
  return m;
}

template <class F> void press(F& f, Point<Pixels> at, uint32_t clicks = 1, Modifiers m = {}) {
  f.window->simulate_mouse_down(at, MouseButton::Left, m, clicks);
}
template <class F> void release(F& f, Point<Pixels> at) {
  f.window->simulate_mouse_up(at, MouseButton::Left);
}
template <class F> void drag_to(F& f, Point<Pixels> at) {
  f.window->simulate_mouse_move(at, MouseButton::Left);
}

TEST(FieldMouseTest, ClicksPlaceCaretsAndSelectWordsAndLines) {
  Area f;
  f.set("one two three\nfour|");
  // A double click selects the word; dragging keeps it whole in both directions.
  press(f, f.point_at(5));
  release(f, f.point_at(5));
  press(f, f.point_at(5), 2);
  EXPECT_EQ(f.marked(), "one [two|] three\nfour");
  drag_to(f, f.point_at(10));
  EXPECT_EQ(f.marked(), "one [two th|]ree\nfour");
  drag_to(f, f.point_at(1));
  EXPECT_EQ(f.marked(), "o[|ne two] three\nfour");
  release(f, f.point_at(1));

  // A triple click selects the line without its break; a drag then extends by characters.
  press(f, f.point_at(2), 3);
  EXPECT_EQ(f.marked(), "[one two three|]\nfour");
  drag_to(f, f.point_at(16));
  EXPECT_EQ(f.marked(), "[one two three\nfo|]ur");
  release(f, f.point_at(16));

  // Shift-click extends the active selection from its anchor.
  press(f, f.point_at(2));
  release(f, f.point_at(2));
  press(f, f.point_at(9), 1, shift());
  release(f, f.point_at(9));
  EXPECT_EQ(f.marked(), "on[e two t|]hree\nfour");

  // Below the last line: its end; the press focused the field.
  f.window->update([&](Window& w, App&) { w.focus(f.keys); });
  press(f, {f.point_at(0).x, f.s().last_bounds->top() + f.s().last_layout->line_height * 4.5f});
  EXPECT_EQ(f.marked(), "one two three\nfour|");
  EXPECT_TRUE(f.window->update([&](Window& w, App&) { return f.s().focus_handle.is_focused(w); }));
}

TEST(FieldMouseTest, AltClickAddsACaretAndAltDragSelectsAColumnPastShortLines) {
  Code f;
  f.set("|abcdef\nab\nabcdef");
  press(f, f.point_at(4), 1, alt());
  EXPECT_EQ(f.marked(), "|abcd|ef\nab\nabcdef");
  drag_to(f, f.point_at(15));
  EXPECT_EQ(f.marked(), "abcd[e|]f\nab|\nabcd[e|]f");
  release(f, f.point_at(15));
  EXPECT_FALSE(f.s().column_anchor.has_value());

  // A single-line field reads no Alt: the click only places the caret.
  Line line;
  line.set("|abcdef");
  press(line, line.point_at(4), 1, alt());
  EXPECT_EQ(line.marked(), "abcd|ef");
}

TEST(FieldMouseTest, ADragPastTheBottomEdgeScrollsEveryTickAndTheSelectionFollows) {
  Area f({}, {px(400), px(400)});
  std::string text;
  for (int i = 0; i < 100; ++i)
    text += "line " + std::to_string(i) + "\n";
  f.set("|" + text);
  const Bounds<Pixels> area = f.s().input_bounds;
  press(f, f.point_at(2));
  // 10 px above the bottom edge, 6 px into the 16 px band: 12 + 52 * 6 / 96 px per tick.
  drag_to(f, {area.left() + px(20), area.bottom() - px(10)});
  const size_t end_before = f.s().selections.active().range.end;
  EXPECT_EQ(f.s().scroll_handle.offset().y, px(0));
  f.t.advance_clock(16ms);
  f.window->run_until_parked();
  EXPECT_FLOAT_EQ(f.s().scroll_handle.offset().y.value, -15.25f);
  f.t.advance_clock(16ms);
  f.window->run_until_parked();
  EXPECT_FLOAT_EQ(f.s().scroll_handle.offset().y.value, -30.5f);
  EXPECT_GT(f.s().selections.active().range.end, end_before); // the text moved under the pointer

  // Far below the field: 64 px per tick at most.
  drag_to(f, {area.left() + px(20), area.bottom() + px(150)});
  const float y = f.s().scroll_handle.offset().y.value;
  f.t.advance_clock(16ms);
  f.window->run_until_parked();
  EXPECT_FLOAT_EQ(f.s().scroll_handle.offset().y.value, y - 64.0f);

  // A release anywhere in the window ends it.
  release(f, {px(390), px(390)});
  const float stopped = f.s().scroll_handle.offset().y.value;
  f.t.advance_clock(100ms);
  EXPECT_EQ(f.s().scroll_handle.offset().y.value, stopped);
  EXPECT_FALSE(f.s().selecting);

  // A single-line field extends but never scrolls by itself.
  Line line({}, {px(400), px(400)});
  line.set("|abc def");
  press(line, line.point_at(1));
  drag_to(line, {line.point_at(5).x, line.s().input_bounds.bottom() + px(100)});
  EXPECT_EQ(line.marked(), "a[bc d|]ef");
  EXPECT_FALSE(line.s().auto_scroll.is_running());
}

TEST(FieldMouseTest, ARightClickMovesTheCaretOutsideTheSelectionAndAsksTheOwnersMenu) {
  Area f;
  auto asked = std::make_shared<std::vector<state::InputContextMenuCapabilities>>();
  f.act([&](auto& s, Window&, auto&) {
    s.context_menu_handler = std::make_shared<const state::ContextMenuHandler>(
        [asked](const state::InputContextMenuCapabilities& caps, Point<Pixels>, Window&, App&) {
          asked->push_back(caps);
        });
  });
  auto right_click = [&](size_t offset) {
    f.window->simulate_mouse_down(f.point_at(offset), MouseButton::Right);
    f.window->simulate_mouse_up(f.point_at(offset), MouseButton::Right);
  };
  f.set("a[bc|]def");
  right_click(2); // inside: the selection stays
  EXPECT_EQ(f.marked(), "a[bc|]def");
  right_click(5); // outside: a caret there
  EXPECT_EQ(f.marked(), "abcde|f");
  ASSERT_EQ(asked->size(), 2u);
  EXPECT_TRUE((*asked)[0].has_selection);
  EXPECT_FALSE((*asked)[1].has_selection);
  EXPECT_FALSE((*asked)[1].code_editor);

  // A disabled field, or one under an open deferred popover, opens nothing.
  f.act([](auto& s, Window&, auto&) { s.disabled = true; });
  right_click(1);
  f.act([](auto& s, Window&, auto&) { s.disabled = false; });
  auto popover = plume_base::global_state::GlobalState::register_deferred_popover(f.t.app());
  right_click(1);
  EXPECT_EQ(asked->size(), 2u);
  popover.reset();
  right_click(1);
  EXPECT_EQ(asked->size(), 3u);
}

TEST(FieldMouseTest, AClickInAMaskedFieldLandsOnACharacterOfTheRealText) {
  Line f;
  f.set("aé日b|");
  f.act([](auto& s, Window&, auto& cx) {
    s.masked = true;
    cx.notify();
  });
  // The third bullet's end: the drawn text is one three-byte bullet per character.
  const auto& last = *f.s().last_layout;
  const Pixels x = f.s().last_bounds->left() + last.content_origin.x +
                   (*last.layouts)[0].rows()[0].x_for_index(9);
  press(f, {x, f.s().last_bounds->top() + last.line_height * 0.5f});
  EXPECT_EQ(f.marked(), "aé日|b");
}

TEST(FieldWheelTest, TheFieldScrollsByLinesAndLetsTheWheelGoOnAtItsEnd) {
  Area f({}, {px(400), px(400)});
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += "line " + std::to_string(i) + "\n";
  f.set("|" + text);
  const Pixels lh = f.s().last_layout->line_height;
  const Point<Pixels> over = f.point_at(0);
  f.window->simulate_scroll_wheel(over, ScrollDelta::of_lines({0, -3}));
  EXPECT_FLOAT_EQ(f.s().scroll_handle.offset().y.value, -3 * lh.value);
  EXPECT_TRUE(f.reached->empty());
  // At the end: the enclosing element gets the wheel.
  f.window->simulate_scroll_wheel(over, ScrollDelta::of_pixels({px(0), px(-100000)}));
  EXPECT_TRUE(f.reached->empty());
  f.window->simulate_scroll_wheel(over, ScrollDelta::of_lines({0, -1}));
  EXPECT_EQ(*f.reached, std::vector<std::string>{"wheel"});

  // A single-line field takes no vertical turn.
  Line line;
  line.set("|" + std::string(200, 'x'));
  line.window->simulate_scroll_wheel(line.point_at(0), ScrollDelta::of_lines({0, -3}));
  EXPECT_EQ(line.s().scroll_handle.offset(), (Point<Pixels>{px(0), px(0)}));
  EXPECT_EQ(*line.reached, std::vector<std::string>{"wheel"});
  line.window->simulate_scroll_wheel(line.point_at(0), ScrollDelta::of_pixels({px(-30), px(0)}));
  EXPECT_EQ(line.s().scroll_handle.offset().x, px(-30));
}

// A finger held still past the long-press delay at `at`, the pointer over it.
template <class F> void long_press(F& f, Point<Pixels> at) {
  f.window->simulate_mouse_move(at);
  f.window->simulate_touch(TouchPoint::State::Pressed, at);
  f.t.advance_clock(600ms);
  f.window->run_until_parked();
}

TEST(FieldTouchTest, ALongPressSelectsTheWordAndLiftingShowsTheEditMenu) {
  Area f;
  f.set("one two  three|");
  long_press(f, f.point_at(5));
  EXPECT_EQ(f.marked(), "one [two|]  three");
  EXPECT_FALSE(f.s().edit_menu_visible);
  f.window->simulate_touch(TouchPoint::State::Moved, f.point_at(11));
  EXPECT_EQ(f.marked(), "one [two  th|]ree");
  f.window->simulate_touch(TouchPoint::State::Moved, f.point_at(1));
  EXPECT_EQ(f.marked(), "o[|ne two]  three");
  f.window->simulate_touch(TouchPoint::State::Released, f.point_at(1));
  EXPECT_TRUE(f.s().edit_menu_visible);
  ASSERT_TRUE(f.s().touch_selection().has_value());

  // On blank space only a caret, and the caret follows the finger.
  long_press(f, f.point_at(8));
  EXPECT_EQ(f.marked(), "one two | three");
  f.window->simulate_touch(TouchPoint::State::Moved, f.point_at(10));
  EXPECT_EQ(f.marked(), "one two  t|hree");
  f.window->simulate_touch(TouchPoint::State::Released, f.point_at(10));

  // A disabled field does not take it.
  f.act([](auto& s, Window&, auto&) { s.disabled = true; });
  long_press(f, f.point_at(1));
  EXPECT_EQ(f.marked(), "one two  t|hree");
}

TEST(FieldTouchTest, ADraggedHandleMovesItsEndSwapsPastTheOtherAndNeverCollapses) {
  Area f;
  f.set("one [two|] three");
  // The component layer begins a drag of the start handle.
  auto begin_start_drag = [&] {
    f.act([](auto& s, Window&, auto& cx) {
      s.keep_touch_selection(cx);
      s.selections.active_mut().reversed = true;
      s.edge_drag = plume_base::touch_selection::SelectionEdge::Start;
      s.edge_drag_offset = {};
    });
  };
  auto drag = [&](size_t offset) {
    const Point<Pixels> at = f.point_at(offset);
    f.act([&](auto& s, Window&, auto& cx) { s.update_edge_drag(at, cx); });
  };
  begin_start_drag();
  drag(2);
  EXPECT_EQ(f.marked(), "on[|e two] three");
  drag(11); // past the end: the dragged handle is now the end
  EXPECT_EQ(f.marked(), "one two[ thr|]ee");
  EXPECT_EQ(f.s().edge_drag, plume_base::touch_selection::SelectionEdge::End);
  EXPECT_EQ(f.s().touch_range, (plume_base::ByteRange{7, 11}));
  drag(7); // onto the other end: kept
  EXPECT_EQ(f.marked(), "one two[ thr|]ee");
}

} // namespace

} // namespace text_field_pointer_test
