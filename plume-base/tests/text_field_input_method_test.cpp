// Input-method composition and the platform's questions, through a field drawn in a test window.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/content_type.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/marked_text.h"
#include "plume_base_testing/plain_field_view.h"
#include "plume_base_testing/recording_highlighter.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/text_input.h"
#include "uifw/window.h"

namespace text_field_input_method_test {

namespace {

using namespace uifw;
using plume_base::input::testing::HighlighterLog;
using plume_base::input::testing::PlainFieldView;
namespace input = plume_base::input;
namespace state = plume_base::input::state;
namespace mode = plume_base::input::mode;

// A focused field drawn by the development view, counting the change events its owner hears.
template <class M> struct Composer {
  using State = state::InputBaseState<M>;
  TestApp t;
  std::optional<Entity<State>> field;
  std::optional<TestWindow> window;
  Subscription changes_heard;
  size_t changes = 0;

  explicit Composer(state::LayoutMode layout = {}, Size<Pixels> size = {px(400), px(200)}) {
    WindowHandle h = t.app().open_window(WindowOptions{size, "ime"}, [&](Window& w, App& cx) {
      field = cx.new_entity<State>([&](Context<State>& c) { return State(w, c, layout); });
      auto view = cx.new_entity<PlainFieldView<M>>(
          [&](Context<PlainFieldView<M>>& c) { return PlainFieldView<M>(*field, c); });
      view.update(cx, [&](auto& v, auto& vcx) { v.focus(w, vcx); });
      return view;
    });
    window.emplace(t, h);
    changes_heard = t.app().subscribe<state::InputEvent>(
        *field, [this](auto, const state::InputEvent& e, App&) {
          changes += std::holds_alternative<state::input_event::Change>(e);
        });
    window->run_until_parked();
  }
  const State& s() { return field->read(t.app()); }
  std::string marked() {
    return plume_base_testing::format_marked(s().value(), s().selections.all());
  }
  void compose(std::u16string preedit, std::optional<Utf16Range> selection = std::nullopt) {
    InputMethodEvent e;
    e.preedit = std::move(preedit);
    e.preedit_selection = selection;
    ASSERT_TRUE(window->simulate_input_method(e));
  }
  void commit(std::u16string text) {
    InputMethodEvent e;
    e.commit = std::move(text);
    ASSERT_TRUE(window->simulate_input_method(e));
  }
  template <class F> decltype(auto) update(F&& f) {
    return window->update([&](Window& w, App& cx) {
      return field->update(cx, [&](State& st, Context<State>& c) { return f(st, w, c); });
    });
  }
};

TEST(CompositionTest, ComposedTextCommitsAsOneUndoStep) {
  Composer<mode::EditorMode> c;
  c.compose(u"に");
  EXPECT_EQ(c.s().marked_text_range(), (Utf16Range{0, 1}));
  EXPECT_EQ(c.marked(), "に|");
  c.compose(u"日本");
  EXPECT_EQ(c.s().marked_text_range(), (Utf16Range{0, 2}));
  EXPECT_EQ(c.changes, 0u); // composing is not a change yet
  c.commit(u"日本");
  EXPECT_EQ(c.marked(), "日本|");
  EXPECT_FALSE(c.s().marked_text_range().has_value());
  EXPECT_EQ(c.changes, 1u);

  // The input method reads the committed text around the caret.
  auto ime = c.window->update([](Window& w, App& cx) { return w.input_method_state(cx); });
  ASSERT_TRUE(ime.has_value());
  EXPECT_EQ(ime->surrounding_text, u"日本");
  EXPECT_EQ(ime->cursor_position, 2u);
  EXPECT_EQ(ime->anchor_position, 2u);

  EXPECT_EQ(c.s().history.undo_stack().size(), 1u);
  c.update([](auto& s, Window& w, auto& cx) { s.replay_history(true, w, cx); });
  EXPECT_EQ(c.marked(), "|");
}

TEST(CompositionTest, TheHighlighterHearsEveryStepOnceAndItsEditsReplayTheText) {
  Composer<mode::EditorMode> c(state::CodeEditorLayout{});
  auto log = std::make_shared<HighlighterLog>();
  c.update([&](auto& s, Window&, auto&) {
    std::get<state::CodeEditorLayout>(s.layout).language.set_name("json");
    state::ensure_highlighter_factory(s.layout, input::testing::recording_factory(log));
  });
  c.commit(u"a = ;");
  c.update([](auto& s, Window&, auto&) { s.set_cursor_to(4); });
  c.compose(u"に");
  c.compose(u"日本");
  c.compose(u"日本", Utf16Range{0, 1});
  c.commit(u"日本語");
  ASSERT_EQ(log->updates.size(), 5u); // the first commit, three steps, the last commit
  ASSERT_EQ(log->texts.size(), 5u);
  EXPECT_EQ(log->texts.back(), "a = 日本語;");
  // Each recorded edit, applied to the text before it, gives the text the highlighter was given.
  std::string before = "";
  for (size_t i = 0; i < log->updates.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(log->updates[i].has_value());
    const auto& e = *log->updates[i];
    const std::string& after = log->texts[i];
    ASSERT_LE(e.old_end_byte, before.size());
    ASSERT_LE(e.new_end_byte, after.size());
    std::string replayed = before.substr(0, e.start_byte) +
                           after.substr(e.start_byte, e.new_end_byte - e.start_byte) +
                           before.substr(e.old_end_byte);
    EXPECT_EQ(replayed, after);
    before = after;
  }
}

TEST(CompositionTest, RangesClampAndACancelledCompositionLeavesNothing) {
  Composer<mode::TextareaMode> c;
  c.commit(u"ab");
  // An inner selection past the composed text clamps to its end; a reversed one is a caret at
  // its start.
  c.compose(u"xyz", Utf16Range{1, 99});
  EXPECT_EQ(c.marked(), "abx[yz|]");
  c.compose(u"xyz", Utf16Range{2, 0});
  EXPECT_EQ(c.marked(), "abxy|z");
  // Withdrawn: the text is back as it was and nothing is left to undo of it.
  c.update([](auto& s, Window& w, auto& cx) {
    s.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt, w, cx);
  });
  EXPECT_EQ(c.marked(), "ab|");
  EXPECT_FALSE(c.s().marked_text_range().has_value());
  EXPECT_EQ(c.s().history.undo_stack().size(), 1u); // the first commit only

  // A range past the text clamps; unmark keeps the composed text.
  c.update([](auto& s, Window& w, auto& cx) {
    s.replace_and_mark_text_in_range(Utf16Range{50, 60}, "q", std::nullopt, w, cx);
    s.unmark_text(cx);
  });
  EXPECT_EQ(c.marked(), "abq|");
  EXPECT_FALSE(c.s().marked_text_range().has_value());

  // A disabled field takes no composition.
  c.update([](auto& s, Window& w, auto& cx) {
    s.disabled = true;
    s.replace_and_mark_text_in_range(std::nullopt, "z", std::nullopt, w, cx);
  });
  EXPECT_EQ(c.s().value(), "abq");
}

TEST(InputMethodQueriesTest, TextSelectionBoundsAndPointsInUtf16) {
  Composer<mode::TextareaMode> c({}, {px(300), px(100)});
  std::u16string lines;
  for (int i = 0; i < 30; ++i)
    lines += u"line " + to_utf16(std::to_string(i)) + u"\n";
  c.commit(lines + u"ab€");
  c.update([](auto& st, Window& w, auto& cx) { st.move_to_end(state::MoveToEnd{}, w, cx); });
  c.window->run_until_parked();
  const auto& s = c.s();
  Utf16Range adjusted{};
  const size_t end16 = s.text.len_utf16();
  EXPECT_EQ(s.text_for_range({end16 - 1, end16 + 100}, &adjusted), "€");
  EXPECT_EQ(adjusted, (Utf16Range{end16 - 1, end16}));
  EXPECT_EQ(s.text_for_range({end16, end16 - 2}, &adjusted), "");
  EXPECT_EQ(s.selected_text_range(), (Utf16Selection{{end16, end16}, false}));

  // Scrolled to the end: a range starting above the drawn lines is placed at the first of them.
  ASSERT_TRUE(s.last_layout.has_value());
  ASSERT_GT(s.last_layout->lines.front(), 0u);
  const size_t first = s.last_layout->line_starts.front();
  auto above = s.bounds_for_range({0, 1}, *s.last_bounds);
  auto at_first = s.bounds_for_range({first, first}, *s.last_bounds);
  ASSERT_TRUE(above && at_first);
  EXPECT_EQ(above->origin, at_first->origin);

  // Points: the right edge of the text area is outside; a point on a drawn line answers it.
  const Bounds<Pixels> b = s.input_bounds;
  EXPECT_FALSE(s.character_index_for_point({b.left() + b.size.width, b.top() + px(1)}));
  auto hit = s.character_index_for_point({b.left() + px(1), at_first->origin.y + px(2)});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, s.text.offset_to_utf16(first));

  // The platform's paste: text goes in like typing, an item without text changes nothing.
  c.update([](auto& st, Window& w, auto& cx) {
    st.paste(ClipboardItem{"", "image/png"}, w, cx);
    st.paste(ClipboardItem{"!", std::nullopt}, w, cx);
  });
  EXPECT_EQ(c.s().value(), to_utf8(lines) + "ab€!");
}

TEST(ContentTypeTest, TheFocusedFieldTellsTheInputMethodItsWindowsContentType) {
  Composer<mode::InputMode> c;
  auto told = [&](std::optional<std::string> value) {
    return c.window->update([&](Window& w, App& cx) {
      input::content_type::set_text_content_type(w, cx, value);
      return w.input_method_state(cx)->content_type;
    });
  };
  EXPECT_EQ(told("password"), InputContentType::Password);
  EXPECT_EQ(told("new-password"), InputContentType::Password);
  EXPECT_EQ(told("tel"), InputContentType::Phone);
  EXPECT_EQ(told("one-time-code"), InputContentType::Digits);
  EXPECT_EQ(told("email"), InputContentType::Email);
  EXPECT_EQ(told("given-name"), InputContentType::Text);
  EXPECT_EQ(told(std::nullopt), InputContentType::Text);
  EXPECT_EQ(input::content_type::input_content_type("street-address", true),
            InputContentType::MultilineText);
}

} // namespace

} // namespace text_field_input_method_test
