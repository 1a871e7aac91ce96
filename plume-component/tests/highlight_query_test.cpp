/*
 * Compiles small tree-sitter queries against registered grammars, runs them over short JSON and
 * Kotlin texts, and checks which matches and captures come out. A run takes three things made from
 * one source string: the compiled Query, the parsed tree, and a Rope of the same text that goes to
 * the cursor along with the root node. After exec, next_match gives whole matches and next_capture
 * gives single captures, and both loops end at the first empty result. Two tests share
 * matched_keys for the run; the others drive the cursor themselves or look only at what compile
 * returns.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "highlight_testing.h"
#include "plume_base/rope.h"
#include "plume_component/highlighter/query.h"
#include "plume_component/highlighter/registry.h"

namespace plume_component::highlighter {
namespace {

using plume_base::rope::Rope;
using query::Query;
using query::QueryCursor;

const TSLanguage* grammar(std::string_view name) {
  // The lookup result is dereferenced at once, so `name` has to be a language the registry knows;
  // the tests here pass "json".
  return registry::LanguageRegistry::singleton().language(name)->grammar;
}

// The text of the @k capture of every match of `pattern` over the JSON `source`, "-" for a
// match without one.
std::vector<std::string> matched_keys(const std::string& pattern, const std::string& source) {
  auto q = Query::compile(grammar("json"), pattern);
  // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns a
  // value. The early return below does its work: the caller gets an empty list, and its own
  // comparison decides.
  EXPECT_TRUE(q) << q.error().to_string();
  if (!q)
    return {};
  // The tree has to stay alive until the loop ends, since the captured nodes point into it.
  const auto tree = highlight_testing::parse("json", source);
  // The Rope and `source` must hold the same bytes: the cursor is given the Rope, while node_text
  // cuts the result out of `source` with the node's byte offsets.
  const Rope text(source);
  // Captures carry an index, not a name, so the name is turned into its index once, before the
  // loop.
  const auto k = q->capture_index("k");
  std::vector<std::string> out;
  QueryCursor cursor;
  cursor.exec(*q, ts_tree_root_node(tree.get()), text);
  while (auto match = cursor.next_match()) {
    // Stays "-" when the pattern's optional @k took no node, so such a match still leaves an entry
    // and the list has one entry per match. If a match had several @k captures, the last would
    // win.
    std::string key = "-";
    for (uint16_t i = 0; i < match->capture_count; ++i)
      if (match->captures[i].index == k)
        key = highlight_testing::node_text(source, match->captures[i].node);
    out.push_back(key);
  }
  return out;
}

// Each text predicate, holding and failing, on the keys and values of one object.
TEST(HighlightQuery, TextPredicatesFilterMatches) {
  // Four pairs: equal key and value, two with different ones, and one where both strings are
  // empty. A key that passes a predicate shows up in source order.
  const std::string source = R"({"a": "a", "b": "c", "ab": "x", "": ""})";
  // The pattern is left open, without its last parenthesis, so that a predicate can be put inside
  // it. Both contents are optional (`?`), which lets the `"": ""` pair match with neither @k nor
  // @v.
  const std::string pair =
      R"((pair key: (string (string_content)? @k) value: (string (string_content)? @v) )";
  struct Case {
    std::string predicate;
    // The expected keys in document order. For `#eq? @k "a"` these are "a", which is equal, and
    // "-", whose missing capture lets the predicate hold; "b" and "ab" drop out.
    std::vector<std::string> keys;
  };
  // The empty pair has no content nodes: a predicate on a capture the match did not take holds.
  const std::vector<Case> cases = {
      {"", {"a", "b", "ab", "-"}},
      {R"((#eq? @k "a"))", {"a", "-"}},
      {R"((#eq? @k "A"))", {"-"}},
      {R"((#not-eq? @k "a"))", {"b", "ab", "-"}},
      {R"((#eq? @k @v))", {"a", "-"}},
      {R"((#not-eq? @k @v))", {"b", "ab", "-"}},
      {R"((#match? @k "b"))", {"b", "ab", "-"}},
      {R"((#match? @k "^b$"))", {"b", "-"}},
      {R"((#not-match? @k "^a"))", {"b", "-"}},
      {R"((#match? @v "^[a-c]$"))", {"a", "b", "-"}},
      {R"((#any-of? @k "ab" "b" "zz"))", {"b", "ab", "-"}},
      {R"((#not-any-of? @k "ab" "b"))", {"a", "-"}},
      {R"((#is-not? local))", {"a", "b", "ab", "-"}},
      {R"((#is? local))", {"a", "b", "ab", "-"}},
  };
  // The added ")" closes `pair`. The first case has an empty predicate and so gives the unfiltered
  // list that the others are cut down from.
  for (const Case& c : cases)
    EXPECT_EQ(matched_keys(pair + c.predicate + ")", source), c.keys) << c.predicate;
}

// Node texts that run over several rope chunks are compared and matched as one text.
TEST(HighlightQuery, PredicatesReadNodesAcrossRopeChunks) {
  const std::string long_a(3000, 'a');
  // Two pairs. In the first, key and value are both 3000 times "a" and then "b"; in the second the
  // key is "x" and 3000 times "a", with the same value as before. Each check below can therefore
  // tell the pairs apart only by the very start or end of a long text.
  const std::string source =
      "{\"" + long_a + "b\": \"" + long_a + "b\", \"x" + long_a + "\": \"" + long_a + "b\"}";
  const std::string pair = "(pair key: (string (string_content) @k) value: (string "
                           "(string_content) @v) ";
  EXPECT_EQ(matched_keys(pair + "(#eq? @k @v))", source), std::vector<std::string>{long_a + "b"});
  // The anchors force the expression to cover the whole key: the first fits, the second starts
  // with "x" and does not.
  EXPECT_EQ(matched_keys(pair + "(#match? @k \"^a+b$\"))", source).size(), 1u);
  EXPECT_EQ(matched_keys(pair + "(#eq? @k \"" + long_a + "b\"))", source).size(), 1u);
  // Differs from the first key in its last byte only, so a comparison that stopped after the first
  // chunk would wrongly find a match.
  EXPECT_EQ(matched_keys(pair + "(#eq? @k \"" + long_a + "c\"))", source).size(), 0u);
  // The second key fits the long candidate. The candidate "x" is merely a prefix of that key and
  // must not be what decides, and the first key fits neither.
  EXPECT_EQ(matched_keys(pair + "(#any-of? @k \"x\" \"x" + long_a + "\"))", source).size(), 1u);
}

TEST(HighlightQuery, SetGivesPatternPropertiesAndIsTestsAreIgnored) {
  // Patterns are numbered in the order they are written: 0 is the string, 1 the number, 2 the
  // null.
  auto q = Query::compile(grammar("json"), R"(
((string) @s (#set! injection.language "css") (#set! injection.combined))
((number) @n (#set! @n priority "90") (#is-not? local))
(null) @x
)");
  ASSERT_TRUE(q) << q.error().to_string();
  ASSERT_EQ(q->pattern_count(), 3u);
  // Both `#set!` of the pattern are kept, the one with a value and the one without.
  ASSERT_EQ(q->properties(0).size(), 2u);
  EXPECT_EQ(q->property(0, "injection.language")->value, "css");
  // A `#set!` without a value still makes a property; only its value is empty. That differs from a
  // key that was never set, for which property() gives null, as checked below.
  EXPECT_EQ(q->property(0, "injection.combined")->value, std::nullopt);
  EXPECT_EQ(q->property(1, "priority")->value, "90");
  // `#set! @n priority "90"` names a capture, and the property remembers it by the same index that
  // capture_index gives.
  EXPECT_EQ(q->property(1, "priority")->capture, q->capture_index("n"));
  EXPECT_EQ(q->property(1, "injection.language"), nullptr);
  EXPECT_TRUE(q->properties(2).empty());
  // An index past the last pattern gives an empty list, the same as a pattern without properties.
  EXPECT_TRUE(q->properties(99).empty());
}

TEST(HighlightQuery, CompileErrorsSayWhatAndWhere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"(string) @s\n  (nope) @n", R"(invalid node type "nope" at line 2, column 4 (byte 15))"},
      {"(pair keey: (string))", R"(invalid field "keey" at line 1, column 7 (byte 6))"},
      {"((string) @s (#eq? @t \"x\"))", R"(invalid capture "t" at line 1, column 21 (byte 20))"},
      {"(string", "invalid syntax at line 1, column 8 (byte 7)"},
      {"(pair (number) (null) (true) (false))", "impossible pattern structure at"},
      {"(null)\n((string) @s (#match? @s \"[a\"))",
       "invalid regular expression in #match? in the pattern at line 2, column 1 (byte 7): "
       "missing ]: [a: [a"},
      {"((string) @s (#lua-match? @s \"%d\"))",
       "unknown predicate #lua-match? in the pattern at line 1, column 1 (byte 0)"},
      {"((string) @s (#eq? @s))", "invalid predicate #eq? in the pattern at line 1, column 1 "
                                  "(byte 0): expected a capture, then a capture or a text"},
      {"((string) @s (#any-of? @s))", "invalid predicate #any-of?"},
      {"((string) @s (#match? @s @s))", "invalid predicate #match?"},
      {"((string) @s (#set! a b c))", "invalid predicate #set!"},
  };
  for (const auto& [text, message] : cases) {
    const auto q = Query::compile(grammar("json"), text);
    // Stops the test here if the query compiles, because there is then no error for the next line
    // to read.
    ASSERT_FALSE(q) << text;
    // Compares the beginning only, so a case can leave out the position or the rest of the
    // message, as "invalid predicate #set!" does.
    EXPECT_TRUE(q.error().to_string().starts_with(message)) << q.error().to_string();
  }
}

// Captures come in document order, and a match whose predicates fail takes none of its
// captures along, also those the runtime handed out before the predicate could be checked.
TEST(HighlightQuery, KotlinRegexStringsCaptureAsRegex) {
  const auto config = registry::LanguageRegistry::singleton().language("kotlin");
  auto q = Query::compile(config->grammar, *config->highlights);
  ASSERT_TRUE(q) << q.error().to_string();
  // Three strings are used as regular expressions, through toRegex, Regex and Regex.fromLiteral.
  // "plain" and "z" are followed by other members and must stay ordinary strings.
  const std::string source = "val a = \"[ab]+\".toRegex()\nval b = \"plain\".length\n"
                             "val c = Regex(\"x+\")\nval d = Regex.fromLiteral(\"y\")\n"
                             "val e = \"z\".toList()\n";
  const auto tree = highlight_testing::parse("kotlin", source);
  const Rope text(source);
  std::vector<std::string> regexes;
  std::vector<std::string> strings;
  QueryCursor cursor;
  cursor.exec(*q, ts_tree_root_node(tree.get()), text);
  while (auto got = cursor.next_capture()) {
    // The result pairs a match with the position, in that match's capture array, of the capture
    // whose turn it is.
    const TSQueryCapture& c = got->first.captures[got->second];
    const std::string_view name = q->capture_name(c.index);
    // Names are compared whole, so "string.regex" does not count as "string". A regex literal
    // reaches both lists because it is captured once under each name.
    if (name == "string.regex")
      regexes.emplace_back(highlight_testing::node_text(source, c.node));
    if (name == "string")
      strings.emplace_back(highlight_testing::node_text(source, c.node));
  }
  EXPECT_EQ(regexes, (std::vector<std::string>{"\"[ab]+\"", "\"x+\"", "\"y\""}));
  EXPECT_EQ(strings,
            (std::vector<std::string>{"\"[ab]+\"", "\"plain\"", "\"x+\"", "\"y\"", "\"z\""}));
}

TEST(HighlightQuery, ByteRangeLimitsTheRun) {
  auto q = Query::compile(grammar("json"), "(number) @n");
  ASSERT_TRUE(q);
  const std::string source = "[1, 22, 333]";
  const auto tree = highlight_testing::parse("json", source);
  const Rope text(source);
  QueryCursor cursor;
  // In the source "1" takes byte 1, "22" bytes 4 and 5, and "333" bytes 8 to 10. The range 4 to 7
  // thus touches only "22", although the run still begins at the root node. The range is set
  // before exec starts the run.
  cursor.set_byte_range(4, 7);
  cursor.exec(*q, ts_tree_root_node(tree.get()), text);
  std::vector<std::string> got;
  while (auto c = cursor.next_capture())
    got.emplace_back(highlight_testing::node_text(source, c->first.captures[c->second].node));
  EXPECT_EQ(got, std::vector<std::string>{"22"});
}

} // namespace
} // namespace plume_component::highlighter
