// Selections, buffer text and search over byte streams fed to the core.
#include <gtest/gtest.h>

#include <random>

#include <re2/re2.h>

#include "plume_term/vt/buffer.h"
#include "plume_term/vt/search.h"
#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using vt_test::Vt;

// Drags from the first cell to the second and returns the selected text, or nullopt when there is
// none. It leaves the selection in place, so a later call replaces it.
std::optional<std::string> select(Vt& vt, SelectionKind kind, size_t r1, size_t c1, Side s1,
                                  size_t r2, size_t c2, Side s2) {
  start_selection(vt.term, r1, c1, s1, kind);
  update_selection(vt.term, r2, c2, s2);
  return selection_text(vt.term);
}

// Each line ends in \r\n, so the cursor rests on an empty row below the last one: lines(0, 3)
// takes four rows.
std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i < to; ++i)
    s += "line " + std::to_string(i) + "\r\n";
  return s;
}

} // namespace

TEST(Selection, ViewportCellsBecomeBufferPoints) {
  Vt vt(80, 24);
  // Row 50 and column 500 lie outside the 80 by 24 screen and are clamped to the last cell, (23,
  // 79).
  start_selection(vt.term, 50, 500, Side::Left, SelectionKind::Simple);
  EXPECT_EQ(vt.term.selection()->anchor.point, (Point{23, 79}));

  vt.feed(lines(0, 40));
  vt.term.scroll_display(10);
  start_selection(vt.term, 0, 0, Side::Left, SelectionKind::Simple);
  // Buffer lines count from the top of the live screen and go negative into the history: viewport
  // row 0 less the offset of 10 is line -10.
  EXPECT_EQ(vt.term.selection()->anchor.point, (Point{-10, 0}));
}

TEST(Selection, KindsAndTheirText) {
  Vt vt(10, 5);
  // Row 0 soft-wraps into row 1; rows 2 and 3 are two hard lines; row 4 holds a wide character.
  vt.feed("foo hello_world bar\r\nab  \r\ncd\r\nx日y");
  EXPECT_EQ(vt.screen(), "foo hello_\nworld bar\nab\ncd\nx日y");

  struct Case {
    const char* name;
    SelectionKind kind;
    size_t r1, c1;
    // The half of the cell the pointer is on decides whether that cell belongs: starting on the
    // right half of "a" leaves it out.
    Side s1;
    size_t r2, c2;
    Side s2;
    std::optional<std::string> want;
  } cases[] = {
      {"soft wrap joins", SelectionKind::Simple, 0, 4, Side::Left, 1, 4, Side::Right, "hello_world"},
      {"hard lines stay apart, trailing blanks go", SelectionKind::Simple, 2, 0, Side::Left, 3, 9,
       Side::Right, "ab\ncd"},
      {"backwards", SelectionKind::Simple, 3, 1, Side::Right, 2, 0, Side::Left, "ab\ncd"},
      {"right half starts after the cell", SelectionKind::Simple, 2, 0, Side::Right, 2, 1,
       Side::Right, "b"},
      {"empty on one cell", SelectionKind::Simple, 2, 1, Side::Left, 2, 1, Side::Left, std::nullopt},
      {"blanks only", SelectionKind::Simple, 2, 5, Side::Left, 2, 8, Side::Right, std::nullopt},
      {"wide character once", SelectionKind::Simple, 4, 0, Side::Left, 4, 3, Side::Right, "x日y"},
      {"block", SelectionKind::Block, 2, 0, Side::Left, 3, 0, Side::Right, "a\nc"},
      {"block inverted corners", SelectionKind::Block, 3, 1, Side::Right, 2, 0, Side::Left,
       "ab\ncd"},
      {"word across a soft wrap", SelectionKind::Semantic, 1, 2, Side::Left, 1, 2, Side::Left,
       "hello_world"},
      {"word stops at separators", SelectionKind::Semantic, 0, 1, Side::Left, 0, 1, Side::Left,
       "foo"},
      {"lines take the logical line", SelectionKind::Lines, 1, 7, Side::Left, 1, 7, Side::Left,
       "foo hello_world bar"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(select(vt, c.kind, c.r1, c.c1, c.s1, c.r2, c.c2, c.s2), c.want) << c.name;

  EXPECT_TRUE(clear_selection(vt.term));
  EXPECT_FALSE(clear_selection(vt.term));
  update_selection(vt.term, 1, 1, Side::Left); // nothing selected: stays so
  EXPECT_FALSE(vt.term.selection());
}

TEST(Selection, FollowsItsTextIntoTheHistoryAndGoesWhenErased) {
  Vt vt(20, 4, 5);
  vt.feed(lines(0, 3));
  start_selection(vt.term, 1, 0, Side::Left, SelectionKind::Lines);
  EXPECT_EQ(selection_text(vt.term), "line 1");
  vt.feed(lines(3, 6));
  EXPECT_EQ(selection_text(vt.term), "line 1");
  EXPECT_LT(vt.term.selection()->anchor.point.line, 0);
  // Six more would put the text at line -8, beyond the oldest kept line, -5.
  vt.feed(lines(6, 12)); // scrolled past the five lines of history
  EXPECT_FALSE(vt.term.selection());

  start_selection(vt.term, 0, 0, Side::Left, SelectionKind::Lines);
  vt.feed("\x1b[2J");
  EXPECT_FALSE(vt.term.selection());
}

TEST(Selection, BufferTextHoldsTheHistory) {
  Vt vt(20, 4);
  // Eleven rows on a screen of four leave seven in the history, so the text must start there.
  vt.feed(lines(0, 10) + "last");
  const std::string text = buffer_text(vt.term);
  EXPECT_EQ(text.substr(0, 14), "line 0\nline 1\n");
  EXPECT_TRUE(text.ends_with("line 9\nlast"));
}

TEST(Search, FindsLiteralTermsInBufferOrder) {
  Vt vt(40, 5);
  vt.feed("bar foo\r\nFOO a.b axb (x\r\naaaa aaa\r\nÉTÉ 日本語");
  std::optional<Search> search;
  const auto count = [&](std::vector<std::string> terms) { return find(vt.term, search, terms); };

  EXPECT_EQ(count({}), 0u);
  EXPECT_FALSE(search);
  EXPECT_EQ(count({"", ""}), 0u);
  EXPECT_EQ(active_match(search), std::nullopt);

  // The dot is literal: "axb" on the same row is not a match.
  EXPECT_EQ(count({"a.b"}), 1u);
  EXPECT_EQ(search->matches[0], (Match{{1, 4}, {1, 6}}));
  EXPECT_EQ(count({"(x"}), 1u);
  EXPECT_EQ(count({"aa"}), 3u); // two in "aaaa", one in "aaa"
  // Case folds beyond ASCII: the buffer holds the word in capitals.
  EXPECT_EQ(count({"été"}), 1u);
  EXPECT_EQ(count({"本"}), 1u);
  // Three letters and a space fill columns 0 to 3 and the first wide character 4 and 5, so the
  // second spans 6 and 7.
  EXPECT_EQ(search->matches[0], (Match{{3, 6}, {3, 7}}));

  EXPECT_EQ(count({"bar", "foo"}), 3u);
  // Matches come in buffer order, not term order, with both terms merged into one list.
  EXPECT_EQ(search->matches, (std::vector<Match>{{{0, 0}, {0, 2}}, {{0, 4}, {0, 6}}, {{1, 0}, {1, 2}}}));
  EXPECT_EQ(active_match(search), 0u);
}

TEST(Search, MatchesSpanWrappedRowsOfOneByteAndOfWiderCharacters) {
  Vt vt(10, 5);
  // One line over three rows: plain letters, then wide characters and a combining mark, then
  // plain letters again.
  vt.feed("abcdefghij"
          "k日本xéyza"
          "bcdq");
  std::optional<Search> search;
  // Only a term found exactly once gives its span; none or several give a default Match.
  const auto first = [&](std::string term) {
    const std::vector<std::string> terms{std::move(term)};
    return find(vt.term, search, terms) == 1 ? search->matches[0] : Match{};
  };
  EXPECT_EQ(first("jk"), (Match{{0, 9}, {1, 0}}));
  EXPECT_EQ(first("本x"), (Match{{1, 3}, {1, 5}}));
  EXPECT_EQ(first("xe\u0301y"), (Match{{1, 5}, {1, 7}}));
  // z and a end the second row and b starts the third, so the match crosses from the row with wide
  // characters back to a plain one.
  EXPECT_EQ(first("zab"), (Match{{1, 8}, {2, 0}}));
  EXPECT_EQ(first("q"), (Match{{2, 3}, {2, 3}}));
}

TEST(Search, PlainTextMatchesAsTheRegexFindsThem) {
  // The pattern of the terms, and the same alternatives in a group, which the regex alone reads.
  std::mt19937 rng(5);
  const std::string letters = "aAbB c|.";
  for (int round = 0; round < 200; ++round) {
    Vt vt(12, 6);
    std::string bytes;
    for (int i = 0; i < 50; ++i)
      bytes +=
          rng() % 9 == 0 ? std::string("\r\n") : std::string(1, letters[rng() % letters.size()]);
    vt.feed(bytes);
    std::vector<std::string> terms;
    // n is drawn once, before the first round, and terms are never empty, so a pattern must come
    // back.
    for (size_t n = 1 + rng() % 3; terms.size() < n;) {
      std::string term;
      for (size_t k = 1 + rng() % 3; term.size() < k;)
        term += letters[rng() % letters.size()];
      terms.push_back(term);
    }
    const auto pattern = search_pattern(terms);
    ASSERT_TRUE(pattern);
    // substr(4) takes off the leading "(?i)", which is put back in front of the group so that both
    // patterns ignore case.
    const re2::RE2 grouped("(?i)(?:" + pattern->pattern().substr(4) + ")");
    const Grid& grid = vt.term.grid();
    const int32_t first = -int32_t(grid.history_size()), last = grid.screen_lines() - 1;
    ASSERT_EQ(search_lines(grid, *pattern, first, last), search_lines(grid, grouped, first, last))
        << testing::PrintToString(bytes) << " " << testing::PrintToString(terms);
  }
}

TEST(Search, ASearchMadeInPartsFindsWhatOneSearchFinds) {
  // Random lines, many of them wrapped over several rows and some in the history; parts of a
  // row or a few never cut a wrapped line's match off or find one twice.
  std::mt19937 rng(11);
  const std::string letters[] = {"a", "b", " ", "日", "x"};
  const std::vector<std::string> terms{"ab", "bx", "日x"};
  const auto pattern = search_pattern(terms);
  ASSERT_TRUE(pattern);
  for (int round = 0; round < 50; ++round) {
    Vt vt(7, 4);
    std::string bytes;
    for (int i = 0; i < 120; ++i)
      bytes += rng() % 15 == 0 ? std::string("\r\n") : letters[rng() % 5];
    // A sure match at the very end, so the whole result is never empty and the last rows count.
    bytes += "日x";
    vt.feed(bytes);
    const Grid& grid = vt.term.grid();
    const std::vector<Match> whole =
        search_lines(grid, *pattern, -int32_t(grid.history_size()), grid.screen_lines() - 1);
    // A part of 0 must still advance, or the loop below would never end.
    for (const size_t part : {size_t{0}, size_t{1}, size_t{2}, size_t{5}}) {
      SearchRun run = start_search(vt.term, pattern);
      size_t parts = 1;
      while (!search_some(vt.term, run, part))
        ++parts;
      // Each unfinished part must get through at least one row, so the calls cannot outnumber the
      // rows.
      EXPECT_LE(parts, grid.history_size() + grid.screen_lines());
      EXPECT_TRUE(search_some(vt.term, run, part)) << "a finished run stays finished";
      ASSERT_EQ(run.matches, whole) << testing::PrintToString(bytes) << " in parts of " << part;
    }
  }
  // Installed, the run is the search with its first match current.
  Vt vt(20, 4);
  vt.feed("ab\r\nxx ab");
  SearchRun run = start_search(vt.term, pattern);
  ASSERT_TRUE(search_some(vt.term, run, 100));
  std::optional<Search> search;
  EXPECT_EQ(install_search(std::move(run), search), 2u);
  EXPECT_EQ(active_match(search), 0u);
  EXPECT_EQ(search->matches[1], (Match{{1, 3}, {1, 4}}));
}

TEST(Search, SelectingAMatchWrapsItsIndexAndScrollsItIntoView) {
  Vt vt(20, 24);
  std::optional<Search> none;
  EXPECT_FALSE(select_match(vt.term, none, 1));

  for (int i = 0; i < 30; ++i)
    vt.feed("x\r\n");
  vt.feed("needle\r\n");
  for (int i = 0; i < 222; ++i)
    vt.feed("x\r\n");
  vt.feed("\x1b[21Hneedle"); // screen row 20
  std::optional<Search> search;
  const std::vector<std::string> terms{"needle"};
  ASSERT_EQ(find(vt.term, search, terms), 2u);
  // The first needle is row 30 of 254; the screen starts at row 230, and 30 - 230 = -200.
  ASSERT_EQ(search->matches[0].start.line, -200);

  EXPECT_TRUE(select_match(vt.term, search, 0));
  // Line -200 shown with an offset of 208 lands on viewport row 8, inside the 24 rows.
  EXPECT_EQ(vt.term.grid().display_offset(), 208u);
  // Index -1 wraps to the last of the two matches, on the live screen, which brings the offset
  // back to 0.
  EXPECT_TRUE(select_match(vt.term, search, -1));
  EXPECT_EQ(active_match(search), 1u);
  EXPECT_EQ(vt.term.grid().display_offset(), 0u);

  vt.feed("\x1b[Hneedle needle needle");
  // One in the history, three on the top row and one on row 20.
  ASSERT_EQ(find(vt.term, search, terms), 5u);
  select_match(vt.term, search, -1);
  EXPECT_EQ(active_match(search), 4u);
  // 7 wraps to 2 among five matches.
  select_match(vt.term, search, 7);
  EXPECT_EQ(active_match(search), 2u);
}
