// Quick open's matching and ranking, scored by hand on small paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/fuzzy.h"

namespace fuzzy = kelmo::fuzzy;

namespace {

std::vector<std::string_view> names_of(
    const std::vector<std::pair<std::string_view, fuzzy::Match>>& ranked) {
  std::vector<std::string_view> names;
  for (const auto& [candidate, match] : ranked)
    names.push_back(candidate);
  return names;
}

} // namespace

TEST(Fuzzy, GreedyScoresStartsWordBoundariesRunsAndFolders) {
  struct Case {
    const char* query;
    const char* candidate;
    std::optional<int32_t> score;
    size_t position;
  };
  const Case cases[] = {
      {"ab", "ab.rs", 42, 0},           // 9 + 16 at the start, then 9 + 8 for the run
      {"fb", "foo_bar", 42, 0},         // 25, then 9 + 8 after the underscore
      {"ab", "xaxb", 18, 1},            // two plain matches
      {"AB", "ab.rs", 42, 0},           // the query is lower-cased
      {"ab", "AB.rs", 42, 0},           // and so is the candidate
      {"fb", "fooBar", 42, 0},          // lower then upper starts a word
      {"fb", "FOOBAR", 34, 0},          // upper after upper does not: 25 + 9
      {"sm", "src/main", 34, 0},        // folder 1 + 16, name 9 + 8 after "/" (bonus now 8)
      {"m", "src/main", 25, 4},         // the first match takes the full bonus: 9 + 16
      {"éb", "aÉb", 42, 1},             // É matches é and starts a word (25); b runs after it (17)
      {"kb", "\u212Ab", 42, 0},         // the Kelvin sign lower-cases to an ASCII k
      {"ib", "x\u0130b", 42, 1},        // İ to i (and a combining dot), upper after lower
      {"ab", "aéb", 34, 0},             // an ASCII query past another character: no run
      {"ab", "ba", std::nullopt, 0},    // order matters
      {"abc", "ab", std::nullopt, 0},   // the candidate ends first
      {"", "anything", 0, 0},           // an empty query matches at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " in " + c.candidate);
    const auto match = fuzzy::greedy(c.query, c.candidate);
    ASSERT_EQ(match.has_value(), c.score.has_value());
    if (match) {
      EXPECT_EQ(match->score, *c.score);
      EXPECT_EQ(match->position, c.position);
    }
  }
}

TEST(Fuzzy, UnicodeCaseChangesCountAsWordStarts) {
  // "ö" then "Ä" is lower then upper outside ASCII: the second match gets the bonus.
  EXPECT_EQ(fuzzy::greedy("öä", "xöÄ")->score, 9 + (9 + 8 + 8));
  EXPECT_EQ(fuzzy::greedy("öä", "xöä")->score, 9 + (9 + 8));
}

TEST(Fuzzy, MultiByteLowerCaseFormsAreMatchedWholeCharacters) {
  // "İ" lowers to "i" and a combining dot: the query is those two characters, and a candidate
  // "İ" only offers the first of its lower-case form, so it does not match.
  EXPECT_FALSE(fuzzy::greedy("İ", "İ").has_value());
  EXPECT_EQ(fuzzy::greedy("i\u0307", "i\u0307")->score, 25 + 17);
  // Byte offsets, never split characters: the match starts after the two-byte "é".
  const auto m = fuzzy::greedy("日", "é/日本.txt");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->position, 3u);
  EXPECT_EQ(m->score, 9 + 16);
}

TEST(Fuzzy, RankPrefersTheFileNameAndDropsNonMatches) {
  const std::vector<std::string_view> paths{"src/ab.rs", "a/b", "zzz", "xaxb", "docs/ab/"};
  const auto ranked = fuzzy::rank("ab", paths);
  ASSERT_EQ(ranked.size(), 4u);
  // In the file name: greedy 42 plus 30, position shifted past the folder.
  EXPECT_EQ(ranked[0].first, "src/ab.rs");
  EXPECT_EQ(ranked[0].second.score, 72);
  EXPECT_EQ(ranked[0].second.position, 4u);
  // No "/": the whole text gets the 30 too.
  EXPECT_EQ(ranked[1].first, "xaxb");
  EXPECT_EQ(ranked[1].second.score, 48);
  // "a" in the folder, "b" in the name: only the whole-path fallback, no 30.
  EXPECT_EQ(ranked[2].first, "a/b");
  EXPECT_EQ(ranked[2].second.score, (1 + 16) + (9 + 8));
  // A trailing "/" leaves an empty name: matched through the whole path only.
  EXPECT_EQ(ranked[3].first, "docs/ab/");
  EXPECT_EQ(ranked[3].second.score, (1 + 16) + (1 + 8));
  EXPECT_EQ(ranked[3].second.position, 5u);
}

TEST(Fuzzy, RankChargesLongPathsAndOrdersTiesByText) {
  // Spelled out: GCC 12 at -O1 warns falsely (array-bounds) on string(32, c) + "/ab".
  const std::string long_path = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx/ab";
  ASSERT_EQ(long_path.size(), 35u);
  const std::vector<std::string_view> paths{long_path, "ab"};
  const auto by_length = fuzzy::rank("ab", paths);
  EXPECT_EQ(by_length[0].second.score, 72);
  EXPECT_EQ(by_length[1].second.score, 72 - int32_t(long_path.size() / 16));

  // Equal scores come out in byte order whatever the input order; a prefix sorts first.
  const std::vector<std::string_view> forward{"b/ab", "a/ab", "ab", "abc"};
  const std::vector<std::string_view> backward{"abc", "ab", "a/ab", "b/ab"};
  const std::vector<std::string_view> expected{"a/ab", "ab", "abc", "b/ab"};
  EXPECT_EQ(names_of(fuzzy::rank("ab", forward)), expected);
  EXPECT_EQ(names_of(fuzzy::rank("ab", backward)), expected);
}

TEST(Fuzzy, EmptyQueryKeepsEveryCandidateInTextOrder) {
  const std::vector<std::string_view> paths{"b", "a/c", ""};
  const auto ranked = fuzzy::rank("", paths);
  EXPECT_EQ(names_of(ranked), (std::vector<std::string_view>{"", "a/c", "b"}));
  for (const auto& [candidate, match] : ranked) {
    EXPECT_EQ(match.score, 0);
    EXPECT_EQ(match.position, 0u);
  }
}

TEST(Fuzzy, RankKeepsEveryMatchBestFirstAndEqualScoresInByteOrder) {
  // Random paths of a few pieces: letters in both cases, separators, characters outside ASCII
  // (one of them lower-cases to "k"), and a folder longer than 16 bytes that many share, so
  // that equal scores are ordered past their first bytes. Every candidate greedy matches is
  // ranked and no other, whether all of them are ordered or only the first few.
  std::mt19937 rng(7);
  const std::vector<std::string> pieces{"a", "B", "c", "/", "_", ".", "é", "K", "\u212A",
                                        "src/components/", "0"};
  const std::string letters = "abck0_";
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> paths(60);
    for (std::string& p : paths)
      for (size_t n = 1 + rng() % 8; n > 0; --n)
        p += pieces[rng() % pieces.size()];
    const std::vector<std::string_view> views(paths.begin(), paths.end());
    std::string query;
    for (size_t n = 1 + rng() % 3; n > 0; --n)
      query += letters[rng() % letters.size()];
    if (rng() % 4 == 0)
      query += "é";
    SCOPED_TRACE(query);
    const auto all = fuzzy::rank(query, views);
    size_t matching = 0;
    for (std::string_view p : views)
      matching += fuzzy::greedy(query, p).has_value();
    ASSERT_EQ(all.size(), matching);
    for (size_t i = 0; i + 1 < all.size(); ++i) {
      const auto& [a, ma] = all[i];
      const auto& [b, mb] = all[i + 1];
      ASSERT_TRUE(ma.score > mb.score || (ma.score == mb.score && a <= b)) << a << " | " << b;
    }
    const auto few = fuzzy::rank(query, views, 5);
    ASSERT_EQ(few.size(), all.size());
    for (size_t i = 0; i < std::min<size_t>(5, all.size()); ++i)
      EXPECT_EQ(few[i].first, all[i].first);
  }
}

TEST(Fuzzy, NarrowingTypedLetterByLetterGivesTheBestThatRankGives) {
  // Random paths with words in both cases (for the upper-case word starts), separators, digits,
  // characters outside ASCII (one lower-cases to "k"), other ASCII characters and folders many
  // files share; texts typed letter by letter from each kind of first character. Every step's
  // best few must be rank's, with the same places and scores.
  std::mt19937 rng(11);
  const std::vector<std::string> pieces{"ab", "Cd", "aB",     "/",    "_", "-", ".",    " ",   "7",
                                        "é",  "K",  "\u212A", "src/", "+", "x", "lib/", "src/"};
  std::vector<std::string> paths(400);
  for (std::string& p : paths)
    for (size_t n = 1 + rng() % 9; n > 0; --n)
      p += pieces[rng() % pieces.size()];
  // Much as a tree lists them: files of one folder one after another, but by their lower-case
  // form, so that the list is not in the byte order that breaks equal scores.
  const auto lower = [](std::string s) {
    for (char& c : s)
      c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return s;
  };
  std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
    return std::pair(lower(a), a) < std::pair(lower(b), b);
  });
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  const fuzzy::Candidates candidates(views);
  const std::vector<std::string> typed{"abd", "Bc", "cd/", "/ab", "_x", "-a",  ".b",    " c",
                                       "7a",  "k7", "K",   "éa",  "+ab", "x+", "dB",   "s/c",
                                       "srcab", "libcd"};
  for (const std::string& text : typed) {
    fuzzy::Narrowing narrowing = fuzzy::Narrowing::of("", candidates);
    for (size_t n = 1; n <= text.size(); ++n) {
      const std::string query = text.substr(0, n);
      if ((static_cast<unsigned char>(query.back()) & 0xC0) == 0xC0)
        continue; // inside a character
      SCOPED_TRACE(query);
      narrowing = narrowing.query().empty() ? fuzzy::Narrowing::of(query, candidates)
                                            : narrowing.extended(query, candidates);
      const auto ranked = fuzzy::rank(query, views, 10);
      const auto best = narrowing.best(candidates, 10);
      ASSERT_EQ(best.size(), std::min<size_t>(10, ranked.size()));
      for (size_t i = 0; i < best.size(); ++i) {
        EXPECT_EQ(best[i].first->text, ranked[i].first) << i;
        EXPECT_EQ(best[i].second.score, ranked[i].second.score) << i;
        EXPECT_EQ(best[i].second.position, ranked[i].second.position) << i;
      }
    }
  }
}
