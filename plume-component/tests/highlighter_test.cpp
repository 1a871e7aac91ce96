// The syntax highlighter: style runs of small documents printed capture by capture, injected
// layers, incremental re-parsing against fresh parses, budgets and the parser's reset.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "keel/text.h"
#include "kelmo_test/log_capture.h"
#include "plume_base/utf8.h"
#include "plume_component/highlighter/highlighter.h"
#include "plume_component/highlighter/top_level.h"

namespace plume_component::highlighter::highlighter {
namespace {

using namespace std::chrono_literals;
using plume_base::rope::Point;

// Gives every capture name a style of its own, so a run tells which capture won it: a colour
// per name, except the emphasis names, which are italic and bold as in real themes (so nested
// emphasis shows beside the colour of the capture around it). Names starting with "_" have none.
class NameStyles final : public HighlightStyleResolver {
public:
  std::optional<uifw::HighlightStyle> style(std::string_view name) const override {
    uifw::HighlightStyle s;
    if (name.starts_with("_"))
      return std::nullopt;
    if (name == "emphasis")
      s.font_style = uifw::FontStyle::Italic;
    else if (name == "emphasis.strong")
      s.font_weight = uifw::FontWeight::bold();
    else
      s.color = uifw::hsla(static_cast<float>(index(name)) / 1000.0f, 1, 0.5f, 1);
    return s;
  }

  // "keyword", "link_text+italic", "" for the empty style.
  std::string label(const uifw::HighlightStyle& s) const {
    std::string out;
    if (s.color)
      out = names_.at(static_cast<size_t>(std::lround(s.color->h * 1000.0f)));
    if (s.font_style == uifw::FontStyle::Italic)
      out += out.empty() ? "italic" : "+italic";
    if (s.font_weight)
      out += out.empty() ? "bold" : "+bold";
    return out;
  }

private:
  size_t index(std::string_view name) const {
    const auto it = std::find(names_.begin(), names_.end(), name);
    if (it != names_.end())
      return static_cast<size_t>(it - names_.begin());
    names_.emplace_back(name);
    return names_.size() - 1;
  }
  mutable std::vector<std::string> names_;
};

// The runs must cover the range without gaps or overlaps.
void expect_covers(const std::vector<StyleRun>& runs, ByteRange range) {
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.front().first.start, range.start);
  EXPECT_EQ(runs.back().first.end, range.end);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_LT(runs[i].first.start, runs[i].first.end) << i;
    if (i > 0) {
      EXPECT_EQ(runs[i - 1].first.end, runs[i].first.start) << i;
    }
  }
}

// A document highlighted in one go.
struct Doc {
  Rope text;
  SyntaxHighlighter h;
  NameStyles names;

  Doc(std::string_view language, std::string_view source)
      : text(source), h(SyntaxHighlighter::make(language)) {
    EXPECT_TRUE(h.update_edits({}, text));
  }

  // One line per run: its text and the capture that styles it.
  std::string runs(ByteRange range) const {
    const auto got = h.styles(range, names);
    expect_covers(got, range);
    std::string out;
    for (const auto& [r, style] : got) {
      const std::string label = names.label(style);
      out += fmt::format("{:?}{}{}\n", text.text_in(r), label.empty() ? "" : " ", label);
    }
    return out;
  }
  std::string runs() const { return runs({0, text.len()}); }

  // One line per layer: language, whether combined, and the text of each range.
  std::string layers() const {
    std::string out;
    for (const InjectionLayer& layer : h.injection_layers()) {
      out += fmt::format("{}{} [{}, {})", *layer.language, layer.combined ? " combined" : "",
                         layer.start_byte, layer.end_byte);
      for (const TSRange& r : layer.ranges)
        out += fmt::format(" {:?}", text.text_in({r.start_byte, r.end_byte}));
      out += "\n";
    }
    return out;
  }
};

TEST(SyntaxHighlighter, RustStringWithAnEscapeAndNeighbouringCaptures) {
  Doc d("rust", "let s = \"a\\nb\";\nx.y");
  EXPECT_EQ(d.runs(), "\"let\" keyword\n"
                      "\" s = \"\n"
                      "\"\\\"a\" string\n"
                      "\"\\\\n\" escape\n"
                      "\"b\\\"\" string\n"
                      "\";\" punctuation.delimiter\n"
                      "\"\\nx\"\n"
                      "\".\" punctuation.delimiter\n"
                      "\"y\" property\n");
}

TEST(SyntaxHighlighter, HtmlScriptAndStyleAreTwoLayersInTextOrder) {
  Doc d("html", "<p>x</p><script>let a = 1;</script>\n<style>p { color: red }</style>");
  EXPECT_EQ(d.layers(), "javascript [16, 26) \"let a = 1;\"\n"
                        "css [43, 59) \"p { color: red }\"\n");
  // A layer is highlighted with its language's highlights alone (no locals: "a" is a variable).
  EXPECT_EQ(d.runs({8, 35}), "\"<\" punctuation.bracket\n"
                             "\"script\" tag\n"
                             "\">\" punctuation.bracket\n"
                             "\"let\" keyword\n"
                             "\" \"\n"
                             "\"a\" variable\n"
                             "\" \"\n"
                             "\"=\" operator\n"
                             "\" \"\n"
                             "\"1\" number\n"
                             "\";\" punctuation.delimiter\n"
                             "\"</\" punctuation.bracket\n"
                             "\"script\" tag\n"
                             "\">\" punctuation.bracket\n");
}

TEST(SyntaxHighlighter, MarkdownFenceAndEmphasisInsideALink) {
  Doc d("markdown", "# Title\n\nSee [*the* docs](u) now.\n\nplain words\n\n"
                    "```js\nlet a;\n```\n\nMore `code`.\n");
  // The fence is a layer of its own; the inline nodes with markup form one combined layer whose
  // gaps are filled, so it spans from the first to the last of them (the plain paragraph has
  // none of the markup bytes and is no range of its own).
  EXPECT_EQ(d.layers(), "markdown_inline combined [9, 78) \"See [*the* docs](u) now.\" "
                        "\"\\n\\nplain words\\n\\n```js\\nlet a;\\n```\\n\\n\" \"More `code`.\"\n"
                        "javascript [54, 61) \"let a;\\n\"\n");
  // The emphasis keeps its style inside the link text beside the link's colour; its delimiters,
  // nested in it, are not taken.
  EXPECT_EQ(d.runs({9, 34}), "\"See \"\n"
                             "\"[\" punctuation.delimiter\n"
                             "\"*the*\" link_text+italic\n"
                             "\" docs\" link_text\n"
                             "\"]\" punctuation.delimiter\n"
                             "\"(\" punctuation.delimiter\n"
                             "\"u\" link_uri\n"
                             "\")\" punctuation.delimiter\n"
                             "\" now.\\n\"\n");
}

TEST(SyntaxHighlighter, PhpTextOutsideTheTagsIsOneHtmlLayer) {
  Doc d("php", "<b>Hi</b>\n<?php echo 1; ?>\n<i>x</i>\n");
  // (The line feed right after "?>" belongs to the PHP tag.)
  EXPECT_EQ(d.layers(), "html combined [0, 36) \"<b>Hi</b>\\n\" \"<i>x</i>\\n\"\n");
  const std::string runs = d.runs();
  EXPECT_NE(runs.find("\"b\" tag"), std::string::npos) << runs;
  EXPECT_NE(runs.find("\"i\" tag"), std::string::npos) << runs;
  EXPECT_NE(runs.find("\"echo\" keyword"), std::string::npos) << runs;
}

TEST(SyntaxHighlighter, SqlTemplateInJavaScriptIsAnSqlLayer) {
  Doc d("javascript", "const q = sql`SELECT id FROM t`;");
  EXPECT_EQ(d.layers(), "sql [14, 30) \"SELECT id FROM t\"\n");
  // Between the SQL captures the template's own string style shows through.
  EXPECT_EQ(d.runs({14, 30}), "\"SELECT\" keyword\n"
                              "\" \" string\n"
                              "\"id\" field\n"
                              "\" \" string\n"
                              "\"FROM\" keyword\n"
                              "\" \" string\n"
                              "\"t\" type\n");
}

// A node captured by two patterns keeps the name of the capture delivered first. The locals
// patterns come before the highlights patterns, and javascript's name every identifier, so in a
// javascript file a called function keeps the locals name; a script layer of an HTML file is
// highlighted without locals, so there the same call is a function.
TEST(SyntaxHighlighter, ANodeCapturedTwiceKeepsTheNameOfTheFirstCapture) {
  const Doc js("javascript", "g(a);");
  const Doc html("html", "<script>g(a);</script>");
  EXPECT_NE(js.runs().find("\"g\" local.reference\n"), std::string::npos) << js.runs();
  EXPECT_NE(html.runs().find("\"g\" function\n"), std::string::npos) << html.runs();
}

TEST(SyntaxHighlighter, RunEndsNeverSplitACharacter) {
  // "日" takes bytes 9..12 and "本" 12..15: ranges that start or end inside them grow to the
  // characters' bounds.
  Doc d("rust", "let s = \"日本\";");
  EXPECT_EQ(d.runs({9, 15}), "\"日本\" string\n");
  const auto runs = d.h.styles({10, 14}, d.names);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs.front().first.start, 9u);
  EXPECT_EQ(runs.back().first.end, 15u);
}

TEST(SyntaxHighlighter, PlainTextSwiftDiffAndUnregisteredLanguages) {
  // No captures: one run with the empty style over the asked range.
  for (const char* language : {"text", "swift"}) {
    Doc d(language, "func f() {}\n");
    EXPECT_EQ(d.runs(), "\"func f() {}\\n\"\n") << language;
  }
  EXPECT_EQ(*SyntaxHighlighter::make("plain").language(), "text");

  kelmo_test::LogCapture log;
  Doc unknown("cobol", "MOVE A TO B.");
  EXPECT_EQ(*unknown.h.language(), "text");
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("SyntaxHighlighter init failed, fallback to use `text`, language "
                              "\"cobol\" is not registered in `LanguageRegistry`"),
            std::string::npos)
      << lines.back();

  // Diffs are classified line by line.
  Doc diff("diff", "--- a\n+++ b\n@@ -1 +1 @@\n-old\n+new\n same\n");
  EXPECT_EQ(diff.runs(), "\"--- a\" keyword\n\"\\n\"\n\"+++ b\" keyword\n\"\\n\"\n"
                         "\"@@ -1 +1 @@\" attribute\n\"\\n\"\n\"-old\" constant\n\"\\n\"\n"
                         "\"+new\" string\n\"\\n same\\n\"\n");
  EXPECT_TRUE(diff.h.update_edits({}, Rope("+x\n"), 0us));
}

// A configuration's injections text that does not compile only turns injections off: the
// language keeps its grammar and highlights, and says so in the log. A highlights text that does
// not compile, or no grammar, is an error.
TEST(SyntaxHighlighter, ABrokenInjectionsQueryOnlyDisablesInjections) {
  const auto rust = registry::LanguageRegistry::singleton().language("rust");
  ASSERT_TRUE(rust);
  const std::string source = "fn f() {\n    println!(\"{}\", 1);\n}\n";
  struct Case {
    const char* what;
    std::string injections;
    std::string highlights;
    bool grammar;
    std::string error; // empty: the highlighter is built
    size_t layers;
    std::string warning; // in the log
  };
  for (const Case& c : {
           Case{"the registry's queries", std::string(*rust->injections),
                std::string(*rust->highlights), true, "", 1, ""},
           Case{"an unclosed pattern", "((macro_invocation (token_tree) @injection.content",
                std::string(*rust->highlights), true, "", 0,
                "the injections query of \"rust\" does not compile, no injections"},
           Case{"a node the grammar lacks", "((no_such_node) @injection.content)",
                std::string(*rust->highlights), true, "", 0, "does not compile"},
           Case{"broken highlights", std::string(*rust->injections), "((identifier) @x", true,
                "new query", 0, ""},
           Case{"no grammar", "", "", false, "language \"rust\" has no grammar", 0, ""},
       }) {
    SCOPED_TRACE(c.what);
    kelmo_test::LogCapture log;
    const registry::LanguageConfig config("rust", c.grammar ? rust->grammar : nullptr, c.highlights,
                                          c.injections, *rust->locals);
    auto built = SyntaxHighlighter::build_for_config(config);
    if (!c.error.empty()) {
      ASSERT_FALSE(built);
      EXPECT_NE(built.error().to_string().find(c.error), std::string::npos)
          << built.error().to_string();
      continue;
    }
    ASSERT_TRUE(built) << built.error().to_string();
    const Rope text(source);
    ASSERT_TRUE(built->update_edits({}, text));
    EXPECT_EQ(built->injection_layers().size(), c.layers);
    EXPECT_EQ(built->injection_parse_data().has_value(), c.layers > 0);
    NameStyles names;
    const auto runs = built->styles({0, 2}, names);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(names.label(runs[0].second), "keyword") << "highlights still apply";
    std::string logged;
    for (const std::string& line : log.lines())
      logged += line;
    if (c.warning.empty()) {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_NE(logged.find(c.warning), std::string::npos) << logged;
    }
  }
}

TEST(SyntaxHighlighter, AnEmptyTextIsNotParsed) {
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  EXPECT_TRUE(h.update_edits({}, Rope()));
  EXPECT_FALSE(h.tree());
  const auto runs = h.styles({0, 0}, NameStyles());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, (ByteRange{0, 0}));
}

// ---- Injection layers: labels and limits

TEST(SyntaxHighlighter, FenceLabelsThatNameNoLanguageGiveNoLayer) {
  const std::string long_label(65, 'j');
  for (const std::string& label :
       {std::string("cobol"), long_label, std::string("\u3000"), std::string("text")}) {
    Doc d("markdown", "```" + label + "\nlet a;\n```\n");
    EXPECT_EQ(d.layers(), "") << label;
  }
  Doc js("markdown", "```js\nlet a;\n```\n");
  EXPECT_EQ(js.layers(), "javascript [6, 13) \"let a;\\n\"\n");
}

TEST(SyntaxHighlighter, SeparateLayersStopAt512WhileCombinedOnesGoOn) {
  std::string source;
  for (int i = 0; i < 600; ++i)
    source += fmt::format("```js\nlet a{};\n```\n\n", i);
  source += "The *end*.\n";
  Doc d("markdown", source);
  size_t separate = 0, combined = 0;
  size_t last_separate_start = 0;
  for (const InjectionLayer& layer : d.h.injection_layers()) {
    if (layer.combined) {
      ++combined;
      EXPECT_EQ(*layer.language, "markdown_inline");
      EXPECT_EQ(d.text.text_in({layer.start_byte, layer.end_byte}), "The *end*.");
    } else {
      ++separate;
      last_separate_start = layer.start_byte;
    }
  }
  EXPECT_EQ(separate, 512u);
  EXPECT_EQ(combined, 1u) << "collected after the separate ones ran out";
  EXPECT_EQ(d.text.text_in({last_separate_start, last_separate_start + 9}), "let a511;");
}

// Every test of this binary parses layers without their time limit: on a loaded machine 20 ms of
// wall time can pass during any layer's parse, which would leave the layer out of one test run
// and not the next (two computations compared would differ, an expected layer would be missing).
// The test of the limit sets it itself.
class UnlimitedLayerParses final : public ::testing::Environment {
public:
  void SetUp() override {
    replaced = layer_parse_limit();
    set_layer_parse_limit(std::chrono::minutes(10));
  }
  // The limit the process started with.
  static inline std::chrono::microseconds replaced{};
};
[[maybe_unused]] ::testing::Environment* const kUnlimitedLayerParses =
    ::testing::AddGlobalTestEnvironment(new UnlimitedLayerParses);

TEST(SyntaxHighlighter, ALayerWhoseParseRunsOutOfTimeIsLeftOut) {
  const std::string source = "# A\n\n```rust\nfn f() {}\n```\n\n<div>x</div>\n";
  EXPECT_EQ(UnlimitedLayerParses::replaced, std::chrono::milliseconds(20));
  const std::chrono::microseconds saved = layer_parse_limit();
  set_layer_parse_limit(std::chrono::microseconds(0));
  Doc cut("markdown", source);
  set_layer_parse_limit(saved);
  EXPECT_TRUE(cut.h.injection_layers().empty()) << cut.layers();
  // The main tree is not a layer: it is parsed as ever.
  EXPECT_NE(cut.h.tree().sexp().find("atx_heading"), std::string::npos) << cut.h.tree().sexp();
  Doc full("markdown", source);
  EXPECT_NE(full.layers().find("rust"), std::string::npos) << full.layers();
}

TEST(SyntaxHighlighter, RecomputingUnchangedLayersReusesEveryTreeAndQuery) {
  Doc d("markdown", "# A *b*\n\n```rust\nfn f() {}\n```\n\n```js\nlet x;\n```\n\n<div>x</div>\n");
  const auto& before = d.h.injection_layers();
  ASSERT_EQ(before.size(), 4u) << d.layers();
  auto data = d.h.injection_parse_data();
  ASSERT_TRUE(data);
  InjectionReuse reuse;
  const auto again =
      SyntaxHighlighter::compute_injection_layers(std::move(*data), d.h.tree(), d.text, &reuse);
  EXPECT_EQ(reuse.trees, before.size());
  EXPECT_EQ(reuse.kept, before.size()) << "no edit: every tree is kept without a parse";
  EXPECT_EQ(reuse.queries_built, 0u);
  ASSERT_EQ(again.size(), before.size());
  for (size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].query, before[i].query) << *again[i].language;
    EXPECT_EQ(again[i].tree.sexp(), before[i].tree.sexp());
  }
  // Without old layers every query is built anew.
  InjectionReuse fresh;
  SyntaxHighlighter::compute_injection_layers(
      InjectionParseData{d.h.injection_parse_data()->injection_query,
                         {},
                         data->content_capture_index,
                         data->language_capture_index,
                         {},
                         {},
                         0,
                         {},
                         {},
                         d.h.injection_parse_data()->injection_table,
                         {},
                         {}},
      d.h.tree(), d.text, &fresh);
  EXPECT_EQ(fresh.trees, 0u);
  EXPECT_EQ(fresh.queries_built, 4u);
}

// ---- Incremental parsing

// The edit that replaces [start, end) of `before` by `with`.
TSInputEdit edit_of(const Rope& before, size_t start, size_t end, std::string_view with,
                    const Rope& after) {
  const auto point = [](Point p) {
    return TSPoint{static_cast<uint32_t>(p.row), static_cast<uint32_t>(p.column)};
  };
  return TSInputEdit{static_cast<uint32_t>(start),
                     static_cast<uint32_t>(end),
                     static_cast<uint32_t>(start + with.size()),
                     point(before.offset_to_point(start)),
                     point(before.offset_to_point(end)),
                     point(after.offset_to_point(start + with.size()))};
}

std::string fresh_sexp(std::string_view language, const Rope& text) {
  SyntaxHighlighter h = SyntaxHighlighter::make(language);
  EXPECT_TRUE(h.update_edits({}, text));
  return h.tree().sexp();
}

// Items with doc comments, generics, conditions and calls; every eighth one has macros (each
// a layer of its own).
std::string rust_file(size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    s += fmt::format("/// Item {0}.\npub fn item_{0}(x: &str) -> Result<u32, String> {{\n", i);
    s += i % 8 == 0
             ? "    let v = vec![1, x.len() as u32];\n"
               "    if v[0] > 3 {{ println!(\"big {{}}\\n\", v[1]); }}\n"
             : "    let v = [1, x.len() as u32];\n    if v[0] > 3 {{ return Err(x.into()); }}\n";
    s += "    Ok(v.iter().sum())\n}\n\n";
  }
  return s;
}

// Whether two trees have the same nodes (kind and place) in the same shape.
bool same_tree(const SyntaxTree& x, const SyntaxTree& y) {
  TSTreeCursor a = ts_tree_cursor_new(x.root()), b = ts_tree_cursor_new(y.root());
  bool same = true;
  for (bool more = true; more && same;) {
    const TSNode na = ts_tree_cursor_current_node(&a), nb = ts_tree_cursor_current_node(&b);
    same = ts_node_symbol(na) == ts_node_symbol(nb) &&
           ts_node_start_byte(na) == ts_node_start_byte(nb) &&
           ts_node_end_byte(na) == ts_node_end_byte(nb) &&
           ts_node_child_count(na) == ts_node_child_count(nb);
    if (!same)
      break;
    if (ts_tree_cursor_goto_first_child(&a)) {
      ts_tree_cursor_goto_first_child(&b);
      continue;
    }
    while (!ts_tree_cursor_goto_next_sibling(&a)) {
      if (!ts_tree_cursor_goto_parent(&a)) {
        more = false;
        break;
      }
      ts_tree_cursor_goto_parent(&b);
    }
    if (more)
      ts_tree_cursor_goto_next_sibling(&b);
  }
  ts_tree_cursor_delete(&a);
  ts_tree_cursor_delete(&b);
  return same;
}

TEST(SyntaxHighlighter, RandomEditsReparseToTheTreeOfAFreshParse) {
  std::mt19937 rng(1234);
  Rope text(rust_file(50'000));
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  ASSERT_TRUE(h.update_edits({}, text));
  auto bare = registry::LanguageRegistry::singleton().parser("rust");
  ASSERT_TRUE(bare && ts_parser_set_language(bare->parser.get(), bare->grammar));
  // An offset from which `fits` holds, searched forwards from a random one.
  const auto find = [&](auto fits) {
    const std::string s = text.to_string();
    for (size_t at = rng() % s.size(), n = 0; n < s.size(); ++n, at = (at + 1) % s.size())
      if (fits(s, at))
        return at;
    return size_t{0};
  };
  // Most edits keep the text valid Rust (digits typed into names, letters into comments, whole
  // items added, comment lines dropped); some break it for one step (an opening bracket or
  // quote, taken away again by the next edit). Broken texts are compared too when their fresh parse
  // is clean; error recovery after a broken one need not be unique, so those are not.
  bool undo = false; // the last edit inserted one byte at `undo_at`, to be taken away
  size_t undo_at = 0;
  NameStyles names;
  size_t compared = 0, cut_off = 0;
  for (int step = 0; step < 1000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    size_t start = 0, end = 0;
    std::string with;
    const unsigned kind = rng() % 10;
    if (undo) {
      start = undo_at;
      end = undo_at + 1;
      undo = false;
    } else if (kind < 4) {
      start = end = find([](const std::string& s, size_t at) {
        return at >= 5 && s.compare(at - 5, 5, "item_") == 0;
      });
      with = std::string(1, static_cast<char>('0' + rng() % 10));
    } else if (kind < 6) {
      start = end = find([](const std::string& s, size_t at) {
        return at >= 4 && s.compare(at - 4, 4, "/// ") == 0;
      });
      with = std::string(1, static_cast<char>('a' + rng() % 26));
    } else if (kind < 8) {
      start = end = find([](const std::string& s, size_t at) {
        return at > 1 && s[at - 1] == '\n' && s[at - 2] == '\n';
      });
      with = fmt::format("fn extra_{}() {{ let v = [{}]; }}\n\n", step, step);
    } else if (kind < 9) {
      start = find([](const std::string& s, size_t at) {
        return (at == 0 || s[at - 1] == '\n') && s.compare(at, 4, "/// ") == 0;
      });
      end = text.line_start(text.offset_to_point(start).row + 1);
    } else {
      start = end = rng() % text.len();
      with = rng() % 2 ? "{" : "\"";
      undo = true;
      undo_at = start;
    }
    Rope after = text;
    after.replace({start, end}, with);
    const TSInputEdit e = edit_of(text, start, end, with, after);
    // Some parses under a budget they may miss; those leave a stale tree for the next edit.
    const auto budget = step % 4 == 0 ? std::optional(200us) : std::nullopt;
    const bool done = h.update_edits({&e, 1}, after, budget);
    text = after;
    ASSERT_TRUE(h.text() == text);
    if (!done) {
      ++cut_off;
      continue;
    }
    const std::string flat = text.to_string();
    const SyntaxTree fresh(ts_parser_parse_string(bare->parser.get(), nullptr, flat.data(),
                                                  static_cast<uint32_t>(flat.size())));
    if (ts_node_has_error(fresh.root()))
      continue;
    ++compared;
    ASSERT_TRUE(same_tree(h.tree(), fresh)) << h.tree().sexp();
    if (step % 25 == 0) {
      // Styles, with the macro layers, agree with a fresh highlighter's too.
      SyntaxHighlighter fresh = SyntaxHighlighter::make("rust");
      ASSERT_TRUE(fresh.update_edits({}, text));
      const size_t a = text.clip(rng() % text.len(), plume_base::rope::Direction::Backward);
      const ByteRange window{a, std::min(text.len(), a + 3000)};
      ASSERT_EQ(h.styles(window, names), fresh.styles(window, names));
    }
  }
  EXPECT_GT(compared, 500u);
  RecordProperty("cut_off", static_cast<int>(cut_off));
}

TEST(SyntaxHighlighter, AZeroBudgetLeavesTheOldTreeShiftedUntilTheTextIsParsed) {
  Rope text(rust_file(50'000));
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  // The first parse under a zero budget: a tree of the empty text, shifted to the new length.
  EXPECT_FALSE(h.update_edits({}, text, 0us));
  ASSERT_TRUE(h.tree());
  EXPECT_EQ(ts_node_end_byte(h.tree().root()), text.len());
  EXPECT_TRUE(h.update_edits({}, text)) << "the same text is parsed when its parse was cut off";
  const std::string parsed = h.tree().sexp();
  EXPECT_EQ(parsed, fresh_sexp("rust", text));
  const size_t layers = h.injection_layers().size();
  ASSERT_GT(layers, 0u);

  // An insertion at the start under a zero budget: the old tree and layers, moved.
  Rope after = text;
  after.insert(0, "// x\n");
  const TSInputEdit e = edit_of(text, 0, 0, "// x\n", after);
  const size_t first_layer = h.injection_layers().front().start_byte;
  EXPECT_FALSE(h.update_edits({&e, 1}, after, 0us));
  EXPECT_EQ(h.tree().sexp(), parsed);
  EXPECT_EQ(ts_node_end_byte(h.tree().root()), after.len());
  ASSERT_EQ(h.injection_layers().size(), layers);
  EXPECT_EQ(h.injection_layers().front().start_byte, first_layer + 5);
  EXPECT_TRUE(h.text() == after);
  EXPECT_TRUE(h.update_edits({}, after, 1s));
  EXPECT_EQ(h.tree().sexp(), fresh_sexp("rust", after));
}

TEST(SyntaxHighlighter, AParseCutOffIsNotResumedForTheNextText) {
  // The runtime keeps a halted parse and would resume it on the next call, over whatever text
  // that call reads; the highlighter resets its parser, so the next parse starts clean.
  const Rope first(rust_file(200'000));
  std::string second_source = "fn only() { let s = \"short\"; }\n";
  for (int i = 0; i < 200; ++i)
    second_source += "struct S" + std::to_string(i) + ";\n";
  const Rope second(second_source);
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  ASSERT_FALSE(h.update_edits({}, first, 100us));
  const TSInputEdit whole = edit_of(first, 0, first.len(), second_source, second);
  ASSERT_TRUE(h.update_edits({&whole, 1}, second));
  EXPECT_EQ(h.tree().sexp(), fresh_sexp("rust", second));
}

TEST(SyntaxHighlighter, EditTreeShiftsWithoutParsing) {
  Doc d("rust", "fn a() { println!(\"x\"); }\n");
  ASSERT_EQ(d.h.injection_layers().size(), 1u);
  const std::string tree = d.h.tree().sexp();
  Rope after = d.text;
  after.insert(0, "\n\n");
  d.h.edit_tree(edit_of(d.text, 0, 0, "\n\n", after), after);
  EXPECT_EQ(d.h.tree().sexp(), tree);
  EXPECT_EQ(d.h.injection_layers()[0].start_byte, 19u);
  EXPECT_EQ(d.h.injection_layers()[0].ranges[0].start_point.row, 2u);
  // Styles follow the shifted tree: the keyword moved with its text.
  d.text = after;
  EXPECT_EQ(d.runs({2, 4}), "\"fn\" keyword\n");
  // With no edit the layers go; the next update parses the stored text.
  d.h.edit_tree(std::nullopt, after);
  EXPECT_TRUE(d.h.injection_layers().empty());
  EXPECT_TRUE(d.h.update_edits({}, after));
  EXPECT_EQ(d.h.injection_layers().size(), 1u);
}

// After an edit, a layer whose ranges the edit did not reach keeps its tree without a parse, and
// one it reached is parsed again: the layers are those of a fresh highlighter either way, through
// edit_tree and a computation of the layers as through update_edits.
TEST(SyntaxHighlighter, LayersAnEditDidNotReachKeepTheirTrees) {
  const std::string source = "fn a() {\n    let v = vec![1, 2];\n    // note\n"
                             "    println!(\"{}\", v[0]);\n    assert!(v.len() > 1);\n}\n";
  struct Case {
    const char* what;
    std::string_view anchor; // the edit starts at its first byte, plus `skip`
    size_t skip;
    size_t removed;
    std::string_view with;
    size_t kept;
  };
  for (const Case& c :
       {Case{"a letter typed into the comment", "// ", 3, 0, "x", 3},
        Case{"a line added between the macros", "    // note", 0, 0, "    let w = 1;\n", 3},
        Case{"a digit replaced inside vec!", "2]", 0, 1, "3", 2},
        Case{"an argument added inside println!", "v[0])", 4, 0, ", 1", 2}}) {
    SCOPED_TRACE(c.what);
    Doc d("rust", source), through_update("rust", source);
    ASSERT_EQ(d.h.injection_layers().size(), 3u) << d.layers();
    const size_t at = source.find(c.anchor) + c.skip;
    Rope after = d.text;
    after.replace({at, at + c.removed}, c.with);
    const TSInputEdit e = edit_of(d.text, at, at + c.removed, c.with, after);
    SyntaxHighlighter fresh = SyntaxHighlighter::make("rust");
    ASSERT_TRUE(fresh.update_edits({}, after));
    const auto& expected = fresh.injection_layers();
    const auto expect_same = [&](const std::vector<InjectionLayer>& got) {
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].ranges.size(), expected[i].ranges.size()) << i;
        EXPECT_EQ(got[i].start_byte, expected[i].start_byte) << i;
        EXPECT_EQ(got[i].end_byte, expected[i].end_byte) << i;
        EXPECT_EQ(got[i].tree.sexp(), expected[i].tree.sexp()) << i;
      }
    };

    d.h.edit_tree(e, after);
    InjectionReuse reuse;
    expect_same(SyntaxHighlighter::compute_injection_layers(*d.h.injection_parse_data(),
                                                            fresh.tree(), after, &reuse));
    EXPECT_EQ(reuse.trees, 3u);
    EXPECT_EQ(reuse.kept, c.kept);

    ASSERT_TRUE(through_update.h.update_edits({&e, 1}, after));
    expect_same(through_update.h.injection_layers());
  }
}

// An inline markdown layer is parsed over the span its touching ranges (inline nodes and the gaps
// between them) make up rather than range by range: its tree must be the one the ranges as listed
// give, before and after an edit inside one paragraph.
TEST(SyntaxHighlighter, AnInlineLayerIsTheTreeOfItsRangesAsListed) {
  std::string source = "# The *title*\n\n";
  for (int i = 0; i < 40; ++i)
    source += i % 3 == 0 ? fmt::format("Plain words {}\n\n", i)
              : i % 3 == 1 ? fmt::format("- a [link {}](u) and `code`\n- *x* **y**\n\n", i)
                           : fmt::format("> quoted _{}_ ~z~\n\n```rust\nlet a = [1];\n```\n\n", i);
  Doc d("markdown", source);
  auto bare = registry::LanguageRegistry::singleton().parser("markdown_inline");
  ASSERT_TRUE(bare && ts_parser_set_language(bare->parser.get(), bare->grammar));
  const auto expect_listed_ranges_tree = [&] {
    const auto& layers = d.h.injection_layers();
    const auto inline_layer = std::find_if(layers.begin(), layers.end(),
                                           [](const InjectionLayer& l) { return l.combined; });
    ASSERT_NE(inline_layer, layers.end()) << d.layers();
    ASSERT_GT(inline_layer->ranges.size(), 50u);
    const auto& ranges = inline_layer->ranges;
    ASSERT_TRUE(ts_parser_set_included_ranges(bare->parser.get(), ranges.data(),
                                              static_cast<uint32_t>(ranges.size())));
    const std::string flat = d.text.to_string();
    const SyntaxTree listed(ts_parser_parse_string(bare->parser.get(), nullptr, flat.data(),
                                                   static_cast<uint32_t>(flat.size())));
    EXPECT_TRUE(same_tree(inline_layer->tree, listed)) << inline_layer->tree.sexp();
  };
  expect_listed_ranges_tree();

  const size_t at = source.find("link 7") + 4;
  Rope after = d.text;
  after.replace({at, at}, " *more*");
  const TSInputEdit e = edit_of(d.text, at, at, " *more*", after);
  ASSERT_TRUE(d.h.update_edits({&e, 1}, after));
  d.text = after;
  expect_listed_ranges_tree();
}

// Layers by language, ranges and tree, in one order whatever order layers starting at the same
// byte came in.
std::vector<std::string> canonical(const std::vector<InjectionLayer>& layers) {
  std::vector<std::string> out;
  for (const InjectionLayer& l : layers) {
    std::string one = fmt::format("{}{} [{}, {})", *l.language, l.combined ? " c" : "",
                                  l.start_byte, l.end_byte);
    for (const TSRange& r : l.ranges)
      one += fmt::format(" {}-{}", r.start_byte, r.end_byte);
    out.push_back(one + " " + l.tree.sexp());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Layers computed from the changed bytes only must be the layers of a query over the whole tree:
// random typing into documents of every language with injections (fences and their labels,
// emphasis, HTML blocks, front matter; macros; tagged templates, regexes and doc comments;
// scripts and styles; PHP text), one or two edits a parse, the layers of each parse computed
// both ways from the same old layers and compared by language, ranges and tree, then the styles
// of the whole text.
TEST(SyntaxHighlighter, LayersOfTheChangedBytesEqualTheLayersOfTheWholeTree) {
  struct Case {
    const char* language;
    std::string source;
    std::vector<std::string_view> typed;
  };
  std::string markdown = "---\ntitle: x\n---\n\n";
  std::string rust, javascript, html, php = "<p>a</p>\n<?php\n";
  for (int i = 0; i < 12; ++i) {
    markdown += fmt::format("# Part {0}\n\nSome *text* and `code` {0}.\n\n```{1}\nlet x = {0};\n"
                            "```\n\n<div>{0}</div>\n\n",
                            i,
                            i % 3 == 0   ? "rust"
                            : i % 3 == 1 ? "js"
                                         : "nope");
    rust += fmt::format("fn f{0}() {{\n    let v = vec![{0}, 2];\n    // note {0}\n"
                        "    println!(\"{{}}\", v[0]);\n}}\n\n",
                        i);
    javascript += fmt::format("/** Doc {0}. */\nconst q{0} = sql`select {0}`;\n"
                              "const r{0} = /a+{0}/g;\nconst c{0} = css`a {{ color: red; }}`;\n\n",
                              i);
    html += fmt::format("<p>{0}</p>\n<script>let a{0} = {0};</script>\n"
                        "<style>p {{ margin: {0}px; }}</style>\n",
                        i);
    php += fmt::format("echo {0};\n/** note */\n?>\n<b>{0}</b>\n<?php\n", i);
  }
  // More macros than the 512 separate layers: the layers stop at the limit.
  std::string many_macros;
  for (int i = 0; i < 300; ++i)
    many_macros += fmt::format("fn g{0}() {{ let v = vec![{0}]; println!(\"{0}\"); }}\n", i);
  const std::vector<Case> cases = {
      {"rust", many_macros, {"!", "(", ")", "x", "\n", "vec![", "]", "\""}},
      {"markdown", markdown, {"`", "```js\n", "```\n", "*", "x", "\n", "<div>", "-", "# "}},
      {"rust", rust, {"!", "(", ")", "x", "\n", "vec![", "]", "\"", "{"}},
      {"javascript", javascript, {"`", "sql`", "/", "*", "x", "\n", "css", "("}},
      {"html", html, {"<script>", "</script>", "<", ">", "x", "\n", "style"}},
      {"php", php, {"?>", "<?php", "x", "\n", "/**", "*/"}},
  };
  NameStyles names;
  // Two random sequences; in the second an empty html range at the start of a PHP text stays
  // in the layer after an edit there takes it away.
  for (const unsigned seed : {77u, 8u}) {
    std::mt19937 rng(seed);
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} seed {}", c.language, seed));
      Rope text(c.source);
      // `h` computes its layers from the changed bytes, `whole` from the whole tree, both from the
      // same old layers and the same new main tree.
      SyntaxHighlighter h = SyntaxHighlighter::make(c.language);
      SyntaxHighlighter whole = SyntaxHighlighter::make(c.language);
      ASSERT_TRUE(h.update_edits({}, text));
      ASSERT_TRUE(whole.update_edits({}, text));
      auto bare = registry::LanguageRegistry::singleton().parser(c.language);
      ASSERT_TRUE(bare && ts_parser_set_language(bare->parser.get(), bare->grammar));
      size_t partial = 0;
      // One edit of the text, given to both highlighters without a parse.
      const auto edit = [&](size_t start, size_t end, std::string_view with) {
        Rope after = text;
        after.replace({start, end}, with);
        const TSInputEdit e = edit_of(text, start, end, with, after);
        text = after;
        h.edit_tree(e, text);
        whole.edit_tree(e, text);
      };
      for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        size_t start = rng() % (text.len() + 1), end = start;
        std::string with;
        if (rng() % 3 == 0)
          end = std::min(text.len(), start + rng() % 12);
        else
          with = c.typed[rng() % c.typed.size()];
        edit(start, end, with);
        // Several edits before a parse now and then, as typing during a background re-parse, and
        // twice a burst of 70 (more than the last tree's top-level nodes are kept across).
        if (step % 4 == 1)
          continue;
        for (int burst = step % 150 == 2 ? 70 : 0; burst > 0; --burst) {
          const size_t at = rng() % (text.len() + 1);
          edit(at, at, c.typed[rng() % c.typed.size()]);
        }
        auto data = h.injection_parse_data();
        auto data_whole = whole.injection_parse_data();
        ASSERT_TRUE(data && data_whole);
        data_whole->previous_tree = SyntaxTree();
        const std::string flat = text.to_string();
        SyntaxTree tree(ts_parser_parse_string(bare->parser.get(), h.tree().raw(), flat.data(),
                                               static_cast<uint32_t>(flat.size())));
        InjectionReuse reuse, reuse_whole;
        auto layers =
            SyntaxHighlighter::compute_injection_layers(std::move(*data), tree, text, &reuse);
        auto layers_whole = SyntaxHighlighter::compute_injection_layers(std::move(*data_whole),
                                                                        tree, text, &reuse_whole);
        EXPECT_FALSE(reuse_whole.partial);
        partial += reuse.partial;
        ASSERT_EQ(canonical(layers), canonical(layers_whole));
        h.install_parse(tree, std::move(layers), reuse);
        whole.install_parse(tree, std::move(layers_whole), reuse_whole);
        if (step % 10 == 0) {
          ASSERT_EQ(h.styles({0, text.len()}, names), whole.styles({0, text.len()}, names));
        }
      }
      EXPECT_GT(partial, c.source == many_macros ? 100u : 200u)
          << "most computations query the changed bytes only";
    }
  }
}

// The bytes an edit changed, found from the old tree's top-level nodes and the new tree, cover
// the ranges the runtime's comparison of the two whole trees gives, beside the bytes the edits
// wrote: typos and text that does not parse (error nodes, parsed again after every edit), edits
// at both ends, deletions across items, several edits before a parse. And the new tree's nodes
// are its top level.
TEST(TopLevelNodes, TheChangedBytesCoverTheRangesOfTheRuntimesComparison) {
  struct Case {
    const char* language;
    std::string source;
    std::vector<std::string_view> typed;
  };
  std::string rust = "// head\n", markdown = "---\ntitle: x\n---\n\n", html;
  for (int i = 0; i < 40; ++i) {
    rust += fmt::format("/// Doc {0}.\nfn f{0}(a: u32) -> u32 {{\n    let v = vec![{0}, 2];\n"
                        "    if a > {0} {{ a }} else {{ v[0] }}\n}}\n{1}\n",
                        i, i % 9 == 4 ? "fn broken( {" : "");
    markdown += fmt::format("{1} Part {0}\n\nSome *text* and `code` {0}.\n\n```rust\nlet x = {0};\n"
                            "```\n\n- item {0}\n- item\n\n",
                            i, i % 5 == 0 ? "#" : "##");
    html += fmt::format("<p>{0}<b>x</p>\n<script>let a{0} = {0};</script>\n", i);
  }
  const std::vector<Case> cases = {
      {"rust", rust, {"x", "(", "}", "{", "\"", "/*", "*/", "\n", "fn ", ";"}},
      {"markdown", markdown, {"`", "```\n", "*", "x", "\n", "# ", "- ", "<div>"}},
      {"html", html, {"<", ">", "</p>", "x", "\n", "<script>", "\""}},
  };
  const auto span_of = [](std::optional<std::pair<uint32_t, uint32_t>>& span, uint32_t start,
                          uint32_t end) {
    span = span ? std::pair(std::min(span->first, start), std::max(span->second, end))
                : std::pair(start, end);
  };
  // Several runs: blocks that change kind (a heading's level, a heading that becomes a
  // paragraph) come up in some of them only.
  for (const unsigned seed : {130u, 4u, 9u, 10u})
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} seed {}", c.language, seed));
      std::mt19937 rng(seed);
      auto bare = registry::LanguageRegistry::singleton().parser(c.language);
      ASSERT_TRUE(bare && ts_parser_set_language(bare->parser.get(), bare->grammar));
      std::string flat = c.source;
      SyntaxTree tree(ts_parser_parse_string(bare->parser.get(), nullptr, flat.data(),
                                             static_cast<uint32_t>(flat.size())));
      auto nodes = top_level::TopLevelNodes::of(tree);
      for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        SyntaxTree previous = tree;
        std::vector<TSInputEdit> edits;
        std::optional<std::pair<uint32_t, uint32_t>> written;
        for (int k = 0, n = step % 5 == 0 ? 3 : 1; k < n; ++k) {
          const Rope before(flat);
          // Now and then at either end of the text, or a deletion of up to 200 bytes.
          const int where = static_cast<int>(rng() % 10);
          size_t start = where == 0 ? 0 : where == 1 ? flat.size() : rng() % (flat.size() + 1);
          size_t end = start;
          std::string with;
          if (rng() % 4 == 0)
            end = std::min(flat.size(), start + rng() % 200);
          else
            with = c.typed[rng() % c.typed.size()];
          flat.replace(start, end - start, with);
          const Rope after(flat);
          edits.push_back(edit_of(before, start, end, with, after));
          previous.edit(edits.back());
          if (written) // the bytes written before, shifted by this edit
            written = std::pair(
                edit_range({{}, {}, written->first, written->first}, edits.back()).start_byte,
                edit_range({{}, {}, written->second, written->second}, edits.back()).start_byte);
          span_of(written, static_cast<uint32_t>(start),
                  static_cast<uint32_t>(start + with.size()));
        }
        SyntaxTree parsed(ts_parser_parse_string(bare->parser.get(), previous.raw(), flat.data(),
                                                 static_cast<uint32_t>(flat.size())));
        ASSERT_TRUE(parsed);
        const auto comparison = top_level::Comparison::of(*nodes, edits, previous, parsed);

        std::optional<std::pair<uint32_t, uint32_t>> ours = written, runtime = written;
        for (const auto& [start, end] : comparison.changed)
          span_of(ours, start, end);
        uint32_t count = 0;
        TSRange* changed = ts_tree_get_changed_ranges(previous.raw(), parsed.raw(), &count);
        for (uint32_t i = 0; i < count; ++i)
          span_of(runtime, changed[i].start_byte, changed[i].end_byte);
        free(changed);
        ASSERT_TRUE(ours && runtime);
        // The runtime also counts nodes whose parse state alone changed, in text that does not
        // parse and after a sibling that changed: the same node in both trees (its bytes and its
        // children alike), which no query tells apart. And whitespace in no node but the root. Any
        // other byte it gives is ours too.
        const auto no_query_sees = [&](uint32_t start, uint32_t end) {
          bool whitespace = true; // in neither tree inside a node but the root
          std::vector<std::string> shapes;
          for (const SyntaxTree* t : {&previous, &parsed}) {
            const TSNode at = ts_node_descendant_for_byte_range(t->root(), start, end);
            whitespace =
                whitespace && ts_node_eq(at, t->root()) &&
                ts_node_named_descendant_for_byte_range(t->root(), start, end).id == t->root().id;
            char* sexp = ts_node_string(at);
            shapes.push_back(
                ts_node_eq(at, t->root())
                    ? std::string()
                    : fmt::format("{}-{} {}", ts_node_start_byte(at), ts_node_end_byte(at), sexp));
            free(sexp);
            for (TSNode n = at; !ts_node_is_null(n) && !ts_node_eq(n, t->root());
                 n = ts_node_parent(n))
              if (ts_node_has_error(n))
                return true;
          }
          return whitespace || (!shapes[0].empty() && shapes[0] == shapes[1]);
        };
        if (ours->first > runtime->first) {
          EXPECT_TRUE(no_query_sees(runtime->first, ours->first))
              << runtime->first << " " << ours->first;
        }
        if (ours->second < runtime->second) {
          EXPECT_TRUE(no_query_sees(ours->second, runtime->second))
              << ours->second << " " << runtime->second;
        }

        const auto fresh = top_level::TopLevelNodes::of(parsed);
        ASSERT_EQ(comparison.nodes->nodes().size(), fresh->nodes().size());
        for (size_t i = 0; i < fresh->nodes().size(); ++i) {
          EXPECT_EQ(comparison.nodes->nodes()[i].id, fresh->nodes()[i].id);
          EXPECT_EQ(comparison.nodes->nodes()[i].start, fresh->nodes()[i].start);
        }
        tree = std::move(parsed);
        nodes = comparison.nodes;
      }
    }
}

// A Rust file with more macro calls than the limit of separate layers: edits past the first
// call the limit left out reach no layer, so the layers stay as they are and only the edited
// bytes are queried; an edit before it that adds a call still queries the whole tree. Each
// computation must give the layers of the whole tree's query.
TEST(SyntaxHighlighter, EditsPastTheLayerLimitQueryOnlyTheirBytes) {
  std::string source;
  for (int i = 0; i < 600; ++i)
    source += fmt::format("fn g{0}() {{ let v = vec![{0}]; }} // item {0}\n", i);
  struct Edit {
    const char* what;
    std::string find; // the edit starts here ...
    size_t remove;    // ... replaces this many bytes ...
    std::string with; // ... by this
    bool partial;
  };
  const std::vector<Edit> edits = {
      {"typed into a comment past the limit", "item 590", 0, "x", true},
      {"typed into a call past the limit", "580]", 0, "7", true},
      {"a call added past the limit", "fn g550", 0, "fn n() { let w = vec![0]; }\n", true},
      {"the first call left out removed", "vec![512]", 9, "0", true},
      {"then typed into the next one", "vec![513]", 5, "9", true},
      {"a call added before the limit", "fn g100", 0, "fn m() { let w = vec![0]; }\n", false},
  };
  Rope text(source);
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  ASSERT_TRUE(h.update_edits({}, text));
  ASSERT_EQ(h.injection_layers().size(), 512u);
  auto bare = registry::LanguageRegistry::singleton().parser("rust");
  ASSERT_TRUE(bare && ts_parser_set_language(bare->parser.get(), bare->grammar));
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const std::string flat = text.to_string();
    const size_t start = flat.find(edit.find);
    ASSERT_NE(start, std::string::npos);
    Rope after = text;
    after.replace({start, start + edit.remove}, edit.with);
    h.edit_tree(edit_of(text, start, start + edit.remove, edit.with, after), after);
    text = after;
    const std::string now = text.to_string();
    SyntaxTree tree(ts_parser_parse_string(bare->parser.get(), h.tree().raw(), now.data(),
                                           static_cast<uint32_t>(now.size())));
    auto whole = h.injection_parse_data();
    whole->previous_tree = SyntaxTree();
    InjectionReuse reuse;
    auto layers =
        SyntaxHighlighter::compute_injection_layers(*h.injection_parse_data(), tree, text, &reuse);
    const auto expected = SyntaxHighlighter::compute_injection_layers(std::move(*whole), tree, text);
    EXPECT_EQ(reuse.partial, edit.partial);
    if (reuse.partial) {
      ASSERT_TRUE(reuse.queried);
      EXPECT_LT(reuse.queried->second - reuse.queried->first, 100u);
    }
    EXPECT_EQ(layers.size(), 512u);
    ASSERT_EQ(canonical(layers), canonical(expected));
    h.install_parse(std::move(tree), std::move(layers), reuse);
  }
}

// The pieces of the combined layers and of the combined languages left without one, and the
// ranges their limits turned away, by language.
std::vector<std::string> combined_pieces(const std::vector<InjectionLayer>& layers,
                                         const std::vector<InjectionLayer>& unparsed) {
  std::vector<std::string> out;
  for (const auto* list : {&layers, &unparsed})
    for (const InjectionLayer& l : *list) {
      if (!l.combined)
        continue;
      std::string one = fmt::format("{}{}:", *l.language, list == &unparsed ? " unparsed" : "");
      for (const InjectionPiece& p : l.pieces)
        one += fmt::format(" {}-{}", p.range.start_byte, p.range.end_byte);
      one += " / left out:";
      for (const InjectionPiece& p : l.left_out)
        one += fmt::format(" {}-{}", p.range.start_byte, p.range.end_byte);
      out.push_back(one);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// A markdown file with more inline pieces than a combined layer takes (4096): the layer keeps the
// ones its limits turned away, so an edit anywhere queries its own bytes only, and one that
// shrinks or grows the part taken lets a piece in or pushes one out just as a query of the whole
// tree does. When the layer's parse runs out of time its pieces are kept without a tree, so the
// edit after it still finds every one of them.
TEST(SyntaxHighlighter, CombinedLayersPastTheirLimitsQueryOnlyTheChangedBytes) {
  std::string source;
  for (int i = 0; i < 4200; ++i)
    source += fmt::format("*a* {}\n\n", i);
  const std::chrono::microseconds unlimited = layer_parse_limit();
  struct Edit {
    const char* what;
    std::string find; // the edit starts here ...
    size_t remove;    // ... replaces this many bytes ...
    std::string with; // ... by this
    std::chrono::microseconds limit;
    size_t taken; // pieces the inline layer takes; 0: it has no layer
  };
  const std::vector<Edit> edits = {
      {"typed into a paragraph the layer takes", "*a* 100\n", 0, "x", unlimited, 4096},
      {"typed into one it left out", "*a* 4150\n", 0, "x", unlimited, 4096},
      {"a paragraph taken out", "*a* 200\n", 9, "", unlimited, 4096},
      {"a paragraph added", "*a* 300\n", 0, "*b*\n\n", unlimited, 4096},
      {"no layer parse finishes", "*a* 500\n", 0, "x", std::chrono::microseconds(0), 0},
      {"they finish again", "*a* 600\n", 0, "x", unlimited, 4096},
  };
  Rope text(source);
  SyntaxHighlighter h = SyntaxHighlighter::make("markdown");
  ASSERT_TRUE(h.update_edits({}, text));
  auto bare = registry::LanguageRegistry::singleton().parser("markdown");
  ASSERT_TRUE(bare && ts_parser_set_language(bare->parser.get(), bare->grammar));
  std::vector<InjectionLayer> unparsed;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    const size_t start = text.to_string().find(edit.find);
    ASSERT_NE(start, std::string::npos);
    Rope after = text;
    after.replace({start, start + edit.remove}, edit.with);
    h.edit_tree(edit_of(text, start, start + edit.remove, edit.with, after), after);
    text = after;
    const std::string now = text.to_string();
    SyntaxTree tree(ts_parser_parse_string(bare->parser.get(), h.tree().raw(), now.data(),
                                           static_cast<uint32_t>(now.size())));
    auto whole = h.injection_parse_data();
    whole->previous_tree = SyntaxTree();
    set_layer_parse_limit(edit.limit);
    InjectionReuse reuse, reuse_whole;
    auto layers =
        SyntaxHighlighter::compute_injection_layers(*h.injection_parse_data(), tree, text, &reuse);
    const auto expected =
        SyntaxHighlighter::compute_injection_layers(std::move(*whole), tree, text, &reuse_whole);
    set_layer_parse_limit(unlimited);
    EXPECT_TRUE(reuse.partial);
    ASSERT_TRUE(reuse.queried);
    EXPECT_LT(reuse.queried->second - reuse.queried->first, 20u);
    ASSERT_EQ(canonical(layers), canonical(expected));
    ASSERT_EQ(combined_pieces(layers, reuse.unparsed),
              combined_pieces(expected, reuse_whole.unparsed));
    const auto pieces = combined_pieces(layers, reuse.unparsed);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].starts_with("markdown_inline:"), edit.taken > 0) << pieces[0].substr(0, 40);
    for (const InjectionLayer& l : layers)
      if (l.combined) {
        EXPECT_EQ(l.pieces.size(), edit.taken);
        EXPECT_FALSE(l.left_out.empty());
      }
    h.install_parse(std::move(tree), std::move(layers), reuse);
  }
}

// Bytes that are not UTF-8 reach a text only as U+FFFD, one per bad sequence (every way into a
// field converts them so): the highlighter parses the result, keeps each replacement inside the
// token around it and never ends a run inside one, also when asked for a range that does.
TEST(SyntaxHighlighter, BytesThatAreNotUtf8AreHighlightedAsTheirReplacements) {
  const std::string raw = "fn main() { let s = \"a\xff"
                          "b\xc3\"; } // \xe6\x97 end \x80\n";
  const std::string text = keel::text::utf8_lossy(raw);
  ASSERT_EQ(text, "fn main() { let s = \"a\uFFFDb\uFFFD\"; } // \uFFFD end \uFFFD\n");
  Doc d("rust", text);
  EXPECT_EQ(d.h.tree().sexp().find("ERROR"), std::string::npos) << d.h.tree().sexp();
  const std::string runs = d.runs();
  EXPECT_NE(runs.find("\"\\\"a\uFFFDb\uFFFD\\\"\" string\n"), std::string::npos) << runs;
  EXPECT_NE(runs.find("\"// \uFFFD end \uFFFD\" comment\n"), std::string::npos) << runs;
  // A range cut one byte into the first replacement and one byte into the last one.
  const size_t first = text.find("\uFFFD"), last = text.rfind("\uFFFD");
  const auto cut = d.h.styles({first + 1, last + 1}, d.names);
  expect_covers(cut, {first, last + 3});
  for (const auto& [r, style] : cut)
    EXPECT_FALSE(plume_base::utf8::is_continuation(text[r.start])) << r.start;
}

// A file with many top-level items is queried item by item from the first one a range reaches:
// every byte of a window gets the style the whole file's runs give it, for windows starting
// between items, inside one, spanning several and reaching the end.
TEST(SyntaxHighlighter, AWindowOfAFileWithManyItemsIsStyledAsTheWholeFile) {
  std::string source;
  for (int i = 0; i < 300; ++i)
    source += fmt::format("/// Item {0}.\nfn f{0}(x: u32) -> &'static str {{\n    if x > {0} "
                          "{{ \"big\" }} else {{ \"small\\n\" }}\n}}\n\n",
                          i);
  Doc d("rust", source);
  const auto per_byte = [&](ByteRange range) {
    std::vector<std::string> labels;
    for (const auto& [r, style] : d.h.styles(range, d.names))
      labels.insert(labels.end(), r.end - r.start, d.names.label(style));
    return labels;
  };
  const std::vector<std::string> whole = per_byte({0, source.size()});
  const size_t item = source.find("/// Item 151.");
  for (const ByteRange window : {ByteRange{item - 1, item + 40}, ByteRange{item + 20, item + 25},
                                 ByteRange{item + 3, item + 400},
                                 ByteRange{source.size() - 90, source.size()}, ByteRange{0, 7}}) {
    SCOPED_TRACE(fmt::format("[{}, {})", window.start, window.end));
    EXPECT_EQ(per_byte(window),
              std::vector<std::string>(whole.begin() + window.start, whole.begin() + window.end));
  }
}

// The captures of a file's items are kept from one call of `styles` to the next: after random
// edits, shifted (edit_tree) or parsed, the runs of a window around the edit and of one elsewhere
// are those of a highlighter given the same edits whose kept captures are of other items (its
// last call was far away, so all of its window's are queried anew). One item is larger than the
// items whose captures are kept: it is queried over the window alone.
TEST(SyntaxHighlighter, KeptCapturesGiveTheRunsOfCapturesQueriedAnew) {
  std::string source = rust_file(15'000);
  source += "fn large() -> Vec<u32> {\n    let v = vec![\n";
  for (int i = 0; source.size() < 85'000; ++i)
    source += fmt::format("        {}, // \"{}\"\n", i, i * 7);
  source += "    ];\n    v\n}\n\n" + rust_file(15'000);
  Rope text(source);
  SyntaxHighlighter kept = SyntaxHighlighter::make("rust");
  SyntaxHighlighter fresh = SyntaxHighlighter::make("rust");
  ASSERT_TRUE(kept.update_edits({}, text));
  ASSERT_TRUE(fresh.update_edits({}, text));
  ASSERT_GE(ts_node_child_count(kept.tree().root()), 64u) << "the items are queried one by one";
  NameStyles names;
  std::mt19937 rng(80);
  const std::vector<std::string_view> typed = {"x", " ", "\n", "\"", "//", "{", "}", "fn ", "("};
  const size_t large = source.find("fn large");
  for (int step = 0; step < 90; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Half the edits inside the large item.
    size_t start = step % 2 ? large + rng() % 70'000 : rng() % (text.len() + 1);
    start = text.clip(std::min(start, text.len()), plume_base::rope::Direction::Backward);
    const size_t end = rng() % 4 == 0 ? std::min(text.len(), start + rng() % 10) : start;
    const std::string with(end > start ? "" : typed[rng() % typed.size()]);
    Rope after = text;
    after.replace({start, end}, with);
    const TSInputEdit e = edit_of(text, start, end, with, after);
    text = after;
    if (step % 3 == 0) {
      kept.edit_tree(e, text);
      fresh.edit_tree(e, text);
    } else {
      ASSERT_TRUE(kept.update_edits({&e, 1}, text));
      ASSERT_TRUE(fresh.update_edits({&e, 1}, text));
    }
    const size_t len = text.len();
    for (const ByteRange window : {ByteRange{start > 700 ? start - 700 : 0, std::min(len, start + 900)},
                                   ByteRange{len / 3, len / 3 + 2000}}) {
      SCOPED_TRACE(fmt::format("[{}, {})", window.start, window.end));
      const auto got = kept.styles(window, names);
      // Its kept captures are now those of an item at the other end.
      fresh.styles(window.start > len / 2 ? ByteRange{0, 10} : ByteRange{len - 10, len}, names);
      ASSERT_EQ(got, fresh.styles(window, names));
    }
  }
}

// A line of 10 MB is no special case: the parse reads it chunk by chunk like any text, and its
// cost follows its bytes (a string of data parses at about 15 ms a megabyte, as many short lines
// of it would). Its end keeps its runs, a range cut inside its last character grows to the
// character's end, a keystroke at its start re-parses it, and under the editor's budget the
// keystroke gives up (the string token alone is read for longer) and leaves the colours shifted.
TEST(SyntaxHighlighter, ATenMegabyteLine) {
  const std::string head = "fn a() {}\nconst S: &str = \"";
  const std::string tail = "\u00e9\";\nfn b() {}\n";
  std::string source = head;
  source.append(10'000'000, 'x');
  source += tail;
  Doc d("rust", source);
  EXPECT_EQ(d.h.tree().sexp().find("ERROR"), std::string::npos);
  const size_t end = source.size() - tail.size();
  // From inside the string, one byte into its last character, to the end of the text.
  const std::string expected = "\"x\u00e9\\\"\" string\n\";\" punctuation.delimiter\n\"\\n\"\n"
                               "\"fn\" keyword\n\" \"\n\"b\" function\n"
                               "\"(\" punctuation.bracket\n\")\" punctuation.bracket\n\" \"\n"
                               "\"{\" punctuation.bracket\n\"}\" punctuation.bracket\n\"\\n\"\n";
  EXPECT_EQ(d.runs({end - 1, source.size()}), expected);
  const auto cut = d.h.styles({end + 1, end + 2}, d.names);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].first, (ByteRange{end, end + 2})) << "the range grows to the character's bounds";

  Rope typed = d.text;
  typed.insert(head.size(), "y");
  const TSInputEdit e = edit_of(d.text, head.size(), head.size(), "y", typed);
  SyntaxHighlighter budgeted = SyntaxHighlighter::make("rust");
  ASSERT_TRUE(budgeted.update_edits({}, d.text));
  EXPECT_FALSE(budgeted.update_edits({&e, 1}, typed, 2ms));
  ASSERT_TRUE(d.h.update_edits({&e, 1}, typed));
  d.text = typed;
  EXPECT_EQ(d.runs({end, source.size() + 1}), expected);
  EXPECT_EQ(budgeted.styles({end, source.size() + 1}, d.names),
            d.h.styles({end, source.size() + 1}, d.names));
}

TEST(SyntaxHighlighter, ASingleMegabyteLine) {
  std::string line = "const A = [";
  while (line.size() < 1'000'000)
    line += "\"x\", 12, ";
  line += "];";
  Doc d("javascript", line);
  ASSERT_TRUE(d.h.tree());
  EXPECT_EQ(d.runs({line.rfind('"') - 3, line.size()}),
            "\" \"\n\"\\\"x\\\"\" string\n"
            "\",\" punctuation.delimiter\n\" \"\n"
            "\"12\" number\n\",\" punctuation.delimiter\n"
            "\" \"\n\"]\" punctuation.bracket\n"
            "\";\" punctuation.delimiter\n");
}

} // namespace
} // namespace plume_component::highlighter::highlighter
