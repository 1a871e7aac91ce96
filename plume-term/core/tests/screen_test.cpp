// Byte streams and the screen text and attribute runs they leave.
#include <gtest/gtest.h>

#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using vt_test::Vt;

struct ScreenCase {
  const char* name;
  std::string input;
  std::string text;        // screen rows joined with "\n", trailing empty rows dropped
  std::string styles = ""; // runs of non-default cells, see Vt::styles
  uint16_t columns = 10;
  uint16_t lines = 5;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class ScreenTable : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenTable, LeavesTextAndAttributes) {
  const ScreenCase& c = GetParam();
  Vt vt(c.columns, c.lines);
  vt.feed(c.input);
  EXPECT_EQ(vt.screen(), c.text);
  EXPECT_EQ(vt.styles(), c.styles);
}

const ScreenCase kCases[] = {
    // Line breaks: CR LF returns to the first column, LF alone only moves down.
    {"crlf", "ab\r\ncd", "ab\ncd"},
    {"lf_alone", "ab\ncd", "ab\n  cd"},
    // SGR attributes on and off.
    {"sgr_on", "\x1b[1;2;3;4;7;8;9mA\x1b[0mB", "AB",
     "0:0-0 bold dim italic inverse hidden strike ul=single"},
    {"sgr_off", "\x1b[1;2;3;4;7;8;9m\x1b[22mA\x1b[23mB\x1b[24mC\x1b[27mD\x1b[28mE\x1b[29mF",
     "ABCDEF",
     "0:0-0 italic inverse hidden strike ul=single | 0:1-1 inverse hidden strike ul=single | "
     "0:2-2 inverse hidden strike | 0:3-3 hidden strike | 0:4-4 strike"},
    {"sgr_empty_resets", "\x1b[1;31mA\x1b[mB", "AB", "0:0-0 fg=n1 bold"},
    {"double_underline_21", "\x1b[21mA", "A", "0:0-0 ul=double"},
    {"underline_kinds", "\x1b[4:3mA\x1b[4:2mB\x1b[4:4mC\x1b[4:5mD\x1b[4:1mE\x1b[4:0mF", "ABCDEF",
     "0:0-0 ul=curly | 0:1-1 ul=double | 0:2-2 ul=dotted | 0:3-3 ul=dashed | 0:4-4 ul=single"},
    // Colours: named, bright, defaults.
    {"named_colors", "\x1b[31mA\x1b[92mB\x1b[44mC\x1b[103mD\x1b[39;49mE", "ABCDE",
     "0:0-0 fg=n1 | 0:1-1 fg=n10 | 0:2-2 fg=n10 bg=n4 | 0:3-3 fg=n10 bg=n11"},
    // 256 colours and truecolour in the ';' and ':' forms.
    {"indexed_semicolon", "\x1b[38;5;196mA\x1b[48;5;21mB", "AB",
     "0:0-0 fg=i196 | 0:1-1 fg=i196 bg=i21"},
    {"indexed_colon", "\x1b[38:5:100;48:5:7mA", "A", "0:0-0 fg=i100 bg=i7"},
    {"rgb_semicolon", "\x1b[38;2;1;2;3;48;2;250;251;252mA", "A", "0:0-0 fg=#010203 bg=#fafbfc"},
    {"rgb_colon_with_colour_space", "\x1b[38:2::10:20:30mA", "A", "0:0-0 fg=#0a141e"},
    {"rgb_colon_without_colour_space", "\x1b[38:2:10:20:30;1mA", "A", "0:0-0 fg=#0a141e bold"},
    {"rgb_out_of_range_ignored", "\x1b[38;2;1;300;3;1mA", "A", "0:0-0 bold"},
    // The underline colour is read and dropped; what follows it still applies.
    {"underline_color_dropped", "\x1b[58;2;1;2;3;31mA\x1b[58:5:9;1mB", "AB",
     "0:0-0 fg=n1 | 0:1-1 fg=n1 bold"},
    // DEC line drawing through ESC ( 0, and through G1 with SO/SI.
    {"dec_graphics_g0", "\x1b(0lqk\x1b(Bx", "┌─┐x"},
    {"dec_graphics_shift_out", "\x1b)0a\x0eqx\x0fq", "a─│q"},
    // Scroll region: reverse index at its top scrolls only the region down.
    {"region_reverse_index", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[2H\x1bM", "1\n\n2\n3\n5"},
    {"region_linefeed", "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4H\nx", "1\n3\n4\nx\n5"},
    // Insert and delete lines inside the region.
    {"insert_lines", "1\r\n2\r\n3\r\n4\x1b[2H\x1b[2L", "1\n\n\n2\n3"},
    {"delete_lines", "1\r\n2\r\n3\r\n4\r\n5\x1b[2H\x1b[2M", "1\n4\n5"},
    {"delete_lines_in_region", "1\r\n2\r\n3\r\n4\r\n5\x1b[1;3r\x1b[1H\x1b[M", "2\n3\n\n4\n5"},
    // Alternate screen: 1049 restores the primary screen and its cursor.
    {"alt_screen_1049", "prim\x1b[?1049halt\x1b[2J\x1b[3;3Hxx\x1b[?1049l!", "prim!"},
    {"alt_screen_47_keeps_cursor", "ab\x1b[?47hzz\x1b[?47lc", "ab  c"},
    // A wide character that does not fit in the last column wraps whole.
    {"wide_at_last_column", "123456789中x", "123456789\n中x"},
    {"wide_fits_exactly", "12345678中x", "12345678中\nx"},
    {"wide_overwritten_half", "中文\x1b[2Gx", " x文"},
    // Combining marks join the character before them; zero-width too.
    {"combining", "e\xCC\x81x\xE2\x80\x8By", "e\u0301x\u200By"},
    {"combining_on_wide", "中\xCC\x81", "中\u0301"},
    {"combining_at_row_start_dropped",
     "\xCC\x81"
     "a",
     "a"},
    // Tab stops: defaults every 8, set with HTS, cleared with TBC.
    {"tab_default", "a\tb\tc", "a       b  c", "", 12},
    {"tab_set_and_clear", "\x1b[3g\x1b[4G\x1bH\ra\tb\tc", "a  b     c", "", 10},
    {"back_tab", "\tab\x1b[Zc", "        cb", "", 12},
    // Editing within a row.
    {"insert_chars", "abcdef\x1b[3G\x1b[2@", "ab  cdef"},
    {"delete_chars", "abcdef\x1b[3G\x1b[2P", "abef"},
    {"erase_chars", "abcdef\x1b[3G\x1b[2X", "ab  ef"},
    {"erase_line_right_left_all", "abcdef\x1b[3G\x1b[K\r\nabcdef\x1b[3G\x1b[1K\r\nabc\x1b[2K",
     "ab\n   def"},
    {"erase_below", "1\r\n2\r\n3\x1b[2;1H\x1b[J", "1"},
    {"erase_above", "1\r\n2\r\n3\x1b[2;1H\x1b[1J", "\n\n3"},
    {"erase_background_colour", "\x1b[41m\x1b[2K", "", "0:0-9 bg=n1"},
    {"repeat", "ab\x1b[3b", "abbbb"},
    {"repeat_clamped_to_screen", "x\x1b[65535b",
     "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nx"},
    // Cursor addressing, origin mode and clamping.
    {"cursor_addressing", "\x1b[3;4Hx\x1b[1;1Hy\x1b[99;99Hz", "y\n\n   x\n\n         z"},
    {"cursor_relative", "\x1b[3;3Hx\x1b[2Ay\x1b[3Dz\x1b[Bw\x1b[5Cv", " z y\n  w     v\n  x"},
    {"origin_mode", "\x1b[2;4r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", "\nx\n\ny"},
    {"save_restore_cursor",
     "ab\x1b"
     "7\x1b[3;3Hcd\x1b"
     "8ef",
     "abef\n\n  cd"},
    // Auto-wrap off: the rest of a long line lands in the last column.
    {"no_autowrap", "\x1b[?7l123456789abc", "123456789c"},
    {"autowrap_marks_row", "123456789abc", "123456789a\nbc"},
    // Insert mode shifts the row.
    {"insert_mode", "abc\x1b[1G\x1b[4hX\x1b[4lY", "XYbc"},
    // Bad UTF-8 becomes U+FFFD; raw 0x9B is not a control sequence introducer.
    {"bad_utf8",
     "a\xFF"
     "b\xE4\xB8"
     "c",
     "a\uFFFDb\uFFFDc"},
    {"raw_c1_is_text",
     "a\x9B"
     "31mb",
     "a\uFFFD31mb"},
    // Strings that the core does not understand are skipped.
    {"dcs_apc_skipped", "a\x1bPq#0;1\x1b\\b\x1b_hidden\x1b\\c\x1b^pm\x1b\\d", "abcd"},
    {"osc_unknown_skipped",
     "a\x1b]777;notify;x\x07"
     "b",
     "ab"},
    {"can_aborts_sequence",
     "a\x1b[3\x18"
     "4b",
     "a4b"},
    // RIS clears the screen and attributes; DECSTR keeps the screen.
    {"full_reset",
     "\x1b[31mab\x1b"
     "cc",
     "c"},
    {"soft_reset", "\x1b[31mab\x1b[!pc", "abc", "0:0-1 fg=n1"},
};

INSTANTIATE_TEST_SUITE_P(Streams, ScreenTable, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Screen, OutputIsTheSameWhateverTheChunks) {
  const std::string stream = "\x1b[1;38;2;1;2;3mhi\xE4\xB8\xAD\x1b]0;t\x07\x1b[2;3H\xCC\x81"
                             "x\x1b(0q\x1b(B\r\nend";
  Vt whole(20, 5);
  whole.feed(stream);
  Vt bytes(20, 5);
  for (char c : stream)
    bytes.feed(std::string_view(&c, 1));
  EXPECT_EQ(bytes.screen(), whole.screen());
  EXPECT_EQ(bytes.styles(), whole.styles());
  EXPECT_EQ(bytes.term.cursor(), whole.term.cursor());
}

TEST(Screen, ScrolledRowsEnterTheHistoryWithTheirContent) {
  Vt vt(10, 3, 500);
  vt.feed("abc\r\n\x1b[44m \x1b[m\r\n\r\n\r\n1234567890");
  const Grid& g = vt.term.grid();
  ASSERT_EQ(g.history_size(), 2u);
  EXPECT_EQ(g.row(-2).content_length(), 3u); // "abc"
  EXPECT_EQ(g.row(-1).content_length(), 1u); // a coloured blank is not blank
  EXPECT_EQ(vt.all_lines(), (std::vector<std::string>{"abc", "", "", "", "1234567890"}));
}

TEST(Screen, HistoryKeepsItsLimitAndDropsTheOldest) {
  Vt vt(10, 5, 500);
  for (int i = 0; i < 2000; ++i)
    vt.feed(std::to_string(i) + "\r\n");
  EXPECT_EQ(vt.term.grid().history_size(), 500u);
  EXPECT_EQ(vt.line(-500), "1496");
  EXPECT_EQ(vt.line(3), "1999");
  vt.feed("\x1b[3J");
  EXPECT_EQ(vt.term.grid().history_size(), 0u);
  EXPECT_EQ(vt.line(3), "1999");
}

TEST(Screen, ViewportStaysOnItsTextWhileOutputArrives) {
  Vt vt(10, 3, 100);
  for (int i = 0; i < 20; ++i)
    vt.feed(std::to_string(i) + "\r\n");
  vt.term.scroll_display(5);
  auto top_visible = [&] { return vt_test::row_text(vt.term.renderable_content().row(0)); };
  const std::string before = top_visible();
  vt.feed("x\r\ny\r\nz\r\n");
  EXPECT_EQ(vt.term.grid().display_offset(), 8u);
  EXPECT_EQ(top_visible(), before);
  // Never further back than the history reaches.
  vt.term.scroll_display(1000);
  EXPECT_EQ(vt.term.grid().display_offset(), vt.term.grid().history_size());
  vt.feed("more\r\n");
  EXPECT_EQ(vt.term.grid().display_offset(), vt.term.grid().history_size());
}

TEST(Screen, AlternateScreenKeepsNoHistory) {
  Vt vt(10, 3, 100);
  vt.feed("keep\r\n\x1b[?1049h");
  for (int i = 0; i < 10; ++i)
    vt.feed("line\r\n");
  EXPECT_EQ(vt.term.grid().history_size(), 0u);
  vt.feed("\x1b[?1049l");
  EXPECT_EQ(vt.term.grid().history_size(), 0u);
  EXPECT_EQ(vt.screen(), "keep");
}

} // namespace
