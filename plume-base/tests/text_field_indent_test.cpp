// Tab, Shift-Tab and the whole-line indent keys of multi-line fields, and undo and redo.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"

namespace text_field_indent_test {

namespace {

using namespace uifw;
using plume_base_testing::DrawnField;
namespace input = plume_base::input;
namespace state = input::state;
namespace mode = input::mode;
using input::indent::TabSize;
using Code = DrawnField<mode::EditorMode>;
using Area = DrawnField<mode::TextareaMode>;
using Line = DrawnField<mode::InputMode>;

enum class Key { Tab, ShiftTab, Indent, Outdent };

// Calls the handlers directly, so this shows the edit only; whether a field lets Tab go on is
// tested with dispatch() further down.
template <class F> void press(F& f, Key k) {
  f.act([k](auto& s, Window& w, auto& cx) {
    switch (k) {
    case Key::Tab:
      return s.indent_inline({}, w, cx);
    case Key::ShiftTab:
      return s.outdent_inline({}, w, cx);
    case Key::Indent:
      return s.indent_block({}, w, cx);
    case Key::Outdent:
      return s.outdent_block({}, w, cx);
    }
  });
}

TEST(IndentTest, OneUnitAtTheCaretsOrOnTheTouchedLines) {
  struct Case {
    const char* name;
    const char* before;
    Key key;
    const char* after;
  };
  // The default unit is two spaces. In " |  x" the line has three and the caret is after the
  // first: two go, one stays, and the caret stops at the line start. Block outdent skips " b",
  // whose single space is less than a unit, while its neighbours lose two.
  const Case cases[] = {
      {"Tab at the caret, not the line start", "ab|c", Key::Tab, "ab  |c"},
      {"Shift-Tab from the line start, the caret follows", "    ab|c", Key::ShiftTab, "  ab|c"},
      {"a caret inside the removed unit goes to the line start", " |  x", Key::ShiftTab, "| x"},
      {"two carets on one line outdent it once", "    a|b|", Key::ShiftTab, "  a|b|"},
      {"Tab with a selection indents its line", "a[bc|]d", Key::Tab, "  a[bc|]d"},
      {"whole lines with a caret", "x\nab|", Key::Indent, "x\n  ab|"},
      {"a selection ending at a line start takes that line", "[a\nb\nc\n|]d", Key::Indent,
       "  [a\n  b\n  c\n  |]d"},
      {"empty lines too", "[a\n\nb|]", Key::Indent, "  [a\n  \n  b|]"},
      {"only lines with a whole unit outdent", "[  a\n b\n  c|]", Key::Outdent, "[a\n b\nc|]"},
      {"nothing to outdent leaves no step", "[|a\nb]", Key::Outdent, "[|a\nb]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code f;
    f.set(c.before);
    press(f, c.key);
    EXPECT_EQ(f.marked(), c.after);
    // One side is made a std::string because comparing two const char* would compare addresses,
    // not text.
    if (std::string(c.before) == c.after) {
      EXPECT_TRUE(f.s().history.undo_stack().empty()); // nothing to outdent: no step
      EXPECT_TRUE(f.events.empty());
      continue;
    }
    // One change event and one undo for the whole key press, however many lines it touched.
    EXPECT_EQ(f.events, (std::vector<std::string>{"change"}));
    f.undo();
    EXPECT_EQ(f.marked(), c.before);
    f.redo();
    EXPECT_EQ(f.marked(), c.after);
  }
}

TEST(IndentTest, TheTextAreaUsesItsOwnUnit) {
  // With hard tabs the unit is one "\t" whatever the width, so Tab adds one character and
  // Shift-Tab takes one of the two away.
  state::FixedRowsLayout rows;
  rows.tab_size = TabSize{4, true};
  Area f(rows);
  f.set("a|");
  press(f, Key::Tab);
  EXPECT_EQ(f.marked(), "a\t|");
  f.set("\t\tx|");
  press(f, Key::ShiftTab);
  EXPECT_EQ(f.marked(), "\tx|");
}

TEST(IndentTest, TabAcceptsAShownSuggestionFirst) {
  Code f;
  f.set("let x = |");
  f.act([](auto& s, Window&, auto&) { s.mode_state.inline_completion.text = "42;"; });
  // The first Tab puts in the suggestion and no indent. That uses the suggestion up, so the second
  // Tab adds the usual two spaces at the caret.
  press(f, Key::Tab);
  EXPECT_EQ(f.marked(), "let x = 42;|");
  press(f, Key::Tab);
  EXPECT_EQ(f.marked(), "let x = 42;  |");
}

TEST(IndentTest, FieldsThatDoNotIndentLetTabGoOn) {
  Line line;
  line.set("a|");
  // True means that the key went on past the field, which lets the surroundings use Tab to move
  // the focus. The unchanged text shows that the field did not also act on it.
  EXPECT_TRUE(line.dispatch(state::IndentInline{}));
  EXPECT_EQ(line.marked(), "a|");

  Area grow(state::AutoGrowLayout{1, 1, 4});
  grow.set("a|");
  EXPECT_TRUE(grow.dispatch(state::IndentInline{}));
  EXPECT_EQ(grow.marked(), "a|");

  Area disabled;
  disabled.set("a|");
  disabled.act([](auto& s, Window&, auto&) { s.disabled = true; });
  EXPECT_TRUE(disabled.dispatch(state::IndentInline{}));
  EXPECT_EQ(disabled.marked(), "a|");

  Area area;
  area.set("a|");
  // The contrast to the three fields above: a plain text area that is enabled takes the key and
  // indents.
  EXPECT_FALSE(area.dispatch(state::IndentInline{}));
  EXPECT_EQ(area.marked(), "a  |");
}

TEST(UndoTest, UndoAndRedoStepThroughTheFieldsOwnHistory) {
  Line f;
  f.set("a |");
  f.type(u"word");
  f.undo();
  EXPECT_EQ(f.marked(), "a |");
  f.redo();
  EXPECT_EQ(f.marked(), "a word|");

  // Undo, then typing: the new edit empties the redo stack.
  f.undo();
  f.type(u"x");
  // There is nothing left to redo, so this call must leave "a x" alone and not bring "word" back.
  f.redo();
  EXPECT_EQ(f.marked(), "a x|");

  // Nothing to undo: no change and no event.
  Area empty;
  empty.set("ab|");
  // set() leaves no history entry of its own, so both calls meet empty stacks.
  empty.undo();
  empty.redo();
  EXPECT_EQ(empty.marked(), "ab|");
  EXPECT_TRUE(empty.events.empty());

  // A read-only field keeps its text.
  Area ro;
  ro.set("|");
  // Typed while the field can still be edited, so that the history holds a step. Without it the
  // undo below would have nothing to do and would prove nothing about the flag.
  ro.type(u"a");
  ro.act([](auto& s, Window&, auto&) { s.readonly = true; });
  ro.undo();
  EXPECT_EQ(ro.marked(), "a|");
}

} // namespace

} // namespace text_field_indent_test
