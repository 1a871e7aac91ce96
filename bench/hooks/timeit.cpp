// Starts a command many times with standard input from a file and prints the median and the
// 95th percentile of its wall time; hyperfine 1.15 cannot feed standard input.
//   timeit <runs> <warm-ups> <input file> <program> [args...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

static double run_once(const char* input, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input, O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0)
      ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "timeit: %s failed\n", argv[0]);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: timeit <runs> <warm-ups> <input file> <program> [args...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]), warm = std::atoi(argv[2]);
  for (int i = 0; i < warm; ++i)
    run_once(argv[3], argv + 4);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i)
    ms.push_back(run_once(argv[3], argv + 4));
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  std::printf("%-40s median %7.2f ms   p95 %7.2f ms   (%d runs)\n", argv[4], median, p95, runs);
  return 0;
}
