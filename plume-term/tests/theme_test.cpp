/*
 * Checks how a terminal theme turns a cell's colour into RGB, taking into account colours that a
 * program has set. Every test resolves against the same sample palette, first with no overrides,
 * then with overrides set by hand, and last with those a terminal gathers from escape sequences.
 * The last one joins parser, cell and theme, so it can fail where the direct lookups pass.
 */
#include <gtest/gtest.h>

#include "plume_term/theme.h"
#include "plume_term/vt/processor.h"

namespace {

using plume_term::theme::TerminalTheme;
using namespace plume_term::vt;

TerminalTheme sample_theme() {
  TerminalTheme t;
  // Gives each slot its own colour, so a lookup of the wrong index shows; the largest value, 152,
  // still fits a byte.
  for (uint8_t i = 0; i < 16; ++i)
    t.ansi[i] = Rgb{uint8_t(i * 10), uint8_t(i * 10 + 1), uint8_t(i * 10 + 2)};
  t.ansi[1] = Rgb{205, 49, 49};
  t.foreground = Rgb{220, 221, 222};
  t.background = Rgb{10, 11, 12};
  t.cursor = Rgb{1, 2, 3};
  return t;
}

struct ResolveCase {
  const char* name;
  Color color;
  Rgb expected;
};

TEST(TerminalTheme, ResolvesEachColourForm) {
  const TerminalTheme theme = sample_theme();
  const ColorOverrides none;
  // Cube entries split as 16 + 36r + 6g + b: 100 leaves 84, so steps 2, 2, 0 and the colour 135,
  // 135, 0. Greys are 8 + 10n, up to 238 at n = 23. The dim values equal 0.66 of each channel with
  // the fraction dropped: 221 gives 145.86, so 145.
  const ResolveCase cases[] = {
      {"rgb", Color::rgb(1, 2, 3), {1, 2, 3}},
      {"indexed ansi", Color::indexed(1), {205, 49, 49}},
      {"cube first", Color::indexed(16), {0, 0, 0}},
      {"cube last", Color::indexed(231), {255, 255, 255}},
      {"cube red", Color::indexed(196), {255, 0, 0}},
      {"cube mixed", Color::indexed(100), {135, 135, 0}},
      {"grey first", Color::indexed(232), {8, 8, 8}},
      {"grey last", Color::indexed(255), {238, 238, 238}},
      {"named ansi", Color::named(9), theme.ansi[9]},
      {"foreground", Color::named(named::kForeground), theme.foreground},
      {"bright foreground", Color::named(named::kBrightForeground), theme.foreground},
      {"background", Color::named(named::kBackground), theme.background},
      {"cursor", Color::named(named::kCursor), theme.cursor},
      {"dim red", Color::named(named::kDimBlack + 1), {135, 32, 32}},
      {"dim foreground", Color::named(named::kDimForeground), {145, 145, 146}},
      {"named outside the table", Color::named(100), theme.ansi[15]},
      {"named far outside", Color::named(400), theme.ansi[15]},
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(theme.resolve(c.color, none), c.expected) << c.name;
}

TEST(TerminalTheme, ProgramColoursWinExceptOverDirectRgb) {
  const TerminalTheme theme = sample_theme();
  ColorOverrides overrides;
  overrides.set(1, Rgb{9, 9, 9});
  overrides.set(named::kBackground, Rgb{7, 7, 7});
  EXPECT_EQ(theme.resolve(Color::indexed(1), overrides), (Rgb{9, 9, 9}));
  // Indexed 1 and named 1 share one override slot.
  EXPECT_EQ(theme.resolve(Color::named(1), overrides), (Rgb{9, 9, 9}));
  // Dim red is still derived from the theme until the program sets it itself.
  EXPECT_EQ(theme.resolve(Color::named(named::kDimBlack + 1), overrides), (Rgb{135, 32, 32}));
  overrides.set(named::kDimBlack + 1, Rgb{4, 4, 4});
  EXPECT_EQ(theme.resolve(Color::named(named::kDimBlack + 1), overrides), (Rgb{4, 4, 4}));
  EXPECT_EQ(theme.resolve(Color::named(named::kBackground), overrides), (Rgb{7, 7, 7}));
  EXPECT_EQ(theme.resolve(Color::rgb(1, 1, 1), overrides), (Rgb{1, 1, 1}));
}

TEST(TerminalTheme, ColoursSetThroughEscapeSequencesResolve) {
  Term term(Config{}, Dimensions{10, 2}, nullptr);
  Processor processor;
  // OSC 4 redefines palette entry 1 and OSC 11 the default background, in two notations; SGR 31
  // then writes `A` in entry 1.
  processor.advance(term, "\x1b]4;1;#102030\x07\x1b]11;rgb:ff/ff/ff\x07\x1b[31mA");
  const Cell& cell = term.grid().row(0).cells()[0];
  const TerminalTheme theme = sample_theme();
  EXPECT_EQ(theme.resolve(cell.fg, term.colors()), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(theme.resolve(cell.bg, term.colors()), (Rgb{255, 255, 255}));
}

} // namespace
