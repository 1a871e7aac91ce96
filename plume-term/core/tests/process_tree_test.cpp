#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "plume_term/process_tree.h"
#include "pty_fixture.h"

namespace {

using namespace pty_test;
using namespace plume_term::process_tree;

// ---- The table and the kill list, from a /proc written by the test

class FakeProc : public ::testing::Test {
protected:
  void add(const std::string& pid, const std::string& stat) {
    kelmo_test::write_file(dir_ / pid / "stat", stat);
  }
  // A stat line as the kernel writes it: 52 fields, start time the 22nd.
  void add(uint32_t pid, const std::string& comm, char state, uint32_t ppid, uint32_t session,
           uint64_t start = 1000) {
    std::string line = std::to_string(pid) + " (" + comm + ") " + state + " " +
                       std::to_string(ppid) + " " + std::to_string(session) + " " +
                       std::to_string(session) + " 34816 " + std::to_string(pid);
    for (int field = 9; field < 22; ++field)
      line += " 0";
    line += " " + std::to_string(start);
    for (int field = 23; field <= 52; ++field)
      line += " 0";
    add(std::to_string(pid), line + "\n");
  }

  TempDir dir_;
};

TEST_F(FakeProc, ReadsEveryProcessSortedByIdAndSkipsWhatIsNotOne) {
  add(300, "bash", 'S', 1, 300, 77);
  add(42, "tricky) (name", 'Z', 300, 300, 99);
  add(7, "with space", 'R', 42, 12, 5);
  add("55", "55 (truncated) S 1");
  add("56", "");
  add("self", "1 (x) S 0 1 1 0 0");
  std::filesystem::create_directories(dir_ / "57"); // ended while the table was read
  // Ended between opening its stat and reading it: the read fails as the kernel's does then.
  std::filesystem::create_directories(dir_ / "58" / "stat");
  EXPECT_EQ(
      read_table(dir_.path()),
      (std::vector<Process>{{7, 42, 12, 'R', 5}, {42, 300, 300, 'Z', 99}, {300, 1, 300, 'S', 77}}));
}

TEST_F(FakeProc, KillsDescendantsAsFoundThenTheSessionThenTheRoot) {
  // R with children A and B; A has A1, B has B1; D left the tree but not R's session; O is
  // in a session of its own.
  const uint32_t R = 100, A = 101, B1 = 103, B = 105, A1 = 110, D = 120, O = 130, Z = 140;
  add(R, "sh", 'S', 1, R);
  add(A, "sh", 'S', R, R);
  add(B1, "sleep", 'S', B, R);
  add(B, "sh", 'S', R, R);
  add(A1, "sleep", 'S', A, R);
  add(D, "daemon", 'S', 1, R);
  add(O, "other", 'S', 1, O);
  add(Z, "zombie", 'Z', A1, R);
  EXPECT_EQ(kill_list(read_table(dir_.path()), R), (std::vector<uint32_t>{A, B, B1, A1, Z, D, R}));
  // A leaf has only itself; a root missing from the table still comes last.
  EXPECT_EQ(kill_list(read_table(dir_.path()), O), (std::vector<uint32_t>{O}));
  EXPECT_EQ(kill_list(read_table(dir_.path()), 999), (std::vector<uint32_t>{999}));
}

// ---- Real process trees

// The ids of the processes under `root` (its session included) named `name`.
std::vector<uint32_t> named(uint32_t root, const std::string& name) {
  std::vector<uint32_t> out;
  for (uint32_t pid : kill_list(read_table(), root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string comm;
    if (std::getline(in, comm) && comm == name)
      out.push_back(pid);
  }
  return out;
}

bool wait_until(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition())
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Every process of the tree, pinned before it is ended.
std::vector<Pinned> pin_tree(uint32_t root) {
  std::vector<Pinned> out;
  const auto table = read_table();
  for (uint32_t pid : kill_list(table, root))
    for (const auto& p : table)
      if (p.pid == pid)
        if (auto pinned = Pinned::pin(p))
          out.push_back(std::move(*pinned));
  return out;
}

bool all_gone(const std::vector<Pinned>& pinned) {
  return std::all_of(pinned.begin(), pinned.end(), [](const Pinned& p) { return p.gone(); });
}

TEST(TerminateTree, EndsEveryProcessOfTheTreeAndItsSession) {
  struct Case {
    const char* what;
    std::string script;
    size_t sleeps;
  };
  const Case cases[] = {
      {"nested shells", "sh -c 'sleep 100 & sleep 101; :' & sleep 102 & wait", 3},
      {"ignoring SIGTERM", "trap '' TERM; sleep 100 & sleep 101 & wait", 2},
      {"double-forked", "(trap '' HUP; sleep 100 &); sleep 101", 2},
  };
  for (const auto& c : cases) {
    auto r = start(sh(c.script));
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_TRUE(wait_until([&] { return named(r->pid, "sleep").size() == c.sleeps; })) << c.what;
    const auto pinned = pin_tree(r->pid);
    ASSERT_GE(pinned.size(), c.sleeps + 1) << c.what;
    EXPECT_TRUE(terminate_tree(r->pid, r->sender)) << c.what;
    EXPECT_TRUE(all_gone(pinned)) << c.what;
    EXPECT_TRUE(r->wait_exit()) << c.what;
  }
}

// The loop's child has ended and was collected; a process of another session still holds the
// terminal, so the loop runs on. Ending the tree only shuts the loop down.
TEST(TerminateTree, AfterTheChildsEndOnlyShutsTheLoopDown) {
  // The shell waits until the outsider has its own session: leaving earlier would hang it up
  // with the shell's process group.
  TempDir dir;
  const auto marker = dir / "outsider";
  auto r = start(sh("setsid sh -c 'touch \"$0\"; exec sleep 100' '" + marker.string() +
                    "' & while [ ! -e '" + marker.string() + "' ]; do sleep 0.01; done; echo $!"));
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_TRUE(r->events->wait_for<vt::event::ChildExit>());
  ASSERT_TRUE(wait_until([&] { return !r->text().empty(); }));
  const uint32_t outsider = uint32_t(std::stoul(r->text()));
  const auto table = read_table();
  const auto entry =
      std::find_if(table.begin(), table.end(), [&](const Process& p) { return p.pid == outsider; });
  ASSERT_NE(entry, table.end());
  auto pinned = Pinned::pin(*entry);
  ASSERT_TRUE(pinned);

  EXPECT_TRUE(terminate_tree(r->pid, r->sender));
  EXPECT_TRUE(r->wait_exit());
  EXPECT_FALSE(pinned->gone());
  pinned->signal(SIGKILL);
  EXPECT_TRUE(wait_gone({&*pinned, 1}, 10));
}

// An id that is not this process's child is nobody's tree to end.
TEST(TerminateTree, LeavesAProcessThatIsNotOurChildAlone) {
  auto r = start(sh("sleep 100 & echo $!; wait"));
  ASSERT_TRUE(r) << r.error().to_string();
  ASSERT_TRUE(wait_until([&] { return !r->text().empty(); }));
  const uint32_t grandchild = uint32_t(std::stoul(r->text()));
  const auto pinned = pin_tree(r->pid);

  EXPECT_TRUE(terminate_tree(grandchild, std::nullopt));
  EXPECT_FALSE(all_gone(pinned));

  EXPECT_TRUE(terminate_tree(r->pid, r->sender));
  EXPECT_TRUE(all_gone(pinned));
}

// Makes pidfd_open and pidfd_send_signal fail with ENOSYS for this thread and the threads and
// processes it starts, as on a kernel without pidfds.
bool without_pidfds() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
  };
  sock_fprog program{uint16_t(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0 &&
         ::syscall(SYS_pidfd_open, ::getpid(), 0) < 0 && errno == ENOSYS;
}

// In a process of its own without pidfds: what went wrong, empty when nothing did.
std::string run_without_pidfds() {
  if (!without_pidfds())
    return "cannot take pidfds away";
  auto plain = start(sh("exit 5"));
  if (!plain || !plain->wait_exit() || WEXITSTATUS(plain->status().value_or(-1)) != 5)
    return "the loop did not report the child's exit code";
  auto tree = start(sh("trap '' TERM; sleep 100 & sleep 101 & wait"));
  if (!tree || !wait_until([&] { return named(tree->pid, "sleep").size() == 2; }))
    return "the tree did not start";
  const auto pinned = pin_tree(tree->pid);
  if (pinned.size() != 3)
    return "pinned " + std::to_string(pinned.size()) + " processes, not 3";
  if (!terminate_tree(tree->pid, tree->sender))
    return "terminate_tree saw processes left";
  if (!all_gone(pinned))
    return "processes are left";
  if (!tree->wait_exit())
    return "the loop did not end";
  return "";
}

TEST(TerminateTree, WorksWithoutPidfds) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const std::string problem = run_without_pidfds();
    [[maybe_unused]] auto w = ::write(report[1], problem.data(), problem.size());
    ::_exit(problem.empty() ? 0 : 1);
  }
  ::close(report[1]);
  std::string problem;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
    problem.append(buffer, size_t(n));
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(problem, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(WaitGone, CountsZombiesAsGoneAndGivesUpAfterItsPolls) {
  auto zombie = Pinned::pin({});
  EXPECT_FALSE(zombie); // no process 0 to pin
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto table = read_table();
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const Process& p) { return p.pid == uint32_t(child); });
  ASSERT_NE(entry, table.end());
  auto pinned = Pinned::pin(*entry);
  ASSERT_TRUE(pinned);
  EXPECT_FALSE(wait_gone({&*pinned, 1}, 2));
  ::kill(child, SIGKILL); // a zombie now: nobody collects it until the end of the test
  EXPECT_TRUE(wait_gone({&*pinned, 1}, 10));
  EXPECT_TRUE(pinned->exists());
  int status;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(pinned->exists());
}

} // namespace
