// The terminal entity against real children on pseudo-terminals, and display-only terminals
// fed recorded bytes.
#include <gtest/gtest.h>

#include <signal.h>

#include "plume_term/process_tree.h"
#include "plume_term/vt/buffer.h"
#include "terminal_fixture.h"

namespace {

using namespace term_test;
namespace ev = terminal::event;

// Gives each test its own scheduler and a platform that records what is sent to it. The platform
// is installed in SetUp, before a test spawns anything, so clipboard writes land where the test
// can read them.
class LiveTerminal : public testing::Test {
protected:
  uifw::TestApp t;
  std::shared_ptr<uifw::RecordingPlatform> platform = std::make_shared<uifw::RecordingPlatform>();
  void SetUp() override { uifw::install_platform(t.app(), platform); }

  uifw::Entity<Terminal> spawn(TerminalOptions options) {
    auto term = Terminal::spawn(std::move(options), test_theme(), t.app());
    EXPECT_TRUE(static_cast<bool>(term)) << (term ? "" : term.error().message());
    return *term;
  }
  template <class F> void update(const uifw::Entity<Terminal>& term, F&& f) {
    term.update(t.app(), std::forward<F>(f));
  }
  // What a reader child received, once it showed it.
  std::string received(const uifw::Entity<Terminal>& term) {
    // The closing mark appears once the child has read its full byte count. If the terminal sends
    // fewer bytes than the test announced, the child keeps waiting and this fails after the time
    // limit, showing the text so far.
    EXPECT_TRUE(wait_text(t, term, ":E")) << text_of(t, term);
    return hex_shown(text_of(t, term));
  }
};

TEST_F(LiveTerminal, ShowsOutputAndReportsTheExitCodeOnce) {
  auto term = spawn(sh("printf hi; exit 3"));
  // The log and the observer are attached before the scheduler is first run, so output and exit
  // that arrive through it find them in place.
  EventLog log(t.app(), term);
  int repaints = 0;
  auto watch = t.app().observe(term, [&](uifw::Entity<Terminal>, uifw::App&) { ++repaints; });
  ASSERT_TRUE(wait_until(t, [&] { return term.read(t.app()).exit_status().has_value(); }));
  EXPECT_EQ(term.read(t.app()).exit_status(), terminal::ExitStatus{3});
  EXPECT_NE(text_of(t, term).find("hi"), std::string::npos);
  // Runs what is still queued after the status became visible, so a second Exited event would be
  // in the log before the count is checked.
  t.run_until_parked();
  ASSERT_EQ(log.count<ev::Exited>(), 1u);
  for (const auto& e : log.events) {
    if (auto* exited = std::get_if<ev::Exited>(&e)) {
      EXPECT_EQ(exited->code, std::optional<int32_t>(3));
    }
  }
  EXPECT_GT(repaints, 0);
  // Sends after the end are dropped; typing still repaints.
  const int before = repaints;
  update(term, [](Terminal& t, auto& cx) { t.input("x", cx); });
  t.run_until_parked();
  EXPECT_GT(repaints, before);
}

TEST_F(LiveTerminal, ASignalLeavesNoCodeAndTitlesAndBellsAreEmitted) {
  // The shell sends the signal to itself. The first two BEL bytes end the title sequences and do
  // not ring; the third stands alone, which makes two title changes and one bell.
  auto term = spawn(sh("printf '\\033]0;one\\007\\033]0;two\\007\\007'; kill -TERM $$"));
  EventLog log(t.app(), term);
  ASSERT_TRUE(wait_until(t, [&] { return term.read(t.app()).exit_status().has_value(); }));
  t.run_until_parked();
  // A status is present but holds no code. That differs from an absent status, which means the
  // child has not ended.
  EXPECT_EQ(term.read(t.app()).exit_status(), terminal::ExitStatus{std::nullopt});
  EXPECT_EQ(term.read(t.app()).title(), "two");
  EXPECT_EQ(log.count<ev::TitleChanged>(), 2u);
  EXPECT_EQ(log.count<ev::Bell>(), 1u);
}

TEST_F(LiveTerminal, AProgramThatCannotStartGivesAnErrorAndNoTerminal) {
  auto term = Terminal::spawn({.program = "/nonexistent/kelmo-no-such-program"}, test_theme(),
                              t.app());
  ASSERT_FALSE(static_cast<bool>(term));
  EXPECT_FALSE(term.error().message().empty());
}

TEST_F(LiveTerminal, InitialInputReachesTheChildFirst) {
  // The shell reads in the terminal's ordinary line mode, where the carriage return arrives as a
  // newline and completes the line for `read`.
  auto term = spawn({.program = "sh",
                     .args = {"-c", "read line; echo \"got $line\""},
                     .initial_input = "abc\r"});
  EXPECT_TRUE(wait_text(t, term, "got abc")) << text_of(t, term);
}

TEST_F(LiveTerminal, PasteSendsCarriageReturnsOrTheTextInsideBrackets) {
  struct Case {
    const char* name;
    std::string text;
    bool bracketed;
    std::string sent;
  } cases[] = {
      {"plain", "one\r\ntwo\nthree", false, "one\rtwo\rthree"},
      {"bracketed", "one\r\ntwo\nthree", true, "\x1b[200~one\r\ntwo\nthree\x1b[201~"},
      {"escape removed", "a\x1b[201~b", true, "\x1b[200~a[201~b\x1b[201~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The child's printf turns the octal escape into the sequence that switches bracketed paste
    // on, and the byte count is that of the expected result, brackets included.
    auto term = spawn(hex_reader(c.sent.size(), c.bracketed ? "\\033[?2004h" : ""));
    // READY is printed after the child has gone raw and after the mode sequence. Pasting earlier
    // could have the line discipline alter the carriage returns, or find the mode not yet set.
    ASSERT_TRUE(wait_text(t, term, "READY"));
    EXPECT_EQ(term.read(t.app()).bracketed_paste(), c.bracketed);
    update(term, [&](Terminal& t, auto& cx) { t.paste(c.text, cx); });
    EXPECT_EQ(received(term), hex(c.sent));
  }
}

TEST_F(LiveTerminal, InputReturnsToTheNewestLineAndDropsTheSelection) {
  auto term = spawn(sh("seq 100; sleep 100"));
  ASSERT_TRUE(wait_text(t, term, "\n100"));
  update(term, [](Terminal& t, auto& cx) {
    t.scroll(10, cx);
    t.start_selection(0, 0, vt::Side::Left, vt::SelectionKind::Lines, cx);
  });
  auto offset = [&] {
    return term.read(t.app()).with_term(
        [](const vt::Term& term) { return term.grid().display_offset(); });
  };
  EXPECT_EQ(offset(), 10u);
  EXPECT_TRUE(term.read(t.app()).selection_text().has_value());
  // Empty input is enough: the return to the newest line and the loss of the selection do not
  // depend on a byte being sent.
  update(term, [](Terminal& t, auto& cx) { t.input("", cx); });
  EXPECT_EQ(offset(), 0u);
  EXPECT_FALSE(term.read(t.app()).selection_text().has_value());
}

TEST_F(LiveTerminal, ClipboardStoresReachTheClipboardButProgramsCannotReadIt) {
  auto store = spawn(sh("printf '\\033]52;c;aGk=\\007done'; sleep 100"));
  ASSERT_TRUE(wait_text(t, store, "done"));
  // The store goes through the scheduler, so its queued work is run before the clipboard is looked
  // at.
  t.run_until_parked();
  ASSERT_TRUE(platform->clipboard.has_value());
  EXPECT_EQ(platform->clipboard->text, "hi");

  // A query for the clipboard gets no answer: the next reply the program reads is the one to
  // the device-attributes request after it.
  platform->clipboard = uifw::ClipboardItem{"secret", std::nullopt};
  // Three bytes are enough to tell the replies apart: one about the clipboard would start with ESC
  // and "]", the device-attributes reply starts with ESC, "[" and "?".
  auto query = spawn(hex_reader(3, "\\033]52;c;?\\007\\033[c"));
  EXPECT_EQ(received(query), hex("\x1b[?"));
}

TEST_F(LiveTerminal, ColourAndSizeQueriesAreAnswered) {
  // Colour 100 of the cube in 16-bit channels, then the text area of 80 by 24 cells of 8 by 16.
  const std::string reply = "\x1b]4;100;rgb:8787/8787/0000\x07\x1b[4;384;640t";
  // Colour 100 is {135, 135, 0}; 135 is hex 87, written twice to fill 16 bits. The size reply
  // gives height before width: 24 * 16 = 384, then 80 * 8 = 640.
  auto term = spawn(hex_reader(reply.size(), "\\033]4;100;?\\007\\033[14t"));
  EXPECT_EQ(received(term), hex(reply));
}

TEST(ReplyColor, AnswersThePaletteTheNamedColoursAndAnyOtherIndex) {
  const theme::TerminalTheme theme = test_theme();
  vt::ColorOverrides none, set;
  // One override falls in the 256-colour palette and one on a named colour, so both lookups are
  // tried with and without an override.
  set.set(100, {1, 2, 3});
  set.set(257, {4, 5, 6});
  struct Case {
    // Wide enough for 70000, which 16 bits would wrap to 4464. That index, like 260, 268 and 269,
    // is expected to give the foreground.
    uint32_t index;
    const vt::ColorOverrides* overrides;
    vt::Rgb expected;
  } cases[] = {
      {1, &none, theme.ansi[1]},       {100, &none, {135, 135, 0}},
      {100, &set, {1, 2, 3}},          {244, &none, {128, 128, 128}},
      {256, &none, theme.foreground},  {257, &none, theme.background},
      {257, &set, {4, 5, 6}},          {258, &none, theme.cursor},
      {260, &none, theme.foreground},  {268, &none, theme.foreground},
      {269, &none, theme.foreground},  {70000, &none, theme.foreground},
  };
  for (const Case& c : cases)
    EXPECT_EQ(terminal::reply_color(theme, *c.overrides, c.index), c.expected) << c.index;
}

TEST_F(LiveTerminal, DroppingTheTerminalEndsTheChildAndItsGrandchild) {
  // The shell starts the sleep before it echoes, so once "started" shows, both processes exist;
  // `wait` then keeps the shell alive as the parent.
  auto term = spawn(sh("sleep 100 & echo started; wait"));
  ASSERT_TRUE(wait_text(t, term, "started"));
  const uint32_t child = *term.read(t.app()).child_pid();
  // The pids are collected while the shell still lives. Once it is gone the sleep gets another
  // parent and could no longer be found from the child's pid.
  std::vector<uint32_t> tree;
  for (uint32_t pid : process_tree::kill_list(process_tree::read_table(), child))
    tree.push_back(pid);
  ASSERT_GE(tree.size(), 2u); // the sleep and the shell
  { auto gone = std::move(term); }
  // The block above destroyed the test's handle to the terminal; running the scheduler lets the
  // release take effect.
  t.run_until_parked();
  // A killed process stays in the table as a zombie, state Z, until its parent collects it, so
  // zombies count as ended.
  auto alive = [&] {
    size_t n = 0;
    for (const auto& p : process_tree::read_table())
      for (uint32_t pid : tree)
        n += p.pid == pid && p.state != 'Z';
    return n;
  };
  EXPECT_TRUE(wait_until(t, [&] { return alive() == 0; }));
}

// ---- Display-only terminals

class DisplayTerminal : public testing::Test {
protected:
  // The app is declared before the terminal because the terminal's initialiser uses it.
  uifw::TestApp t;
  uifw::Entity<Terminal> term = Terminal::display(test_theme(), 0, t.app());
  void feed(std::string_view bytes) {
    term.update(t.app(), [&](Terminal& t, auto& cx) { t.feed(bytes, cx); });
  }
  std::string row(int32_t line) {
    // Reads one screen line from column 0 to the last, both included. Blanks after the text are
    // not returned, so a row can be compared with just its words.
    return term.read(t.app()).with_term([&](const vt::Term& term) {
      return vt::range_text(term.grid(), {line, 0}, {line, uint16_t(term.columns() - 1)}, false);
    });
  }
  size_t offset() { return offset_of(term); }
  size_t offset_of(const uifw::Entity<Terminal>& e) {
    return e.read(t.app()).with_term(
        [](const vt::Term& term) { return term.grid().display_offset(); });
  }
};

TEST_F(DisplayTerminal, FedBytesShowAsATerminalWouldShowThem) {
  feed("ab\r\ncd");
  EXPECT_EQ(row(0), "ab");
  EXPECT_EQ(row(1), "cd");
  // A bare "\n" moves down without going back to column 0, so "cd" starts under column 2 and the
  // row begins with two blanks.
  feed("\r\nab\ncd");
  EXPECT_EQ(row(3), "  cd");

  EventLog log(t.app(), term);
  int repaints = 0;
  auto watch = t.app().observe(term, [&](uifw::Entity<Terminal>, uifw::App&) { ++repaints; });
  feed("\033]0;title\007\007");
  t.run_until_parked();
  // Fed bytes can be old recordings: neither the title nor the bell gets out as an event and the
  // title stays empty, yet the feed as a whole causes one repaint.
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(term.read(t.app()).title(), "");
  EXPECT_EQ(repaints, 1);
  // What needs a child does nothing, not even a repaint.
  term.update(t.app(), [](Terminal& t, auto& cx) {
    t.input("x", cx);
    t.paste("y", cx);
    t.write("z");
    t.set_focused(true);
  });
  t.run_until_parked();
  EXPECT_EQ(repaints, 1);
  EXPECT_TRUE(term.read(t.app()).with_term([](const vt::Term& t) { return t.focused(); }));
}

TEST_F(DisplayTerminal, FeedingASpawnedTerminalDoesNothing) {
  auto live = Terminal::spawn(sh("sleep 100"), test_theme(), t.app());
  ASSERT_TRUE(live);
  int repaints = 0;
  auto watch = t.app().observe(*live, [&](uifw::Entity<Terminal>, uifw::App&) { ++repaints; });
  live->update(t.app(), [](Terminal& t, auto& cx) { t.feed("hello", cx); });
  t.run_until_parked();
  // feed() is for display terminals. On a spawned one it changes neither the text nor the repaint
  // count, so the screen holds just what the child wrote.
  EXPECT_EQ(repaints, 0);
  EXPECT_EQ(live->read(t.app()).text().find("hello"), std::string::npos);
}

TEST_F(DisplayTerminal, ScrollbackKeepsItsLimitAndScrollingClampsToIt) {
  // A scrollback of 0 stands for the default of 10000 lines, not for none. The 10100 lines fed,
  // plus the cursor's line and minus the 24 on screen, would leave 10077, which is over both
  // limits.
  for (auto [scrollback, kept] : {std::pair<size_t, size_t>{0, 10000}, {200, 200}}) {
    auto d = Terminal::display(test_theme(), scrollback, t.app());
    d.update(t.app(), [](Terminal& t, auto& cx) {
      std::string lines;
      for (int i = 0; i < 10100; ++i)
        lines += "x\r\n";
      t.feed(lines, cx);
    });
    EXPECT_EQ(d.read(t.app()).with_term([](const vt::Term& t) { return t.grid().history_size(); }),
              kept);
  }
  std::string lines;
  for (int i = 0; i < 50; ++i)
    lines += fmt::format("{}\r\n", i);
  feed(lines);
  // Fifty lines and the empty one holding the cursor, less the 24 on screen, leave 27 lines of
  // history. Positive scrolling goes back into it and stops at 27; negative scrolling stops at 0,
  // the newest line.
  const size_t history = 50 + 1 - 24;
  term.update(t.app(), [](Terminal& t, auto& cx) { t.scroll(10, cx); });
  EXPECT_EQ(offset(), 10u);
  term.update(t.app(), [](Terminal& t, auto& cx) { t.scroll(-1000, cx); });
  EXPECT_EQ(offset(), 0u);
  term.update(t.app(), [](Terminal& t, auto& cx) { t.scroll(1000, cx); });
  term.update(t.app(), [](Terminal& t, auto& cx) { t.scroll(5, cx); });
  EXPECT_EQ(offset(), history);
}

TEST_F(DisplayTerminal, AResizeSearchesAgainAndKeepsTheCurrentMatchWhereItStillIs) {
  // Five long lines with a match each, then enough short ones to fill the screen; a history of
  // two lines. Narrowing rewraps the long lines into many rows, and the oldest leave the history
  // with their matches.
  auto d = Terminal::display(test_theme(), 2, t.app());
  std::string bytes;
  // Each long line is 79 characters, so it fits 80 columns. With 18 short lines and the cursor's
  // line the 24 rows are just full. At 20 columns a long line needs 4 rows, 39 in total, while the
  // screen and history hold 26, so the top matches are lost.
  for (int i = 0; i < 5; ++i)
    bytes += "match" + std::string(74, '-') + "\r\n";
  for (int i = 0; i < 18; ++i)
    bytes += "short\r\n";
  d.update(t.app(), [&](Terminal& t, auto& cx) {
    t.feed(bytes, cx);
    std::vector<std::string> terms{"MATCH"};
    EXPECT_EQ(t.find(terms, cx), 5u);
    t.select_match(2, cx);
  });
  auto resize = [&](uint32_t columns) {
    d.update(t.app(), [&](Terminal& t, auto&) {
      t.resize({columns, 24, 8, 16});
    });
  };
  resize(100); // nothing is lost
  EXPECT_EQ(d.read(t.app()).match_count(), 5u);
  EXPECT_EQ(d.read(t.app()).active_match(), std::optional<size_t>(2));

  // An index of -1 wraps round to the last match, number 4.
  d.update(t.app(), [](Terminal& t, auto& cx) { t.select_match(-1, cx); });
  EXPECT_EQ(d.read(t.app()).active_match(), std::optional<size_t>(4));
  resize(20);
  const size_t left = d.read(t.app()).match_count();
  ASSERT_GE(left, 1u);
  ASSERT_LT(left, 5u);
  // The active match is the newest and survives, but its index drops by the number of matches lost
  // above it, which makes it the last of those left.
  EXPECT_EQ(d.read(t.app()).active_match(), std::optional<size_t>(left - 1));

  // The same size again changes nothing.
  d.update(t.app(), [](Terminal& t, auto& cx) { t.select_match(0, cx); });
  resize(20);
  EXPECT_EQ(d.read(t.app()).active_match(), std::optional<size_t>(0));
}

TEST_F(DisplayTerminal, ASearchInStepsLetsOtherWorkRunAndEndsAsFindWould) {
  // 30,000 lines of 50 characters, every seventh with a match: several steps. Between two of
  // them a task of the test runs and does what the case says; the search that comes out is
  // the one find() gives on a terminal holding the same text at the same size.
  std::string bytes;
  // Every line is padded to 50 characters, which is one row at 80 columns and at most 3 at 20.
  // Even the narrowed text, 90,000 rows, stays within the scrollback of 100,000, so no match is
  // lost.
  for (int i = 0; i < 30000; ++i)
    bytes += fmt::format("{:<50}\r\n", i % 7 ? fmt::format("line {}", i)
                                              : fmt::format("line {} and a needle", i));
  enum class Between { Nothing, Feed, Resize, Find };
  const std::pair<const char*, Between> cases[] = {{"nothing", Between::Nothing},
                                                   {"more lines fed", Between::Feed},
                                                   {"a narrower screen", Between::Resize},
                                                   {"another find", Between::Find}};
  const std::vector<std::string> needle{"NEEDLE"}, other{"line 29999"};
  for (const auto& [name, between] : cases) {
    SCOPED_TRACE(name);
    auto d = Terminal::display(test_theme(), 100000, t.app());
    // The reference terminal gets the same bytes and the same change, and is searched with find()
    // once the stepwise search has ended.
    auto same = Terminal::display(test_theme(), 100000, t.app());
    for (auto* e : {&d, &same})
      e->update(t.app(), [&](Terminal& t, auto& cx) { t.feed(bytes, cx); });
    d.update(t.app(), [](Terminal& t, auto& cx) { t.scroll(40, cx); });
    // The outer optional says whether the task has finished; the inner one is its answer, a count
    // of matches or nothing when another find took its place.
    std::optional<std::optional<size_t>> result;
    uifw::Task<std::optional<size_t>> search =
        d.update(t.app(), [&](Terminal& t, auto& cx) { return t.find_in_steps(needle, cx); });
    EXPECT_TRUE(d.read(t.app()).searching());
    auto waiter = t.app().spawn([&](uifw::AsyncApp) -> uifw::Async<void> {
      result = co_await std::move(search);
    });
    int turns = 0;
    auto others = t.app().spawn([&](uifw::AsyncApp acx) -> uifw::Async<void> {
      while (d.read(t.app()).searching()) {
        // By the second turn the search has given way at least once and is still running, so the
        // change falls between two of its steps.
        if (++turns == 2) {
          for (auto* e : {&d, &same})
            e->update(t.app(), [&](Terminal& t, auto& cx) {
              if (between == Between::Feed)
                t.feed("the last needle\r\n", cx);
              else if (between == Between::Resize)
                t.resize({20, 24, 8, 16});
              else if (between == Between::Find && e == &d)
                t.find(other, cx);
            });
        }
        // A timer of no length hands control back to the scheduler. Without it this loop would
        // hold the thread and the search could not take its next step.
        uifw::Timer pause = acx.foreground_executor().timer(uifw::Duration::zero());
        co_await pause;
      }
    });
    t.run_until_parked();
    ASSERT_TRUE(result);
    // Also proves that the change was made, since it happens on turn 2.
    EXPECT_GE(turns, 2) << "the search ran in one go";
    EXPECT_FALSE(d.read(t.app()).searching());
    same.update(t.app(), [&](Terminal& t, auto& cx) {
      t.find(between == Between::Find ? other : needle, cx);
    });
    const Terminal& got = d.read(t.app());
    const Terminal& want = same.read(t.app());
    EXPECT_EQ(*result, between == Between::Find ? std::nullopt : std::optional(want.match_count()));
    ASSERT_TRUE(got.search() && want.search());
    EXPECT_EQ(got.search()->matches, want.search()->matches);
    EXPECT_EQ(got.active_match(), std::optional<size_t>(0));
    if (between == Between::Nothing) {
      EXPECT_EQ(got.match_count(), 30000u / 7 + 1);
      EXPECT_EQ(offset_of(d), 40u) << "the viewport moved";
    }
  }
  // No terms: no search, at once.
  std::optional<std::optional<size_t>> none;
  uifw::Task<std::optional<size_t>> blank = term.update(
      t.app(), [&](Terminal& t, auto& cx) { return t.find_in_steps({"", ""}, cx); });
  auto waiter = t.app().spawn(
      [&](uifw::AsyncApp) -> uifw::Async<void> { none = co_await std::move(blank); });
  t.run_until_parked();
  // Blank terms count as no terms. The task finishes with a count of 0, not with the empty answer
  // of a replaced search, and leaves no search behind.
  EXPECT_EQ(none, std::optional(std::optional<size_t>(0)));
  EXPECT_FALSE(term.read(t.app()).search());
}

} // namespace
