// Resizing: soft-wrapped lines of the primary screen and its history are rewrapped, the
// alternate screen is cut or padded, and the cursor stays on its character.
#include <gtest/gtest.h>

#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using vt_test::Vt;

// Feeds text to a small terminal, resizes it and checks the rows, wrap flags, history size and
// cursor that result. The helper repeats 0 to 9, so 12 characters give "012345678901" and a lost
// or doubled cell shows in the text. Points are line, then column, counted from 0 at the top of
// the screen. Several tests resize more than once or type afterwards, because a wrong wrap flag or
// cursor may show only at the next step.
std::string digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    s += char('0' + i % 10);
  return s;
}

TEST(Resize, LongLineRewrapsBothWays) {
  Vt vt(80, 10);
  const std::string line = digits(100);
  vt.feed(line);
  EXPECT_EQ(vt.line(0), line.substr(0, 80));
  EXPECT_TRUE(vt.term.grid().row(0).wrapped());
  EXPECT_EQ(vt.line(1), line.substr(80));
  EXPECT_EQ(vt.term.cursor(), (Point{1, 20}));

  // At 80 columns the 100 characters take 80 + 20 cells, with the cursor at column 20 of row 1; at
  // 120 they fit in row 0, so it moves to column 100.
  vt.term.resize({120, 10});
  EXPECT_EQ(vt.line(0), line);
  EXPECT_FALSE(vt.term.grid().row(0).wrapped());
  EXPECT_EQ(vt.line(1), "");
  EXPECT_EQ(vt.term.cursor(), (Point{0, 100}));

  vt.term.resize({80, 10});
  EXPECT_EQ(vt.line(0), line.substr(0, 80));
  EXPECT_TRUE(vt.term.grid().row(0).wrapped());
  EXPECT_EQ(vt.line(1), line.substr(80));
  EXPECT_EQ(vt.term.cursor(), (Point{1, 20}));
  vt.feed("!");
  EXPECT_EQ(vt.line(1), line.substr(80) + "!");
}

TEST(Resize, CursorAfterAFullRowWaitsToWrap) {
  Vt vt(10, 5);
  vt.feed("0123456789abcde"); // cursor after "e" at column 5 of row 1
  vt.term.resize({15, 5});
  EXPECT_EQ(vt.line(0), "0123456789abcde");
  // The 15 characters fill the new width exactly. Column 15 does not exist, so the cursor stays on
  // 14 with a pending wrap and the next character starts row 1.
  EXPECT_EQ(vt.term.cursor(), (Point{0, 14}));
  EXPECT_TRUE(vt.term.cursor_pending_wrap());
  vt.feed("f");
  EXPECT_EQ(vt.line(1), "f");
}

TEST(Resize, HistoryLinesAreRewrappedToo) {
  Vt vt(20, 3, 100);
  const std::string long_line = digits(30);
  vt.feed(long_line + "\r\nshort\r\n" + long_line + "\r\na\r\nb\r\nprompt");
  ASSERT_EQ(vt.all_lines(), (std::vector<std::string>{long_line.substr(0, 20), long_line.substr(20),
                                                      "short", long_line.substr(0, 20),
                                                      long_line.substr(20), "a", "b", "prompt"}));
  vt.term.resize({40, 3});
  EXPECT_EQ(vt.all_lines(),
            (std::vector<std::string>{long_line, "short", long_line, "a", "b", "prompt"}));
  EXPECT_EQ(vt.term.cursor(), (Point{2, 6}));
  vt.term.resize({10, 3});
  // Each 30-digit line took two rows at 20 columns and one at 40; it now takes three.
  EXPECT_EQ(vt.all_lines(), (std::vector<std::string>{"0123456789", "0123456789", "0123456789",
                                                      "short", "0123456789", "0123456789",
                                                      "0123456789", "a", "b", "prompt"}));
  EXPECT_EQ(vt.term.cursor(), (Point{2, 6}));
}

TEST(Resize, WideCharactersWrapWholeAndPaddingIsNotText) {
  Vt vt(7, 3);
  vt.feed("ab中文字"); // 2 + 6 cells: 字 does not fit after 文 at columns 4-5
  EXPECT_EQ(vt.line(0), "ab中文");
  EXPECT_EQ(vt.line(1), "字");
  // At width 7 the last cell of row 0 was only padding. It has to be dropped when the rows join,
  // or a space would appear before 字.
  vt.term.resize({8, 3});
  EXPECT_EQ(vt.line(0), "ab中文字");
  vt.term.resize({5, 3});
  EXPECT_EQ(vt.line(0), "ab中");
  EXPECT_EQ(vt.line(1), "文字");
  EXPECT_EQ(vt.term.cursor(), (Point{1, 4}));
}

TEST(Resize, CombiningMarksMoveWithTheirCharacter) {
  Vt vt(4, 3);
  vt.feed("abcde\xCC\x81"
          "f");
  vt.term.resize({3, 3});
  // The mark takes no column, so d, the accented e and f exactly fill the three cells.
  EXPECT_EQ(vt.line(1), "de\u0301f");
}

TEST(Resize, AlternateScreenIsCutNotRewrapped) {
  Vt vt(10, 4);
  vt.feed("\x1b[?1049h0123456789abc");
  vt.term.resize({5, 4});
  // The digits 56789 are lost for good: widening to 12 brings nothing back and does not join the
  // two rows.
  EXPECT_EQ(vt.screen(), "01234\nabc");
  vt.term.resize({12, 4});
  EXPECT_EQ(vt.screen(), "01234\nabc");
  EXPECT_EQ(vt.term.cursor(), (Point{1, 3}));
}

TEST(Resize, PrimaryScreenIsRewrappedBehindTheAlternateScreen) {
  Vt vt(10, 4);
  vt.feed(digits(15) + "\x1b[?1049hfull screen");
  vt.term.resize({20, 4});
  vt.feed("\x1b[?1049l!");
  // The "!" lands right after the 15 digits, so the saved primary cursor was moved by the rewrap
  // as well.
  EXPECT_EQ(vt.screen(), digits(15) + "!");
}

TEST(Resize, ShorterScreenPushesLinesAboveTheCursorIntoTheHistory) {
  Vt vt(10, 6, 100);
  vt.feed("1\r\n2\r\n3\r\n4\r\n5");
  // The cursor is on row 4, so two rows must leave at the top to keep it on a screen of three; it
  // ends on row 2.
  vt.term.resize({10, 3});
  EXPECT_EQ(vt.all_lines(), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(vt.term.grid().history_size(), 2u);
  EXPECT_EQ(vt.term.cursor(), (Point{2, 1}));
  // A taller screen takes them back.
  vt.term.resize({10, 6});
  EXPECT_EQ(vt.term.grid().history_size(), 0u);
  EXPECT_EQ(vt.screen(), "1\n2\n3\n4\n5");
  EXPECT_EQ(vt.term.cursor(), (Point{4, 1}));
}

TEST(Resize, ShorterScreenCutsRowsBelowTheCursor) {
  Vt vt(10, 6, 100);
  vt.feed("1\r\n2\r\n3\r\n4\r\n5\x1b[2;1H");
  // The cursor on row 1 already fits in three rows, so rows are taken from the bottom and nothing
  // enters the history.
  vt.term.resize({10, 3});
  EXPECT_EQ(vt.term.grid().history_size(), 0u);
  EXPECT_EQ(vt.screen(), "1\n2\n3");
  EXPECT_EQ(vt.term.cursor(), (Point{1, 0}));
}

TEST(Resize, HistoryOf500KeepsItsLimitThroughResizes) {
  Vt vt(20, 5, 500);
  for (int i = 0; i < 1000; ++i)
    vt.feed(digits(30) + "\r\n");
  EXPECT_EQ(vt.term.grid().history_size(), 500u);
  vt.term.resize({10, 5});
  EXPECT_EQ(vt.term.grid().history_size(), 500u);
  // Wider rows need fewer of them: 500 rows of three-row lines come back as 166 lines.
  vt.term.resize({40, 5});
  // The 500 history rows and 4 filled screen rows hold 168 lines of three rows. Two of them stay
  // on the screen above the cursor's empty row, which leaves 166.
  EXPECT_EQ(vt.term.grid().history_size(), 166u);
  // A line that is neither empty nor complete would mean the rewrap had cut or joined text at the
  // edge of the history.
  for (const std::string& l : vt.all_lines())
    EXPECT_TRUE(l.empty() || l == digits(30)) << l;
}

} // namespace
