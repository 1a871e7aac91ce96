// What the element makes of the cells of a frame: rectangles, runs of text, the cursor and the
// highlight spans; the grid it measures from its bounds; and lines kept from the frame before.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelmo_test/input_harness.h"
#include "plume_component/theme/mono_font.h"
#include "plume_term/ascii_glyphs.h"
#include "plume_term/terminal_element.h"
#include "plume_term/terminal_view.h"
#include "terminal_fixture.h"
#include "uifw/elements/div.h"
#include "uifw/renderer.h"

namespace {

using namespace term_test;
using namespace plume_term::terminal_element;

// Channels go from 0..255 to 0..1 and alpha is fixed at 1, so an opaque theme colour can be
// compared directly with the Hsla stored in the cells.
uifw::Hsla hsla_of(vt::Rgb c) {
  return uifw::Rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f}.to_hsla();
}

// One terminal's input and the check on what comes out of it. The cases fill the fields by
// position, so a new field belongs after the existing ones or every case has to be edited.
struct ElementCase {
  const char* name;
  std::string bytes;
  bool focused = true;
  std::optional<vt::Link> link{};
  std::function<void(const Cells&, const theme::TerminalTheme&)> check;
};

// Each case feeds its bytes to a new 80 by 24 display terminal, so no colour, style or cursor mode
// left by one case reaches the next. The check receives the theme as well, because several
// expectations are stated as theme colours rather than as fixed values.
TEST(TerminalElementCells, EachKindOfCellBecomesWhatAUserSees) {
  const ElementCase cases[] = {
      {"red-background spaces make one rectangle and no text",
       "\x1b[41m     \x1b[0m",
       true,
       {},
       [](const Cells& c, const theme::TerminalTheme& t) {
         // Five neighbouring cells with the same ground merge into one rectangle of width 5. SGR
         // 41 selects palette entry 1, hence ansi[1].
         ASSERT_EQ(c.backgrounds.size(), 1u);
         EXPECT_EQ(c.backgrounds[0].width, 5u);
         EXPECT_EQ(c.backgrounds[0].color, hsla_of(t.ansi[1]));
         EXPECT_TRUE(c.batches.empty());
       }},
      {"a wide character ends its batch",
       "ab\u4e16c",
       true,
       {},
       [](const Cells& c, const theme::TerminalTheme&) {
         // Widths and columns count cells, not characters: "a" and "b" take columns 0 and 1, the
         // wide character takes 2 and 3. The first batch is therefore 4 wide with three
         // characters, and "c" starts at column 4.
         ASSERT_EQ(c.batches.size(), 2u);
         EXPECT_EQ(c.batches[0].text, "ab\u4e16");
         EXPECT_EQ(c.batches[0].width, 4u);
         EXPECT_TRUE(c.batches[0].ends_wide);
         EXPECT_EQ(c.batches[1].text, "c");
         EXPECT_EQ(c.batches[1].column, 4u);
         EXPECT_FALSE(c.batches[0].font.ligatures);
       }},
      {"styles split batches; spaces draw nothing",
       "a\x1b[1mb\x1b[3mc\x1b[0m d\x1b[2me\u0301",
       true,
       {},
       [](const Cells& c, const theme::TerminalTheme&) {
         // The letters sit at columns 0, 1, 2, 4 and 5, with the space at 3. SGR 3 adds to the
         // bold already set, and SGR 0 clears both before "d". The last batch is dim, which shows
         // here as alpha 0.7 on the text colour; its combining mark shares the cell of the "e".
         ASSERT_EQ(c.batches.size(), 5u);
         EXPECT_EQ(c.batches[1].font.weight, uifw::FontWeight::bold());
         EXPECT_EQ(c.batches[2].font.style, uifw::FontStyle::Italic);
         EXPECT_EQ(c.batches[3].column, 4u) << "the space is skipped";
         EXPECT_EQ(c.batches[4].text, "e\u0301") << "the mark follows its base";
         EXPECT_FLOAT_EQ(c.batches[4].color.a, 0.7f);
       }},
      {"the record circle agents print is drawn as the black circle",
       "\u23FA done",
       true,
       {},
       [](const Cells& c, const theme::TerminalTheme&) {
         ASSERT_EQ(c.batches.size(), 2u);
         EXPECT_EQ(c.batches[0].text, "\u25CF");
         EXPECT_EQ(c.batches[1].text, "done");
       }},
      {"inverse swaps the default colours",
       "\x1b[7mx",
       true,
       {},
       [](const Cells& c, const theme::TerminalTheme& t) {
         ASSERT_EQ(c.backgrounds.size(), 1u);
         EXPECT_EQ(c.backgrounds[0].color, hsla_of(t.foreground));
         ASSERT_EQ(c.batches.size(), 1u);
         EXPECT_EQ(c.batches[0].color, hsla_of(t.background));
       }},
      {"underline and strike",
       "\x1b[4:3mw\x1b[0;9mss",
       true,
       {},
       [](const Cells& c, const theme::TerminalTheme&) {
         // The sub-parameter form 4:3 asks for a curly underline, which travels with the batch of
         // text. Strikes are a list of their own, and the two struck cells share one entry of
         // width 2. The 0 in "0;9" ends the underline before the strike begins.
         ASSERT_EQ(c.batches.size(), 2u);
         ASSERT_TRUE(c.batches[0].underline);
         EXPECT_TRUE(c.batches[0].underline->wavy);
         ASSERT_EQ(c.strikes.size(), 1u);
         EXPECT_EQ(c.strikes[0].width, 2u);
       }},
      {"focused cursor keeps the program's shape",
       "ab\x1b[6 q",
       true,
       {},
       [](const Cells& c, const theme::TerminalTheme&) {
         // The sequence asks for a steady bar, and after two characters the cursor stands at
         // column 2. The next case feeds the same bytes with focus off, so focus alone accounts
         // for the hollow block there.
         ASSERT_TRUE(c.cursor);
         EXPECT_EQ(c.cursor->shape, vt::CursorShape::Beam);
         EXPECT_EQ(c.cursor->column, 2u);
       }},
      {"unfocused cursor is hollow",
       "ab\x1b[6 q",
       false,
       {},
       [](const Cells& c, const theme::TerminalTheme&) {
         ASSERT_TRUE(c.cursor);
         EXPECT_EQ(c.cursor->shape, vt::CursorShape::HollowBlock);
       }},
      {"hidden cursor shows nothing",
       "ab\x1b[?25l",
       false,
       {},
       [](const Cells& c, const theme::TerminalTheme&) { EXPECT_FALSE(c.cursor); }},
      {"a link is underlined only under its non-blank cells", "abc\r\n  def", true,
       vt::Link{"https://x", {0, 0}, {1, 4}},
       [](const Cells& c, const theme::TerminalTheme&) {
         ASSERT_EQ(c.links.size(), 2u);
         EXPECT_EQ((std::pair{c.links[0].column, c.links[0].width}), (std::pair{0u, 3u}));
         EXPECT_EQ((std::pair{c.links[1].column, c.links[1].width}), (std::pair{2u, 3u}));
       }},
  };
  uifw::TestApp t;
  for (const ElementCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto term = Terminal::display(test_theme(), 0, t.app());
    term.update(t.app(), [&](Terminal& tm, auto& cx) { tm.feed(k.bytes, cx); });
    const Terminal& tm = term.read(t.app());
    // The last two fields are the search and the hovered link, passed as pointers where null means
    // there is none. The link pointed to lives in the case table, which outlasts the call to
    // collect_cells.
    const CellsInput input{80, 24, "JetBrains Mono", k.focused, nullptr,
                           k.link ? &*k.link : nullptr};
    const Cells cells =
        tm.with_term([&](const vt::Term& term) { return collect_cells(term, tm.theme(), input); });
    k.check(cells, tm.theme());
  }
}

TEST(TerminalElementCells, SearchAndSelectionSpansFollowTheirLines) {
  uifw::TestApp t;
  auto term = Terminal::display(test_theme(), 0, t.app());
  term.update(t.app(), [](Terminal& tm, auto& cx) {
    tm.feed("one two\r\nthree two\r\n", cx);
    std::vector<std::string> terms{"two"};
    // Both lines hold one "two". select_match takes the index of a match, counted from 0 at the
    // top, so 1 makes the match on the second line the active one and leaves the first in the
    // ordinary match colour.
    EXPECT_EQ(tm.find(terms, cx), 2u);
    tm.select_match(1, cx);
    // The selection starts at the left edge of column 4 and ends at the right edge of column 2 one
    // line below. A line it runs past is covered to the screen's edge, 80 - 4 = 76 cells, and the
    // last line holds columns 0 to 2, 3 cells.
    tm.start_selection(0, 4, vt::Side::Left, vt::SelectionKind::Simple, cx);
    tm.update_selection(1, 2, vt::Side::Right, cx);
  });
  const Terminal& tm = term.read(t.app());
  const CellsInput input{80, 24, "JetBrains Mono", true, &*tm.search(), nullptr};
  const Cells cells =
      tm.with_term([&](const vt::Term& term) { return collect_cells(term, tm.theme(), input); });
  ASSERT_EQ(cells.search.size(), 2u);
  EXPECT_EQ(cells.search[0].color, tm.theme().search_match);
  EXPECT_EQ(cells.search[1].color, tm.theme().search_active);
  EXPECT_EQ((std::tuple{cells.search[1].line, cells.search[1].column, cells.search[1].width}),
            (std::tuple{1u, 6u, 3u}));
  ASSERT_EQ(cells.selection.size(), 2u);
  EXPECT_EQ((std::tuple{cells.selection[0].line, cells.selection[0].column,
                        cells.selection[0].width}),
            (std::tuple{0u, 4u, 76u}));
  EXPECT_EQ((std::tuple{cells.selection[1].line, cells.selection[1].column,
                        cells.selection[1].width}),
            (std::tuple{1u, 0u, 3u}));
}

// A window showing the view of a display terminal.
struct TerminalWindow {
  // The terminal and the view are made on the first draw, since they need the window and the app,
  // and kept for later draws; making them anew each time would lose the lines under test. They are
  // declared before the harness so that they exist when it draws and outlive it on destruction.
  // The callback holds `this`, so a TerminalWindow must stay where it was built.
  std::optional<uifw::Entity<Terminal>> term;
  std::optional<uifw::Entity<plume_term::terminal_view::TerminalView>> view;
  input_test::Harness h{[this](uifw::Window& window, uifw::App& cx) -> uifw::AnyElement {
    if (!term)
      term = Terminal::display(test_theme(), 0, cx);
    if (!view)
      view = plume_term::terminal_view::TerminalView::create(*term, window, cx);
    return uifw::div().size_full().child(*view);
  }};

  // Feeds `bytes` and draws the window again.
  void feed(const std::string& bytes) {
    // Each call draws one more frame, even for empty bytes, which is how the step "the same again"
    // gets a frame with nothing changed.
    term->update(h.cx(), [&](Terminal& tm, auto& tcx) { tm.feed(bytes, tcx); });
    h.redraw();
  }
  uifw::Image image() {
    return h.window.update([](uifw::Window& w, uifw::App&) { return w.capture_image(); });
  }
};

// Lines whose cells did not change are painted from the frame before: after each change, the
// view shows the pixels of a view given everything at once (once it has its size).
TEST(TerminalElementLines, LinesKeptFromTheFrameBeforeDrawWhatAFreshViewDraws) {
  const std::string screen =
      "plain words here\r\n\x1b[31mred\x1b[0m and \x1b[1mbold\x1b[0m\r\n"
      "\x1b[4munder\x1b[0m \x1b[9mstruck\x1b[0m \x1b[7minverse\x1b[0m\r\n"
      "\xe6\xbc\xa2\xe5\xad\x97 wide e\xcc\x81 mark\r\n\x1b[44m  blue ground \x1b[0m";
  const std::vector<std::pair<const char*, std::string>> steps = {
      {"first screen", screen},
      {"the same again", ""},
      // Every line moves up: the kept lines are drawn where they are now.
      {"scrolled by output",
       "\x1b[12;1H\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\x1b[31mlast red\x1b[0m"},
      // A kept line's "b" turns bold, its character and colours the same: the line is drawn anew.
      {"one cell bold", "\x1b[2;3H\x1b[1;44mb\x1b[0m"},
      // The palette's red changes, no cell does: every line is drawn anew.
      {"red recoloured", "\x1b]4;1;rgb:20/e0/40\x07"},
      // New screens: their lines are drawn into the room of lines no frame shows any more,
      // which held other words, colours, grounds, strikes and underlines.
      {"cleared, styled words",
       "\x1b[2J\x1b[H\x1b[4;31munder red\x1b[0m \x1b[9mstruck\x1b[0m \x1b[42mgreen\x1b[0m\r\n"
       "second \x1b[1;33mbold\x1b[0m \x1b[3mitalic\x1b[0m line"},
      {"cleared, plain words", "\x1b[2J\x1b[Hjust plain\r\nnothing else here"},
      {"cleared, one word", "\x1b[2J\x1b[Hx"},
  };
  TerminalWindow kept;
  // Holds the bytes of the steps so far. The kept window receives them one step and one frame at a
  // time, the fresh one in a single feed, so both terminals end with the same contents and a
  // differing pixel points at how the lines were painted.
  std::string fed;
  for (const auto& [name, bytes] : steps) {
    SCOPED_TRACE(name);
    fed += bytes;
    kept.feed(bytes);
    TerminalWindow fresh;
    fresh.feed(fed);
    const uifw::Image a = kept.image(), b = fresh.image();
    // Equal sizes are asserted first because the loop below indexes both images by the length of
    // the first.
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
      differ += a.pixels[i] != b.pixels[i];
    EXPECT_EQ(differ, 0u);
  }
}

// A word of printable ASCII laid from its face's table gets the glyphs, faces and places the
// shaper gives the same word on the grid, in every face a terminal draws, next to characters
// a shaper might join, kern or substitute; whether its characters were shaped for the table
// with it or for words before it.
TEST(AsciiGlyphs, AWordLaidFromTheTableHasTheShapersGlyphs) {
  input_test::Harness h([](uifw::Window&, uifw::App&) -> uifw::AnyElement { return uifw::div(); });
  std::string all, reversed;
  // The range leaves out the space: each character becomes a word that covers() must accept, while
  // "a b" is expected to be refused at the end of the test.
  for (char c = AsciiGlyphs::kFirst; c <= AsciiGlyphs::kLast; ++c)
    all.push_back(c);
  reversed.assign(all.rbegin(), all.rend());
  std::vector<std::string> words = {"->",   "=>",   "!=",   "===", "<=>", "www", "fi", "ffl",
                                    "<!--", "/**/", "0xFF", "il1", "::",  "...", "||", "~~",
                                    "AVAV", "To",   "<|>",  "#{}", "--",  "//"};
  for (char c : all)
    words.emplace_back(1, c);
  // The whole range forwards and backwards puts each character next to its neighbour in both
  // orders, such as "()" and ")(".
  words.push_back(all);
  words.push_back(reversed);
  h.window.update([&](uifw::Window& w, uifw::App& cx) {
    uifw::WindowTextSystem& shaper = w.text_system();
    const uifw::Pixels size = uifw::px(13.0f);
    uifw::Font font;
    font.family = plume_component::theme::mono_font::installed_default_mono_font_family(cx);
    font.ligatures = false;
    // The cell width comes from the regular face's "m" and is used for the bold and italic faces
    // too, since all of them share one grid.
    const uifw::Pixels cell = shaper.text_system().advance(shaper.text_system().font_id(font),
                                                           size, U'm');
    for (const auto& [weight, style] :
         {std::pair{uifw::FontWeight::normal(), uifw::FontStyle::Normal},
          {uifw::FontWeight::bold(), uifw::FontStyle::Normal},
          {uifw::FontWeight::normal(), uifw::FontStyle::Italic},
          {uifw::FontWeight::bold(), uifw::FontStyle::Italic}}) {
      font.weight = weight;
      font.style = style;
      SCOPED_TRACE(int(font.weight.value) * 10 + int(font.style));
      // One table serves all the words of a face. The first words meet it with their characters
      // not yet shaped; by the time the full range comes, the one-character words have put every
      // character in it.
      std::optional<AsciiGlyphs> table = AsciiGlyphs::of(font, size, cell);
      ASSERT_TRUE(table);
      for (const std::string& word : words) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(AsciiGlyphs::covers(word));
        // This comes before the glyphs and positions are read, because here the table is given the
        // shaper for the characters of the word.
        ASSERT_TRUE(table->take(shaper, word));
        uifw::TextRun run;
        run.len = word.size();
        run.font = font;
        const uifw::ShapedLine shaped =
            shaper.shape_grid_line(word, size, std::span(&run, 1), cell);
        const uifw::LineLayout& layout = shaped.layout();
        EXPECT_EQ(layout.ascent, table->ascent());
        EXPECT_EQ(layout.descent, table->descent());
        EXPECT_EQ(layout.font_size, table->font_size());
        ASSERT_EQ(layout.runs.size(), 1u);
        EXPECT_EQ(layout.runs[0].font_id, table->font_id());
        // One glyph for each byte, so nothing was joined, and index i means the same character in
        // the word, the shaped run and the table. Ids must be equal; places may differ by float
        // rounding.
        ASSERT_EQ(layout.runs[0].glyphs.size(), word.size());
        for (size_t i = 0; i < word.size(); ++i) {
          const uifw::ShapedGlyph& g = layout.runs[0].glyphs[i];
          EXPECT_EQ(g.id, table->glyph(word[i])) << i;
          EXPECT_NEAR(g.position.x.value, table->position(i, word[i]).x.value, 1e-3) << i;
          EXPECT_NEAR(g.position.y.value, table->position(i, word[i]).y.value, 1e-3) << i;
        }
      }
    }
    // Contextual forms make a glyph depend on its neighbours: no table then.
    font.ligatures = true;
    EXPECT_FALSE(AsciiGlyphs::of(font, size, cell));
  });
  // The empty word is the one expected to be covered. The others hold a space, a tab, the delete
  // character and a letter outside ASCII.
  for (std::string_view word : {"a b", "tab\t", "\x7f", "caf\xc3\xa9", ""})
    EXPECT_EQ(AsciiGlyphs::covers(word), word.empty()) << word;
}

TEST(TerminalElementGrid, TinyBoundsStillGiveTwoColumnsAndOneLine) {
  std::optional<uifw::Entity<Terminal>> term;
  std::optional<uifw::Entity<plume_term::terminal_view::TerminalView>> view;
  input_test::Harness h([&](uifw::Window& window, uifw::App& cx) -> uifw::AnyElement {
    if (!term)
      term = Terminal::display(test_theme(), 0, cx);
    if (!view)
      view = plume_term::terminal_view::TerminalView::create(*term, window, cx);
    return uifw::div().w(uifw::px(10)).h(uifw::px(5)).child(*view);
  });
  const auto& grid = view->read(h.cx()).grid();
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cols, 2u);
  EXPECT_EQ(grid->lines, 1u);
  EXPECT_EQ(grid->line_height, 16.0f);
  EXPECT_GT(grid->cell_width, 6.0f);
  // The terminal itself must have taken the same size, or its text would wrap at a width other
  // than the one drawn.
  const terminal::TermSize size = term->read(h.cx()).size();
  EXPECT_EQ(size.columns, 2u);
  EXPECT_EQ(size.screen_lines, 1u);
}

} // namespace
