// "terminal": a replay terminal fed recorded output (a coloured directory listing, a commit
// graph, a Japanese line, styled text and a URL) with a search match; the script selects part
// of the Japanese line by dragging and holds Ctrl over the URL, so it is underlined. In a real
// window (no --out) the page runs the user's shell instead.
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "plume_term/terminal.h"
#include "plume_term/terminal_view.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using plume_component::theme::Theme;
using plume_component::theme::ThemeMode;
using plume_term::terminal::Terminal;
using plume_term::terminal_view::TerminalView;
using plume_term::theme::TerminalTheme;
using plume_term::vt::Rgb;

// The terminal takes its colours from this table and not from the kit's theme; only the light or
// dark mode decides which half is used. The translucent marks at the end are common to both.
TerminalTheme terminal_theme(ThemeMode mode) {
  TerminalTheme t;
  if (mode == ThemeMode::Dark) {
    // In ANSI order, eight normal colours and then their eight bright versions: the green prompt,
    // code 32, takes index 2, {13, 188, 121}.
    t.ansi = {Rgb{0, 0, 0},       {205, 49, 49},   {13, 188, 121},  {229, 229, 16},
              {36, 114, 200},     {188, 63, 188},  {17, 168, 205},  {229, 229, 229},
              {102, 102, 102},    {241, 76, 76},   {35, 209, 139},  {245, 245, 67},
              {59, 142, 234},     {214, 112, 214}, {41, 184, 219},  {229, 229, 229}};
    t.background = {30, 30, 30};
    t.foreground = {212, 212, 212};
    t.cursor = {174, 175, 173};
  } else {
    t.ansi = {Rgb{0, 0, 0},       {205, 49, 49},   {0, 140, 0},     {148, 152, 0},
              {4, 81, 165},       {188, 5, 188},   {5, 152, 188},   {85, 85, 85},
              {102, 102, 102},    {205, 49, 49},   {20, 170, 20},   {181, 186, 0},
              {4, 81, 165},       {188, 5, 188},   {5, 152, 188},   {165, 165, 165}};
    t.background = {255, 255, 255};
    t.foreground = {51, 51, 51};
    t.cursor = {51, 51, 51};
  }
  // The fourth value is the opacity. The active match at 0.7 stands out from the other matches at
  // 0.35.
  t.selection = hsla(0.58f, 0.7f, 0.5f, 0.3f);
  t.search_match = hsla(0.14f, 0.9f, 0.5f, 0.35f);
  t.search_active = hsla(0.08f, 0.95f, 0.55f, 0.7f);
  return t;
}

// Rows of the recording below, for the script.
constexpr uint32_t kJapaneseRow = 9;
// Rows count from 0, one for each line break in the recording, provided no line wraps at the
// page's width: the prompt with ls is row 0, the URL row 11. Adding or removing a line above them
// moves both constants.
constexpr uint32_t kLinkRow = 11;

// Lines end in \r\n because a bare \n only moves the cursor down without returning to the first
// column. A \x escape swallows every hex digit that follows it, so text starting with 0-9 or a-f
// right after such a byte needs a new string literal. The last prompt has no line break, which
// leaves the cursor behind it.
const char* const kRecording =
    "\x1b[32m~/kelmo\x1b[0m$ ls --color\r\n"
    "\x1b[1;34mbench\x1b[0m  \x1b[1;34mgallery\x1b[0m  \x1b[1;32mbuild.sh\x1b[0m  README.md  "
    "\x1b[1;35mlogo.png\x1b[0m  \x1b[1;36mlatest\x1b[0m  \x1b[30;43mshared\x1b[0m\r\n"
    "\x1b[32m~/kelmo\x1b[0m$ git log --graph --oneline --decorate -5\r\n"
    "* \x1b[33m9ccec16\x1b[m\x1b[33m (\x1b[1;36mHEAD -> \x1b[1;32mmain\x1b[m\x1b[33m)\x1b[m "
    "Compile test units at -O1\r\n"
    "* \x1b[33md7a72b0\x1b[m Precompile every library's heavy headers\r\n"
    "\x1b[31m|\x1b[m * \x1b[33m4c0d7e2\x1b[m\x1b[33m (\x1b[1;31morigin/layout\x1b[m\x1b[33m)\x1b[m "
    "Layout: equal nodes share results\r\n"
    "\x1b[31m|\x1b[m\x1b[31m/\x1b[m\r\n"
    "* \x1b[33m4d8fcbf\x1b[m Text field actions for the main editor\r\n"
    "\x1b[32m~/kelmo\x1b[0m$ echo \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\r\n"
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83"
    "\x88\xe3\x82\x82\xe8\xa1\xa8\xe7\xa4\xba\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x99 "
    "(wide cells)\r\n"
    "\x1b[32m~/kelmo\x1b[0m$ cat NOTES\r\n"
    "See https://example.com/kelmo/terminal-guide for the keys.\r\n"
    "\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munderlined\x1b[0m \x1b[4:3mcurly\x1b[0m "
    "\x1b[9mstruck\x1b[0m \x1b[7minverse\x1b[0m \x1b[2mdim\x1b[0m -> != =>\r\n"
    "\x1b[32m~/kelmo\x1b[0m$ ";

// Only the frame around the view; clipping the overflow keeps the terminal's square corners inside
// the rounded border.
struct TerminalPage {
  Entity<TerminalView> view;

  AnyElement render(Window&, Context<TerminalPage>& cx) {
    const Theme& theme = Theme::global(cx);
    return surface(theme, "terminal-page")
        .child(div()
                   .size_full()
                   .border_1()
                   .border_color(theme.colors.border)
                   .rounded(px(theme.radius))
                   .overflow_hidden()
                   .child(view));
  }
};

// Headless pages run on the recording platform: there the page replays, elsewhere it is live.
bool headless(App& cx) { return dynamic_cast<RecordingPlatform*>(try_platform(cx)) != nullptr; }

// The palette is chosen here from the mode at that moment, so the theme has to be set before the
// page is built.
Entity<Terminal> make_terminal(App& cx) {
  const TerminalTheme theme = terminal_theme(Theme::global(cx).mode);
  // If the shell cannot be started, control falls through to the replay, so a window shows a
  // terminal either way.
  if (!headless(cx))
    if (auto live = Terminal::spawn({}, theme, cx))
      return *live;
  Entity<Terminal> replay = Terminal::display(theme, 0, cx);
  // The text goes in before the search, which needs something to match. "main" occurs twice, as
  // the branch in row 3 and in the commit title in row 7, and select_match then makes one match
  // the active one.
  replay.update(cx, [](Terminal& t, Context<Terminal>& tcx) {
    t.feed(kRecording, tcx);
    std::vector<std::string> terms{"main"};
    t.find(terms, tcx);
    t.select_match(-1, tcx);
  });
  return replay;
}

} // namespace

Page terminal() {
  return Page{
      .name = "terminal",
      .description = "a terminal replaying colours, a graph, wide text, a selection, a search "
                     "match and a Ctrl-hovered link (live shell in a window)",
      .size = {px(900), px(420)},
      .build = [](Window& window, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        Entity<TerminalView> view = TerminalView::create(make_terminal(cx), window, cx);
        // Focused at once, so that a live shell gets the keys without a click first.
        window.focus(view.read(cx).focus_handle());
        return cx.new_entity<TerminalPage>(TerminalPage{view});
      },
      .script =
          [](TestWindow& window) {
            // The bounds are known only for an element that has been drawn; without them there is
            // nothing to aim at and the script leaves the page as it is.
            auto bounds = window.update(
                [](Window& w, App&) { return w.element_bounds_by_id("plume-term"); });
            if (!bounds)
              return;
            // A column's width is the advance of one "m" in the theme's monospace font at 13 px.
            // The pointer lands on the intended cells only as long as the view uses the same font
            // and size.
            const float cell = window.update([](Window& w, App& cx) {
              Font font;
              font.family = Theme::global(cx).mono_font_family;
              font.ligatures = false;
              TextSystem& text = w.text_system().text_system();
              return text.advance(text.font_id(font), px(13), U'm').value;
            });
            // Aims at the middle of a row 16 px high: row 9 gives 16 * 9.5 = 152 px below the
            // view's top. Columns may be fractions, to point within a cell.
            auto at = [&](float column, uint32_t row) {
              return Point<Pixels>{bounds->origin.x + px(cell * column),
                                   bounds->origin.y + px(16.0f * (float(row) + 0.5f))};
            };
            // From inside column 0 to inside column 10: the Japanese characters are two cells
            // wide, so the drag spans the first five. The move has to name the left button to
            // count as a drag.
            window.simulate_mouse_down(at(0.2f, kJapaneseRow));
            window.simulate_mouse_move(at(10.2f, kJapaneseRow), MouseButton::Left);
            window.simulate_mouse_up(at(10.2f, kJapaneseRow));
            // The URL starts at column 4, after "See ", so column 12.5 lies well inside it. The
            // pointer goes there first and Ctrl is pressed afterwards, with the pointer at rest.
            window.simulate_mouse_move(at(12.5f, kLinkRow));
            window.simulate_input(ModifiersChangedEvent{{.control = true}});
          },
      .probes = {},
  };
}

} // namespace kelmo_gallery::page
