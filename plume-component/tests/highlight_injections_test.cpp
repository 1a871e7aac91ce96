/*
 * Checks which pieces of a source text each language's injections query hands over to another
 * language, and under which name. The tests go through injections(), which compiles the registered
 * query, runs it over the parsed source and returns one entry per match, in the order the cursor
 * yields them. Nearly all comparisons are of whole lists, so an extra, missing or reordered match
 * fails as much as a wrong one.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "highlight_testing.h"
#include "keel/text.h"
#include "plume_base/rope.h"
#include "plume_component/highlighter/query.h"
#include "plume_component/highlighter/registry.h"

namespace plume_component::highlighter {
namespace {

using registry::LanguageRegistry;

// One match of an injections query, as the layer computation reads it: the language named by
// the pattern's property or by the text of the language capture, and the content nodes.
struct Injection {
  // As the query gives it, with no alias resolved: a fence labelled js yields "js", not
  // "javascript".
  std::string language;
  std::string content; // "<node type>: <text>" of each content node, joined by " | "
  // Records the flag only; matches that carry it still come out as separate entries.
  bool combined = false;
  bool operator==(const Injection&) const = default;
};

// gtest finds this by argument-dependent lookup when a comparison fails; the debug format keeps
// line breaks in the content visible as \n.
void PrintTo(const Injection& i, std::ostream* os) {
  *os << fmt::format("{{{:?}, {:?}{}}}", i.language, i.content, i.combined ? ", combined" : "");
}

std::vector<Injection> injections(const std::string& language, const std::string& source) {
  const auto config = LanguageRegistry::singleton().language(language);
  // EXPECT and an early return, because gtest's ASSERT macros work only in functions that return
  // void.
  EXPECT_TRUE(config) << language;
  if (!config)
    return {};
  auto q = query::Query::compile(config->grammar, *config->injections);
  EXPECT_TRUE(q) << q.error().to_string();
  if (!q)
    return {};
  // The captured nodes point into this tree, so it has to stay alive until the loop has copied
  // their text.
  const auto tree = highlight_testing::parse(language, source);
  const plume_base::rope::Rope text(source);
  const auto content_index = q->capture_index("injection.content");
  const auto language_index = q->capture_index("injection.language");

  std::vector<Injection> out;
  query::QueryCursor cursor;
  cursor.exec(*q, ts_tree_root_node(tree.get()), text);
  while (auto match = cursor.next_match()) {
    Injection injection;
    // A property without a value leaves the name empty, which lets the language capture below fill
    // it in.
    if (const auto* p = q->property(match->pattern_index, "injection.language"))
      injection.language = p->value.value_or("");
    injection.combined = q->property(match->pattern_index, "injection.combined") != nullptr;
    for (uint16_t i = 0; i < match->capture_count; ++i) {
      const TSQueryCapture& c = match->captures[i];
      const auto node_text = std::string(highlight_testing::node_text(source, c.node));
      // The pattern's property wins over the captured text, whichever order the captures come in.
      if (c.index == language_index && injection.language.empty())
        injection.language = keel::text::trim(node_text);
      if (c.index == content_index)
        injection.content += fmt::format("{}{}: {}", injection.content.empty() ? "" : " | ",
                                         ts_node_type(c.node), node_text);
    }
    out.push_back(std::move(injection));
  }
  return out;
}

TEST(HighlightInjections, HtmlScriptsAndStyles) {
  EXPECT_EQ(injections("html", "<p>x</p><script>let a = 1;</script>\n"
                               "<style>p { color: red }</style>"),
            (std::vector<Injection>{{"javascript", "raw_text: let a = 1;"},
                                    {"css", "raw_text: p { color: red }"}}));
}

TEST(HighlightInjections, MarkdownFencesInlineNodesAndFrontMatter) {
  // 65 bytes, the shortest label over the limit.
  const std::string long_name(65, 'x');
  EXPECT_EQ(injections("markdown", "```js\nlet a;\n```\n\n```" + long_name + "\nb\n```\n"),
            (std::vector<Injection>{{"js", "code_fence_content: let a;\n"},
                                    {long_name, "code_fence_content: b\n"}}));
  // "js" resolves to javascript; a label over 64 bytes is read whole and left for the layer
  // computation to refuse.
  EXPECT_EQ(*LanguageRegistry::singleton().language("js")->name, "javascript");

  // The inline nodes start after the heading's "# " and stop before the line breaks.
  EXPECT_EQ(injections("markdown", "# Title *x*\n\nSome `code`\n"),
            (std::vector<Injection>{{"markdown_inline", "inline: Title *x*", true},
                                    {"markdown_inline", "inline: Some `code`", true}}));

  EXPECT_EQ(injections("markdown", "<div>\nhi\n</div>\n"),
            (std::vector<Injection>{{"html", "html_block: <div>\nhi\n</div>\n"}}));

  // The paragraph after the front matter may add matches of its own, so only the first one is
  // checked.
  const auto front = injections("markdown", "---\ntitle: x\n---\n\ntext\n");
  ASSERT_FALSE(front.empty());
  EXPECT_EQ(front[0].language, "yaml");
  EXPECT_TRUE(front[0].content.find("title: x") != std::string::npos) << front[0].content;
}

TEST(HighlightInjections, PhpTextOutsideTheTagsIsOneHtmlDocument) {
  // The line break right after the closing tag belongs to no text node, so the second piece starts
  // at "<b>". A plain line comment goes to phpdoc too.
  EXPECT_EQ(injections("php", "<p>Hi</p>\n<?php\n// note\necho 1; ?>\n<b>x</b>\n"),
            (std::vector<Injection>{{"html", "text: <p>Hi</p>\n", true},
                                    {"phpdoc", "comment: // note"},
                                    {"html", "text: <b>x</b>\n", true}}));
  // The heredoc's label names the language in its own spelling. The body keeps the line break
  // after the opening label but not the one before the closing label.
  EXPECT_EQ(injections("php", "<?php\n$q = <<<SQL\nSELECT 1\nSQL;\n"),
            (std::vector<Injection>{{"SQL", "heredoc_body: \nSELECT 1"}}));
}

TEST(HighlightInjections, JavaScriptTemplatesCommentsAndRegexes) {
  const std::vector<std::pair<std::string, std::vector<Injection>>> cases = {
      {"sql`SELECT ${a} FROM t`;",
       {{"sql", "string_fragment: SELECT "}, {"sql", "string_fragment:  FROM t"}}},
      {"css`p { color: red }`;", {{"css", "string_fragment: p { color: red }"}}},
      {"html`<b>${x}</b>`;", {{"html", "template_string: `<b>${x}</b>`"}}},
      {"yaml`a: 1`; yml`b: 2`;",
       {{"yaml", "string_fragment: a: 1"}, {"yaml", "string_fragment: b: 2"}}},
      {"gql`{ a }`; graphql`{ b }`;",
       {{"graphql", "string_fragment: { a }"}, {"graphql", "string_fragment: { b }"}}},
      {"ts`let a: number`;", {{"typescript", "string_fragment: let a: number"}}},
      {"other`x`; sql(`y`);", {}},
      {"/** Doc. */\nf();", {{"jsdoc", "comment: /** Doc. */"}}},
      {"/**\n * Two lines.\n */", {{"jsdoc", "comment: /**\n * Two lines.\n */"}}},
      {"/*** banner */ /* plain */ // line\n/**/", {}},
      {"x = /ab+c/g;", {{"regex", "regex: /ab+c/g"}}},
  };
  // Each source must parse alike in both grammars, as the expected node types are shared.
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(injections("javascript", source), expected) << source;
    // TypeScript uses the same injections text.
    EXPECT_EQ(injections("typescript", source), expected) << "typescript: " << source;
  }
}

TEST(HighlightInjections, LuaCdefRustMacrosAndZigComments) {
  // The name cdef decides, whether called bare, as a field or as a method; the content leaves out
  // the quotes or long brackets.
  EXPECT_EQ(injections("lua", "local ffi = require('ffi')\nffi.cdef[[int f(void);]]\n"
                              "ffi.cdef(\"int g;\")\nx:cdef('int h;')\ncdef('int i;')\n"
                              "ffi.other('x')\n"),
            (std::vector<Injection>{{"c", "string_content: int f(void);"},
                                    {"c", "string_content: int g;"},
                                    {"c", "string_content: int h;"},
                                    {"c", "string_content: int i;"}}));
  // A macro rule gives its right side "{ $a }" but not its pattern; a macro call gives its
  // arguments with the parentheses.
  EXPECT_EQ(injections("rust", "macro_rules! m { ($a:expr) => { $a }; }\n"
                               "fn main() { println!(\"{}\", 1); }\n"),
            (std::vector<Injection>{{"rust", "token_tree: { $a }"},
                                    {"rust", "token_tree: (\"{}\", 1)"}}));
  // The whole comment is the content, slashes included.
  EXPECT_EQ(
      injections("zig", "// hi\nconst a = 1; //! doc\n"),
      (std::vector<Injection>{{"comment", "comment: // hi"}, {"comment", "comment: //! doc"}}));
}

} // namespace
} // namespace plume_component::highlighter
