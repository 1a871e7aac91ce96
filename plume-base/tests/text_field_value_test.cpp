// The owner's value operations and editor options, on fields in a test window.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/field.h"
#include "plume_base_testing/recording_highlighter.h"

namespace text_field_value_test {

namespace {

using namespace plume_base::input;
using plume_base::ByteRange;
using plume_base_testing::TestField;
using state::CodeEditorLayout;
using uifw::TestApp;
using Code = TestField<mode::EditorMode>;
using Area = TestField<mode::TextareaMode>;
using Line = TestField<mode::InputMode>;

inline_tokens::InlineToken chip() {
  return inline_tokens::InlineToken("user", "42", "@ann");
}

// The parameter is an InputContent, so the tests can also pass a plain string, which converts to a
// value without tokens. The call goes through the field's update because set_value needs the
// window and context handed out there.
template <class F> void set_value(F& f, inline_tokens::InputContent value) {
  f.update([&](auto& s, uifw::Window& w, auto& cx) { s.set_value(std::move(value), w, cx); });
}
template <class F> void replace_all(F& f, std::string text) {
  f.update([&](auto& s, uifw::Window& w, auto& cx) { s.replace_all(std::move(text), w, cx); });
}
template <class F> void clean(F& f) {
  f.update([&](auto& s, uifw::Window& w, auto& cx) { s.clean(w, cx); });
}

// Whatever the mode: the text arrives, the flags stay, nothing can be undone, no event is heard.
template <class F> void expect_set_value_in_any_mode(const std::string& want_marked) {
  TestApp t;
  F f(t);
  f.set("old |text");
  // Typing leaves one change event behind and something that undo could take back. Without it, the
  // checks below on the event count and on undo would prove nothing about the value.
  f.type("x");
  f.update([](auto& s, uifw::Window&, auto&) {
    s.disabled = true;
    s.readonly = true;
  });
  set_value(f, "one\ntwo");
  EXPECT_EQ(f.marked(), want_marked);
  EXPECT_TRUE(f.state().disabled);
  EXPECT_TRUE(f.state().readonly);
  EXPECT_EQ(f.changes, 1u); // the typing's, none for the value
  // Both flags are lifted first, so that they cannot be the reason why the undo leaves the text as
  // it is.
  f.update([](auto& s, uifw::Window&, auto&) { s.disabled = s.readonly = false; });
  f.undo();
  EXPECT_EQ(f.marked(), want_marked);
}

TEST(SetValueTest, TheValueReplacesTheTextWithoutHistoryOrEvent) {
  {
    SCOPED_TRACE("single line: joined, caret at the end");
    expect_set_value_in_any_mode<Line>("onetwo|");
  }
  {
    SCOPED_TRACE("text area: caret at 0");
    expect_set_value_in_any_mode<Area>("|one\ntwo");
  }
  {
    SCOPED_TRACE("code editor: caret at 0");
    expect_set_value_in_any_mode<Code>("|one\ntwo");
  }
  {
    SCOPED_TRACE("invalid UTF-8 arrives as U+FFFD");
    TestApp t;
    Area f(t);
    // The literal is split because a hex escape takes every hex digit that follows, so "\xffb"
    // would be read as one escape. The byte 0xFF never occurs in valid UTF-8, and three bytes (EF
    // BF BD) replace it.
    set_value(f, std::string("a\xff"
                             "b"));
    EXPECT_EQ(f.state().value(), "a\xEF\xBF\xBD"
                                 "b");
  }
}

TEST(SetValueTest, ACodeEditorStartsOverWithOneCaretAndAFreshHighlighter) {
  TestApp t;
  auto log = std::make_shared<plume_base::input::testing::HighlighterLog>();
  Code f(t, CodeEditorLayout{});
  f.update([&](auto& s, uifw::Window&, auto&) {
    // The recording factory goes in before any text, so that set and type have a highlighter made.
    // The assertion on made_for confirms it; otherwise the null check after the new value would
    // hold even if nothing had been dropped.
    state::ensure_highlighter_factory(s.layout, plume_base::input::testing::recording_factory(log));
  });
  f.set("a|b\nc|d\ne|f");
  f.type("x");
  ASSERT_FALSE(log->made_for.empty());
  // The value carries a token over bytes 0 to 3 ("new"), yet the code editor is expected to
  // install none.
  set_value(f, inline_tokens::InputContent("new text", {{chip(), {0, 3}}}));
  const auto& s = f.state();
  EXPECT_EQ(f.marked(), "|new text");
  EXPECT_FALSE(s.inline_tokens.has_value());
  // The layout keeps its highlighter cell, but the pointer inside must be null: the old
  // highlighter is gone and the pending flag below stands for the work still to do.
  EXPECT_FALSE(std::get<CodeEditorLayout>(s.layout).highlighter->borrow_mut(
      [](const auto& h) { return h != nullptr; }));
  EXPECT_TRUE(s.highlight_pending);
  EXPECT_FALSE(!s.history.undo_stack().empty());
  EXPECT_EQ(f.changes, 1u);
}

TEST(SetValueTest, TokensStayOnlyWhereTheTextTookTheValueUnmasked) {
  // Token ranges are byte offsets with an exclusive end: "@" is byte 3 and "!" is byte 7, so {3,
  // 7} covers exactly "@ann".
  const inline_tokens::InputContent value("hi @ann!", {{chip(), {3, 7}}});
  {
    TestApp t;
    Area f(t);
    set_value(f, value);
    ASSERT_TRUE(f.state().inline_tokens.has_value());
    EXPECT_EQ(f.state().inline_tokens->spans(), value.tokens);
  }
  {
    // The caret at the end of a single-line field; a later value without tokens drops them.
    TestApp t;
    Line f(t);
    set_value(f, value);
    EXPECT_TRUE(f.state().inline_tokens.has_value());
    EXPECT_EQ(f.marked(), "hi @ann!|");
    set_value(f, "plain");
    EXPECT_FALSE(f.state().inline_tokens.has_value());
  }
  {
    // A field that changes the text (line breaks dropped) or masks it installs none.
    TestApp t;
    Line joined(t);
    // With the line break dropped the text is "a@ann", five bytes long, so the range {2, 6} would
    // start one byte late and reach past the end.
    set_value(joined, inline_tokens::InputContent("a\n@ann", {{chip(), {2, 6}}}));
    EXPECT_FALSE(joined.state().inline_tokens.has_value());
    Line masked(t);
    masked.update([](auto& s, uifw::Window&, auto&) {
      std::vector<mask_pattern::MaskToken> same; // a mask the value passes unchanged
      for (char c : std::string("hi @ann!"))
        same.push_back(mask_pattern::MaskToken::lit(static_cast<char32_t>(c)));
      s.mask_pattern = mask_pattern::MaskPattern(std::move(same));
    });
    set_value(masked, value);
    // The text equals the value here, so it is the presence of a mask, not a changed text, that
    // keeps the token out.
    EXPECT_EQ(masked.state().value(), "hi @ann!");
    EXPECT_FALSE(masked.state().inline_tokens.has_value());
  }
}

TEST(ReplaceAllTest, OneUndoableEditWithOneChangeEventEachWay) {
  TestApp t;
  Code f(t);
  f.set("ab|c\nd|ef");
  // The owner's replacement must go through on a read-only field. The flag is lowered again before
  // the undo, which is a user's operation.
  f.update([](auto& s, uifw::Window&, auto&) { s.readonly = true; });
  replace_all(f, "xyz");
  EXPECT_EQ(f.marked(), "|xyz");
  EXPECT_TRUE(f.state().readonly);
  EXPECT_TRUE(f.state().highlight_pending);
  EXPECT_EQ(f.changes, 1u);
  f.update([](auto& s, uifw::Window&, auto&) { s.readonly = false; });
  f.undo();
  EXPECT_EQ(f.state().value(), "abc\ndef");
  // Undo and redo each report a change of their own, so the count goes from 1 to 2 to 3.
  EXPECT_EQ(f.changes, 2u);
  f.redo();
  EXPECT_EQ(f.state().value(), "xyz");
  EXPECT_EQ(f.changes, 3u);

  // A single-line field puts the caret at the end and asks to scroll to the start.
  Line l(t);
  l.set("a|bc");
  replace_all(l, "hello");
  EXPECT_EQ(l.marked(), "hello|");
  // A value-initialized point is the origin, which is the start of the line.
  EXPECT_EQ(l.state().pending_scroll, (uifw::Point<uifw::Pixels>{}));
}

TEST(CleanTest, EmptiesTheFieldAsOneUndoStep) {
  TestApp t;
  Area f(t);
  f.set("some |text");
  clean(f);
  EXPECT_EQ(f.marked(), "|");
  EXPECT_EQ(f.changes, 1u);
  f.undo();
  EXPECT_EQ(f.state().value(), "some text");

  // An empty field: nothing to record, the event still comes.
  Area e(t);
  clean(e);
  EXPECT_EQ(e.changes, 1u);
  // The history stays empty because emptying an empty field changes no text, although the event is
  // still sent.
  EXPECT_FALSE(!e.state().history.undo_stack().empty());
}

TEST(SilentReplacementTest, ProgrammaticEditsAreRecordedButNeverMergeAsTyping) {
  TestApp t;
  Area f(t);
  f.set("a|b|c|");
  auto silent = [&](std::optional<uifw::Utf16Range> range, std::string text) {
    f.update([&](auto& s, uifw::Window& w, auto& cx) {
      s.replace_text_in_range_silent(range, text, w, cx);
      // Checked inside the same update, so the flag must be down again by the time the call
      // returns.
      EXPECT_FALSE(s.silent_edit);
    });
  };
  // No range: every caret, one step.
  silent(std::nullopt, "x");
  // The carets stand at offsets 1, 2 and 3 of "abc", and each gets its own "x". A single undo
  // below has to remove all three and bring the three carets back.
  EXPECT_EQ(f.marked(), "ax|bx|cx|");
  f.undo();
  EXPECT_EQ(f.marked(), "a|b|c|");
  // A range drops the other carets; replacing one character silently never merges.
  silent(uifw::Utf16Range{0, 1}, "z");
  silent(uifw::Utf16Range{1, 2}, "y");
  EXPECT_EQ(f.marked(), "zy|c");
  // The text went from "abc" to "zbc" to "zyc". One undo must stop at "zbc"; had the two edits
  // merged into one step, it would return to "abc".
  f.undo();
  EXPECT_EQ(f.state().value(), "zbc");
}

TEST(EditorOptionsTest, LanguageFoldsAndPresentation) {
  TestApp t;
  Code f(t, CodeEditorLayout{});
  f.update([](auto& s, uifw::Window&, auto& cx) { s.set_highlighter("json", cx); });
  EXPECT_EQ(*std::get<CodeEditorLayout>(f.state().layout).language.name(), "json");
  EXPECT_TRUE(f.state().highlight_pending);
  f.set("a\nb\nc\nd");
  f.update([](auto& s, uifw::Window&, auto& cx) {
    s.apply_highlighter_fold_candidates({display_map::FoldRange(0, 2)}, cx);
    std::get<CodeEditorLayout>(s.layout).folding = false;
    s.apply_highlighter_fold_candidates({display_map::FoldRange(1, 3)}, cx);
  });
  // The second call came while folding was off, so its range (1, 3) must not have replaced the
  // candidates of the first call.
  EXPECT_EQ(f.state().display_map.fold_map().candidates(),
            std::vector<display_map::FoldRange>{display_map::FoldRange(0, 2)});

  // Another layout only marks the text for highlighting.
  Area a(t);
  a.update([](auto& s, uifw::Window&, auto& cx) { s.set_highlighter("json", cx); });
  EXPECT_TRUE(a.state().highlight_pending);
  auto p = a.state().presentation();
  EXPECT_TRUE(p.multi_line);
  EXPECT_FALSE(p.code_editor);
  EXPECT_EQ(p.focus_handle.id(), a.state().focus_handle.id());
  EXPECT_FALSE(Line(t).state().presentation().multi_line);
}

} // namespace

} // namespace text_field_value_test
