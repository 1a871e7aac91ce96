// Enter in the three kinds of text field: line breaks with the code editor's indentation and
// bracket split, and the press-enter event the owner hears.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "plume_base/input/language_config.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/comments_and_strings.h"
#include "plume_base_testing/drawn_field.h"

namespace text_field_enter_test {

namespace {

using namespace uifw;
using plume_base_testing::DrawnField;
namespace input = plume_base::input;
namespace state = input::state;
namespace mode = input::mode;
using input::indent::TabSize;
using input::language_config::IndentationRules;
using input::language_config::LanguageConfig;
using state::CodeEditorLayout;
using Code = DrawnField<mode::EditorMode>;
using Area = DrawnField<mode::TextareaMode>;
using Line = DrawnField<mode::InputMode>;

// Indents after a colon or an opening bracket, outdents before a closing bracket.
std::shared_ptr<const LanguageConfig> python_like() {
  auto c = std::make_shared<LanguageConfig>();
  // The opening pattern wants the colon or bracket last but for trailing whitespace, so "if x:"
  // and "xs = [" open an indent and "x = 1" does not. The closing pattern allows whitespace alone
  // before the closer, so "  )" matches and "a)" does not.
  c->indentation_rules = IndentationRules{std::make_shared<const re2::RE2>(R"([\{\(\[:]\s*$)"),
                                          std::make_shared<const re2::RE2>(R"(^\s*[\}\)\]])")};
  return c;
}

// The default rules plus a pair whose halves are the same text.
std::shared_ptr<const LanguageConfig> with_quote_pair() {
  auto c = std::make_shared<LanguageConfig>();
  c->brackets.push_back({"$", "$"});
  return c;
}

// With no arguments the unit is two spaces: the row that starts with "    f(" at four columns
// expects six after Enter. Rows that need another width or hard tabs pass their own TabSize.
CodeEditorLayout editor(TabSize tab = {}, std::shared_ptr<const LanguageConfig> rules = nullptr,
                        bool auto_indent = true) {
  CodeEditorLayout l;
  l.tab_size = tab;
  l.auto_indent = auto_indent;
  l.language = plume_base_testing::fixed_language(std::move(rules));
  return l;
}

// Calls the handler directly instead of dispatching an action, so it shows the edit and the events
// but not whether the key goes on to enclosing elements.
template <class F> void enter(F& f, state::Enter e = {}) {
  f.act([&](auto& s, Window& w, auto& cx) { s.enter(e, w, cx); });
}

TEST(EnterTest, TheCodeEditorIndentsAndSplitsABracketPairAroundTheCaret) {
  // In the marked strings "|" is a caret and "[" and "]" enclose a selection, so each row gives
  // text and carets in one literal.
  struct Case {
    const char* name;
    CodeEditorLayout layout;
    const char* before;
    const char* after;
  };
  // The flag chooses hard tabs: with it one level is a single "\t", without it four spaces.
  const TabSize four{4, false}, tabs{4, true};
  // Splitting a pair writes two breaks: "    a{|}" has four columns, so the caret's row gets eight
  // and the closer goes back to four. The python rows with a closer after the caret write one
  // break and take a unit off instead: four columns less a unit of four is none, and the one-space
  // row, shorter than its unit of two, stops at none too.
  const Case cases[] = {
      {"braces, four spaces", editor(four), "    a{|}", "    a{\n        |\n    }"},
      {"braces, a hard tab", editor(tabs), "\ta{|}", "\ta{\n\t\t|\n\t}"},
      // Its opener still opens an indent, as every bracket's does without indentation rules.
      {"a pair of equal halves does not split", editor(four, with_quote_pair()), "  $|$",
       "  $\n      |$"},
      {"not inside a string", editor(four), "x = \"(|)", "x = \"(\n|)"},
      {"not with auto-indent off", editor(four, nullptr, false), "  (|)", "  (\n  |)"},
      {"after an opening parenthesis one unit deeper", editor(), "    f(|", "    f(\n      |"},
      {"spaces after the opener still open", editor(), "f(  |", "f(  \n  |"},
      {"a selection gives way to the break", editor(), "  a[bc|]d", "  a\n  |d"},
      {"python: after a colon", editor(four, python_like()), "if x:|", "if x:\n    |"},
      {"python: before a closer one unit less", editor(four, python_like()), "    f(a,|)",
       "    f(a,\n|)"},
      {"python: a closer after a letter does not outdent", editor(four, python_like()), "    a|b)",
       "    a\n    |b)"},
      {"python: hard tabs outdent one tab", editor(tabs, python_like()), "\t\tx|)", "\t\tx\n\t|)"},
      {"python: a one-space row before a closer", editor({2, false}, python_like()), " x|)",
       " x\n|)"},
      {"inside a comment the indentation is copied", editor(four), "  // f(|", "  // f(\n  |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code f(c.layout);
    f.set(c.before);
    enter(f);
    EXPECT_EQ(f.marked(), c.after);
    // The edit is reported before the key, so an owner that reads the value on the enter event
    // already gets the text with its break.
    EXPECT_EQ(f.events, (std::vector<std::string>{"change", "enter"}));
    // One step: undo restores text and caret, redo puts the caret back where Enter left it.
    f.undo();
    EXPECT_EQ(f.marked(), c.before);
    f.redo();
    EXPECT_EQ(f.marked(), c.after);
  }
}

// With more than one caret the pair is not split: each closer stays on its caret's new row. The
// indent is worked out per caret, so the first line goes from zero to four columns and the second
// from four to eight.
TEST(EnterTest, SeveralCaretsGetPlainBreaksWithTheirOwnIndentationInOneStep) {
  Code f(editor({4, false}));
  f.set("{|}\n    {|}");
  enter(f);
  EXPECT_EQ(f.marked(), "{\n    |}\n    {\n        |}");
  // Both breaks share one history entry, which is why the single undo below restores both lines
  // and both carets.
  EXPECT_EQ(f.s().history.undo_stack().size(), 1u);
  f.undo();
  EXPECT_EQ(f.marked(), "{|}\n    {|}");
}

TEST(EnterTest, TheTextAreaBreaksWithoutIndentWhateverTheFlags) {
  Area f;
  f.set("  a|b|");
  // The first flag is the secondary modifier and the second is shift, as the event names show. The
  // two leading spaces of the line are not copied to the new rows.
  enter(f, {false, true});
  EXPECT_EQ(f.marked(), "  a\n|b\n|");
  EXPECT_EQ(f.events, (std::vector<std::string>{"change", "enter+shift"}));
  f.set("x|");
  enter(f, {true, false});
  EXPECT_EQ(f.marked(), "x\n|");
  // This list holds the second press alone, so the set() before it must leave no earlier events
  // behind.
  EXPECT_EQ(f.events, (std::vector<std::string>{"change", "enter+secondary"}));
}

TEST(EnterTest, ASingleLineFieldTellsItsOwnerAndLetsTheKeyGoOn) {
  Line f;
  f.set("ab|");
  // dispatch() answers whether the key went on past the field: true here, false for the multi-line
  // field at the end.
  EXPECT_TRUE(f.dispatch(state::Enter{}));
  EXPECT_EQ(f.marked(), "ab|");
  EXPECT_EQ(f.events, (std::vector<std::string>{"enter"}));
  // Typing after it starts a new undo step.
  f.type(u"c");
  // This Enter changes no text, yet it parts the typing around it: "c" and "d" become two history
  // entries.
  f.dispatch(state::Enter{});
  f.type(u"d");
  EXPECT_EQ(f.s().history.undo_stack().size(), 2u);

  // A multi-line field keeps the key.
  Area area;
  EXPECT_FALSE(area.dispatch(state::Enter{}));
}

TEST(EnterTest, AnOpenMenuThatTakesEnterGetsItAlone) {
  Code f(editor());
  f.set("a|");
  // Shared between the test and the handler stored in the field, so both see the same list of
  // offered actions.
  auto offered = std::make_shared<std::vector<std::string>>();
  f.act([&](auto& s, Window&, auto&) {
    // The flag stands for an open menu; no real one is drawn. The handler's result tells the field
    // whether the menu took the action.
    s.mode_state.context_menu.completion_shown = true;
    s.mode_state.menu_action_handler = std::make_shared<const input::kind::MenuActionHandler>(
        [offered](const AnyAction& a, input::kind::OpenMenu, Window&, App&) {
          offered->push_back(std::string(a.name()));
          return state::Enter::is_primary(a);
        });
  });
  enter(f);
  EXPECT_EQ(f.marked(), "a|");
  EXPECT_TRUE(f.events.empty());
  EXPECT_FALSE(f.s().mode_state.context_menu.completion_shown); // taking Enter closed it

  // Secondary-Enter is not the menu's: the line breaks.
  f.act([](auto& s, Window&, auto&) { s.mode_state.context_menu.completion_shown = true; });
  // The handler is asked again but answers false, because is_primary() rejects the secondary
  // modifier, so the field goes on to its own line break.
  enter(f, {true, false});
  EXPECT_EQ(f.marked(), "a\n|");
  // Two entries, since the menu is offered the refused press as well as the one it took.
  EXPECT_EQ(*offered, (std::vector<std::string>{"input::Enter", "input::Enter"}));
}

// Shift makes no difference to the answer; the secondary modifier or another action type makes it
// false.
TEST(EnterTest, IsPrimaryNamesTheConfirmingKeys) {
  EXPECT_TRUE(state::Enter::is_primary(AnyAction(state::Enter{false, false})));
  EXPECT_TRUE(state::Enter::is_primary(AnyAction(state::Enter{false, true})));
  EXPECT_FALSE(state::Enter::is_primary(AnyAction(state::Enter{true, false})));
  EXPECT_FALSE(state::Enter::is_primary(AnyAction(state::Escape{})));
}

TEST(LanguageConfigTest, IndentRulesWithAndWithoutPatterns) {
  // Without patterns the bracket list decides what opens an indent, trailing spaces ignored, and a
  // closer does not outdent.
  LanguageConfig plain;
  EXPECT_TRUE(plain.opens_indent("f(  "));
  EXPECT_FALSE(plain.opens_indent("f(a)"));
  EXPECT_FALSE(plain.closes_indent(")"));
  LanguageConfig text;
  // An empty bracket list and no patterns leave nothing that could open an indent, so even "f(" is
  // plain text.
  text.brackets.clear();
  EXPECT_FALSE(text.opens_indent("f("));
  auto py = python_like();
  EXPECT_TRUE(py->opens_indent("if x:"));
  EXPECT_TRUE(py->opens_indent("xs = ["));
  EXPECT_FALSE(py->opens_indent("x = 1"));
  EXPECT_TRUE(py->closes_indent("  )"));
  EXPECT_FALSE(py->closes_indent("a)"));
}

} // namespace

} // namespace text_field_enter_test
