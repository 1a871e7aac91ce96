// The kit's language rules in code editors: the configurations by name, the syntax context from
// a parse of the editor's text, and both reaching a drawn editor through the installed provider.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/language.h"
#include "plume_base/input/state.h"
#include "plume_base_testing/drawn_field.h"
#include "plume_component/input/language_config.h"
#include "plume_component/input/syntax_context.h"

namespace editor_language_test {

using plume_base::input::highlighting::SyntaxContext;
using plume_base::input::language::EditorLanguage;
using plume_base::input::language_config::LanguageConfig;
using plume_base::input::mode::EditorMode;
using plume_base::input::state::CodeEditorLayout;
using plume_base::rope::Rope;
using plume_component::input::syntax_context::syntax_context_provider;
using plume_component::input::syntax_context::TreeSitterSyntaxContext;
namespace config = plume_component::input::language_config;

constexpr SyntaxContext kCode = SyntaxContext::Code;
constexpr SyntaxContext kString = SyntaxContext::String;
constexpr SyntaxContext kComment = SyntaxContext::Comment;

const char* name_of(SyntaxContext c) {
  return c == kCode ? "code" : c == kString ? "string" : "comment";
}

TEST(SyntaxContext, OffsetsInCodeStringsAndComments) {
  struct Case {
    const char* language;
    std::string text;
    std::string before; // the offset is where this text ends in `text`
    SyntaxContext want;
  };
  const std::string rust = "// note\nfn f() {\n    let s = \"ab\"; let e = \"\";\n"
                           "    /* block\n    more */ g();\n}\n";
  const std::string ts = "const t = `a${x + 1}b`;\n";
  const std::string py = "x = 1  # why\ny = 'q'\n";
  const std::vector<Case> cases = {
      {"rust", rust, "// no", kComment},
      {"rust", rust, "// note", kComment}, // the line comment's end, before its line break
      {"rust", rust, "// note\n", kCode},  // the next line's start
      {"rust", rust, "let s = ", kCode},   // before the opening quote
      {"rust", rust, "let s = \"", kString},
      {"rust", rust, "let s = \"a", kString},
      {"rust", rust, "let e = \"", kString}, // between the quotes of an empty string
      {"rust", rust, "/* bl", kComment},
      {"rust", rust, "block\n", kComment}, // a line's start inside a block comment
      {"rust", rust, "more */", kCode},    // right after a block comment
      {"rust", rust, "more */ g(", kCode},
      {"rust", rust, rust, kCode}, // the end of the text
      {"typescript", ts, "`", kString},
      {"typescript", ts, "${x", kCode}, // inside a template substitution
      {"typescript", ts, "+ 1}b", kString},
      {"python", py, "# why", kComment},
      {"python", py, "y = '", kString},
  };
  for (const Case& c : cases) {
    const size_t at = c.text.find(c.before);
    ASSERT_NE(at, std::string::npos) << c.before;
    SCOPED_TRACE(std::string(c.language) + " after \"" + c.before + "\"");
    auto provider = syntax_context_provider(c.language);
    ASSERT_NE(provider, nullptr);
    EXPECT_STREQ(name_of(provider->context_at(Rope(c.text), at + c.before.size())),
                 name_of(c.want));
  }
  auto rust_context = syntax_context_provider("rust");
  EXPECT_EQ(rust_context->context_at(Rope(rust), 10'000), kCode) << "past the end is the end";
}

TEST(SyntaxContext, OneParsePerTextAndCodeEverywhereWhenTheParseRunsOutOfTime) {
  auto provider = syntax_context_provider("rust");
  const auto& context = static_cast<const TreeSitterSyntaxContext&>(*provider);
  const Rope small("let s = \"x\";\n");
  EXPECT_EQ(context.context_at(small, 10), kString);
  EXPECT_EQ(context.context_at(Rope(small), 2), kCode);
  EXPECT_EQ(context.parses(), 1u) << "asking again about the same text parses nothing";

  // Five megabytes take longer than the budget to parse.
  std::string large;
  while (large.size() < 5'000'000)
    large += "fn f() { let s = \"string\"; } // comment\n";
  const Rope big(large);
  EXPECT_EQ(context.context_at(big, 19), kCode) << "inside a string, but the parse was given up";
  EXPECT_EQ(context.context_at(big, 35), kCode);
  EXPECT_EQ(context.parses(), 2u) << "an abandoned parse is not retried for the same text";
  // The parser starts afresh on the next text.
  EXPECT_EQ(context.context_at(small, 10), kString);
  EXPECT_EQ(context.parses(), 3u);
}

TEST(SyntaxContext, KindsAndLanguagesWithoutAContext) {
  struct Case {
    const char* kind;
    std::optional<SyntaxContext> want;
  };
  for (const Case& c :
       {Case{"line_comment", kComment}, Case{"Comment", kComment}, Case{"string_comment", kComment},
        Case{"string_literal", kString}, Case{"template_substitution", kCode},
        Case{"interpolation", kCode}, Case{"identifier", std::nullopt}}) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(TreeSitterSyntaxContext::classify(c.kind), c.want);
  }
  for (const char* language : {"text", "plain", "nope", ""})
    EXPECT_EQ(syntax_context_provider(language), nullptr) << language;
}

// The rules as the auto-close and indent code sees them.
struct Rules {
  std::vector<std::string> pairs; // open + close of each closing pair, in order
  bool opens_after_colon = false;
  bool opens_after_paren = false;
  bool closes_before_brace = false;

  explicit Rules(const LanguageConfig& c) {
    for (const auto& p : c.closing_pairs())
      pairs.push_back(std::string(p.open) + std::string(p.close));
    opens_after_colon = c.opens_indent("def f():");
    opens_after_paren = c.opens_indent("f(");
    closes_before_brace = c.closes_indent("  }");
  }
  bool operator==(const Rules&) const = default;
};

TEST(LanguageConfiguration, TheTableByName) {
  const Rules text = Rules(config::default_language_config("Text"));
  EXPECT_TRUE(text.pairs.empty());
  EXPECT_FALSE(text.opens_after_paren) << "no brackets, no indent";
  const Rules json = Rules(config::default_language_config("JSON"));
  EXPECT_EQ(json.pairs, (std::vector<std::string>{"{}", "[]", "\"\""}));
  const Rules python = Rules(config::default_language_config("python"));
  EXPECT_TRUE(python.opens_after_colon);
  EXPECT_TRUE(python.closes_before_brace);
  EXPECT_FALSE(config::default_language_config("python").opens_indent("x = 1"));
  EXPECT_FALSE(config::default_language_config("python").closes_indent("x}"));
  const Rules other = Rules(config::default_language_config("rust"));
  EXPECT_EQ(other.pairs, (std::vector<std::string>{"()", "[]", "{}", "\"\"", "''"}));
  EXPECT_FALSE(other.opens_after_colon);
  EXPECT_TRUE(other.opens_after_paren);
  EXPECT_FALSE(other.closes_before_brace);
  EXPECT_EQ(config::default_language_config("PYTHON").indentation_rules->increase_indent_pattern,
            config::python_indent().increase_indent_pattern)
      << "one compiled pattern for every python configuration";
  // Unicode white space after the colon counts as white space.
  EXPECT_TRUE(config::default_language_config("python").opens_indent("else:\u3000"));
}

using Field = plume_base_testing::DrawnField<EditorMode>;
using State = Field::State;

// A code editor of the named language in an application with the kit's provider.
struct Editor {
  Field f;
  explicit Editor(std::string language) : f(CodeEditorLayout{}) {
    config::init(f.t.app());
    f.act([&](State& s, uifw::Window&, Field::Cx&) { s.language(language); });
  }
  std::shared_ptr<const LanguageConfig> rules() {
    return std::get<CodeEditorLayout>(f.s().layout).language.config();
  }
};

TEST(LanguageConfiguration, EditorsGetTheirLanguagesRulesThroughTheProvider) {
  struct Case {
    const char* name;
    const char* same_as;
  };
  for (const Case& c : {Case{"JSON", "json"}, Case{"py", "python"}, Case{"", "rust"},
                        Case{"nope", "rust"}, Case{"text", "text"}}) {
    SCOPED_TRACE(c.name);
    Editor e(c.name);
    EXPECT_TRUE(Rules(*e.rules()) == Rules(config::default_language_config(c.same_as)));
  }
  // Before the provider is installed an editor has the default rules and no context.
  Field bare{CodeEditorLayout{}};
  bare.act([](State& s, uifw::Window&, Field::Cx&) { s.language("python"); });
  const EditorLanguage& language = std::get<CodeEditorLayout>(bare.s().layout).language;
  EXPECT_FALSE(language.config()->opens_indent("def f():"));
  EXPECT_EQ(language.context_at(Rope("'x'"), 1), kCode);
  // Installed later, it reaches the editor at its next question.
  config::init(bare.t.app());
  EXPECT_TRUE(language.config()->opens_indent("def f():"));
  EXPECT_EQ(language.context_at(Rope("'x'"), 1), kString);
}

TEST(LanguageConfiguration, PythonIndentsAfterAColonAndClosesNoBracketInAString) {
  Editor e("python");
  e.f.set("def f():|");
  e.f.press("enter");
  EXPECT_EQ(e.f.marked(), "def f():\n  |");
  e.f.set("s = 'a|'");
  e.f.type(u"(");
  EXPECT_EQ(e.f.marked(), "s = 'a(|'") << "no closing bracket inside a string";
  e.f.set("s = |");
  e.f.type(u"(");
  EXPECT_EQ(e.f.marked(), "s = (|)");
}

} // namespace editor_language_test
