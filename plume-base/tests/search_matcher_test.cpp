// The find-and-replace matcher: what a query finds (literal, leftmost, without overlaps, ASCII
// case folding only), across the rope's chunk borders and for queries of any size; stepping
// through the occurrences; and the recomputation after edits, which must always give what a scan
// of the whole text gives.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/search.h"
#include "plume_base/rope.h"

namespace search_matcher_test {

namespace {

using plume_base::ByteRange;
using plume_base::input::search::find_all;
using plume_base::input::search::Matches;
using plume_base::input::search::SearchMatcher;
using plume_base::input::search::SearchSession;
using plume_base::rope::Rope;

char fold(char c) {
  return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c;
}

// The occurrences by the plainest scan of one string.
Matches reference(std::string_view text, std::string_view query, bool case_insensitive) {
  Matches out;
  if (query.empty())
    return out;
  const auto is_boundary = [&](size_t i) {
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  };
  for (size_t i = 0; i + query.size() <= text.size();) {
    bool hit = true;
    for (size_t k = 0; hit && k < query.size(); ++k)
      hit = case_insensitive ? fold(text[i + k]) == fold(query[k]) : text[i + k] == query[k];
    if (hit && is_boundary(i) && is_boundary(i + query.size())) {
      out.push_back({i, i + query.size()});
      i += query.size();
    } else {
      ++i;
    }
  }
  return out;
}

SearchMatcher matcher_over(const Rope& text, std::string_view query, bool case_insensitive) {
  SearchMatcher m;
  m.update(text);
  m.update_query(query, case_insensitive);
  return m;
}

} // namespace

TEST(SearchMatcherTest, FindsLiteralLeftmostOccurrencesWithoutOverlapFoldingOnlyAsciiLetters) {
  const struct {
    const char* query;
    const char* text;
    bool case_insensitive;
    Matches expected;
  } cases[] = {
      {"aa", "aaaa", true, {{0, 2}, {2, 4}}},
      {"aa", "aaa", true, {{0, 2}}},
      {"ABC", "abc", true, {{0, 3}}},
      {"ABC", "abc", false, {}},
      {"Foo", "foo FOO Foo", true, {{0, 3}, {4, 7}, {8, 11}}},
      {"Foo", "foo FOO Foo", false, {{8, 11}}},
      {"É", "é É", true, {{3, 5}}}, // two bytes each: only the same bytes match
      {"é", "É", true, {}},
      {"", "abc", true, {}},
      {"abcd", "abc", true, {}},
      {"a\nb", "a\nb a\nb", true, {{0, 3}, {4, 7}}}, // a line break is a byte like any other
      {".*", "a.*b", true, {{1, 3}}},                // no wildcards
      {"\xA9", "\xC3\xA9", true, {}},                // a byte inside a character never matches
      {"\xC3", "\xC3\xA9", true, {}},
      {"日本", "日本語の日本", true, {{0, 6}, {12, 18}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " in " + c.text);
    EXPECT_EQ(matcher_over(Rope(c.text), c.query, c.case_insensitive).matches()->size(),
              c.expected.size());
    EXPECT_EQ(*matcher_over(Rope(c.text), c.query, c.case_insensitive).matches(), c.expected);
    EXPECT_EQ(find_all(Rope(c.text), c.query, c.case_insensitive), c.expected);
  }
}

TEST(SearchMatcherTest, FindsOccurrencesAcrossChunkBordersAndQueriesOfAnySize) {
  // Random texts long enough for many chunks, with the needle planted at every offset around
  // the first chunk borders.
  std::mt19937 rng(7);
  std::string base(9000, 'x');
  for (char& c : base)
    c = "xyz\n"[rng() % 4];
  for (size_t at = 900; at < 2200; ++at) {
    std::string text = base;
    text.replace(at, 6, "NeEdLe");
    SCOPED_TRACE(at);
    ASSERT_EQ(find_all(Rope(text), "needle", true), reference(text, "needle", true));
    ASSERT_EQ(find_all(Rope(text), "needle", true).size(), 1u);
  }
  // A query of one megabyte (a large selection become the query) finds its occurrences or none.
  std::string big(1 << 20, 'q');
  for (size_t i = 0; i < big.size(); i += 97)
    big[i] = 'r';
  const std::string text = "head" + big + "mid" + big + "tail";
  const Matches found = find_all(Rope(text), big, true);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (ByteRange{4, 4 + big.size()}));
  EXPECT_EQ(found[1], (ByteRange{7 + big.size(), 7 + 2 * big.size()}));
  std::string absent = big;
  absent.back() = 'z';
  EXPECT_TRUE(find_all(Rope(text), absent, true).empty());
}

TEST(SearchMatcherTest, StepsThroughTheOccurrencesWrappingAtBothEnds) {
  SearchMatcher m = matcher_over(Rope("ab ab ab"), "ab", true);
  EXPECT_EQ(m.label(), "1/3");
  EXPECT_EQ(m.peek(), (ByteRange{3, 5}));
  EXPECT_EQ(m.current_match_index(), 0u);
  EXPECT_EQ(m.next_back(), (ByteRange{6, 8})); // from the first to the last
  EXPECT_EQ(m.label(), "3/3");
  EXPECT_EQ(m.peek(), (ByteRange{0, 2}));
  EXPECT_EQ(m.next(), (ByteRange{0, 2})); // from the last to the first
  EXPECT_EQ(m.next(), (ByteRange{3, 5}));
  m.set_current_match_index(9);
  EXPECT_EQ(m.current_match_index(), 2u);
  m.update_cursor_by_offset(4); // the first ending at or after the offset
  EXPECT_EQ(m.current_match_index(), 1u);
  m.update_cursor_by_offset(5);
  EXPECT_EQ(m.current_match_index(), 1u);
  m.update_cursor_by_offset(100); // every one ends before: the last
  EXPECT_EQ(m.current_match_index(), 2u);
  // A new query makes the first current, whatever was.
  m.update_query("b", true);
  EXPECT_EQ(m.label(), "1/3");

  SearchMatcher none = matcher_over(Rope("abc"), "", true);
  EXPECT_EQ(none.label(), "0/0");
  EXPECT_FALSE(none.next().has_value());
  EXPECT_FALSE(none.next_back().has_value());
  EXPECT_FALSE(none.peek().has_value());
  none.update_cursor_by_offset(1);
  EXPECT_EQ(none.current_match_index(), 0u);
}

TEST(SearchMatcherTest, AnEditResetsTheCurrentOccurrenceUnlessAskedToKeepItAndTheSameTextKeepsAll) {
  Rope text("ab ab ab ab");
  SearchMatcher m = matcher_over(text, "ab", true);
  m.set_current_match_index(2);
  const auto before = m.matches();
  m.update(text); // the same rope: nothing is searched, nothing moves
  EXPECT_EQ(m.matches(), before);
  EXPECT_EQ(m.current_match_index(), 2u);
  m.update(Rope("ab ab ab ab")); // the same text in another rope
  EXPECT_EQ(m.matches(), before);
  EXPECT_EQ(m.current_match_index(), 2u);
  text.replace({0, 0}, "x");
  m.update(text);
  EXPECT_EQ(m.current_match_index(), 0u);
  m.set_current_match_index(3);
  m.keep_current_index();
  text.replace({9, 12}, ""); // the last occurrence goes: the index is clamped
  m.update(text);
  EXPECT_EQ(m.label(), "3/3");
  m.keep_current_index();
  m.update(text); // an unchanged text clears the flag
  text.replace({0, 0}, "y");
  m.update(text);
  EXPECT_EQ(m.current_match_index(), 0u);
}

TEST(SearchMatcherTest, TheSessionRebuildsOnlyForANewQueryOrCaseOption) {
  SearchSession s;
  s.matcher.update(Rope("Ab ab"));
  s.update_query("ab", true);
  EXPECT_EQ(s.matcher.len(), 2u);
  const auto built = s.matcher.matches();
  s.update_query("ab", true);
  EXPECT_EQ(s.matcher.matches(), built);
  s.update_query("ab", false); // the flag alone rebuilds
  EXPECT_EQ(s.matcher.len(), 1u);
  EXPECT_EQ(s.query, "ab");
  EXPECT_FALSE(s.case_insensitive);
  s.update_query("", false);
  EXPECT_EQ(s.matcher.len(), 0u);
  EXPECT_EQ(s.matcher.label(), "0/0");
}

// Random edits of every size, single and several at once, and now and then a text that shares
// nothing with the last: after each, the matcher's occurrences equal a scan of the whole text.
TEST(SearchMatcherTest, AfterEveryRandomEditTheOccurrencesEqualAScanOfTheWholeText) {
  const struct {
    const char* query;
    bool case_insensitive;
  } queries[] = {{"aa", true}, {"aba", false}, {"A", true}, {"é", true}, {"ab\na", true}};
  std::mt19937 rng(20261219);
  const auto random_text = [&](size_t n) {
    static const char* const kPieces[] = {"a", "A", "b", "\n", "é", "aa", "ab"};
    std::string s;
    while (s.size() < n)
      s += kPieces[rng() % 7];
    return s;
  };
  for (const auto& q : queries) {
    SCOPED_TRACE(q.query);
    std::string shadow = random_text(4000);
    Rope text(shadow);
    SearchMatcher m = matcher_over(text, q.query, q.case_insensitive);
    for (int step = 0; step < 400; ++step) {
      const int edits = rng() % 10 == 0 ? 3 : 1;
      for (int e = 0; e < edits; ++e) {
        // A range on character boundaries ("é" is the only two-byte character).
        auto boundary = [&](size_t at) {
          while (at > 0 && (static_cast<unsigned char>(shadow[at]) & 0xC0) == 0x80)
            --at;
          return at;
        };
        const size_t start = boundary(rng() % (shadow.size() + 1));
        const size_t len = rng() % 4 == 0 ? rng() % 3000 : rng() % 4;
        const size_t end = boundary(std::min(shadow.size(), start + len));
        const std::string with = random_text(rng() % 3 == 0 ? rng() % 2000 : rng() % 4);
        shadow.replace(start, end - start, with);
        text.replace({start, end}, with);
      }
      if (rng() % 50 == 0) {
        shadow = random_text(rng() % 6000);
        text = Rope(shadow);
      }
      m.update(text);
      ASSERT_EQ(*m.matches(), reference(shadow, q.query, q.case_insensitive)) << "step " << step;
    }
  }
}

} // namespace search_matcher_test
