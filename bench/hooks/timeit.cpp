// Starts a command many times with standard input from a file and prints the median and the
// 95th percentile of its wall time; hyperfine 1.15 cannot feed standard input. With --write,
// <file> is given <text> before every run, outside the timed part: state that a run consumes
// is put back for the next.
//   timeit [--write <file> <text>] <runs> <warm-ups> <input file> <program> [args...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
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
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

static void write_file(const char* path, const char* text) {
  std::FILE* f = std::fopen(path, "w");
  if (!f || std::fputs(text, f) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "timeit: cannot write %s\n", path);
    std::exit(1);
  }
}

int main(int argc, char** argv) {
  const char* write_path = nullptr;
  const char* write_text = nullptr;
  if (argc > 3 && std::string_view(argv[1]) == "--write") {
    write_path = argv[2];
    write_text = argv[3];
    argc -= 3;
    argv += 3;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: timeit [--write <file> <text>] <runs> <warm-ups> <input file> "
                         "<program> [args...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]), warm = std::atoi(argv[2]);
  const auto once = [&] {
    if (write_path)
      write_file(write_path, write_text);
    return run_once(argv[3], argv + 4);
  };
  for (int i = 0; i < warm; ++i)
    once();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i)
    ms.push_back(once());
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  std::printf("%-40s median %7.2f ms   p95 %7.2f ms   (%d runs)\n", argv[4], median, p95, runs);
  return 0;
}
