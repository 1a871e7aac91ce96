/*
 * Starts real programs on pseudo-terminals and checks the events, screen text and wait status that
 * come back, with /proc showing children and descriptors left over. Tests that compare the final
 * text wait for the Exit event first, because only then is all output parsed. Input, resizes and
 * shutdown go to the running loop through its sender. One test uses Pty::spawn directly, to see
 * what happens without a loop.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "pty_fixture.h"

namespace {

using namespace pty_test;
namespace event = vt::event;

std::filesystem::path script(const std::filesystem::path& dir, const char* name,
                             const std::string& body) {
  const auto path = dir / name;
  kelmo_test::write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(Pty, ReportsTitleOutputAndTheChildsExitBeforeTheEnd) {
  // The raw string leaves the escapes to the shell's printf. The sequence up to \007 sets the
  // title and must not reach the screen, so only "abc" is left as text.
  auto r = start(sh(R"(printf "\033]2;hi\007abc"; exit 3)"));
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_TRUE(r->wait_exit());
  EXPECT_EQ(r->text(), "abc");
  const auto events = r->events->events();
  bool title = false, wakeup = false;
  // -1 stands for not seen, so a missing ChildExit fails the range check before the order is
  // compared.
  int child_exit_at = -1, exit_at = -1;
  for (size_t i = 0; i < events.size(); ++i) {
    if (auto* t = std::get_if<event::Title>(&events[i]))
      title = title || t->text == "hi";
    wakeup = wakeup || std::holds_alternative<event::Wakeup>(events[i]);
    if (std::holds_alternative<event::ChildExit>(events[i]))
      child_exit_at = int(i);
    if (std::holds_alternative<event::Exit>(events[i]))
      exit_at = int(i);
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(wakeup);
  ASSERT_GE(child_exit_at, 0);
  EXPECT_LT(child_exit_at, exit_at);
  ASSERT_TRUE(r->status());
  EXPECT_TRUE(WIFEXITED(*r->status()));
  EXPECT_EQ(WEXITSTATUS(*r->status()), 3);
  // The loop is over: messages are refused.
  EXPECT_FALSE(r->sender->input("x"));
}

TEST(Pty, AChildKilledBySignalHasAStatusWithoutCode) {
  // $$ is the shell's own id, so the signal ends the direct child, whose status the loop collects.
  auto r = start(sh("kill -9 $$"));
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_TRUE(r->wait_exit());
  ASSERT_TRUE(r->status());
  EXPECT_TRUE(WIFSIGNALED(*r->status()));
  EXPECT_EQ(WTERMSIG(*r->status()), SIGKILL);
}

TEST(Pty, GivesTheChildTheTerminalEnvironment) {
  struct Case {
    const char* own_lang; // this process's LANG; null: none
    std::map<std::string, std::string> env;
    std::string seen;
  };
  const std::string fallback = terminal::default_lang();
  // The child keeps this process's LANG, gets the default when there is none, and options.env
  // overrides both, as it does for TERM and COLORTERM. An unset EXTRA prints nothing after the
  // last bar.
  const Case cases[] = {
      {"de_DE.UTF-8", {}, "xterm-256color|truecolor|de_DE.UTF-8|"},
      {nullptr, {}, "xterm-256color|truecolor|" + fallback + "|"},
      {nullptr, {{"TERM", "dumb"}, {"LANG", "fr_FR.UTF-8"}}, "dumb|truecolor|fr_FR.UTF-8|"},
      {"C", {{"COLORTERM", "24bit"}, {"EXTRA", "a b"}}, "xterm-256color|24bit|C|a b"},
  };
  for (const auto& c : cases) {
    ScopedEnv lang("LANG", c.own_lang ? std::optional<std::string>(c.own_lang) : std::nullopt);
    auto options = sh(R"(printf '%s|%s|%s|%s' "$TERM" "$COLORTERM" "$LANG" "$EXTRA")");
    options.env = c.env;
    auto r = start(options);
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(r->wait_exit());
    EXPECT_EQ(r->text(), c.seen) << (c.own_lang ? c.own_lang : "(no LANG)");
  }
}

TEST(Pty, StartsTheDefaultShellWithoutItsArgumentsWhenNoProgramIsGiven) {
  TempDir dir;
  const auto shell_path = script(dir.path(), "my-shell", R"(echo "shell with $# arguments")");
  ScopedEnv shell("SHELL", shell_path.string());
  // Were the arguments passed on, the script would report 2 instead of 0.
  auto r = start({.args = {"-c", "exit 7"}});
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_TRUE(r->wait_exit());
  EXPECT_EQ(r->text(), "shell with 0 arguments");
  EXPECT_EQ(WEXITSTATUS(r->status().value_or(-1)), 0);
}

TEST(Pty, InitialInputReachesTheProgramBeforeLaterInput) {
  auto options = sh(R"(read a; read b; echo "[$a][$b]")");
  options.initial_input = "first\n";
  auto r = start(options);
  ASSERT_TRUE(r) << r.error().to_string();
  // Empty input must be harmless: the second read still has to get "second".
  r->sender->input("");
  r->sender->input("second\n");
  ASSERT_TRUE(r->wait_exit());
  // The first two lines are the terminal's echo of the input, the third is the program's own
  // output.
  EXPECT_EQ(r->text(), "first\nsecond\n[first][second]");
}

// A failed start is the operating system's error, with no child or descriptor left over.
TEST(Pty, AProgramThatCannotStartIsAnErrorAndLeavesNothingBehind) {
  TempDir dir;
  const auto not_executable = dir / "plain-file";
  kelmo_test::write_file(not_executable, "data\n");
  struct Case {
    terminal::TerminalOptions options;
    int error;
  };
  // The cases fail at different points: a PATH search, a direct path, a file without execute
  // permission, and a valid program whose working directory does not exist.
  const Case cases[] = {
      {{.program = "kelmo-no-such-program"}, ENOENT},
      {{.program = (dir / "missing").string()}, ENOENT},
      {{.program = not_executable.string()}, EACCES},
      {{.program = "true", .working_directory = dir / "missing-dir"}, ENOENT},
  };
  for (const auto& c : cases) {
    // Both sets are taken before the start, and the later ones may only lack entries, not add any.
    // A descriptor is compared with its target, so a reused number that refers to something else
    // counts as new.
    const auto children = our_children();
    const auto descriptors = open_descriptors();
    auto r = start(c.options);
    ASSERT_FALSE(r) << c.options.program.value_or("");
    EXPECT_EQ(r.error().message(), std::strerror(c.error)) << c.options.program.value_or("");
    for (uint32_t pid : our_children())
      EXPECT_TRUE(children.count(pid)) << "child " << pid << " left behind";
    // Earlier terminals' readers may still close theirs; none may be new.
    for (const auto& fd : open_descriptors())
      EXPECT_TRUE(descriptors.count(fd)) << "descriptor " << fd.first << " -> " << fd.second;
  }
}

// A pseudo-terminal whose loop never ran takes its child with it.
TEST(Pty, DroppingAPtyKillsAndCollectsItsChild) {
  uint32_t pid = 0;
  {
    auto pty = pty::Pty::spawn({.program = "sleep", .args = {"100"}}, {24, 80, 8, 16});
    ASSERT_TRUE(pty);
    pid = pty->child_pid();
    EXPECT_TRUE(our_children().count(pid));
  }
  // A child that was killed but not collected would still be listed as a zombie, so its absence
  // shows that both steps were done when the block ended.
  EXPECT_FALSE(our_children().count(pid));
}

TEST(Pty, AResizeReachesTheProgram) {
  auto r = start(sh("stty size; read line; stty size"));
  ASSERT_TRUE(r) << r.error().to_string();
  // The first size must be on screen before the resize is sent, or both stty calls could print the
  // new one. The read then holds the program until the newline arrives, whose echo is the empty
  // line in the expected text.
  ASSERT_TRUE(r->wait_text("24 80"));
  r->sender->resize(terminal::window_size({.columns = 100, .screen_lines = 30}));
  r->sender->input("\n");
  ASSERT_TRUE(r->wait_exit());
  EXPECT_EQ(r->text(), "24 80\n\n30 100");
}

TEST(Pty, TheChildHasDefaultSignalsAndNoDescriptorOfOurs) {
  // The GUI ignores SIGPIPE and may block signals on the starting thread; a descriptor that is
  // not close-on-exec must still stay with us.
  struct sigaction ignore {
  }, old_pipe{};
  // Ignored signals and the signal mask survive exec, so without a reset in the child the program
  // would inherit both.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  const int leaked = ::open("/dev/null", O_RDONLY);

  // With SIGPIPE at its default, yes dies silently once head has left; if it were ignored, yes
  // would print a write error into the expected text. The final ls lists the shell's descriptors,
  // where the one opened above would show up.
  auto r = start(
      sh("yes | head -1; grep -E '^Sig(Blk|Ign)' /proc/self/status | tr -d '\\t'; ls /proc/$$/fd"));

  ::close(leaked);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  // Asserted only after the signal state is restored: a failing ASSERT returns at once and would
  // leave SIGPIPE ignored for the tests that follow.
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_TRUE(r->wait_exit());
  EXPECT_EQ(r->text(), "y\n"
                       "SigBlk:0000000000000000\n"
                       "SigIgn:0000000000000000\n"
                       "0  1  2");
  EXPECT_EQ(WEXITSTATUS(r->status().value_or(-1)), 0);
}

// Output written right before the end is parsed before the end is reported.
TEST(Pty, EveryLineOfALargeOutputReachesTheGrid) {
  constexpr int kLines = 6'000'000; // about 50 MB
  auto r = start({.program = "seq", .args = {"1", std::to_string(kLines)}});
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_TRUE(r->wait_exit());
  EXPECT_EQ(WEXITSTATUS(r->status().value_or(-1)), 0);
  const std::string text = r->text();
  // History and screen hold the last 10,024 rows, the cursor's empty one among them.
  size_t at = 0;
  // With 10,000 rows of history and 24 of screen, one of them empty, 10,023 numbers remain:
  // 5,989,978 to 6,000,000.
  int expected = kLines - 10'024 + 2;
  for (; at < text.size(); ++expected) {
    const size_t end = std::min(text.find('\n', at), text.size());
    ASSERT_EQ(text.substr(at, end - at), std::to_string(expected));
    // Skips the newline. The last line has none, so this moves past the end of the text and stops
    // the loop.
    at = end + 1;
  }
  EXPECT_EQ(expected, kLines + 1);
}

// The reader takes the lock once per chunk: a thread that queued for it while the reader held
// it gets it before the reader's next turn.
TEST(Pty, AWaitingThreadGetsTheLockBeforeTheReadersNextTurn) {
  // Null until start returns. The hook may run earlier, but it reads the pointer only in phase 1,
  // which is set after the pointer is stored.
  std::atomic<pty::SharedTerm*> shared{nullptr};
  std::atomic<int> turns{0}, turn_when_queued{-1};
  std::atomic<int> phase{0}; // 1: a thread wants the lock; 2: the reader holds it for it
  auto hook = [&] {
    ++turns;
    // A failed exchange overwrites this with the current phase, so it has to be a fresh local on
    // each call.
    int wanted = 1;
    if (!phase.compare_exchange_strong(wanted, 2))
      return;
    // Still holding the lock: wait until the other thread has queued behind us.
    while (!shared.load()->lock.has_waiters())
      std::this_thread::yield();
    // Recorded while the reader still holds the lock and the other thread is known to be queued;
    // another turn before that thread gets in would raise turns above this.
    turn_when_queued = turns.load();
  };
  auto r = start({.program = "cat", .args = {"/dev/zero"}}, hook);
  ASSERT_TRUE(r) << r.error().to_string();
  shared = r->shared.get();
  for (int round = 0; round < 5; ++round) {
    phase = 1;
    while (phase != 2)
      std::this_thread::yield();
    std::lock_guard guard(r->shared->lock);
    EXPECT_EQ(turns.load(), turn_when_queued.load()) << "round " << round;
    // Reset while the lock is still held, so the reader's next turn finds phase 0 and does not
    // wait for a waiter.
    phase = 0;
  }
  // cat never ends by itself here. Waiting for the end also matters because the hook refers to
  // this function's locals.
  r->sender->shutdown();
  ASSERT_TRUE(r->wait_exit());
}

TEST(Pty, ShutdownEndsTheLoopAndHangsUpTheChild) {
  auto r = start({.program = "sleep", .args = {"100"}});
  ASSERT_TRUE(r) << r.error().to_string();
  bool named = false;
  // Thread names are read from /proc without any wait, so the reader must have its name by the
  // time start returns.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    named = named || comm == "PTY reader";
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE(r->sender->shutdown());
  ASSERT_TRUE(r->wait_exit());
  // The reader collects the hung-up child right after reporting the end.
  for (int i = 0; i < 200 && our_children().count(r->pid); ++i)
    std::this_thread::sleep_for(10ms);
  // The poll above allows about 2 seconds, 200 rounds of 10 ms, before a remaining child counts as
  // a failure.
  EXPECT_FALSE(our_children().count(r->pid));
  EXPECT_FALSE(r->sender->resize({}));
}

} // namespace
