// Hostile and random output: no sequence may crash the core, hang it or grow its memory
// without bound.
#include <gtest/gtest.h>

#include <random>

#include "vt_fixture.h"

namespace {

using namespace plume_term::vt;
using vt_test::Vt;

// Feeds oversized, cut-off and random output to the core and checks that it stays within its
// limits. The fixed tests cover huge numbers, overlong strings and a screen only two columns wide.
// Noise turns a seed into a stream of valid and broken pieces: one test feeds 8 MiB of it, mixed
// with resizes and scrolling, and runs check_invariants after each chunk, while another compares a
// terminal fed whole pieces with one fed single bytes. Every choice in Noise draws from one
// generator, so adding a draw changes all later output for that seed.
TEST(BadInput, NumbersAndCountsAreClamped) {
  Vt vt(10, 5);
  vt.feed("\x1b[99999999999999999999;99999999999Hx");
  EXPECT_EQ(vt.term.cursor(), (Point{4, 9}));
  EXPECT_EQ(vt.line(4), "         x");
  // From the home position, moves up and left have nowhere to go, and the insert and delete counts
  // far exceed the row and the screen.
  vt.feed("\x1b[H\x1b[99999999A\x1b[99999999D\x1b[65535@\x1b[65535P\x1b[65535L\x1b[65535M");
  EXPECT_EQ(vt.term.cursor(), (Point{0, 0}));
  // Parameters after the 32nd are dropped: the 33rd, a colour, does nothing.
  std::string many = "\x1b[";
  // These 32 ones use up the parameter limit, so 31 comes 33rd. The style must read "bold" with no
  // foreground colour.
  for (int i = 0; i < 32; ++i)
    many += "1;";
  vt.feed(many + "31mA");
  EXPECT_EQ(vt_test::style_of(vt.term.grid().row(0).cells()[0]), "bold");
}

TEST(BadInput, LongStringsAreCutAndTextAfterThemSurvives) {
  Vt vt(20, 5);
  // A title, a DCS string, an unknown OSC and a malformed colour are each far too long. Seeing
  // only "ok" shows that each one was read up to its own terminator.
  vt.feed("\x1b]2;" + std::string(200000, 'x') + "\x07" + "\x1bP" + std::string(200000, 'y') +
          "\x1b\\" + "\x1b]9999;" + std::string(200000, 'z') + "\x07" + "\x1b]4;1;" +
          std::string(100000, '#') + "\x07" + "ok");
  EXPECT_EQ(vt.screen(), "ok");
  const auto titles = vt.events_of<event::Title>();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].text.size(), kMaxTitleLength);
}

TEST(BadInput, WideAndCombiningCharactersOnATwoColumnScreen) {
  Vt vt(2, 2);
  vt.feed("中文a\xCC\x81\xCC\x81中\x1b[1;2H\x1b[@\x1b[P文");
  for (int i = 0; i < 30; ++i)
    vt.feed("\xCC\x81");
  // The last 文 does not fit beside column 1 and wraps to column 0, so the 30 marks all go to that
  // one cell, whose list must stop at the limit.
  EXPECT_LE(vt.term.grid().row(vt.term.cursor().line).extras(0).size(), kMaxCombining);
  // No check follows: the resizes to a single row and back to two columns only have to finish
  // without a crash.
  vt.term.resize({3, 1});
  vt.term.resize({2, 4});
}

// Pieces of output, valid and broken, chosen at random.
class Noise {
public:
  // The same seed repeats the same stream in the same build, so a failure can be replayed.
  explicit Noise(uint32_t seed) : rng_(seed) {}

  // Picks one of 14 kinds of piece. A piece may stop inside a sequence, so it can also change how
  // the following pieces are parsed.
  std::string next() {
    switch (pick(14)) {
    case 0:
      return text(pick(200));
    case 1:
      return utf8_text();
    case 2:
      return random_bytes(pick(64));
    case 3:
      return csi();
    case 4:
      return "\x1b[?" + one_of(kModes) + (coin() ? "h" : "l");
    case 5:
      return osc();
    case 6:
      return "\x1b" + std::string(1, char(pick(256)));
    case 7:
      // Literals such as ESC 7 and ESC c are split because 7, 8, D, E and c are hex digits and
      // would otherwise join the \x1b escape.
      return one_of({"\r\n", "\n", "\r", "\t", "\b", "\x0e", "\x0f", "\x07",
                     "\x1b"
                     "7",
                     "\x1b"
                     "8",
                     "\x1bM",
                     "\x1b"
                     "D",
                     "\x1b"
                     "E",
                     "\x1b"
                     "c",
                     "\x1b(0", "\x1b(B", "\x1b)0"});
    case 8:
      // Half the time the terminator is left out, so the string runs on into the pieces after it.
      return one_of({"\x1bP", "\x1b_", "\x1b^", "\x1bX"}) + random_bytes(pick(100)) +
             (coin() ? "\x1b\\" : "");
    case 9:
      // Keeps 0 to 7 characters, so the cut can fall before, inside or after the parameters.
      return csi().substr(0, pick(8)); // cut short
    case 10:
      return "\x1b[" + std::to_string(pick(5)) + "m" + text(pick(20));
    case 11:
      return sgr();
    case 12:
      return "\x1b[" + std::to_string(pick(40)) + ";" + std::to_string(pick(200)) + "H";
    default:
      // One printable character repeated up to 1999 times, long enough to wrap over many rows.
      return std::string(pick(2000), char(' ' + pick(95)));
    }
  }

  // Returns 0 to n - 1. Zero is handled apart because a remainder by zero is undefined.
  uint32_t pick(uint32_t n) { return n ? uint32_t(rng_() % n) : 0; }
  bool coin() { return rng_() & 1; }

private:
  inline static const std::vector<std::string> kModes = {
      "1",    "6",    "7",    "12",   "25",   "47",   "1047", "1048", "1049",  "1000",       "1002",
      "1003", "1004", "1006", "1007", "2004", "2026", "9",    "1005", "65535", "1;1049;2026"};

  // The list must not be empty: pick(0) gives 0, and there would be no element 0 to read.
  std::string one_of(const std::vector<std::string>& v) { return v[pick(uint32_t(v.size()))]; }

  std::string text(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
      s += char(' ' + pick(95));
    return s;
  }
  std::string utf8_text() {
    // Whole characters are mixed with zero-width ones and with bad UTF-8: sequences cut short, an
    // encoded surrogate (ED A0 80), a value above U+10FFFF (F4 90 80 80) and a C1 control in two
    // bytes (C2 9B).
    static const std::vector<std::string> pieces = {"中",
                                                    "文",
                                                    "字",
                                                    "é",
                                                    "\xCC\x81",
                                                    "\xE2\x80\x8B",
                                                    "😀",
                                                    "\xEF\xBF\xBD",
                                                    "ｱ",
                                                    "\xE4\xB8",
                                                    "\xF0\x9F",
                                                    "\xC3",
                                                    "\xED\xA0\x80",
                                                    "\xF4\x90\x80\x80",
                                                    "\xC2\x9B"};
    std::string s;
    for (uint32_t i = pick(40); i > 0; --i)
      s += one_of(pieces);
    return s;
  }
  std::string random_bytes(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
      s += char(pick(256));
    return s;
  }
  // Covers an omitted parameter, a small one, one that can pass 255 and a full 32-bit value.
  std::string number() {
    switch (pick(4)) {
    case 0:
      return "";
    case 1:
      return std::to_string(pick(10));
    case 2:
      return std::to_string(pick(300));
    default:
      return std::to_string(rng_());
    }
  }
  std::string csi() {
    std::string s = "\x1b[";
    // Adds one of the private markers < = > ? to about a quarter of the sequences.
    if (pick(4) == 0)
      s += char('<' + pick(4));
    for (uint32_t i = pick(6); i > 0; --i)
      s += number() + (coin() ? ";" : ":");
    // Up to 39 extra separators can push the sequence past the 32 parameters the core keeps.
    if (pick(8) == 0)
      s += std::string(pick(40), ';');
    if (pick(6) == 0)
      s += char(' ' + pick(16));
    // The final byte ranges from @ to ~, the whole set that can end a CSI sequence.
    return s + char('@' + pick(63));
  }
  std::string sgr() {
    static const std::vector<std::string> forms = {
        "38;5;", "48;5;", "38;2;", "48:2::", "38:2:", "58;2;", "58:5:", "4:",
        "1;",    "22;",   "7;",    "9;",     "21;",   "0;",    "39;",   "49;"};
    std::string s = "\x1b[";
    // A number may be empty, so a colour can lack components and take the next form's values in
    // their place.
    for (uint32_t i = pick(8); i > 0; --i)
      s += one_of(forms) + number() + (coin() ? ";" : ":") + number();
    return s + "m";
  }
  std::string osc() {
    static const std::vector<std::string> kinds = {"0;",  "2;",  "4;",   "104;",  "10;",
                                                   "11;", "12;", "110",  "52;c;", "52;p;?",
                                                   "8;;", "7;",  "777;", ""};
    std::string s = "\x1b]" + one_of(kinds);
    switch (pick(5)) {
    case 0:
      s += "?";
      break;
    case 1:
      // The index reaches 399, beyond the 256-colour palette, and each channel may be empty or far
      // too long.
      s += std::to_string(pick(400)) + ";rgb:" + number() + "/" + number() + "/" + number();
      break;
    case 2:
      s += text(pick(300));
      break;
    case 3:
      s += random_bytes(pick(50));
      break;
    default:
      s += "aGVsbG8=";
      break;
    }
    // The last two endings leave the string open or end on a lone ESC, whose meaning depends on
    // the next piece.
    return s + one_of({"\x07", "\x1b\\", "", "\x1b"});
  }

  std::mt19937 rng_;
};

// A failed ASSERT only returns from this function, so the caller has to wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void check_invariants(const Term& term) {
  const Grid& g = term.grid();
  ASSERT_GE(term.cursor().line, 0);
  ASSERT_LT(term.cursor().line, g.screen_lines());
  ASSERT_LT(term.cursor().column, g.columns());
  ASSERT_LE(g.history_size(), g.max_history());
  ASSERT_LE(g.display_offset(), g.history_size());
  for (int32_t l = 0; l < g.screen_lines(); ++l) {
    const Row& row = g.row(l);
    ASSERT_EQ(row.size(), g.columns());
    // The row's own idea of where its content ends never falls short of the content.
    size_t last = row.size();
    while (last > 0 && row.cells()[last - 1].blank())
      --last;
    ASSERT_EQ(row.content_length(), last) << "row " << l;
  }
}

TEST(BadInput, SeededRandomStreamsRunClean) {
  Vt vt(80, 24, 2000);
  Noise noise(20240601);
  size_t fed = 0;
  size_t peak = 0;
  std::string chunk;
  while (fed < 8 * 1024 * 1024) {
    chunk.clear();
    for (uint32_t n = 1 + noise.pick(30); n > 0; --n)
      chunk += noise.next();
    vt.feed(chunk);
    fed += chunk.size();
    // Columns run from 1 to 250 and lines from 0 to 79. Even after a request for 0 lines the
    // invariants need a row for the cursor.
    if (noise.pick(50) == 0)
      vt.term.resize({uint16_t(1 + noise.pick(250)), uint16_t(noise.pick(80))});
    if (noise.pick(20) == 0)
      vt.clock += std::chrono::milliseconds(noise.pick(300));
    // The cast to a signed type comes before the subtraction, so the step can be negative: -200 to
    // 199.
    if (noise.pick(30) == 0)
      vt.term.scroll_display(long(noise.pick(400)) - 200);
    vt.clear_events();
    ASSERT_NO_FATAL_FAILURE(check_invariants(vt.term));
    peak = std::max(peak, vt.term.heap_bytes());
  }
  // Memory stays within what the largest screen and its full history can hold.
  const size_t bound = (2000 + 80 + 80) * (250 * sizeof(Cell) + 256) * 2;
  EXPECT_LE(peak, bound);
}

// Text is written in runs where it can be; fed a byte at a time, every run is one character. Both
// must leave the same cells, colours and attributes, wide characters and wraps alike, after
// every piece (a later reset or erase would hide a difference).
TEST(BadInput, OutputFedWholeOrByteByByteLeavesTheSameCells) {
  Vt whole(37, 9, 50), bytes(37, 9, 50);
  Noise noise(7);
  for (int i = 0; i < 400; ++i) {
    const std::string chunk = noise.next();
    whole.feed(chunk);
    for (char c : chunk)
      bytes.feed(std::string_view(&c, 1));
    const Grid &a = whole.term.grid(), &b = bytes.term.grid();
    // Sizes are compared first because the loops below index both grids with the bounds of the
    // first.
    ASSERT_EQ(a.history_size(), b.history_size()) << "after piece " << i;
    ASSERT_EQ(whole.term.cursor(), bytes.term.cursor()) << "after piece " << i;
    // History rows have negative numbers, the oldest being -history_size. The cast comes before
    // the minus because negating an unsigned size would wrap.
    for (int32_t l = -int32_t(a.history_size()); l < a.screen_lines(); ++l)
      for (size_t c = 0; c < a.columns(); ++c)
        ASSERT_EQ(a.row(l).at(c), b.row(l).at(c))
            << "after piece " << i << ", line " << l << ", column " << c;
  }
}

} // namespace
