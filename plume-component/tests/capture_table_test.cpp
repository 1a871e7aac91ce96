#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "highlight_testing.h"
#include "plume_component/highlighter/capture_table.h"
#include "plume_component/highlighter/highlighter.h"
#include "plume_component/highlighter/languages.h"
#include "plume_component/highlighter/query.h"
#include "plume_component/highlighter/registry.h"

namespace plume_component::highlighter {
namespace {

using capture_table::CaptureTable;
using capture_table::Walk;
using highlight_testing::kSamples;
using highlight_testing::parse;
using plume_base::rope::Rope;

// A language's query as `styles` runs it, and its table.
std::optional<highlighter::MainQuery> compiled_query(std::string_view language) {
  const auto config = registry::LanguageRegistry::singleton().language(language);
  if (!config || !config->grammar || config->highlights->empty())
    return std::nullopt;
  auto got = highlighter::main_query(*config);
  if (!got) {
    ADD_FAILURE() << language << ": " << got.error().to_string();
    return std::nullopt;
  }
  return std::move(*got);
}

struct Captured {
  uint32_t index;
  uint32_t start;
  uint32_t end;
  TSSymbol symbol;
  bool operator==(const Captured&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Captured& g) {
  return out << fmt::format("{{capture {} at [{}, {}) symbol {}}}", g.index, g.start, g.end,
                            g.symbol);
}

// The captures over `node` from `from` on, up to the first that starts at `until` or after;
// through the table (redone without it where it is unsure, as the highlighter does) or not.
std::vector<Captured> collected(const highlighter::MainQuery& c, bool table, TSNode node, const Rope& text,
                          uint32_t from = 0, uint32_t until = UINT32_MAX) {
  std::vector<Captured> out;
  query::QueryCursor cursor;
  const auto add = [&](const TSQueryCapture& capture) {
    if (ts_node_start_byte(capture.node) >= until)
      return false;
    out.push_back({capture.index, ts_node_start_byte(capture.node),
                   ts_node_end_byte(capture.node), ts_node_symbol(capture.node)});
    return true;
  };
  const CaptureTable* t = table ? c.table.get() : nullptr;
  if (capture_table::for_each_capture(*c.query, t, node, from, text, cursor, add) ==
      Walk::unsure) {
    out.clear();
    capture_table::for_each_capture(*c.query, nullptr, node, from, text, cursor, add);
  }
  return out;
}

// Texts that reach the patterns the samples leave out: doc comments, generics, macros, paths,
// method calls, templates, assignments of functions, JSX, fences and inline markup.
const std::vector<std::pair<std::string, std::string>> kRicherTexts = {
    {"rust", "//! Crate doc.\n/// Item doc.\n#[derive(Debug)]\npub struct S<'a, T: Clone> {\n"
             "    v: Vec<&'a T>,\n}\n\nimpl<'a, T: Clone> S<'a, T> {\n"
             "    pub fn new(v: Vec<&'a T>) -> Self { Self { v } }\n"
             "    fn get(&self) -> Option<&T> { self.v.first().copied() }\n}\n\n"
             "fn main() {\n    let x = std::env::args().collect::<Vec<_>>();\n"
             "    let Some(y) = Foo::Bar::baz(x.len()) else { return };\n"
             "    match y { E::A { z } => println!(\"{z}\"), _ => unreachable!() }\n"
             "    const MAX_N: u32 = 0x10; let s = r#\"raw\"#; let c = '\\n';\n"
             "    /* block */ /** doc block */ x.iter().map(|a| a * 2).sum::<u32>();\n}\n"
             "macro_rules! m { ($e:expr) => { $e }; }\nuse a::{self, b::C};\n"},
    {"typescript", "/** Doc. */\nexport interface P<T> { x: T; readonly y?: string[] }\n"
                   "const f = function () { return 1; }, g = (a: number) => a + 1;\n"
                   "obj.m = function () {}; h = () => {};\n"
                   "const o = { k: () => 1, q: function () {}, MAX: 2 };\n"
                   "class C<T> extends D<T> implements E { private n = 0; get v(): T { "
                   "return this.n as T; } }\n"
                   "const t = `a ${b + `c ${d}`} e`; require('x'); console.log(Array<number>());\n"
                   "let [u, { w }] = z; for (const k of ks) { if (k ?? u) break; }\n"},
    {"javascript", "const f = function () {}, g = async (a) => { await a; };\nx.y = () => 1;\n"
                   "const o = { k() {}, q: () => 2, [r]: 3 };\nfunction* gen() { yield "
                   "arguments; }\n"
                   "const s = sql`SELECT 1`; module.exports = { A_B: 1 };\n"
                   "label: for (let i = 0; i < 3; i++) { continue label; }\n"
                   "const el = /re/g.exec(`${window.document}`);\n"},
    {"tsx", "export const A = <T,>({ a }: P<T>) => <div key={a} {...p}>{a}<B.C /></div>;\n"},
    {"markdown", "# T\n\n> quote *a* **b** `c` [l](u \"t\") ![i](s)\n\n1. one\n   - two\n\n"
                 "```rust\nfn f() {}\n```\n\n    indented\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                 "<div>html</div>\n\n---\nText\\*escaped\\* &amp; <https://x.y>\n"},
    {"html", "<!-- c --><html lang=\"en\"><head><style>a { color: red; }</style>"
             "<script type=\"module\">import x from 'y';</script></head>"
             "<body onload=\"f()\"><input disabled value='v'><p>a &lt; b</p></body></html>\n"},
    {"php", "<p><?= $x ?></p>\n<?php\nnamespace A\\B;\nuse C\\D;\nclass E extends F implements G {\n"
            "  const H = 1;\n  public static function i(?int $j = null): static {\n"
            "    return new static(self::H, $this->k, fn($l) => $l * 2);\n  }\n}\n"
            "$m = ['a' => 1]; echo \"n {$m['a']}\"; // c\n"},
};

// A sample's bytes with a few cut out or typed in, so that trees hold errors and missing nodes.
std::string with_typos(const std::string& text, std::mt19937& rng) {
  static constexpr std::string_view kTyped = "(){}[]<>\"'`;:,.=+-*/!#@$%&|\\\n aZ_9";
  std::string out = text;
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < edits && !out.empty(); ++i) {
    const size_t at = rng() % out.size();
    if (rng() % 2)
      out.erase(at, 1 + rng() % 3);
    else
      out.insert(at, 1, kTyped[rng() % kTyped.size()]);
  }
  return out;
}

TEST(CaptureTable, GivesTheCapturesOfTheQueryCursorInItsOrder) {
  std::vector<std::pair<std::string, std::string>> texts(kSamples.begin(), kSamples.end());
  texts.insert(texts.end(), kRicherTexts.begin(), kRicherTexts.end());
  std::mt19937 rng(77);
  std::set<std::string> without_table;
  size_t compared = 0;
  for (const auto& [language, sample] : texts) {
    const auto compiled = compiled_query(language);
    if (!compiled)
      continue;
    if (!compiled->table)
      without_table.insert(language);
    for (int round = 0; round < 40; ++round) {
      const std::string source = round == 0 ? sample : with_typos(sample, rng);
      SCOPED_TRACE(fmt::format("{}, text {:?}", language, source));
      const auto tree = parse(language, source);
      ASSERT_TRUE(tree);
      const Rope text(source);
      const TSNode root = ts_tree_root_node(tree.get());
      const auto by_query = collected(*compiled, false, root, text);
      EXPECT_EQ(collected(*compiled, true, root, text), by_query);
      if (round == 0) {
        EXPECT_FALSE(by_query.empty());
      }
      // From a byte on, up to another, and over one child of the root, as `styles` asks.
      const auto from = static_cast<uint32_t>(rng() % (source.size() + 1));
      const auto until = static_cast<uint32_t>(from + rng() % (source.size() + 1 - from + 1));
      EXPECT_EQ(collected(*compiled, true, root, text, from, until),
                collected(*compiled, false, root, text, from, until))
          << "from " << from << " until " << until;
      if (const uint32_t n = ts_node_child_count(root)) {
        const TSNode child = ts_node_child(root, rng() % n);
        EXPECT_EQ(collected(*compiled, true, child, text),
                  collected(*compiled, false, child, text));
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 900u);
  // Kotlin has a pattern that starts at any node, javascript one whose node must stand for a
  // supertype of the grammar, which only the runtime's own walk sees.
  EXPECT_EQ(without_table, (std::set<std::string>{"javascript", "kotlin"}));
}

// Patterns over a node and its children (a function assigned or given as a value, a doc
// comment, a macro's name and "!", the brackets of type arguments and of a template
// substitution) are walked, not left to the query: on well-formed text the walk is sure of the
// order, also where a template substitution is a declarator's value, and its captures are the
// cursor's, those the patterns name among them.
TEST(CaptureTable, APatternOverANodeAndItsChildrenIsWalkedInTheCursorsOrder) {
  const std::vector<std::tuple<std::string, std::string, std::string_view>> cases = {
      {"typescript",
       "const f = function () {}, g = 1, h = (a) => a;\nobj.m = () => 1; n = function () {};\n"
       "const o = { k: () => 1, q: 2, r: function () {} };\nx.y = 2; z = 3; let w: T = 4;\n"
       "const t = `a ${b} c`, u = f<T>(`${d}`); g(`${e}`);\n",
       "function.method"},
      {"typescript", "const t = `a ${b} c`, u = f<T>(`${d}`); g(`${e}`);\n",
       "punctuation.special"},
      {"rust", "/// Doc.\n// plain\n//! inner\n/** block doc */ /* block */ fn f() {}\n",
       "comment.doc"},
      {"rust", "fn g() -> Vec<u8> { println!(\"{}\", 1); vec![2u8] }\n", "function.macro"},
  };
  for (const auto& [language, source, named] : cases) {
    SCOPED_TRACE(language);
    const auto compiled = compiled_query(language);
    ASSERT_TRUE(compiled && compiled->table);
    const auto tree = parse(language, source);
    ASSERT_TRUE(tree);
    const Rope text(source);
    const TSNode root = ts_tree_root_node(tree.get());
    std::vector<Captured> walked;
    query::QueryCursor cursor;
    EXPECT_EQ(capture_table::for_each_capture(
                  *compiled->query, compiled->table.get(), root, 0, text, cursor,
                  [&](const TSQueryCapture& c) {
                    walked.push_back({c.index, ts_node_start_byte(c.node),
                                      ts_node_end_byte(c.node), ts_node_symbol(c.node)});
                    return true;
                  }),
              Walk::done);
    EXPECT_EQ(walked, collected(*compiled, false, root, text));
    const auto index = compiled->query->capture_index(named);
    ASSERT_TRUE(index);
    EXPECT_TRUE(std::any_of(walked.begin(), walked.end(),
                            [&](const Captured& c) { return c.index == *index; }));
  }

  // While the cursor holds a key's capture back (until the value, which may not match), a
  // capture at its byte from an earlier pattern (the quote) comes first, before those of later
  // patterns it held back (the key as a string): the walk is unsure there and gives way to the
  // cursor; without the quote it is sure.
  const TSLanguage* javascript =
      registry::LanguageRegistry::singleton().language("javascript")->grammar;
  for (const bool matches : {true, false}) {
    const std::string text_source = matches ? "x = {\"k\": 1};\n" : "x = {\"j\": true};\n";
    const auto tree = parse("javascript", text_source);
    ASSERT_TRUE(tree);
    const Rope text(text_source);
    const TSNode root = ts_tree_root_node(tree.get());
    for (const bool quote : {true, false}) {
      SCOPED_TRACE(fmt::format("{:?}, {}", text_source, quote ? "with the quote" : "without"));
      const std::string source =
          std::string(quote ? "\"\\\"\" @quote\n" : "") +
          "(pair key: (string) @key value: (number))\n(string) @string\n";
      auto compiled = query::Query::compile(javascript, source);
      ASSERT_TRUE(compiled) << compiled.error().to_string();
      auto table = CaptureTable::build(*compiled, source, javascript);
      ASSERT_TRUE(table);
      const highlighter::MainQuery main{
          std::make_shared<const query::Query>(std::move(*compiled)),
          std::make_shared<const CaptureTable>(std::move(*table))};
      query::QueryCursor cursor;
      EXPECT_EQ(capture_table::for_each_capture(*main.query, main.table.get(), root, 0, text,
                                                cursor,
                                                [](const TSQueryCapture&) { return true; }),
                quote ? Walk::unsure : Walk::done);
      const auto by_query = collected(main, false, root, text);
      EXPECT_EQ(collected(main, true, root, text), by_query);
      if (quote) {
        // The key's quote, then the key (as a key where the value matches) and as a string.
        std::vector<std::string_view> names;
        for (const Captured& c : by_query)
          if (c.start == 5)
            names.push_back(main.query->capture_name(c.index));
        const std::vector<std::string_view> expected =
            matches ? std::vector<std::string_view>{"quote", "key", "string"}
                    : std::vector<std::string_view>{"quote", "string"};
        EXPECT_EQ(names, expected);
      }
    }
  }
}

// Texts that reach the injections patterns the samples and richer texts leave out: front matter,
// HTML blocks, templates named after a language, documentation comments, nested calls.
const std::vector<std::pair<std::string, std::string>> kInjectionTexts = {
    {"markdown", "---\ntitle: x\n---\n\n# A\n\n<div>\nb\n</div>\n\n```js\nlet a = 1;\n```\n"
                 "\n- *c* `d`\n\n~~~\nplain\n~~~\n\n+++\nk = 1\n+++\n"},
    {"javascript", "/** Doc. */ const c = css`a { color: red; }`, h = html`<p>${x}</p>`;\n"
                   "f(g(sql`SELECT 1`), yaml`a: 1`, gql`{ q }`, ts`let n: number;`); /re+/u;\n"
                   "json`{}`; js`1`; o.m(css`b {}`); /*** not doc */\n"
                   // Templates without a string fragment: only the html pattern takes them.
                   "html`${x}`; html``;\n"},
    {"typescript", "const q = sql`SELECT ${a} FROM t`; /** D. */ let r = /x/g; f<T>(css`a {}`);\n"},
};

struct Matched {
  uint32_t pattern;
  std::vector<Captured> captures;
  bool operator==(const Matched&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Matched& m) {
  out << "{pattern " << m.pattern;
  for (const Captured& c : m.captures)
    out << " " << c;
  return out << "}";
}

// A language's injections query alone and its table in match order.
struct InjectionQuery {
  std::optional<query::Query> query;
  std::optional<CaptureTable> table;
};

InjectionQuery injection_query(std::string_view language) {
  const auto config = registry::LanguageRegistry::singleton().language(language);
  if (!config || !config->grammar || config->injections->empty())
    return {};
  auto compiled = query::Query::compile(config->grammar, *config->injections);
  if (!compiled) {
    ADD_FAILURE() << language << ": " << compiled.error().to_string();
    return {};
  }
  InjectionQuery out;
  out.table = CaptureTable::build(*compiled, *config->injections, config->grammar, 0,
                                  capture_table::Order::matches);
  out.query = std::move(*compiled);
  return out;
}

// The matches over `node`, through the table (redone without it where it is unsure, as the
// layers' computation does) or not.
std::vector<Matched> matches(const InjectionQuery& q, bool table, TSNode node, const Rope& text) {
  std::vector<Matched> out;
  query::QueryCursor cursor;
  const auto add = [&](const TSQueryMatch& match) {
    Matched m{match.pattern_index, {}};
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      const TSNode n = match.captures[i].node;
      m.captures.push_back(
          {match.captures[i].index, ts_node_start_byte(n), ts_node_end_byte(n), ts_node_symbol(n)});
    }
    out.push_back(std::move(m));
    return true;
  };
  const CaptureTable* t = table && q.table ? &*q.table : nullptr;
  if (capture_table::for_each_match(*q.query, t, node, text, cursor, add) == Walk::unsure) {
    out.clear();
    capture_table::for_each_match(*q.query, nullptr, node, text, cursor, add);
  }
  return out;
}

// The injections queries' matches through a table are those of the query cursor, in its order:
// matches of several patterns on one node, chains, nodes the query takes only when they have the
// children a pattern names (a call with a template string, a fence with a label, front matter).
TEST(CaptureTable, GivesTheMatchesOfTheQueryCursorInItsOrder) {
  std::vector<std::pair<std::string, std::string>> texts(kSamples.begin(), kSamples.end());
  texts.insert(texts.end(), kRicherTexts.begin(), kRicherTexts.end());
  texts.insert(texts.end(), kInjectionTexts.begin(), kInjectionTexts.end());
  std::mt19937 rng(78);
  std::set<std::string> with_table, matched;
  size_t compared = 0;
  for (const auto& [language, sample] : texts) {
    const InjectionQuery q = injection_query(language);
    if (!q.query)
      continue;
    if (q.table)
      with_table.insert(language);
    for (int round = 0; round < 40; ++round) {
      const std::string source = round == 0 ? sample : with_typos(sample, rng);
      SCOPED_TRACE(fmt::format("{}, text {:?}", language, source));
      const auto tree = parse(language, source);
      ASSERT_TRUE(tree);
      const Rope text(source);
      const TSNode root = ts_tree_root_node(tree.get());
      const auto by_query = matches(q, false, root, text);
      EXPECT_EQ(matches(q, true, root, text), by_query);
      if (!by_query.empty())
        matched.insert(language);
      ++compared;
    }
  }
  EXPECT_GT(compared, 400u);
  for (const char* language : {"markdown", "rust", "javascript", "typescript", "html", "php"})
    EXPECT_TRUE(with_table.contains(language)) << language;
  for (const std::string& language : matched)
    std::printf("%s%s\n", language.c_str(), with_table.contains(language) ? "" : " (no table)");
}

// What the query cursor matches over `node` within [start, end).
std::vector<Matched> cursor_matches(const InjectionQuery& q, TSNode node, const Rope& text,
                                    uint32_t start, uint32_t end) {
  std::vector<Matched> out;
  query::QueryCursor cursor;
  cursor.set_byte_range(start, end);
  cursor.exec(*q.query, node, text);
  while (auto match = cursor.next_match()) {
    Matched m{match->pattern_index, {}};
    for (uint16_t i = 0; i < match->capture_count; ++i) {
      const TSNode n = match->captures[i].node;
      m.captures.push_back({match->captures[i].index, ts_node_start_byte(n), ts_node_end_byte(n),
                            ts_node_symbol(n)});
    }
    out.push_back(std::move(m));
  }
  return out;
}

// A table knows the symbols its patterns' top nodes can have. Where none tops the root, the
// cursor's matches over some bytes of the tree are those over each top-level node in turn, as
// the layers' computation runs it after an edit.
TEST(CaptureTable, OverANodeNoPatternTopsTheMatchesAreThoseOfItsChildren) {
  const auto grammar = [](std::string_view language) {
    return registry::LanguageRegistry::singleton().language(language)->grammar;
  };
  const auto symbol = [&](std::string_view language, std::string_view name) {
    return ts_language_symbol_for_name(grammar(language), name.data(),
                                       static_cast<uint32_t>(name.size()), true);
  };
  const InjectionQuery rust = injection_query("rust");
  ASSERT_TRUE(rust.table);
  EXPECT_TRUE(rust.table->tops(symbol("rust", "macro_invocation")));
  EXPECT_TRUE(rust.table->tops(symbol("rust", "macro_rule")));
  EXPECT_FALSE(rust.table->tops(symbol("rust", "source_file")));
  EXPECT_FALSE(rust.table->tops(symbol("rust", "token_tree")));
  // Markdown's front matter pattern is over the document.
  const InjectionQuery markdown = injection_query("markdown");
  ASSERT_TRUE(markdown.table);
  EXPECT_TRUE(markdown.table->tops(symbol("markdown", "document")));
  // A pattern over the root, a simple one and one left to the query.
  for (const std::string_view source :
       {"((source_file (line_comment) @injection.content) (#set! injection.language \"c\"))",
        "((source_file (function_item) (line_comment) @injection.content)"
        " (#set! injection.language \"c\"))"}) {
    SCOPED_TRACE(source);
    const auto compiled = query::Query::compile(grammar("rust"), source);
    ASSERT_TRUE(compiled);
    const auto table = CaptureTable::build(*compiled, source, grammar("rust"), 0,
                                           capture_table::Order::matches);
    ASSERT_TRUE(table);
    EXPECT_TRUE(table->tops(symbol("rust", "source_file")));
    EXPECT_FALSE(table->tops(symbol("rust", "line_comment")));
  }

  std::vector<std::pair<std::string, std::string>> texts(kSamples.begin(), kSamples.end());
  texts.insert(texts.end(), kRicherTexts.begin(), kRicherTexts.end());
  texts.insert(texts.end(), kInjectionTexts.begin(), kInjectionTexts.end());
  std::mt19937 rng(79);
  std::set<std::string> split;
  for (const auto& [language, sample] : texts) {
    const InjectionQuery q = injection_query(language);
    if (!q.table)
      continue;
    for (int round = 0; round < 20; ++round) {
      const std::string source = round == 0 ? sample : with_typos(sample, rng);
      const auto tree = parse(language, source);
      ASSERT_TRUE(tree);
      const TSNode root = ts_tree_root_node(tree.get());
      if (q.table->tops(ts_node_symbol(root)))
        continue;
      split.insert(language);
      const Rope text(source);
      const auto size = static_cast<uint32_t>(source.size());
      uint32_t start = rng() % (size + 1), end = start + rng() % (size + 1 - start);
      if (round == 1)
        start = 0, end = size;
      SCOPED_TRACE(fmt::format("{}, bytes {}-{} of {:?}", language, start, end, source));
      std::vector<Matched> by_children;
      for (uint32_t i = 0; i < ts_node_child_count(root); ++i) {
        const auto some = cursor_matches(q, ts_node_child(root, i), text, start, end);
        by_children.insert(by_children.end(), some.begin(), some.end());
      }
      EXPECT_EQ(by_children, cursor_matches(q, root, text, start, end));
    }
  }
  for (const char* language : {"rust", "javascript", "typescript", "html", "php"})
    EXPECT_TRUE(split.contains(language)) << language;
}

} // namespace
} // namespace plume_component::highlighter
