// What the core answers itself, the events it reports, and the mode bits it keeps.
#include <gtest/gtest.h>

#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using vt_test::Vt;

// Feeds escape sequences to a Vt fixture and checks what the core does with them: the bytes it
// writes back, the events it queues and the state it keeps in term, such as mode bits, colour
// overrides and cursor shape. Plain queries form a table run through one parameterised test. Pixel
// size, colour and clipboard queries come out as events that carry a formatter, which the tests
// call with sample values to see the reply text. Tests share no terminal, but within one test
// state and events build up from feed to feed.
struct ReplyCase {
  const char* name;
  std::string input;
  std::string reply;
};
// gtest finds this overload by argument-dependent lookup and prints the short name in failure
// messages instead of dumping the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreReplies : public testing::TestWithParam<ReplyCase> {};

TEST_P(CoreReplies, AreWrittenBackToTheProgram) {
  // Columns come first, then lines. The text_area_in_characters case depends on this size: its
  // reply gives 24 lines before 80 columns.
  Vt vt(80, 24);
  vt.feed(GetParam().input);
  EXPECT_EQ(vt.replies(), GetParam().reply);
}

// The last field of a DECRQM reply is 1 for set, 2 for reset and 0 for a mode the core does not
// know. In dsr_cursor_origin_mode the region starts at row 3, so row 2 of the region is screen row
// 4, yet the report must still say 2. The lambda turns each name into part of a test name, so
// names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Queries, CoreReplies,
    testing::Values(
        ReplyCase{"da1", "\x1b[c", "\x1b[?62;22c"},
        ReplyCase{"da1_zero", "\x1b[0c", "\x1b[?62;22c"},
        ReplyCase{"da2", "\x1b[>c", "\x1b[>1;10;0c"}, ReplyCase{"dsr_status", "\x1b[5n", "\x1b[0n"},
        ReplyCase{"dsr_cursor", "\x1b[5;7H\x1b[6n", "\x1b[5;7R"},
        ReplyCase{"dsr_cursor_origin_mode", "\x1b[3;10r\x1b[?6h\x1b[2;4H\x1b[6n", "\x1b[2;4R"},
        ReplyCase{"text_area_in_characters", "\x1b[18t", "\x1b[8;24;80t"},
        ReplyCase{"decrqm_reset", "\x1b[?2004$p", "\x1b[?2004;2$y"},
        ReplyCase{"decrqm_set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        ReplyCase{"decrqm_default_on", "\x1b[?1007$p\x1b[?7$p", "\x1b[?1007;1$y\x1b[?7;1$y"},
        ReplyCase{"decrqm_unknown", "\x1b[?9999$p", "\x1b[?9999;0$y"},
        ReplyCase{"decrqm_sync", "\x1b[?2026$p", "\x1b[?2026;2$y"},
        ReplyCase{"decrqm_insert", "\x1b[4h\x1b[4$p\x1b[20$p", "\x1b[4;1$y\x1b[20;0$y"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Events, TextAreaSizeRequestFormatsPixels) {
  Vt vt;
  vt.feed("\x1b[14t");
  const auto requests = vt.events_of<event::TextAreaSizeRequest>();
  ASSERT_EQ(requests.size(), 1u);
  // The reply gives height before width: 24 lines of 16 pixels make 384, and 80 columns of 8
  // pixels make 640.
  EXPECT_EQ(requests[0].formatter(WindowSize{24, 80, 8, 16}), "\x1b[4;384;640t");
  // Nothing is sent for this query by the core itself; the reply text comes only from calling the
  // formatter.
  EXPECT_EQ(vt.replies(), "");
}

TEST(Events, ColorQueriesAnswerInTheirFormAndTerminator) {
  Vt vt;
  // Four sequences give five requests, because the last one chains palette entries 5 and 17. BEL
  // and ST endings are mixed so that each formatter has to remember its own.
  vt.feed("\x1b]11;?\x07\x1b]10;?\x1b\\\x1b]12;?\x07\x1b]4;5;?;17;?\x1b\\");
  const auto requests = vt.events_of<event::ColorRequest>();
  ASSERT_EQ(requests.size(), 5u);
  const Rgb c{0x12, 0x34, 0xAB};
  EXPECT_EQ(requests[0].index, named::kBackground);
  // Each 8-bit channel is written twice to make 16 bits, so 0x12 becomes 1212 and 0xAB becomes
  // abab.
  EXPECT_EQ(requests[0].formatter(c), "\x1b]11;rgb:1212/3434/abab\x07");
  EXPECT_EQ(requests[1].index, named::kForeground);
  EXPECT_EQ(requests[1].formatter(c), "\x1b]10;rgb:1212/3434/abab\x1b\\");
  EXPECT_EQ(requests[2].index, named::kCursor);
  EXPECT_EQ(requests[3].index, 5);
  EXPECT_EQ(requests[3].formatter(c), "\x1b]4;5;rgb:1212/3434/abab\x1b\\");
  EXPECT_EQ(requests[4].index, 17);
}

TEST(Events, PaletteIndexOutsideTheTableIsIgnored) {
  Vt vt;
  // 256 is the first index past a 256-entry palette. Both queries and assignments are tried, since
  // either could reach outside the table.
  vt.feed("\x1b]4;300;?\x07\x1b]4;256;?\x07\x1b]4;300;#ffffff\x07\x1b]4;-1;#ffffff\x07");
  EXPECT_TRUE(vt.events_of<event::ColorRequest>().empty());
  EXPECT_EQ(vt.term.colors(), ColorOverrides{});
}

TEST(Events, ProgramsSetAndResetColours) {
  Vt vt;
  // The rgb: form scales each channel by its digit count: f becomes FF, 80 stays 80 and 1234
  // becomes 12. The short # form instead puts its digit in the high half, so #abc gives A0 B0 C0.
  // Entry 4 lacks a channel and stays unset, without undoing the pairs before it.
  vt.feed("\x1b]4;1;rgb:f/80/1234;2;#abc;3;#a1b2c3;4;rgb:1/2\x07");
  EXPECT_EQ(vt.term.colors()[1], (Rgb{0xFF, 0x80, 0x12}));
  EXPECT_EQ(vt.term.colors()[2], (Rgb{0xA0, 0xB0, 0xC0}));
  EXPECT_EQ(vt.term.colors()[3], (Rgb{0xA1, 0xB2, 0xC3}));
  EXPECT_FALSE(vt.term.colors()[4]); // malformed
  // With an index, OSC 104 resets that entry alone; without one, as in the next feed, it clears
  // the remaining palette overrides too.
  vt.feed("\x1b]104;1\x07");
  EXPECT_FALSE(vt.term.colors()[1]);
  EXPECT_TRUE(vt.term.colors()[2]);
  vt.feed("\x1b]104\x07");
  EXPECT_FALSE(vt.term.colors()[2]);

  // Foreground, background and cursor, also chained in one sequence.
  vt.feed("\x1b]10;#ff0000;#00ff00\x07\x1b]12;rgb:00/00/ff\x1b\\");
  EXPECT_EQ(vt.term.colors()[named::kForeground], (Rgb{0xFF, 0, 0}));
  // A second value after OSC 10 moves on to the next dynamic colour, so it sets the background.
  EXPECT_EQ(vt.term.colors()[named::kBackground], (Rgb{0, 0xFF, 0}));
  EXPECT_EQ(vt.term.colors()[named::kCursor], (Rgb{0, 0, 0xFF}));
  vt.feed("\x1b]110\x07\x1b]111\x07");
  EXPECT_FALSE(vt.term.colors()[named::kForeground]);
  EXPECT_FALSE(vt.term.colors()[named::kBackground]);
  EXPECT_TRUE(vt.term.colors()[named::kCursor]);
}

TEST(Events, ClipboardStore) {
  Vt vt;
  // The letter picks the target: c is the clipboard, p the selection. Characters outside the
  // base64 alphabet produce no event at all, not an event with empty text.
  vt.feed("\x1b]52;c;aGVsbG8=\x07\x1b]52;p;d29ybGQ\x1b\\\x1b]52;c;!!!!\x07\x1b]52;c;aGVsbG8\x07");
  const auto stores = vt.events_of<event::ClipboardStore>();
  ASSERT_EQ(stores.size(), 3u); // the invalid one gives nothing
  EXPECT_EQ(stores[0].kind, ClipboardKind::Clipboard);
  EXPECT_EQ(stores[0].text, "hello");
  EXPECT_EQ(stores[1].kind, ClipboardKind::Selection);
  EXPECT_EQ(stores[1].text, "world");
  EXPECT_EQ(stores[2].text, "hello"); // padding is optional
}

TEST(Events, ClipboardStoreIsCappedAtOneMebibyte) {
  Vt vt;
  const size_t big = kMaxClipboardLength + kMaxClipboardLength / 2;
  std::string b64;
  // Four base64 characters decode to three bytes. Rounding the group count up makes the decoded
  // text at least one and a half times the limit.
  while (b64.size() < (big + 2) / 3 * 4)
    b64 += "QUFB"; // "AAA"
  vt.feed("\x1b]52;"
          "c;" +
          b64 +
          "\x07"
          "after");
  const auto stores = vt.events_of<event::ClipboardStore>();
  ASSERT_EQ(stores.size(), 1u);
  // Text over the limit is cut, not refused, and what is kept still decodes correctly.
  EXPECT_EQ(stores[0].text.size(), kMaxClipboardLength);
  EXPECT_EQ(stores[0].text.find_first_not_of('A'), std::string::npos);
  // The parser has to read the oversized payload up to its BEL; otherwise the rest of it would
  // show up on the screen.
  EXPECT_EQ(vt.screen(), "after");
}

TEST(Events, ClipboardLoadOnlyWhenAllowed) {
  Vt closed;
  closed.feed("\x1b]52;c;?\x07");
  EXPECT_TRUE(closed.events_of<event::ClipboardLoad>().empty());
  EXPECT_EQ(closed.replies(), "");

  Vt open(80, 24, 100, Config{.allow_clipboard_load = true});
  open.feed("\x1b]52;c;?\x1b\\");
  const auto loads = open.events_of<event::ClipboardLoad>();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].formatter("hi"), "\x1b]52;c;aGk=\x1b\\");
}

TEST(Events, TitleSetResetCutAndCleaned) {
  Vt vt;
  vt.feed("\x1b]0;hello\x07\x1b]2;w\xC3\xB6rld\x1b\\\x1b]2;\x07\x1b]0;bad\xFF\x07");
  vt.feed("\x1b]2;" + std::string(10000, 'x') + "\x07");
  std::vector<std::string> seen;
  // Title and ResetTitle are separate event types, so the list is walked once to keep their
  // relative order, which events_of for a single type would lose.
  for (const Event& e : vt.events()) {
    if (auto* t = std::get_if<event::Title>(&e))
      seen.push_back(t->text);
    else if (std::holds_alternative<event::ResetTitle>(e))
      seen.push_back("<reset>");
  }
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "hello");
  EXPECT_EQ(seen[1], "w\xC3\xB6rld");
  EXPECT_EQ(seen[2], "<reset>");
  EXPECT_EQ(seen[3], "bad\uFFFD");
  EXPECT_EQ(seen[4], std::string(kMaxTitleLength, 'x'));
}

TEST(Events, BellAndOneWakeupPerChunk) {
  Vt vt;
  // The literal is split because a hex escape takes every hex digit after it, so the b would
  // become part of \x07.
  vt.feed("a\x07"
          "b\x07");
  EXPECT_EQ(vt.events_of<event::Bell>().size(), 2u);
  EXPECT_EQ(vt.events_of<event::Wakeup>().size(), 1u);
  vt.feed("c");
  EXPECT_EQ(vt.events_of<event::Wakeup>().size(), 2u);
}

struct ModeCase {
  uint16_t number;
  uint32_t bit;
};

TEST(Modes, EachBitIsSetAndClearedByItsPrivateMode) {
  const ModeCase cases[] = {
      {1, mode::kAppCursor},    {1000, mode::kMouseClick},      {2004, mode::kBracketedPaste},
      {1006, mode::kSgrMouse},  {1003, mode::kMouseMotion},     {1004, mode::kFocusReporting},
      {47, mode::kAltScreen},   {1047, mode::kAltScreen},       {1049, mode::kAltScreen},
      {1002, mode::kMouseDrag}, {1007, mode::kAlternateScroll},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.number);
    Vt vt;
    const std::string n = std::to_string(c.number);
    vt.feed("\x1b[?" + n + "h");
    // Alternate scroll is on by default, so its bit is expected next to the tested one. For 1007
    // itself, setting changes nothing and clearing leaves 0.
    EXPECT_EQ(vt.term.mode(), c.bit | mode::kAlternateScroll);
    vt.feed("\x1b[?" + n + "l");
    EXPECT_EQ(vt.term.mode(), c.bit == mode::kAlternateScroll ? 0 : mode::kAlternateScroll);
  }
}

TEST(Modes, MouseReportingModesExcludeEachOtherAndDirtyThePointer) {
  Vt vt;
  vt.feed("\x1b[?1000h\x1b[?1002h");
  EXPECT_EQ(vt.term.mode() & (mode::kMouseClick | mode::kMouseDrag), mode::kMouseDrag);
  vt.feed("\x1b[?1002h"); // no change, no event
  vt.feed("\x1b[?1002l\x1b[?1006h");
  // The four events come from 1000h, the first 1002h, 1002l and 1006h.
  EXPECT_EQ(vt.events_of<event::MouseCursorDirty>().size(), 4u);
  // Turning drag reporting off does not bring back the click mode it replaced.
  EXPECT_EQ(vt.term.mode(), mode::kSgrMouse | mode::kAlternateScroll);
}

TEST(Modes, CursorShapeAndBlinking) {
  Vt vt;
  EXPECT_EQ(vt.term.cursor_shape(), CursorShape::Block);
  vt.feed("\x1b[5 q");
  EXPECT_EQ(vt.term.cursor_shape(), CursorShape::Beam);
  EXPECT_TRUE(vt.term.cursor_blinking());
  vt.feed("\x1b[4 q");
  EXPECT_EQ(vt.term.cursor_shape(), CursorShape::Underline);
  EXPECT_FALSE(vt.term.cursor_blinking());
  vt.feed("\x1b[2 q"); // still steady: no event
  vt.feed("\x1b[?12h");
  EXPECT_TRUE(vt.term.cursor_blinking());
  // Changes are counted, not requests: 5 turns blinking on, 4 turns it off, 2 leaves it off and
  // ?12h turns it on again.
  EXPECT_EQ(vt.events_of<event::CursorBlinkingChange>().size(), 3u);
  vt.feed("\x1b[?25l");
  EXPECT_EQ(vt.term.cursor_shape(), CursorShape::Hidden);
  EXPECT_EQ(vt.term.renderable_content().cursor.shape, CursorShape::Hidden);
  vt.feed("\x1b[?25h");
  // Hiding covers the shape without replacing it, so the block chosen by the earlier "2 q"
  // returns.
  EXPECT_EQ(vt.term.cursor_shape(), CursorShape::Block);
}

TEST(Modes, FullResetClearsModesAndColours) {
  Vt vt;
  vt.feed("\x1b[?1000;2004;1h\x1b[?1007l\x1b]4;1;#ffffff\x07\x1b"
          "c");
  // A reset restores defaults, not zero: alternate scroll comes back although 1007l had turned it
  // off.
  EXPECT_EQ(vt.term.mode(), mode::kAlternateScroll);
  EXPECT_EQ(vt.term.colors(), ColorOverrides{});
}

} // namespace
