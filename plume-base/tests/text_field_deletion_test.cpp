// The six deletions of a text field, at every caret, as undo steps; pairs that Backspace takes
// together in the code editor.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/comments_and_strings.h"
#include "plume_base_testing/drawn_field.h"

namespace text_field_deletion_test {

namespace {

using namespace uifw;
using plume_base_testing::DrawnField;
namespace input = plume_base::input;
namespace state = input::state;
namespace mode = input::mode;
using state::CodeEditorLayout;
using Code = DrawnField<mode::EditorMode>;
using Area = DrawnField<mode::TextareaMode>;
using Line = DrawnField<mode::InputMode>;

// The fixed language lets the editor tell comments from code, which the pair deletions depend on.
CodeEditorLayout editor() {
  CodeEditorLayout l;
  l.language = plume_base_testing::fixed_language();
  return l;
}

// One of the six actions on whatever field.
enum class Del { Back, Forward, LineStart, LineEnd, WordStart, WordEnd };

// Calls the handler directly, past any key binding. The lambda's return type is deduced, so the
// six handlers must return the same type.
template <class F> void del(F& f, Del d) {
  f.act([d](auto& s, Window& w, auto& cx) {
    switch (d) {
    case Del::Back:
      return s.backspace({}, w, cx);
    case Del::Forward:
      return s.delete_forward({}, w, cx);
    case Del::LineStart:
      return s.delete_to_beginning_of_line({}, w, cx);
    case Del::LineEnd:
      return s.delete_to_end_of_line({}, w, cx);
    case Del::WordStart:
      return s.delete_previous_word({}, w, cx);
    case Del::WordEnd:
      return s.delete_next_word({}, w, cx);
    }
  });
}

// Holds plain pointers and owns nothing, so the strings must outlive the call of run().
struct Case {
  const char* name;
  const char* before;
  Del action;
  const char* after;
};

// Builds a new field for every case, so no history carries over. The setup runs after the text is
// set, because folds need the lines to be there. Where the text or the carets should change, a
// single undo must bring back both, which also proves the deletion was one step.
template <class F> void run(const std::vector<Case>& cases, std::function<void(F&)> setup = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<F> f;
    // The code editor needs its layout with a language; the other two fields are built with their
    // defaults.
    if constexpr (std::is_same_v<F, Code>)
      f = std::make_unique<F>(editor());
    else
      f = std::make_unique<F>();
    f->set(c.before);
    if (setup)
      setup(*f);
    del(*f, c.action);
    EXPECT_EQ(f->marked(), c.after);
    if (std::string(c.before) != c.after) {
      f->undo();
      EXPECT_EQ(f->marked(), c.before);
    }
  }
}

TEST(DeletionTest, EachActionReachesItsTarget) {
  // A line break goes as a unit, so "\r\n" disappears in one Backspace or one forward deletion. A
  // combining mark does not take its letter along: "e" followed by U+0301 loses the mark and keeps
  // the "e". The line deletions stop at the line's edge and take the break only when the caret is
  // already there.
  run<Area>({
      {"a character back", "ab|c", Del::Back, "a|c"},
      {"a line feed with its carriage return", "a\r\n|b", Del::Back, "a|b"},
      {"forward over the pair too", "a|\r\nb", Del::Forward, "a|b"},
      {"a combining mark alone", "e\xcc\x81|x", Del::Back, "e|x"},
      {"one space of an indentation", "    |x", Del::Back, "   |x"},
      {"a selection deletes itself", "a[bc|]d", Del::Forward, "a|d"},
      {"to the line's start", "ab\ncd|e", Del::LineStart, "ab\n|e"},
      {"at a line's start, its line break", "ab\n|cd", Del::LineStart, "ab|cd"},
      {"to the line's end", "a|bc\nd", Del::LineEnd, "a|\nd"},
      {"at a line's end, the line break", "ab|\ncd", Del::LineEnd, "ab|cd"},
      {"at the start nothing", "|ab", Del::LineStart, "|ab"},
      {"back to the previous word's start", "hello world|", Del::WordStart, "hello |"},
      {"on to the next word's end", "|hello world", Del::WordEnd, "| world"},
      {"two carets at once", "ab|c de|f", Del::Forward, "ab| de|"},
  });
  run<Line>({
      {"a single line to its start", "ab|cd", Del::LineStart, "|cd"},
      {"at its end nothing", "ab|", Del::LineEnd, "ab|"},
  });
}

TEST(DeletionTest, ATokenGoesWhole) {
  Area f;
  f.set("a@alice|b");
  // "@alice" is bytes 1 to 7 of the text, six bytes long, and the token is laid over exactly
  // those. The Backspace at byte 7 must then remove six bytes instead of one.
  f.act([](auto& s, Window&, auto&) {
    s.inline_tokens.emplace();
    (void)s.inline_tokens->replace(
        {1, 7}, 6, {{input::inline_tokens::InlineToken("alice", "u1", "Alice"), {0, 6}}});
  });
  del(f, Del::Back);
  EXPECT_EQ(f.marked(), "a|b");
  f.undo();
  EXPECT_EQ(f.s().value(), "a@aliceb");
  ASSERT_TRUE(f.s().inline_tokens.has_value());
  // Undo has to restore the span along with the text, or the name would come back as ordinary
  // letters.
  EXPECT_EQ(f.s().inline_tokens->spans().size(), 1u);
}

TEST(DeletionTest, FoldedLinesGoWholeAcrossTheFold) {
  std::string text;
  for (int i = 0; i < 16; ++i)
    text += (i ? "\n" : "") + std::string("line") + std::to_string(i);
  auto fold = [](Code& f) {
    f.act([](auto& s, Window&, auto&) {
      s.display_map.set_fold_candidates({{9, 14}});
      s.display_map.set_folded(9, true);
    });
  };
  auto at = [&](size_t line, bool end) {
    std::string t = text;
    size_t pos = 0;
    for (size_t i = 0; i < line; ++i)
      pos = t.find('\n', pos) + 1;
    if (end)
      pos = t.find('\n', pos);
    return t.insert(pos, "|");
  };
  const std::string upto9 = text.substr(0, text.find("line10") - 1);
  const std::string from14 = text.substr(text.find("line14"));
  // The c_str() pointers come from temporaries that live until this whole statement ends, so the
  // cases may be used inside run() but not kept in a variable for later.
  run<Code>(
      {
          {"back from the last line's start to the header's end", at(14, false).c_str(), Del::Back,
           (upto9 + "|" + from14).c_str()},
          {"forward from the header's end to the last line's start", at(9, true).c_str(),
           Del::Forward, (upto9 + "|" + from14).c_str()},
      },
      fold);
  // Below the fold only the line break goes.
  Code f(editor());
  f.set(at(15, false));
  fold(f);
  del(f, Del::Back);
  EXPECT_EQ(f.s().value(), text.substr(0, text.find("\nline15")) + "line15");
}

TEST(DeletionTest, RunsOfBackspaceWithSeveralCaretsUndoAsOneStep) {
  Code f(editor());
  f.set("ab|c de|f gh|i");
  // The first Backspace gives "a|c d|f g|i" and the second "|c |f |i"; both rounds at all three
  // carets form one step.
  del(f, Del::Back);
  del(f, Del::Back);
  EXPECT_EQ(f.marked(), "|c |f |i");
  EXPECT_EQ(f.s().history.undo_stack().size(), 1u);
  f.undo();
  EXPECT_EQ(f.marked(), "ab|c de|f gh|i");

  // A selection is its own step, and so is the Backspace after it.
  f.set("a[bc|]d");
  del(f, Del::Back);
  del(f, Del::Back);
  EXPECT_EQ(f.marked(), "|d");
  EXPECT_EQ(f.s().history.undo_stack().size(), 2u);
  // The boundary deletions never merge.
  f.set("one two three|");
  // Leaves "one two |" and then "one |", two steps although the deletions follow each other
  // directly.
  del(f, Del::WordStart);
  del(f, Del::WordStart);
  EXPECT_EQ(f.s().history.undo_stack().size(), 2u);
}

TEST(PairDeletionTest, BackspaceBetweenTheHalvesTakesBoth) {
  // Both halves go when a single caret stands between them in code. A backslash before the opener,
  // a comment around it or a second caret reduces the deletion to one character, as in "(|)(|)",
  // which becomes "|)|)".
  std::vector<Case> cases = {
      {"a pair typed by hand in code", "x{|}", Del::Back, "x|"},
      {"an escaped opener goes alone", "\\(|)", Del::Back, "\\|)"},
      {"inside a comment the opener goes alone", "// (|)", Del::Back, "// |)"},
      {"two carets take one character each", "(|)(|)", Del::Back, "|)|)"},
  };
  run<Code>(cases);

  // The auto-closed pair that typing made.
  Code f(editor());
  f.type(u"a");
  // Typing the opener also inserts the closing half and leaves the caret between the two.
  f.type(u"(");
  EXPECT_EQ(f.marked(), "a(|)");
  del(f, Del::Back);
  EXPECT_EQ(f.marked(), "a|");
  f.undo();
  EXPECT_EQ(f.marked(), "a(|)");

  // Without auto-closing: one character.
  CodeEditorLayout off = editor();
  // The same switch governs typing and Backspace, so with it off the closing half stays behind.
  off.auto_close = false;
  Code plain(off);
  plain.set("(|)");
  del(plain, Del::Back);
  EXPECT_EQ(plain.marked(), "|)");
}

TEST(DeletionTest, BackspaceAtTheStartLetsTheKeyGoOn) {
  Area f;
  f.set("|ab");
  // A true result means the key was not used up. At the very start there is nothing to delete, so
  // it may go on to whatever else listens for it.
  EXPECT_TRUE(f.dispatch(state::Backspace{}));
  EXPECT_EQ(f.marked(), "|ab");
  // A read-only field deletes nothing and keeps the key, except at the start.
  f.set("a|b");
  f.act([](auto& s, Window&, auto&) { s.readonly = true; });
  EXPECT_FALSE(f.dispatch(state::Backspace{}));
  EXPECT_EQ(f.marked(), "a|b");
  // Moving the caret still works in a read-only field, and at the start the key is passed on there
  // as well.
  f.act([](auto& s, Window& w, auto& cx) { s.move_to_start({}, w, cx); });
  EXPECT_TRUE(f.dispatch(state::Backspace{}));
  EXPECT_TRUE(f.events.empty());
}

} // namespace

} // namespace text_field_deletion_test
