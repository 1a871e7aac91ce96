#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/marked_text.h"
#include "plume_base_testing/plain_field_view.h"
#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/text.h"
#include "uifw/window.h"

namespace plain_field_view_test {

namespace {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base::input::testing::PlainFieldView;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;

constexpr float kPad = 10.0f;

// A field in a white window, its text black, `kPad` from the window's edges.
template <class M> struct FieldWindow {
  using State = state::InputBaseState<M>;
  using View = PlainFieldView<M>;

  struct Page {
    Entity<View> view;
    AnyElement render(Window&, Context<Page>&) {
      return div().size_full().bg(rgb(0xFFFFFF)).text_color(rgb(0x000000)).p(px(kPad)).child(view);
    }
  };

  TestApp t;
  std::optional<Entity<State>> field;
  std::optional<Entity<View>> view;
  std::optional<TestWindow> window;

  explicit FieldWindow(Size<Pixels> size, state::LayoutMode layout = {}) {
    WindowHandle h = t.app().open_window(WindowOptions{size, "field"}, [&](Window& w, App& cx) {
      field = cx.new_entity<State>([&](Context<State>& c) { return State(w, c, layout); });
      view = cx.new_entity<View>([&](Context<View>& c) { return View(*field, c); });
      return cx.new_entity<Page>(Page{*view});
    });
    window.emplace(t, h);
    window->run_until_parked();
    window->update([&](Window& w, App& cx) {
      w.set_window_active(true, cx);
      view->update(cx, [&](View& v, Context<View>& vcx) { v.focus(w, vcx); });
    });
    window->run_until_parked();
  }
  const State& s() { return field->read(t.app()); }
  uint32_t pixel(float x, float y) {
    return window->update([&](Window& w, App&) {
      return w.capture_image().argb(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    });
  }
  // Width of `text` shaped in the window's font, as the field shapes it.
  Pixels shaped_width(const std::string& text) {
    return window->update([&](Window& w, App&) {
      TextStyle ts = w.text_style();
      TextRun run{text.size(), font_of(ts), ts.color, {}, {}, {}};
      return w.text_system()
          .shape_line(text, ts.font_size_in_pixels(w.rem_size()), {&run, 1})
          .width();
    });
  }
  Pixels line_height() {
    return window->update(
        [](Window& w, App&) { return w.text_style().line_height_in_pixels(w.rem_size()); });
  }
};

bool dark(uint32_t argb) {
  return (argb & 0xFF) < 0x80;
}

// The caret after an input method's commit and three typed keys stands where the shaped text
// ends, drawn in the caret colour while the blink shows and gone while it hides.
TEST(PlainFieldViewTest, CommittedAndTypedTextPutTheCaretAtTheShapedX) {
  FieldWindow<mode::InputMode> f({px(400), px(60)});
  InputMethodEvent commit;
  commit.commit = u"日本語";
  ASSERT_TRUE(f.window->simulate_input_method(commit));
  f.window->simulate_keystrokes("a b c");
  EXPECT_EQ(plume_base_testing::format_marked(f.s().value(), f.s().selections.all()), "日本語abc|");

  // The caret, 1.5 px wide and 0.85 line heights tall, stands after the shaped text.
  const float caret_x = kPad + f.shaped_width("日本語abc").value;
  ASSERT_TRUE(f.s().last_layout && f.s().last_layout->cursor_bounds);
  const Bounds<Pixels> caret = *f.s().last_layout->cursor_bounds;
  EXPECT_NEAR(caret.left().value, caret_x, 0.01);
  EXPECT_NEAR(caret.size.height.value, 0.85f * f.line_height().value, 0.01);
  const float top = kPad + f.line_height().value * 0.5f - 3, bottom = top + 6;
  const float on = caret_x + 0.75f, beyond = caret_x + 5;
  for (float y : {top, bottom}) {
    EXPECT_TRUE(dark(f.pixel(on, y))) << "caret at x " << on << ", y " << y;
    EXPECT_FALSE(dark(f.pixel(beyond, y))) << "past the caret at x " << beyond << ", y " << y;
  }
  ASSERT_TRUE(f.s().last_caret_offset.has_value());
  EXPECT_EQ(*f.s().last_caret_offset, f.s().text.len());

  // Typing showed the caret steadily for 300 ms; then it blinks off.
  f.t.advance_clock(400ms);
  f.window->run_until_parked();
  EXPECT_FALSE(dark(f.pixel(on, top)));
  f.t.advance_clock(500ms);
  f.window->run_until_parked();
  EXPECT_TRUE(dark(f.pixel(on, top)));
}

// A text area wraps at its drawn width: the frame's geometry records the wrap rows, typing
// into the wrapped line re-wraps it, and the bounds reach the field.
TEST(PlainFieldViewTest, ATextAreaWrapsAtItsWidthAndRecordsTheFrame) {
  FieldWindow<mode::TextareaMode> f({px(160), px(200)}, state::AutoGrowLayout{1, 1, 6});
  InputMethodEvent commit;
  commit.commit = u"the quick brown fox jumps over the lazy dog and on and on";
  ASSERT_TRUE(f.window->simulate_input_method(commit));
  f.window->simulate_keystrokes("x");
  const auto& s = f.s();
  ASSERT_TRUE(s.last_layout.has_value());
  ASSERT_TRUE(s.last_bounds.has_value());
  EXPECT_EQ(s.input_bounds, *s.last_bounds);
  // Wrapped 10 px inside the field's width, so a caret at a row's end stays clear of the edge.
  EXPECT_EQ(s.last_layout->wrap_width, s.last_bounds->size.width - px(10));
  const auto* line = s.last_layout->line(0);
  ASSERT_NE(line, nullptr);
  const size_t rows = line->rows().size();
  EXPECT_GT(rows, 1u);
  // Auto-grow follows the rows the width gives, and the field is drawn that tall.
  EXPECT_EQ(std::get<state::AutoGrowLayout>(s.layout).rows, rows);
  EXPECT_FLOAT_EQ(s.last_bounds->size.height.value, f.line_height().value * rows);
  EXPECT_EQ(s.last_layout->line(1), nullptr);
}

// An edit takes the caret's goal from the frame painted before it; the element's report of
// unchanged bounds neither re-wraps nor redraws, a new width does.
TEST(PlainFieldViewTest, EditsTakeTheCaretGoalFromThePaintedFrame) {
  FieldWindow<mode::TextareaMode> f({px(300), px(80)});
  InputMethodEvent commit;
  commit.commit = u"abc\ndef";
  ASSERT_TRUE(f.window->simulate_input_method(commit));
  f.window->update([&](Window&, App& cx) {
    f.field->update(cx, [](auto& s, auto&) {
      plume_base::input::cursor::CursorSelection caret;
      caret.range = {4, 4};
      s.selections.replace_all({caret});
    });
  });
  f.window->run_until_parked();
  f.window->simulate_keystrokes("x");
  EXPECT_EQ(plume_base_testing::format_marked(f.s().value(), f.s().selections.all()), "abc\nx|def");
  const auto goal = f.s().selections.active().preferred_column;
  ASSERT_TRUE(goal.has_value());
  EXPECT_EQ(goal->column, 1u);
  EXPECT_FLOAT_EQ(goal->x, f.shaped_width("d").value);

  const Bounds<Pixels> bounds = *f.s().last_bounds;
  auto dirty_after = [&](Bounds<Pixels> b) {
    f.window->update([&](Window&, App& cx) {
      f.field->update(cx, [&](auto& s, auto& fcx) { s.set_input_bounds(b, fcx); });
    });
    return f.window->update([](Window& w, App&) { return w.is_dirty(); });
  };
  Bounds<Pixels> lower = bounds;
  lower.origin.y = lower.origin.y + px(5);
  EXPECT_FALSE(dirty_after(lower));
  EXPECT_EQ(f.s().input_bounds, lower);
  Bounds<Pixels> wider = bounds;
  wider.size.width = wider.size.width + px(40);
  EXPECT_TRUE(dirty_after(wider));
}

} // namespace

} // namespace plain_field_view_test
