// Fixtures for the application services: a home folder of the test's own, and writers in
// forked processes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "kelmo_test/fixture.h"

namespace kelmo_test {

// A temporary home folder, HOME while the object lives; ~/.kelmo does not exist yet.
class TempHome {
public:
  TempHome() : env_("HOME", dir_.str()) {}
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return dir_ / rel; }
  std::filesystem::path data() const { return dir_ / ".kelmo"; }

private:
  TempDir dir_;
  ScopedEnv env_;
};

// Runs `work(i)` in `n` forked processes that start together, calls `meanwhile` in a loop
// until all have exited, and gives the number of processes that failed (work gave false,
// or the process died).
inline int run_forked(int n, const std::function<bool(int)>& work,
                      const std::function<void()>& meanwhile) {
  int gate[2];
  if (::pipe(gate) != 0)
    throw std::runtime_error("pipe failed");
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0)
      throw std::runtime_error("fork failed");
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      while (::read(gate[0], &c, 1) < 0) {
      }
      ::_exit(work(i) ? 0 : 1);
    }
    pids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]); // every child starts now
  int failed = 0;
  size_t running = pids.size();
  while (running > 0) {
    meanwhile();
    for (auto& pid : pids) {
      int status = 0;
      if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        --running;
        failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
    }
  }
  return failed;
}

} // namespace kelmo_test
