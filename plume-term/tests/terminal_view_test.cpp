// The terminal view in a window of the test platform, driven with real keys, the mouse, the
// wheel, an input method and dropped files, against real children.
#include <gtest/gtest.h>

#include "kelmo_test/input_harness.h"
#include "plume_term/process_tree.h"
#include "plume_term/terminal_view.h"
#include "terminal_fixture.h"
#include "uifw/keymap.h"
#include "uifw/scene.h"

namespace {

using namespace term_test;
using plume_term::terminal_view::TerminalView;
using uifw::Modifiers;
using uifw::MouseButton;

uifw::InputMethodEvent commit(std::u16string text) {
  uifw::InputMethodEvent e;
  e.commit = std::move(text);
  return e;
}

uifw::InputMethodEvent compose(std::u16string text) {
  uifw::InputMethodEvent e;
  e.preedit = std::move(text);
  return e;
}

// What an application binds around its terminals: focus moves on Tab, copying and closing on
// Ctrl keys, a global search on a Ctrl+Shift chord.
struct AppAction {
  static constexpr std::string_view kName = "test::AppAction";
  std::string name;
  bool operator==(const AppAction&) const = default;
};

// The `cmd-` bindings answer to Ctrl in these tests: pressing `ctrl-w` yields the action named
// `cmd-w`, since each action carries the binding's own spelling. The first group applies only
// inside the `Workspace` key context that `open` puts around the view; the second names no
// context.
void bind_app_keys(uifw::App& cx) {
  std::vector<uifw::KeyBindingSpec> specs;
  for (const char* keys : {"tab", "shift-tab", "cmd-c"})
    specs.push_back({keys, AppAction{keys}, "Workspace"});
  for (const char* keys : {"cmd-w", "cmd-p", "cmd-[", "ctrl-shift-f"})
    specs.push_back({keys, AppAction{keys}, ""});
  uifw::bind_keys(cx, std::move(specs));
}

// Gives each test a window, a terminal and a view. A test calls `spawn` (real child) or `display`
// (fed bytes) first; the other helpers dereference `h`, `term` or `view`, which are empty until
// then.
class ViewTest : public testing::Test {
protected:
  // Shared with the app in `open`, so a test can set the clipboard before a paste and read back
  // copied text and opened links.
  std::shared_ptr<uifw::RecordingPlatform> platform = std::make_shared<uifw::RecordingPlatform>();
  std::optional<uifw::Entity<Terminal>> term;
  std::optional<uifw::Entity<TerminalView>> view;
  std::optional<input_test::Harness> h;
  // The application actions that keys dispatched.
  std::vector<std::string> app_actions;
  // Whether the window shows the view.
  bool shown = true;

  // A window showing the view of the terminal `make` gives, focused, inside a workspace that
  // handles the application's actions.
  void open(std::function<uifw::Entity<Terminal>(uifw::App&)> make) {
    // This closure builds the window's content and may run for many frames, so it keeps the
    // entities in the fixture and takes `make` by value, as it outlives the call to `open`.
    h.emplace([this, make](uifw::Window& window, uifw::App& cx) -> uifw::AnyElement {
      if (!shown)
        return uifw::div();
      // Without this guard a redraw would make another terminal, and with `spawn` start another
      // child.
      if (!term)
        term = make(cx);
      if (!view)
        view = TerminalView::create(*term, window, cx);
      // The `Workspace` context is what the Tab, Shift-Tab and `cmd-c` bindings ask for. The
      // handler sits on the element around the view, so `app_actions` records just the keys that
      // the terminal left to the application.
      return uifw::div()
          .key_context("Workspace")
          .on_action<AppAction>([this](const AppAction& a, uifw::Window&, uifw::App&) {
            app_actions.push_back(a.name);
          })
          .size_full()
          .child(*view);
    });
    uifw::install_platform(h->cx(), platform);
    // Needs the closure above to have run already, since that is where `view` gets its value.
    // Without focus the simulated keys would not go to the terminal.
    h->window.update([&](uifw::Window& w, uifw::App&) {
      view->read(h->cx()).focus_handle().focus(w);
    });
    h->window.run_until_parked();
  }
  void spawn(TerminalOptions options) {
    open([options](uifw::App& cx) {
      auto spawned = Terminal::spawn(options, test_theme(), cx);
      EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message());
      return *spawned;
    });
  }
  // A replay of `bytes`.
  void display(std::string bytes) {
    open([bytes](uifw::App& cx) {
      auto d = Terminal::display(test_theme(), 0, cx);
      d.update(cx, [&](Terminal& t, auto& tcx) { t.feed(bytes, tcx); });
      return d;
    });
  }
  uifw::TestApp& t() { return h->t; }
  std::string text() { return term->read(h->cx()).text(); }
  bool wait_text(const std::string& part) { return term_test::wait_text(t(), *term, part); }
  // Waits for the `:E` in the reader's output before taking the hex digits, so that a dump still
  // being printed is not compared. The result is meant to be held against `hex(...)` of the
  // expected bytes.
  std::string received() {
    EXPECT_TRUE(wait_text(":E")) << text();
    return hex_shown(text());
  }
  // The quads of the last frame drawn in the theme's cursor colour, filled or outlined.
  size_t cursor_quads() {
    const vt::Rgb c = test_theme().cursor;
    // The theme holds channels from 0 to 255 and the scene holds Hsla, so the colour is converted
    // the same way before the exact comparison below.
    const uifw::Hsla cursor = uifw::Rgba{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f}.to_hsla();
    // Draws first, so that the count reflects the terminal's present state and not an earlier
    // frame.
    h->window.draw();
    return h->window.update([&](uifw::Window& w, uifw::App&) {
      size_t n = 0;
      // The two tests are joined before being added, so a quad with both fill and border in the
      // cursor colour counts once.
      for (const uifw::Quad* q : w.scene().primitives<uifw::Quad>())
        n += q->background.solid == cursor || q->border_color == cursor;
      return n;
    });
  }
  // A point in the left half of a viewport cell.
  uifw::Point<uifw::Pixels> cell(uint32_t column, uint32_t line) {
    // A quarter of a cell in from the left, halfway down. The side matters for selections: a drag
    // that ends in the left half of a cell leaves that cell out.
    const auto& g = *view->read(h->cx()).grid();
    return {g.origin.x + uifw::px(g.cell_width * (float(column) + 0.25f)),
            g.origin.y + uifw::px(g.line_height * (float(line) + 0.5f))};
  }
};

TEST_F(ViewTest, TypedTextReachesTheShellAndCtrlCInterruptsWhileCtrlShiftCCopies) {
  spawn({.program = "sh", .env = {{"PS1", "$ "}}});
  ASSERT_TRUE(wait_text("$"));
  h->window.simulate_keystrokes("e c h o space");
  h->window.simulate_input_method(commit(u"\u65e5\u672c"));
  h->window.simulate_keystrokes("enter");
  // The leading newline ties the match to the output line; in the typed command the same
  // characters follow `echo `.
  ASSERT_TRUE(wait_text("\n\u65e5\u672c")) << text();

  h->window.simulate_keystrokes("s l e e p space 1 0 0 enter");
  // Once the sleep runs below the shell, Ctrl+C is its to take.
  const uint32_t shell = *term->read(h->cx()).child_pid();
  // The list holds the shell itself, so a second entry means that the sleep has started. Ctrl+C
  // sent earlier could reach the shell's prompt instead.
  ASSERT_TRUE(wait_until(t(), [&] {
    return process_tree::kill_list(process_tree::read_table(), shell).size() >= 2;
  }));
  // With a selection Ctrl+Shift+C copies and the program sees nothing.
  h->window.simulate_mouse_down(cell(0, 0));
  // From column 0 to the left half of column 4 takes columns 0 to 3, which is `$ ec` of the first
  // line `$ echo ...`.
  h->window.simulate_mouse_move(cell(4, 0), MouseButton::Left);
  h->window.simulate_mouse_up(cell(4, 0));
  h->window.simulate_keystrokes("ctrl-shift-c");
  ASSERT_TRUE(platform->clipboard);
  EXPECT_EQ(platform->clipboard->text, "$ ec");
  h->window.simulate_keystrokes("ctrl-c");
  // The shell shows its prompt again once the sleep has ended.
  EXPECT_TRUE(wait_until(t(), [&] {
    const std::string s = text();
    // The search starts at the sleep command because the prompt after the echo output would match
    // too. If the command is not there, the inner result is `npos` and the outer search finds
    // nothing.
    return s.find("\n$", s.find("sleep 100")) != std::string::npos;
  })) << text();
  h->window.simulate_keystrokes("e x i t enter");
  EXPECT_TRUE(wait_until(t(), [&] { return term->read(h->cx()).exit_status().has_value(); }));
}

TEST_F(ViewTest, TabAndCtrlKeysReachTheProgramWhereTheApplicationBindsThem) {
  // Tab, Shift-Tab, Ctrl+C, Ctrl+W, Ctrl+P, Ctrl+[ (Escape) and Ctrl+Shift+F, which stays the
  // application's.
  const std::string expected = "\t\x1b[Z\x03\x17\x10\x1b";
  // Eight bytes: one for Tab, three for Shift-Tab (`ESC [ Z`) and one for each of the four Ctrl
  // keys.
  spawn(hex_reader(expected.size()));
  bind_app_keys(h->cx());
  ASSERT_TRUE(wait_text("READY"));
  h->window.simulate_keystrokes("tab shift-tab ctrl-c ctrl-w ctrl-p ctrl-[ ctrl-shift-f");
  EXPECT_EQ(received(), hex(expected));
  // The exact list also shows that none of the terminal's keys was handled twice, once by the
  // program and once by the application.
  EXPECT_EQ(app_actions, std::vector<std::string>{"ctrl-shift-f"});
}

TEST_F(ViewTest, AReplayLeavesCtrlKeysToTheApplicationButNotTabOrCtrlP) {
  display("replay\r\n");
  bind_app_keys(h->cx());
  // All four keys have application bindings, yet only two actions arrive: the replay keeps Tab and
  // Ctrl+P from the application even with no child to send them to. Nothing is selected when
  // Ctrl+C is pressed.
  h->window.simulate_keystrokes("ctrl-w tab ctrl-p ctrl-c");
  EXPECT_EQ(app_actions, (std::vector<std::string>{"cmd-w", "cmd-c"}));
}

TEST_F(ViewTest, AShellShowsItsCursorWhereAReplayShowsNoneAndNoMissingGlyphs) {
  spawn({.program = "sh", .env = {{"PS1", "$ "}}});
  ASSERT_TRUE(wait_text("$"));
  EXPECT_EQ(cursor_quads(), 1u);
  // Both entities must be cleared before the window is opened again, or the closure in `open`
  // would reuse the shell's terminal and never build the replay.
  view.reset();
  term.reset();
  h.reset();
  display("\x1b[1m❯\x1b[0m prompt\r\n\r\n⏺ reply\r\n\r\n");
  EXPECT_EQ(cursor_quads(), 0u);
  // Glyph 0 is a face's box for a character it lacks.
  const size_t glyphs = h->window.update([](uifw::Window& w, uifw::App&) {
    size_t n = 0;
    for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
      for (uint32_t id : run->glyph_ids) {
        EXPECT_NE(id, 0u) << "a box drawn";
        ++n;
      }
    return n;
  });
  // One, six, one and five glyphs; the spaces add none.
  EXPECT_EQ(glyphs, 13u); // ❯ prompt ⏺ reply
}

TEST_F(ViewTest, ClosingTheViewEndsTheChildAndItsGrandchild) {
  // `wait` keeps the shell alive beside its background sleep, and `started` is printed only after
  // the sleep was launched, so both are in the process table when the text appears.
  spawn(sh("sleep 100 & echo started; wait"));
  ASSERT_TRUE(wait_text("started"));
  const uint32_t child = *term->read(h->cx()).child_pid();
  // Taken while the shell lives, because the sleep is found through its parent and could not be
  // traced from the shell's id afterwards.
  const std::vector<uint32_t> tree = process_tree::kill_list(process_tree::read_table(), child);
  ASSERT_GE(tree.size(), 2u); // the sleep and the shell
  // Must come before the redraw: with `shown` still true the closure would find `term` empty and
  // spawn a new child. The redraw then replaces the content with an empty div, letting go of the
  // view.
  shown = false;
  term.reset();
  view.reset();
  h->redraw();
  EXPECT_TRUE(wait_until(t(), [&] {
    // A killed process stays in the table as a zombie (`Z`) until its parent reaps it, so that
    // state counts as ended.
    for (const auto& p : process_tree::read_table())
      if (p.state != 'Z' && std::find(tree.begin(), tree.end(), p.pid) != tree.end())
        return false;
    return true;
  }));
}

TEST_F(ViewTest, CtrlShiftVPastesInsideBracketsAndDroppedPathsArriveEscaped) {
  // The line break is to arrive unchanged, while the trailing escape character must be gone from
  // what the program receives.
  const std::string pasted = "one\r\ntwo\x1b";
  const std::string dropped = "/tmp/a\\ b /tmp/\\(c\\) ";
  // The paste makes 20 bytes, 8 of text and two 6-byte bracket markers; the drop adds 12 for its
  // own markers. Mode 2004 is the program's request for bracketed paste.
  spawn(hex_reader(20 + 12 + dropped.size(), "\\033[?2004h"));
  ASSERT_TRUE(wait_text("READY"));
  platform->clipboard = uifw::ClipboardItem{pasted, std::nullopt};
  h->window.simulate_keystrokes("ctrl-shift-v");
  h->window.simulate_input(
      uifw::FileDropEvent{uifw::FileDropEvent::Kind::Entered, cell(1, 1), {"/tmp/a b", "/tmp/(c)"}});
  // Carries no paths: those came with `Entered` and have to be remembered until the drop.
  h->window.simulate_input(uifw::FileDropEvent{uifw::FileDropEvent::Kind::Submit, cell(1, 1), {}});
  EXPECT_EQ(received(),
            hex("\x1b[200~one\r\ntwo\x1b[201~") + hex("\x1b[200~" + dropped + "\x1b[201~"));
}

TEST_F(ViewTest, ClicksAreReportedToAProgramAskingForThemAndShiftDragSelects) {
  // Press and release on the cell in column 3 of row 2 (1-based in the report).
  const std::string reports = "\x1b[<0;3;2M\x1b[<0;3;2m";
  // Mode 1000 asks for button reports and 1006 for the form that ends in `M` on press and `m` on
  // release.
  spawn(hex_reader(reports.size(), "\\033[?1000h\\033[?1006h"));
  ASSERT_TRUE(wait_text("READY"));
  // Had the Shift drag been reported, its bytes would come first in what the reader shows and the
  // comparison below would fail.
  h->window.simulate_mouse_down(cell(2, 1), MouseButton::Left, {.shift = true});
  h->window.simulate_input(uifw::MouseMoveEvent{cell(4, 0), MouseButton::Left, {.shift = true}});
  h->window.simulate_mouse_up(cell(4, 0), MouseButton::Left, {.shift = true});
  EXPECT_TRUE(term->read(h->cx()).selection_text().has_value());
  h->window.simulate_click(cell(2, 1));
  EXPECT_EQ(received(), hex(reports));
  EXPECT_FALSE(term->read(h->cx()).selection_text().has_value());
}

TEST_F(ViewTest, TheWheelTurnsIntoArrowKeysOnTheAlternateScreen) {
  // Two arrow keys of three bytes each; mode 1049 switches to the alternate screen.
  spawn(hex_reader(6, "\\033[?1049h"));
  ASSERT_TRUE(wait_text("READY"));
  const auto down = uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(-16)});
  const auto up = uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(16)});
  h->window.simulate_scroll_wheel(cell(1, 1), up);
  h->window.simulate_scroll_wheel(cell(1, 1), down);
  EXPECT_EQ(received(), hex("\x1b[A\x1b[B"));
}

TEST_F(ViewTest, ReplaysScrollWithKeysAndTheWheelAndIgnoreDrops) {
  std::string lines;
  for (int i = 0; i < 100; ++i)
    lines += fmt::format("line {}\r\n", i);
  display(lines);
  auto offset = [&] {
    return term->read(h->cx()).with_term(
        [](const vt::Term& t) { return t.grid().display_offset(); });
  };
  const size_t history = term->read(h->cx()).with_term(
      [](const vt::Term& t) { return t.grid().history_size(); });
  ASSERT_GT(history, 50u);
  h->window.simulate_keystrokes("home");
  EXPECT_EQ(offset(), history);
  // `end` returns to offset 0, then each `up` goes back one line.
  h->window.simulate_keystrokes("end up up");
  EXPECT_EQ(offset(), 2u);
  h->window.simulate_keystrokes("end");
  // Two small touchpad steps of 10 pixels make one line of 16.
  const auto step = uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(10)});
  // The remainder has to carry over between events: 10 pixels give no line, 20 give one and leave
  // 4.
  h->window.simulate_scroll_wheel(cell(1, 1), step);
  EXPECT_EQ(offset(), 0u);
  h->window.simulate_scroll_wheel(cell(1, 1), step);
  EXPECT_EQ(offset(), 1u);

  const std::string before = term->read(h->cx()).text();
  h->window.simulate_input(
      uifw::FileDropEvent{uifw::FileDropEvent::Kind::Entered, cell(1, 1), {"/tmp/x"}});
  h->window.simulate_input(uifw::FileDropEvent{uifw::FileDropEvent::Kind::Submit, cell(1, 1), {}});
  EXPECT_EQ(term->read(h->cx()).text(), before);
}

TEST_F(ViewTest, CtrlHoverUnderlinesALinkAndCtrlClickOpensIt) {
  display("see https://example.com/a. ok");
  // `see ` fills columns 0 to 3, so column 8 is the `s` of `https`.
  h->window.simulate_mouse_move(cell(8, 0));
  EXPECT_FALSE(view->read(h->cx()).hovered_link());
  // The mouse does not move here, so the link must be found from its last position when Ctrl goes
  // down.
  h->window.simulate_input(uifw::ModifiersChangedEvent{{.control = true}});
  ASSERT_TRUE(view->read(h->cx()).hovered_link());
  // The full stop after the address is not part of the link.
  EXPECT_EQ(view->read(h->cx()).hovered_link()->uri, "https://example.com/a");
  EXPECT_EQ(h->window.update([](uifw::Window& w, uifw::App&) { return w.cursor_style(); }),
            uifw::CursorStyle::PointingHand);
  h->window.simulate_input(uifw::ModifiersChangedEvent{{}});
  EXPECT_FALSE(view->read(h->cx()).hovered_link());

  // Without Ctrl a click selects; with it the link opens.
  h->window.simulate_click(cell(8, 0));
  EXPECT_TRUE(platform->opened.empty());
  h->window.simulate_click(cell(8, 0), {.control = true});
  EXPECT_EQ(platform->opened, std::vector<std::string>{"https://example.com/a"});
}

TEST_F(ViewTest, ACompositionCoversTheCursorUntilItIsCommitted) {
  // Six bytes fit the two committed characters at three UTF-8 bytes each. The composed text is six
  // bytes long too, so if it leaked to the program it would fill the reader and fail the last
  // check.
  spawn(hex_reader(6));
  ASSERT_TRUE(wait_text("READY"));
  h->window.simulate_input_method(compose(u"\u306b\u307b"));
  EXPECT_EQ(view->read(h->cx()).marked_text(), std::optional<std::string>("\u306b\u307b"));
  // The candidate window goes to the cursor's cell.
  const auto state = h->window.update(
      [&](uifw::Window& w, uifw::App& cx) { return w.input_method_state(cx); });
  ASSERT_TRUE(state);
  const auto cursor = term->read(h->cx()).with_term([](const vt::Term& t) { return t.cursor(); });
  const auto& g = *view->read(h->cx()).grid();
  EXPECT_FLOAT_EQ(state->cursor_rectangle.origin.x.value,
                  g.origin.x.value + g.cell_width * float(cursor.column));
  EXPECT_FLOAT_EQ(state->cursor_rectangle.origin.y.value,
                  g.origin.y.value + g.line_height * float(cursor.line));
  h->window.simulate_input_method(commit(u"\u65e5\u672c"));
  EXPECT_FALSE(view->read(h->cx()).marked_text());
  EXPECT_EQ(received(), hex("\u65e5\u672c"));
}

} // namespace
