/*
 * Checks the language table, the registry built on it and the query texts they carry. The first
 * tests walk languages::all(), parse a sample with each grammar, and compile each query text alone
 * and joined, comparing the captures found with the table kHighlightCaptures. The later ones pin
 * the registry's order, the sharing of its strings, how names and aliases resolve, and the wording
 * of parser errors. Diff has no grammar, so its captures come from diff_lines, which sorts single
 * lines into kinds and is tested last. The tests share one registry singleton and only read from
 * it.
 */
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "highlight_testing.h"
#include "plume_component/highlighter/diff_lines.h"
#include "plume_component/highlighter/language_name.h"
#include "plume_component/highlighter/languages.h"
#include "plume_component/highlighter/query.h"
#include "plume_component/highlighter/registry.h"

namespace plume_component::highlighter {
namespace {

using highlight_testing::kSamples;
using highlight_testing::parse;
using highlight_testing::sexp;
using languages::Language;
using registry::LanguageRegistry;

// The same process-wide object on each call, so a test that changed it would be felt by the
// others.
LanguageRegistry& reg() {
  return LanguageRegistry::singleton();
}

TEST(HighlightLanguages, EveryGrammarParsesItsSampleWithoutErrors) {
  // Counted because the loop skips languages without a grammar: one that lost its grammar by
  // accident would otherwise pass unnoticed.
  size_t grammars = 0;
  for (const Language language : languages::all()) {
    const std::string name(languages::name(language));
    if (!languages::grammar(language))
      continue;
    ++grammars;
    SCOPED_TRACE(name);
    // A language added with a grammar needs a sample under its registry name; the assertion also
    // keeps at() below from throwing.
    ASSERT_TRUE(kSamples.count(name)) << "no sample for " << name;
    auto got = reg().parser(name);
    // gtest evaluates the streamed message only when the check fails, so error() is not asked of a
    // good result.
    ASSERT_TRUE(got) << got.error().to_string();
    // The caller has to set the grammar handed out beside the parser before parsing with it.
    EXPECT_EQ(ts_parser_language(got->parser.get()), nullptr) << "the parser comes without one";
    // Tree-sitter refuses a grammar whose ABI version the linked library does not support, hence
    // the version in the message.
    ASSERT_TRUE(ts_parser_set_language(got->parser.get(), got->grammar))
        << "ABI " << ts_language_version(got->grammar);
    const std::string& sample = kSamples.at(name);
    const auto tree = parse(name, sample);
    ASSERT_TRUE(tree);
    const TSNode root = ts_tree_root_node(tree.get());
    // True for an error or a missing node anywhere in the tree, not just at the root.
    EXPECT_FALSE(ts_node_has_error(root)) << sexp(root);
    // The root has to reach the last byte, so a parse that stopped early without an error node
    // fails here.
    EXPECT_EQ(ts_node_end_byte(root), sample.size()) << sexp(root);
  }
  // 27 languages less the two without a grammar.
  EXPECT_EQ(grammars, 25u); // all but text and diff; markdown and typescript bring two each
}

// The capture names each highlights text must use: the names the highlight theme styles.
// The at-rules of css ("@media", "@import", "@charset", "@keyframes", "@namespace",
// "@supports") and zig's "@import" and "@cImport" are texts the patterns test, not captures.
const std::map<std::string, std::set<std::string>> kHighlightCaptures = {
    {"json",
     {"boolean", "comment", "constant.builtin", "number", "property", "punctuation", "string",
      "string.escape"}},
    {"text", {}},
    {"bash",
     {"comment", "constant", "embedded", "function", "keyword", "number", "operator", "property",
      "string"}},
    {"c",
     {"comment", "constant", "delimiter", "function", "function.special", "keyword", "label",
      "number", "operator", "property", "string", "type", "variable"}},
    {"cpp", {"constant", "function", "keyword", "string", "type", "variable.builtin"}},
    {"css",
     {"attribute", "comment", "function", "keyword", "number", "operator", "property",
      "punctuation.delimiter", "string", "string.special", "tag", "type", "variable"}},
    {"diff", {"attribute", "constant", "keyword", "string", "variable.builtin"}},
    {"go",
     {"boolean", "comment", "constant", "constant.builtin", "function", "function.builtin",
      "function.method", "keyword", "namespace", "number", "operator", "string", "string.escape",
      "type", "variable", "variable.member"}},
    {"html",
     {"attribute", "comment", "constant", "punctuation.bracket", "string", "tag", "tag.error"}},
    {"java",
     {"attribute", "comment", "constant", "constant.builtin", "function.builtin", "function.method",
      "keyword", "number", "operator", "string", "string.escape", "type", "type.builtin",
      "variable", "variable.builtin"}},
    {"javascript",
     {"comment", "constant", "constant.builtin", "embedded", "function", "function.builtin",
      "function.method", "keyword", "number", "operator", "property", "punctuation.bracket",
      "punctuation.delimiter", "punctuation.special", "string", "string.special", "type",
      "variable", "variable.builtin"}},
    {"kotlin",
     {"attribute",
      "boolean",
      "comment",
      "constant",
      "constructor",
      "function",
      "keyword",
      "label",
      "number",
      "operator",
      "property",
      "punctuation.bracket",
      "punctuation.delimiter",
      "punctuation.special",
      "string",
      "string.escape",
      "string.regex",
      "type",
      "variable",
      "variable.special"}},
    {"lua",
     {"attribute", "boolean", "comment", "constant", "function", "keyword", "number", "operator",
      "property", "punctuation.bracket", "punctuation.delimiter", "string", "string.escape",
      "variable", "variable.special"}},
    {"make",
     {"clean",
      "comment",
      "conditional",
      "constant",
      "constant.builtin",
      "constant.macro",
      "error",
      "exception",
      "include",
      "keyword",
      "keyword.function",
      "operator",
      "punctuation.bracket",
      "punctuation.delimiter",
      "punctuation.special",
      "repeat",
      "string",
      "string.regex",
      "text.danger",
      "text.note",
      "text.warning"}},
    {"markdown",
     {"none", "punctuation.delimiter", "punctuation.list_marker", "punctuation.special",
      "string.escape", "text.literal", "text.reference", "text.uri", "title"}},
    {"markdown_inline",
     {"emphasis", "emphasis.strong", "link_text", "link_uri", "punctuation.delimiter",
      "text.code.span"}},
    {"php",
     {"comment", "constant", "constant.builtin", "constructor", "function", "function.builtin",
      "function.method", "keyword", "module", "module.builtin", "number", "operator", "property",
      "string", "tag", "type", "type.builtin", "variable", "variable.builtin"}},
    {"python",
     {"comment", "constant", "constant.builtin", "constructor", "embedded", "escape", "function",
      "function.builtin", "function.method", "keyword", "number", "operator", "property",
      "punctuation.special", "string", "type", "variable"}},
    {"ruby",
     {"comment",
      "constant",
      "constant.builtin",
      "constructor",
      "embedded",
      "escape",
      "function.method",
      "function.method.builtin",
      "keyword",
      "number",
      "operator",
      "property",
      "punctuation.bracket",
      "punctuation.delimiter",
      "punctuation.special",
      "string",
      "string.special.regex",
      "string.special.symbol",
      "variable",
      "variable.builtin",
      "variable.parameter"}},
    {"rust",
     {"attribute",
      "comment",
      "comment.doc",
      "constant",
      "constant.builtin",
      "constructor",
      "escape",
      "function",
      "function.macro",
      "function.method",
      "keyword",
      "label",
      "operator",
      "property",
      "punctuation.bracket",
      "punctuation.delimiter",
      "string",
      "type",
      "type.builtin",
      "variable.builtin",
      "variable.parameter"}},
    {"sql",
     {"attribute",
      "boolean",
      "comment",
      "conditional",
      "field",
      "float",
      "function.call",
      "keyword",
      "keyword.operator",
      "number",
      "operator",
      "parameter",
      "punctuation.bracket",
      "punctuation.delimiter",
      "spell",
      "storageclass",
      "string",
      "type",
      "type.builtin",
      "type.qualifier",
      "variable"}},
    {"swift", {}},
    {"toml",
     {"boolean", "comment", "number", "operator", "property", "punctuation.bracket",
      "punctuation.delimiter", "string", "string.special", "type"}},
    {"tsx", {"keyword", "punctuation.bracket", "type", "type.builtin", "variable.parameter"}},
    {"typescript",
     {"comment",
      "constant",
      "constant.builtin",
      "embedded",
      "function",
      "function.builtin",
      "function.method",
      "keyword",
      "number",
      "operator",
      "property",
      "punctuation.bracket",
      "punctuation.delimiter",
      "punctuation.special",
      "string",
      "string.special",
      "type",
      "type.builtin",
      "variable",
      "variable.builtin",
      "variable.parameter"}},
    {"yaml",
     {"attribute", "boolean", "comment", "constant.builtin", "label", "number", "property",
      "punctuation.bracket", "punctuation.delimiter", "punctuation.special", "string", "type"}},
    {"zig",
     {"boolean",
      "character",
      "comment",
      "comment.documentation",
      "constant",
      "constant.builtin",
      "function",
      "function.builtin",
      "function.call",
      "keyword",
      "keyword.conditional",
      "keyword.coroutine",
      "keyword.exception",
      "keyword.function",
      "keyword.import",
      "keyword.modifier",
      "keyword.operator",
      "keyword.repeat",
      "keyword.return",
      "keyword.type",
      "label",
      "module",
      "number",
      "number.float",
      "operator",
      "punctuation.bracket",
      "punctuation.delimiter",
      "spell",
      "string",
      "string.escape",
      "type",
      "type.builtin",
      "variable",
      "variable.builtin",
      "variable.member",
      "variable.parameter"}},
};

// Lists every capture the query declares, whether or not it would match anything, including the
// underscored helper names; callers filter those out. A set drops duplicates and lets the result
// be compared with a table row directly.
std::set<std::string> capture_names(const query::Query& q) {
  std::set<std::string> names;
  for (uint32_t i = 0; i < q.capture_count(); ++i)
    names.emplace(q.capture_name(i));
  return names;
}

// Every query text compiles for its grammar, also joined the way the highlighter joins them
// (injections, locals, highlights), and uses exactly the capture names the theme knows.
TEST(HighlightLanguages, EveryQueryCompilesAndUsesTheThemesCaptureNames) {
  // Equal sizes, together with the at() lookup for each language below, mean the table has no
  // missing row and no leftover one.
  ASSERT_EQ(kHighlightCaptures.size(), languages::kLanguageCount);
  for (const Language language : languages::all()) {
    const registry::LanguageConfig config = languages::config(language);
    const std::string name(*config.name);
    SCOPED_TRACE(name);
    // The entries hold references into the strings of config, which therefore has to outlive this
    // array.
    const struct {
      std::string_view kind;
      const std::string& text;
    } texts[] = {{"highlights", *config.highlights},
                 {"injections", *config.injections},
                 {"locals", *config.locals}};

    // Stays empty for a language without a highlights text, such as swift, and then has to equal
    // an empty row.
    std::set<std::string> highlight_names;
    for (const auto& [kind, text] : texts) {
      // A language without a grammar gets past this loop only if all three texts are empty, as the
      // next check demands a grammar for any text there is.
      if (text.empty())
        continue;
      ASSERT_TRUE(config.grammar) << kind << " without a grammar";
      auto q = query::Query::compile(config.grammar, text);
      ASSERT_TRUE(q) << name << "/" << kind << ".scm: " << q.error().to_string();
      for (const std::string& capture : capture_names(*q)) {
        // Names with a leading underscore serve the patterns' own tests and are never styled, so
        // they are kept out of the comparison.
        if (kind == "highlights" && !capture.starts_with("_"))
          highlight_names.insert(capture);
        if (kind == "injections") {
          // Any other name would be a capture that the injection code does not read; underscored
          // helpers are allowed here too.
          EXPECT_TRUE(capture == "injection.content" || capture == "injection.language" ||
                      capture.starts_with("_"))
              << capture;
        }
        // Stricter than the other two kinds: not even an underscored helper is accepted.
        if (kind == "locals") {
          EXPECT_TRUE(capture == "local.scope" || capture == "local.definition" ||
                      capture == "local.reference")
              << capture;
        }
      }
    }
    // Diff lines are styled without a query, so the names declared by the line classifier stand in
    // for the captures and are held to the same table.
    if (language == Language::Diff)
      highlight_names = {diff_lines::kCaptureNames.begin(), diff_lines::kCaptureNames.end()};
    // Equality in both directions: a capture missing from the row fails, and so does a name in the
    // row that no pattern uses.
    EXPECT_EQ(highlight_names, kHighlightCaptures.at(name));

    if (config.grammar) {
      // Nothing is put between the texts, so each must end cleanly. A last line that is a comment
      // without a line break would swallow the start of the next text.
      const std::string joined = *config.injections + *config.locals + *config.highlights;
      auto q = query::Query::compile(config.grammar, joined);
      EXPECT_TRUE(q) << name << " joined: " << q.error().to_string();
    }
  }
}

// TypeScript's highlights contain the texts of both tsx and javascript, which shows in the capture
// table: 5 names from tsx and 19 from javascript, 3 of them common to both, make the 21 of
// typescript. Tsx on its own has just its 5, and no injections.
TEST(HighlightLanguages, QueryTextsAreSharedWhereLanguagesShareThem) {
  const auto js = languages::config(Language::JavaScript);
  const auto ts = languages::config(Language::TypeScript);
  const auto tsx = languages::config(Language::Tsx);
  EXPECT_EQ(*ts.injections, *js.injections);
  EXPECT_EQ(*tsx.locals, *ts.locals);
  EXPECT_TRUE(tsx.injections->empty());
  // find() looks for the whole text as one unbroken run, so the shared text has to be included
  // verbatim.
  EXPECT_NE(ts.highlights->find(*tsx.highlights), std::string::npos);
  EXPECT_NE(ts.highlights->find(*js.highlights), std::string::npos);
  EXPECT_EQ(tsx.highlights->find(*js.highlights), std::string::npos);

  // Swift has a grammar but no queries: it can be parsed, yet yields no captures. Text has
  // neither.
  const auto swift = languages::config(Language::Swift);
  EXPECT_TRUE(swift.grammar);
  EXPECT_TRUE(swift.highlights->empty() && swift.injections->empty() && swift.locals->empty());
  const auto text = languages::config(Language::Text);
  EXPECT_EQ(*text.name, "text");
  EXPECT_FALSE(text.grammar);
  EXPECT_TRUE(text.highlights->empty() && text.injections->empty() && text.locals->empty());
}

TEST(HighlightRegistry, HoldsEveryLanguageInOrderAndHandsOutSharedCopies) {
  EXPECT_EQ(&reg(), &LanguageRegistry::singleton());
  // Holds only as long as nothing earlier in the process has moved the shared registry's
  // generation.
  EXPECT_EQ(reg().generation(), 0u);
  // json and text come first and the rest follow alphabetically. A new language needs its place
  // here, a row in kHighlightCaptures and, if it has a grammar, a sample and a higher grammar
  // count in the first test.
  const std::vector<std::string> order = {
      "json",       "text",   "bash",       "c",      "cpp", "css",   "diff",     "go",
      "html",       "java",   "javascript", "kotlin", "lua", "make",  "markdown", "markdown_inline",
      "php",        "python", "ruby",       "rust",   "sql", "swift", "toml",     "tsx",
      "typescript", "yaml",   "zig"};
  ASSERT_EQ(order.size(), languages::kLanguageCount);
  for (size_t i = 0; i < order.size(); ++i) {
    // The table and the registry are checked side by side: position i of all() has the expected
    // name, and looking that name up gives a configuration of the same name.
    EXPECT_EQ(languages::name(languages::all()[i]), order[i]);
    const auto config = reg().language(order[i]);
    ASSERT_TRUE(config) << order[i];
    EXPECT_EQ(*config->name, order[i]);
  }

  // A lookup copies handles: the same strings and grammar every time, through any alias.
  const auto a = reg().language("rust");
  const auto b = reg().language("rs");
  ASSERT_TRUE(a && b);
  // Compares addresses, not contents, so a lookup that copied the strings would fail even with
  // equal text. The name is shared as well: asking for "rs" gives a configuration named "rust".
  EXPECT_EQ(a->highlights.get(), b->highlights.get());
  EXPECT_EQ(a->name.get(), b->name.get());
  EXPECT_EQ(a->grammar, b->grammar);

  // Parsers are new on every call; the grammar is the configuration's.
  auto p1 = reg().parser("rust");
  auto p2 = reg().parser("rs");
  ASSERT_TRUE(p1 && p2);
  // A tree-sitter parser keeps state while it works, so two callers must not be given the same
  // one.
  EXPECT_NE(p1->parser.get(), p2->parser.get());
  EXPECT_EQ(p1->grammar, a->grammar);
}

// One row per name: what each lookup makes of it. Exact lookups are byte-wise and
// case-sensitive; editing names and normalised names lower-case and map common aliases.
TEST(HighlightRegistry, NamesResolveThroughEachLookup) {
  // One expected value may serve two functions: from_name holds for languages::from_name and for
  // the registry's own lookup, which have to agree on every row.
  struct Row {
    std::string input;
    std::optional<std::string> from_name; // languages::from_name, by registry name
    bool has_parser;
    std::string editing;    // editing_language_name
    std::string normalised; // language_name
  };
  // "RS" shows the split: the exact lookups find nothing, while the editing names lower-case it to
  // "rs" and map that to "rust". They also map names with no language in the table, such as "cs"
  // to "csharp", and pass unknown ones through in lower case, beyond ASCII too. The stray byte in
  // the last row becomes U+FFFD, the bytes ef bf bd, and the result no longer equals the alias
  // "ts".
  const std::vector<Row> rows = {
      {"rust", "rust", true, "rust", "rust"},
      {"rs", "rust", true, "rust", "rust"},
      {"RS", std::nullopt, false, "rust", "rust"},
      {"Rust", std::nullopt, false, "rust", "rust"},
      {"js", "javascript", true, "javascript", "javascript"},
      {"JS", std::nullopt, false, "javascript", "javascript"},
      {"yml", "yaml", true, "yaml", "yaml"},
      {"c++", "cpp", true, "cpp", "cpp"},
      {"markdown-inline", "markdown_inline", true, "markdown_inline", "markdown_inline"},
      {"markdown_inline", "markdown_inline", true, "markdown_inline", "markdown_inline"},
      {"ktm", "kotlin", true, "kotlin", "kotlin"},
      {"kts", "kotlin", true, "kotlin", "kotlin"},
      {"jsonc", "json", true, "json", "json"},
      {"makefile", "make", true, "make", "make"},
      {"Makefile", std::nullopt, false, "make", "make"},
      {"phtml", "php", true, "php", "php"},
      {"mdx", "markdown", true, "markdown", "markdown"},
      {"ts", "typescript", true, "typescript", "typescript"},
      {"tsx", "tsx", true, "tsx", "tsx"},
      {"scss", "css", true, "css", "css"},
      {"sh", "bash", true, "bash", "bash"},
      {"text", "text", false, "text", "text"},
      {"plain", "text", false, "text", "text"},
      {"PlainText", std::nullopt, false, "text", "text"},
      {"swift", "swift", true, "swift", "swift"},
      {"diff", "diff", true, "diff", "diff"},
      {"pyi", std::nullopt, false, "python", "python"},
      {"PYI", std::nullopt, false, "python", "python"},
      {"Protobuf", std::nullopt, false, "proto", "proto"},
      {"Elixir", std::nullopt, false, "elixir", "elixir"},
      {"cs", std::nullopt, false, "csharp", "csharp"},
      {"nope", std::nullopt, false, "nope", "nope"},
      {"", std::nullopt, false, "", ""},
      {"ÄÖÜ-Lang", std::nullopt, false, "äöü-lang", "äöü-lang"},
      {"ts\xff", std::nullopt, false, "ts\xef\xbf\xbd", "ts\xef\xbf\xbd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input);
    const auto language = languages::from_name(row.input);
    // Turned into an optional name so that "not found" and "found the wrong language" both show up
    // plainly in a failure.
    EXPECT_EQ(language ? std::optional<std::string>(languages::name(*language)) : std::nullopt,
              row.from_name);
    const auto config = reg().language(row.input);
    EXPECT_EQ(config ? std::optional<std::string>(*config->name) : std::nullopt, row.from_name);
    // Not the same as parser() succeeding: diff answers true here, though parser("diff") reports
    // that it has no grammar. Text answers false.
    EXPECT_EQ(reg().has_parser(row.input), row.has_parser);
    EXPECT_EQ(*reg().editing_language_name(row.input), row.editing);
    EXPECT_EQ(*language_name::language_name(row.input), row.normalised);
  }
}

TEST(HighlightRegistry, ParserErrorsNameTheLanguageInDebugForm) {
  // The message quotes the name as it was asked for, so "plain" is not reported as "text". Quotes,
  // backslashes and control characters are escaped and invalid bytes are written as \xff, while
  // valid UTF-8 such as é stays readable. The nul case passes its length, 5, because a string
  // built from the literal alone would end at "nul".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nope", R"(language "nope" is not registered)"},
      {"", R"(language "" is not registered)"},
      {"JS", R"(language "JS" is not registered)"},
      {"text", R"(language "text" has no grammar)"},
      {"plain", R"(language "plain" has no grammar)"},
      {"diff", R"(language "diff" has no grammar)"},
      {"a\"b\\c", R"(language "a\"b\\c" is not registered)"},
      {"tab\there\n", R"(language "tab\there\n" is not registered)"},
      {"\xff\xfe-\xc3\xa9", R"(language "\xff\xfe-é" is not registered)"},
      {std::string("nul\0x", 5), R"(language "nul\0x" is not registered)"},
  };
  for (const auto& [name, message] : cases) {
    const auto got = reg().parser(name);
    // Must stop here on success, since the next line reads the error.
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().to_string(), message);
  }
}

TEST(DiffLines, LinesTakeTheCaptureOfTheirKind) {
  // File headers are recognised before the one-character marks: "--- a/x.c" is a keyword although
  // it starts with "-", and "+++ b/x.c" although it starts with "+". A lone "+" or "-" is an added
  // or removed empty line. "indexing" shows that a header word must not match as a mere prefix,
  // and context lines and empty ones get no capture. Together the cases produce all five names of
  // the diff row in kHighlightCaptures.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"diff --git a/x.c b/x.c", "keyword"},
      {"--- a/x.c", "keyword"},
      {"+++ b/x.c", "keyword"},
      {"@@ -1,3 +1,4 @@ int main()", "attribute"},
      {"+added", "string"},
      {"+", "string"},
      {"-removed", "constant"},
      {"-", "constant"},
      {"index 83db48f..bf269f4 100644", "variable.builtin"},
      {"new file mode 100644", "variable.builtin"},
      {"rename from a.c", "variable.builtin"},
      {"similarity index 90%", "variable.builtin"},
      {"Binary files a/x.png and b/x.png differ", "variable.builtin"},
      {"\\ No newline at end of file", "variable.builtin"},
      {" context", std::nullopt},
      {"", std::nullopt},
      {"indexing is not a header", std::nullopt},
  };
  for (const auto& [line, capture] : cases) {
    // Each line is judged by itself, with no memory of the lines before it.
    const auto got = diff_lines::capture_name(line);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, capture) << line;
  }
}

} // namespace
} // namespace plume_component::highlighter
