// Typing bracket and quote pairs in a code editor: closing an opener, stepping over a closer,
// the pair Backspace deletes, and the language rules behind them.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/indent.h"
#include "plume_base/input/language_config.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/comments_and_strings.h"
#include "plume_base_testing/field.h"

namespace text_field_brackets_test {

namespace {

using namespace plume_base::input;
using highlighting::SyntaxContext;
using language_config::LanguageConfig;
using plume_base::ByteRange;
using plume_base_testing::TestField;
using state::CodeEditorLayout;
using uifw::TestApp;
using Code = TestField<mode::EditorMode>;
using Area = TestField<mode::TextareaMode>;

// Braces, brackets and double quotes, none closed inside strings or comments.
std::shared_ptr<const LanguageConfig> json_like() {
  auto c = std::make_shared<LanguageConfig>();
  c->brackets = {{"{", "}"}, {"[", "]"}};
  // These are the contexts in which a pair must not close, so a pair carrying this list closes
  // only in plain code. All three pairs below share it.
  const std::vector<SyntaxContext> outside = {SyntaxContext::String, SyntaxContext::Comment};
  // Parentheses are left out on purpose of the contrast with the default rules: with this list
  // set, a typed "(" stays single.
  c->auto_closing_pairs = {{{"{", "}", outside}, {"[", "]", outside}, {"\"", "\"", outside}}};
  return c;
}

// A code editor with the rules (the default ones when none) and the context provider.
void use_rules(Code& f, std::shared_ptr<const LanguageConfig> rules = nullptr) {
  f.update([&](auto& s, uifw::Window&, auto&) {
    // std::get throws if the layout holds another alternative, so this helper needs a field built
    // with CodeEditorLayout. Null rules are passed on as they are.
    std::get<CodeEditorLayout>(s.layout).language = plume_base_testing::fixed_language(rules);
  });
}

// In before and after, each "|" is a caret, and "[ab|]" in before is a selection of "ab" with the
// caret at its end. Both strings hold text and carets together, so one comparison checks both.
struct TypingCase {
  const char* name;
  const char* before;
  std::vector<std::string> typed;
  const char* after;
};

void run_typing(const std::vector<TypingCase>& cases,
                std::shared_ptr<const LanguageConfig> rules = nullptr) {
  // Each case gets a new app and editor, so no text, caret or undo history carries over. The
  // strings in typed go in one at a time, because a later one may depend on a closer that an
  // earlier one inserted.
  for (const TypingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    Code f(t, CodeEditorLayout{});
    use_rules(f, rules);
    f.set(c.before);
    for (const std::string& s : c.typed)
      f.type(s);
    EXPECT_EQ(f.marked(), c.after);
  }
}

TEST(AutoCloseTest, TypedOpenersCloseWhereTheRulesAllow) {
  // For the backslash cases the parity of the run before the caret decides. One or three
  // backslashes escape the quote, which stays single; two escape each other, so the quote opens a
  // string and gets its closer. The C++ literals double each backslash.
  run_typing({
      {"at a line end", "a|\nb", {"("}, "a(|)\nb"},
      {"then the closer steps over", "a|\nb", {"(", ")"}, "a()|\nb"},
      {"before a letter one opener", "|abc", {"("}, "(|abc"},
      {"before a space", "| abc", {"("}, "(|) abc"},
      {"before an autoclose-before character", "|;", {"["}, "[|];"},
      {"before a closer", "(|)", {"{"}, "({|})"},
      {"a quote after a letter", "a|", {"\""}, "a\"|"},
      {"after a digit or underscore", "x_|", {"'"}, "x_'|"},
      {"after a space", "a |", {"\""}, "a \"|\""},
      {"after one backslash", "\\|", {"\""}, "\\\"|"},
      {"after two", "\\\\|", {"\""}, "\\\\\"|\""},
      {"after three", "\\\\\\|", {"\""}, "\\\\\\\"|"},
      {"in a comment", "// |", {"("}, "// (|"},
      {"in a string", "\"a |", {"("}, "\"a (|"},
      {"a typed closer is stepped over in code", "(|)", {")"}, "()|"},
      {"but not in a string", "\"(|)\"", {")"}, "\"()|)\""},
      {"where a quote ends the string it is", "\"ab|\"", {"\""}, "\"ab\"|"},
      {"an escaped closer is not", "\\|)", {")"}, "\\)|)"},
      {"two carets never", "a|\nb|", {"("}, "a(|\nb(|"},
      {"nor a selection", "[ab|]", {"("}, "(|"},
  });
}

TEST(AutoCloseTest, TheLanguageDecidesWhichPairsClose) {
  run_typing(
      {
          {"braces close", "|", {"{"}, "{|}"},
          {"parentheses do not", "|", {"("}, "(|"},
          {"a quote closes outside a string", "|", {"\""}, "\"|\""},
      },
      json_like());

  // A configuration that closes nothing, and one whose opener is two characters long.
  auto none = std::make_shared<LanguageConfig>();
  // An engaged but empty list means no pair closes. Resetting the optional instead would fall back
  // to the brackets list.
  none->auto_closing_pairs.emplace();
  run_typing({{"nothing closes", "|", {"(", "\""}, "(\"|"}}, none);
  auto comment = std::make_shared<LanguageConfig>();
  comment->auto_closing_pairs = {{{"/*", "*/", {}}}};
  run_typing(
      {{"the last character of the opener closes it", "|", {"/", "*"}, "/*|*/"},
       {"the closer is stepped over character by character", "|", {"/", "*", "*", "/"}, "/**/|"}},
      comment);

  // Without the switch, and in a text area, typing is plain.
  TestApp t;
  Code off(t, CodeEditorLayout{});
  off.update([](auto& s, uifw::Window&, auto&) {
    std::get<CodeEditorLayout>(s.layout).auto_close = false;
  });
  off.type("(");
  EXPECT_EQ(off.marked(), "(|");
  Area area(t);
  area.type("(");
  EXPECT_EQ(area.marked(), "(|");
}

TEST(AutoCloseTest, OpenerAndCloserAreOneUndoStepAndTheCaretComesBack) {
  TestApp t;
  Code f(t, CodeEditorLayout{});
  use_rules(f);
  f.type("(");
  EXPECT_EQ(f.marked(), "(|)");
  // One change event covers both characters, so a listener doesn't see the text with only the
  // opener in it.
  EXPECT_EQ(f.changes, 1u);
  // Stepping over changes no text: no event, nothing to record.
  f.type(")");
  EXPECT_EQ(f.marked(), "()|");
  EXPECT_EQ(f.changes, 1u);
  // A single entry holds the opener and its closer, so the one undo below empties the text and
  // returns the caret to the start.
  EXPECT_EQ(f.state().history.undo_stack().size(), 1u);
  f.undo();
  EXPECT_EQ(f.marked(), "|");
  f.redo();
  EXPECT_EQ(f.state().value(), "()");

  // A programmatic edit never closes.
  f.set("()|");
  // With no range given, the text goes in at the caret. The same "[" typed at this line end would
  // gain a "]".
  f.update([](auto& s, uifw::Window& w, auto& cx) {
    s.replace_text_in_range_silent(std::nullopt, "[", w, cx);
  });
  EXPECT_EQ(f.state().value(), "()[");
}

TEST(PairDeletionTest, BackspaceTakesThePairAroundTheCaret) {
  struct Case {
    const char* name;
    std::vector<std::string> typed; // into an empty editor, or the text below
    const char* text;
    std::optional<ByteRange> want;
  };
  // Ranges are byte offsets with an exclusive end. In "a()" the pair fills bytes 1 and 2, hence
  // {1, 3}; nullopt means there is no pair to take.
  const Case cases[] = {
      {"an auto-inserted pair", {"a", "("}, "", ByteRange{1, 3}},
      {"a typed pair in code", {}, "x{|}", ByteRange{1, 3}},
      {"a typed pair in a comment", {}, "// (|)", std::nullopt},
      {"an escaped opener", {}, "\\(|)", std::nullopt},
      {"no pair", {}, "(|x)", std::nullopt},
      {"two carets", {}, "(|)\n(|)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp t;
    Code f(t, CodeEditorLayout{});
    use_rules(f);
    // An empty text skips the set call, so the typed strings go into an untouched editor. The
    // pointer is dereferenced here and must not be null.
    if (*c.text)
      f.set(c.text);
    for (const std::string& s : c.typed)
      f.type(s);
    // This only asks for the range; nothing is deleted.
    EXPECT_EQ(f.state().pair_deletion_range(), c.want);
  }
}

TEST(LanguageConfigTest, ClosingPairsAndTheIndentUnit) {
  LanguageConfig d;
  std::vector<std::string> pairs;
  for (const auto& p : d.closing_pairs()) {
    pairs.push_back(std::string(p.open) + std::string(p.close));
    EXPECT_TRUE(p.excludes(SyntaxContext::String) && p.excludes(SyntaxContext::Comment));
  }
  EXPECT_EQ(pairs, (std::vector<std::string>{"()", "[]", "{}", "\"\"", "''"}));

  // Without an auto-closing list the brackets close anywhere; empty halves never close.
  LanguageConfig brackets;
  brackets.auto_closing_pairs.reset();
  brackets.brackets = {{"<", ">"}, {"", ")"}};
  // The pair with the empty opener is dropped, leaving one. The check is an ASSERT because the
  // next line indexes element 0.
  ASSERT_EQ(brackets.closing_pairs().size(), 1u);
  EXPECT_FALSE(brackets.closing_pairs()[0].excludes(SyntaxContext::String));

  // The argument is the character after the caret. Whitespace, including the wide U+3000, and a
  // closer let a pair close; a letter or another opener blocks it.
  EXPECT_FALSE(d.blocks_auto_close(U' '));
  EXPECT_FALSE(d.blocks_auto_close(U'\u3000'));
  EXPECT_FALSE(d.blocks_auto_close(U']'));
  EXPECT_TRUE(d.blocks_auto_close(U'a'));
  EXPECT_TRUE(d.blocks_auto_close(U'('));

  EXPECT_EQ((indent::TabSize{4, false}.to_string()), "    ");
  EXPECT_EQ((indent::TabSize{4, true}.to_string()), "\t");
  // The tab counts as 4 columns and the two spaces as 2, giving 6. Counting stops at the first
  // other character, so the space after "a" in the next check adds nothing.
  EXPECT_EQ((indent::TabSize{4, false}.indent_count("\t  a")), 6u);
  EXPECT_EQ((indent::TabSize{4, false}.indent_count("a ")), 0u);
}

} // namespace

} // namespace text_field_brackets_test
