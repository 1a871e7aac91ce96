#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "keel/process.h"

extern char** environ;
#include "kelmo_test/fixture.h"

using keel::process::Command;
using keel::process::run;

namespace {

// Whether this process has a controlling terminal.
bool has_terminal() {
  const int fd = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0)
    ::close(fd);
  return fd >= 0;
}

} // namespace

TEST(Process, ArgumentsReachTheChildUnchanged) {
  const std::vector<std::string> args = {"with spaces", "it's \"quoted\"", "$HOME", "a;b|c", ""};
  Command cmd{.program = "printf", .args = {"<%s>\\n"}};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  auto out = run(cmd);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->out, "<with spaces>\n<it's \"quoted\">\n<$HOME>\n<a;b|c>\n<>\n");
}

TEST(Process, StdinIsEmptyUnlessFedAndOutputsAreSeparate) {
  auto empty = run({.program = "cat"});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->out, "");

  std::string big(1 << 20, 'x'); // larger than a pipe buffer, both ways
  auto fed =
      run({.program = "sh", .args = {"-c", "cat; echo oops >&2; exit 3"}, .stdin_data = big});
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->out, big);
  EXPECT_EQ(fed->err, "oops\n");
  EXPECT_EQ(fed->exit_code, 3);
  EXPECT_FALSE(fed->success());
}

TEST(Process, AChildThatIgnoresItsStdinDoesNotKillTheCaller) {
  // Test binaries keep the default SIGPIPE action, as any library caller may.
  struct sigaction dfl {
  }, old{};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, &old);
  std::string big(1 << 20, 'x');
  auto out = run({.program = "sh", .args = {"-c", "exit 4"}, .stdin_data = big});
  ::sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit_code, 4);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(Process, EnvironmentAdditionsAndRemovals) {
  ::setenv("KELMO_TEST_DROP", "1", 1);
  auto out = run({.program = "sh",
                  .args = {"-c", "echo \"$KELMO_TEST_SET/${KELMO_TEST_DROP-unset}\""},
                  .env_set = {{"KELMO_TEST_SET", "value with space"}},
                  .env_remove = {"KELMO_TEST_DROP"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "value with space/unset\n");
}

TEST(Process, InheritedEnvironmentHasEachNameOnceAsGetenvSeesIt) {
  // An environment as a careless parent may hand us: a name twice, an entry without "=".
  char dup_first[] = "KELMO_TEST_DUP=first";
  char dup_second[] = "KELMO_TEST_DUP=second";
  char malformed[] = "KELMO_TEST_MALFORMED";
  char path[] = "PATH=/usr/bin:/bin";
  char* env[] = {dup_first, malformed, path, dup_second, nullptr};
  char** saved = environ;
  environ = env;
  auto out = run({.program = "env"});
  environ = saved;
  ASSERT_TRUE(out);
  EXPECT_EQ(out->out, "KELMO_TEST_DUP=first\nPATH=/usr/bin:/bin\n");
}

TEST(Process, MissingProgramIsAnErrorNotAnExitCode) {
  auto out = run({.program = "kelmo-no-such-program"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "No such file or directory");
  kelmo_test::TempDir dir;
  auto bad_cwd = run({.program = "true", .cwd = (dir / "missing").string()});
  ASSERT_FALSE(bad_cwd);
}

TEST(Process, TimeLimitEndsTheChildAndItsChildren) {
  kelmo_test::TempDir dir;
  const auto pidfile = dir / "grandchild.pid";
  const auto start = std::chrono::steady_clock::now();
  auto out = run({.program = "sh",
                  .args = {"-c", "sleep 30 & echo $! > \"$1\"; sleep 30", "sh", pidfile.string()},
                  .timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->timed_out);
  EXPECT_FALSE(out->success());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const pid_t grandchild = std::stoi(kelmo_test::read_file(pidfile));
  // The grandchild was killed with its group; give the kernel a moment to reap it.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ::kill(grandchild, 0) != 0 ||
           kelmo_test::read_file("/proc/" + std::to_string(grandchild) + "/stat").find(") Z ") !=
               std::string::npos;
    if (!gone)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

TEST(Process, ChildHoldsNoDescriptorBeyondStdio) {
  // A descriptor opened without close-on-exec, as another thread or library might.
  // It sits high so that it can't be the number ls itself takes for the listing when the
  // caller was started with only stdio open.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int leaked = ::fcntl(opened, F_DUPFD, 100);
  ::close(opened);
  ASSERT_GE(leaked, 100);
  auto out = run({.program = "ls", .args = {"/proc/self/fd"}});
  ::close(leaked);
  ASSERT_TRUE(out);
  // ls itself opens one descriptor for the listing.
  std::vector<std::string> fds;
  std::string line;
  std::istringstream in(out->out);
  while (std::getline(in, line))
    fds.push_back(line);
  EXPECT_LE(fds.size(), 4u) << out->out;
  for (const auto& fd : fds)
    EXPECT_NE(fd, std::to_string(leaked));
}

// A child leads a process group of its own, blocks no signal and takes SIGPIPE at its
// default, whatever its caller blocks or ignores: a git that ignored SIGPIPE would write on
// into a closed pipe. With no_terminal it leads a session too when this process has a
// terminal (NoTerminalChildNeverHasATerminal).
TEST(Process, ChildLeadsItsGroupWithSignalsAtTheirDefaults) {
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask), 0);
  // The process id, group and session, then the blocked and ignored signals of the child,
  // read by the process itself once it has become grep: a shell that waits for a child
  // blocks every signal meanwhile, so a grep reading the waiting shell's state would find
  // them all blocked.
  const Command cmd{.program = "sh",
                    .args = {"-c", "read -r stat < /proc/self/stat; echo \"${stat#*) }\" | "
                                   "cut -d' ' -f3,4; echo $$; "
                                   "exec grep -E '^Sig(Blk|Ign)' /proc/self/status"}};
  auto grouped = run(cmd);
  Command session = cmd;
  session.no_terminal = true;
  auto own_session = run(session);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ASSERT_TRUE(grouped && own_session);

  for (const auto* out : {&*grouped, &*own_session}) {
    SCOPED_TRACE(out->out);
    std::istringstream in(out->out);
    pid_t group = 0, sid = 0, pid = 0;
    std::string skip, blocked, ignored;
    in >> group >> sid >> pid >> skip >> blocked >> skip >> ignored;
    EXPECT_EQ(group, pid);
    EXPECT_EQ(sid == pid, out == &*own_session && has_terminal());
    EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u);
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
  }
}

// A no_terminal child can open no terminal, both from a session that has one (then it leads
// a session of its own) and from one that has none (then it stays in ours, as a group of its
// own, and can never take a terminal, since it leads no session). A plain child of a session
// with a terminal still reaches it. Each case runs in a forked process that leads a session
// of its own, with a pseudo-terminal as its controlling terminal or with none.
TEST(Process, NoTerminalChildNeverHasATerminal) {
  // "<1 when the shell leads its session> <tty or none>".
  const Command probe{.program = "sh",
                      .args = {"-c", "echo $(( $(cut -d' ' -f6 /proc/$$/stat) == $$ )) "
                                     "$(if /bin/true 2>/dev/null </dev/tty; then echo tty; "
                                     "else echo none; fi)"}};
  const auto in_session = [&](bool with_terminal, bool no_terminal) -> std::string {
    int report[2];
    if (::pipe(report) != 0)
      return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      std::string got = "no session";
      if (::setsid() >= 0) {
        got = "no terminal";
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        const bool ready =
            !with_terminal || (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0 &&
                               ::open(::ptsname(master), O_RDWR) >= 0); // our terminal from now on
        if (ready) {
          Command cmd = probe;
          cmd.no_terminal = no_terminal;
          const auto out = run(cmd);
          got = out ? out->out : out.error().message();
        }
      }
      const bool sent = ::write(report[1], got.data(), got.size()) == ssize_t(got.size());
      ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;)
      got.append(buf, size_t(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got;
  };
  EXPECT_EQ(in_session(true, false), "0 tty\n");
  EXPECT_EQ(in_session(true, true), "1 none\n");
  EXPECT_EQ(in_session(false, true), "0 none\n");
  EXPECT_EQ(in_session(false, false), "0 none\n");
}

TEST(Process, KilledBySignalIsAFailure) {
  auto out = run({.program = "sh", .args = {"-c", "kill -TERM $$"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->signal, SIGTERM);
  EXPECT_FALSE(out->success());
}

TEST(Process, DetachedChildOutlivesTheCall) {
  kelmo_test::TempDir dir;
  const auto marker = dir / "done";
  auto pid = keel::process::spawn_detached(
      {.program = "sh", .args = {"-c", "sleep 0.2; echo ok > \"$1\"", "sh", marker.string()}});
  ASSERT_TRUE(pid);
  EXPECT_GT(*pid, 0);
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(kelmo_test::read_file(marker), "ok\n");
  EXPECT_FALSE(keel::process::spawn_detached({.program = "kelmo-no-such-program"}));
}

TEST(Process, LeftChildRunsInASessionOfItsOwnWithNoneOfOurDescriptors) {
  kelmo_test::TempDir dir;
  const auto marker = dir / "sid";
  // A descriptor of ours without close-on-exec, as a hook's output pipe to its agent may be:
  // a child holding it would keep the agent waiting for the end of the hook's output.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::dup2(p[1], 50), 50);
  // Writes 1 when the shell leads a session of its own (its session id, the sixth field of
  // its stat line, is its process id), whether it holds descriptor 50, and where its
  // standard input and output lead.
  const auto left = keel::process::spawn_and_leave(
      {.program = "sh",
       .args = {"-c",
                "echo $(( $(cut -d' ' -f6 /proc/$$/stat) == $$ )) "
                "$(if [ -e /proc/$$/fd/50 ]; then echo held; else echo closed; fi) "
                "$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) > \"$1.tmp\" "
                "&& mv \"$1.tmp\" \"$1\"",
                "sh", marker.string()}});
  for (int fd : {p[0], p[1], 50})
    ::close(fd);
  ASSERT_TRUE(left);
  for (int i = 0; i < 250 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(kelmo_test::read_file(marker), "1 closed /dev/null /dev/null\n");
  EXPECT_FALSE(keel::process::spawn_and_leave({.program = "kelmo-no-such-program"}));
}

namespace {

// Everything the stream gives on standard output, read in small pieces.
std::string read_all(keel::process::Stream& child) {
  std::string out;
  char buf[7];
  for (;;) {
    auto n = child.read(buf, sizeof buf);
    EXPECT_TRUE(n);
    if (!n || *n == 0)
      return out;
    out.append(buf, *n);
  }
}

} // namespace

TEST(ProcessStream, StandardErrorBeyondAPipeDoesNotBlockTheChild) {
  // A megabyte of warnings before any output: a child writing them into an unread pipe
  // would never get to its standard output.
  auto child = keel::process::Stream::start(
      {.program = "sh",
       .args = {"-c", "head -c 1000000 /dev/zero | tr '\\0' w >&2; echo out; exit 3"}});
  ASSERT_TRUE(child);
  EXPECT_EQ(read_all(*child), "out\n");
  auto end = child->finish();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 3);
  EXPECT_EQ(end->err, std::string(1000000, 'w'));
  EXPECT_EQ(end->out, "");
}

TEST(ProcessStream, KillStopsAnEndlessChildAndItsGroup) {
  auto child =
      keel::process::Stream::start({.program = "sh", .args = {"-c", "yes | cat; echo never"}});
  ASSERT_TRUE(child);
  char buf[4096];
  size_t seen = 0;
  while (seen < 100000) {
    auto n = child->read(buf, sizeof buf);
    ASSERT_TRUE(n);
    ASSERT_GT(*n, 0u);
    seen += *n;
  }
  child->kill();
  auto end = child->finish();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal, SIGKILL);
  EXPECT_FALSE(end->success());
}

TEST(ProcessStream, MissingProgramAndMissingFolderFailToStart) {
  EXPECT_FALSE(keel::process::Stream::start({.program = "kelmo-no-such-program"}));
  EXPECT_FALSE(keel::process::Stream::start(
      {.program = "true", .args = {}, .cwd = "/nonexistent/kelmo-folder"}));
}

TEST(ProcessStream, ADuplexChildIsSpokenToWhileItAnswers) {
  using clock = std::chrono::steady_clock;
  // Answers each line it reads, so the second line can only be sent after the first answer.
  auto child = keel::process::Stream::start_duplex(
      {.program = "sh", .args = {"-c", "while read l; do echo \"got $l\"; done; echo bye >&2"}});
  ASSERT_TRUE(child);
  for (const std::string line : {"one", "two"}) {
    ASSERT_TRUE(child->write(line + "\n", clock::now() + std::chrono::seconds(10)));
    ASSERT_TRUE(child->wait_readable(clock::now() + std::chrono::seconds(10)));
    char buf[64];
    auto n = child->read(buf, sizeof buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), "got " + line + "\n");
  }
  // Nothing more comes until input ends, and waiting for it stops at the deadline.
  EXPECT_FALSE(child->wait_readable(clock::now() + std::chrono::milliseconds(50)));
  auto end = child->finish();
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->success());
  EXPECT_EQ(end->err, "bye\n");
}

TEST(ProcessStream, ClosingInputEndsAChildThatReadsToTheEndAndItsExitIsSeenWithoutReaping) {
  using clock = std::chrono::steady_clock;
  auto child =
      keel::process::Stream::start_duplex({.program = "sh", .args = {"-c", "cat; exit 3"}});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->write("last words", clock::now() + std::chrono::seconds(10)));
  auto running = child->exited();
  ASSERT_TRUE(running);
  EXPECT_FALSE(*running) << "cat is still reading";
  child->close_input();
  std::string out;
  char buf[64];
  for (auto n = child->read(buf, sizeof buf); n && *n > 0; n = child->read(buf, sizeof buf))
    out.append(buf, *n);
  EXPECT_EQ(out, "last words");
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    auto asked = child->exited();
    ASSERT_TRUE(asked);
    gone = *asked;
    if (!gone)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(gone);
  // Asking did not reap it: finish still gets its status.
  auto end = child->finish();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->exit_code, 3);
}

TEST(ProcessStream, WritingToAChildThatStoppedReadingFailsInsteadOfBlocking) {
  using clock = std::chrono::steady_clock;
  // Never reads: the pipe fills and the write gives up at its deadline.
  auto stuck = keel::process::Stream::start_duplex({.program = "sleep", .args = {"100"}});
  ASSERT_TRUE(stuck);
  const auto written =
      stuck->write(std::string(1 << 20, 'x'), clock::now() + std::chrono::milliseconds(100));
  ASSERT_FALSE(written);
  stuck->kill();
  // Has closed its input: the write fails without a SIGPIPE ending this process.
  auto closed = keel::process::Stream::start_duplex(
      {.program = "sh", .args = {"-c", "exec 0<&-; echo ready; sleep 100"}});
  ASSERT_TRUE(closed);
  ASSERT_TRUE(closed->wait_readable(clock::now() + std::chrono::seconds(10)));
  EXPECT_FALSE(closed->write("hello\n", clock::now() + std::chrono::seconds(10)));
  closed->kill();
}
