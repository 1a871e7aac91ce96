// Timing a piece of kelmo beside its peer program in one run: the two are run in turns, so a
// machine whose load changes during the run loads both alike, and each pair is printed with
// its medians, spread and ratio, and the load average before and after. Both wall time and
// processor time (user + system, of a child process) are kept: on a loaded machine the wall
// time also counts the waits for a processor, which processor time leaves out.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace paired {

// One measured run, in milliseconds.
struct Sample {
  double wall = 0;
  double cpu = 0;
};

// The runs of one case.
struct Times {
  std::vector<Sample> runs;

  void add(Sample s) { runs.push_back(s); }
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::vector<double> of(double Sample::*field) const {
    std::vector<double> v;
    for (const Sample& s : runs)
      v.push_back(s.*field);
    return v;
  }
  double median(double Sample::*field) const { return median(of(field)); }
  double min(double Sample::*field) const {
    const auto v = of(field);
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
  }
  double max(double Sample::*field) const {
    const auto v = of(field);
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
};

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline double cpu_ms(const struct rusage& ru) {
  return 1e3 * double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         1e-3 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

// Waits for the child `pid`; stops the benchmark when it failed. Gives its processor time.
inline double reap(pid_t pid, const char* what) {
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
  return cpu_ms(ru);
}

// Processor time of this process and of its children that it has waited for.
inline double own_cpu_ms() {
  struct rusage self {
  }, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return cpu_ms(self) + cpu_ms(children);
}

// `work()` run in a child process of this one, after `warm_up()` ran there untimed (a heap
// already grown, as in a process that has done the work before), so that what one case
// leaves behind (a heap grown and cut up, caches) does not weigh on the next. Both times are
// the child's own measures of `work()`, the processor time with that of the programs it ran.
template <typename W, typename F> Sample in_child_after(W&& warm_up, F&& work) {
  int fds[2];
  if (pipe(fds) != 0)
    std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    warm_up();
    const double cpu = own_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    work();
    const Sample s{ms_since(start), own_cpu_ms() - cpu};
    const bool sent = write(fds[1], &s, sizeof s) == sizeof s;
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  Sample s;
  const bool got = read(fds[0], &s, sizeof s) == sizeof s;
  close(fds[0]);
  reap(pid, "a timed case");
  if (!got)
    std::exit(1);
  return s;
}

// The same in a fresh child.
template <typename F> Sample in_child(F&& work) {
  return in_child_after([] {}, std::forward<F>(work));
}

// A program run to its end, its output thrown away.
inline Sample command(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  Sample s;
  s.cpu = reap(pid, argv[0].c_str());
  s.wall = ms_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return s;
}

// The three load averages, as the kernel gives them.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Two lines: the case's median wall time with its spread, the peer's, and their ratio; then
// the same for processor time.
inline void print_pair(const std::string& name, const Times& mine, const std::string& peer,
                       const Times& theirs) {
  for (auto [field, what] : {std::pair{&Sample::wall, "wall"}, std::pair{&Sample::cpu, "cpu "}}) {
    const double a = mine.median(field), b = theirs.median(field);
    std::printf("%s %-38s %8.1f ms (%.1f-%.1f) | %-32s %8.1f ms (%.1f-%.1f) | %.3fx\n", what,
                name.c_str(), a, mine.min(field), mine.max(field), peer.c_str(), b,
                theirs.min(field), theirs.max(field), b > 0 ? a / b : 0.0);
  }
  std::fflush(stdout);
}

} // namespace paired
