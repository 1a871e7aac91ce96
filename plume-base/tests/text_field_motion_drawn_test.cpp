// Caret motion over a field drawn in real fonts: the goal column of vertical motion comes from
// the shaped rows of the last painted frame.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/marked_text.h"
#include "plume_base_testing/plain_field_view.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

namespace text_field_motion_drawn_test {

namespace {

using namespace uifw;
using plume_base::input::testing::PlainFieldView;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;
namespace line_layout = plume_base::input::line_layout;

// A text area in the window's font (Inter), drawn by the development view.
struct DrawnArea {
  using State = state::InputBaseState<mode::TextareaMode>;
  using View = PlainFieldView<mode::TextareaMode>;

  TestApp t;
  std::optional<Entity<State>> field;
  std::optional<TestWindow> window;

  explicit DrawnArea(std::string_view marked) {
    WindowHandle h =
        t.app().open_window(WindowOptions{{px(600), px(200)}, "field"}, [&](Window& w, App& cx) {
          field = cx.new_entity<State>([&](Context<State>& c) { return State(w, c); });
          return cx.new_entity<View>([&](Context<View>& c) {
            View v(*field, c);
            v.rows = 6;
            return v;
          });
        });
    window.emplace(t, h);
    auto m = plume_base_testing::parse_marked(marked);
    act([&](State& s, Window& w, Context<State>& cx) {
      s.replace_text_in_ranges({{{0, 0}, m.text}}, w, cx);
      s.selections.replace_all(m.selections);
    });
  }
  // f(State&, Window&, Context&) inside an update of the field, then the next frame.
  template <class F> void act(F&& f) {
    window->update([&](Window& w, App& cx) {
      field->update(cx, [&](State& s, Context<State>& c) { f(s, w, c); });
    });
    window->run_until_parked();
  }
  const State& s() { return field->read(t.app()); }
  size_t caret() { return s().selections.active().caret(); }
  // The caret's x in the last frame.
  float x_of(size_t offset) {
    const auto& last = *s().last_layout;
    auto point = s().text.offset_to_point(offset);
    line_layout::LayoutParams p{last.line_height, last.align, last.width, px(0)};
    return last.line(point.row)->position_for_index(point.column, p, false)->x.value;
  }
};

TEST(DrawnCaretMotionTest, TheGoalColumnCrossesAChineseLineAndAHorizontalMoveReplacesIt) {
  DrawnArea f("The quick brown fox ju|mps\n中文的一行\nThe quick brown fox jumps");
  ASSERT_TRUE(f.s().last_layout.has_value());
  const size_t start_column = 22;
  const float start_x = f.x_of(start_column);
  const size_t second = f.s().text.line_start(1), third = f.s().text.line_start(2);

  f.act([](auto& s, Window& w, auto& cx) { s.down(state::MoveDown{}, w, cx); });
  // The Chinese line is shorter than the goal: the caret stops at its end.
  EXPECT_EQ(f.caret(), f.s().text.line_end(1));
  f.act([](auto& s, Window& w, auto& cx) { s.down(state::MoveDown{}, w, cx); });
  EXPECT_EQ(f.caret(), third + start_column);
  EXPECT_FLOAT_EQ(f.x_of(f.caret()), start_x);

  // Back up, then one character left on the Chinese line: the goal is the new caret's x.
  f.act([](auto& s, Window& w, auto& cx) {
    s.up(state::MoveUp{}, w, cx);
    s.left(state::MoveLeft{}, w, cx);
  });
  const size_t on_second = f.caret();
  EXPECT_EQ(on_second, second + 12); // before the last of the five characters
  const float goal = f.x_of(on_second);
  EXPECT_FLOAT_EQ(f.s().selections.active().preferred_column->x, goal);
  f.act([](auto& s, Window& w, auto& cx) { s.down(state::MoveDown{}, w, cx); });
  const auto& last = *f.s().last_layout;
  line_layout::LayoutParams p{last.line_height, last.align, last.width, px(0)};
  EXPECT_EQ(f.caret(), third + last.line(2)->closest_index_for_x(p, px(goal)));
  EXPECT_LT(f.caret(), third + start_column);
}

} // namespace

} // namespace text_field_motion_drawn_test
