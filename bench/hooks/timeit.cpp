// Starts commands many times with standard input from a file and prints the median and the
// spread of their wall time; hyperfine 1.15 cannot feed standard input.
//
//   timeit [--write <file> <text>] <runs> <warm-ups> <input file> <program> [args...]
//     one command: its median and 95th percentile.
//   timeit --rows <runs> <warm-ups> <row> [:: <row>]...
//     row: [--write <file> <text>] [--reap] <label> <input file> <program> [args...]
//     several commands side by side: each round starts every row once, in order, so that a
//     change of the machine's load while they run falls on all of them alike. Each row gets
//     its median, 10th and 90th percentile and the ratio of its median to the first row's,
//     and the median and ratio of the processor time (user and system) the process itself
//     took, which waiting for a busy machine's processors does not lengthen.
//
// With --write, <file> is given <text> before every run, outside the timed part: state that a
// run consumes is put back for the next. With --reap, the processes that a run leaves behind
// (a detached child included) are waited for after it, outside the timed part, so that their
// work does not fall on the next run.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Row {
  const char* label = nullptr;
  const char* input = nullptr;
  std::vector<char*> argv; // null-terminated
  const char* write_path = nullptr;
  const char* write_text = nullptr;
  bool reap = false;
  std::vector<double> ms;
  std::vector<double> cpu_ms;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: timeit [--write <file> <text>] <runs> <warm-ups> <input file> <program> "
               "[args...]\n"
               "       timeit --rows <runs> <warm-ups> [--write <file> <text>] [--reap] <label> "
               "<input file> <program> [args...] [:: ...]\n");
  std::exit(2);
}

void write_file(const char* path, const char* text) {
  std::FILE* f = std::fopen(path, "w");
  if (!f || std::fputs(text, f) < 0 || std::fclose(f) != 0) {
    std::fprintf(stderr, "timeit: cannot write %s\n", path);
    std::exit(1);
  }
}

// Waits for every process that was handed to this one as their parent ended.
void reap_orphans() {
  int status = 0;
  while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
  }
}

struct Times {
  double wall_ms, cpu_ms;
};

double ms_of(const timeval& t) {
  return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000;
}

Times run_once(Row& row) {
  if (row.write_path)
    write_file(row.write_path, row.write_text);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(row.input, O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0)
      ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvp(row.argv[0], row.argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "timeit: %s failed\n", row.label);
    std::exit(1);
  }
  if (row.reap)
    reap_orphans();
  return {ms, ms_of(usage.ru_utime) + ms_of(usage.ru_stime)};
}

double at(const std::vector<double>& sorted, int percent) {
  return sorted[std::min(sorted.size() - 1, sorted.size() * size_t(percent) / 100)];
}

// One row from args[i..]: up to the next "::" or the end.
Row parse_row(int argc, char** argv, int& i) {
  Row row;
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--write" && i + 2 < argc) {
      row.write_path = argv[++i];
      row.write_text = argv[++i];
    } else if (a == "--reap") {
      row.reap = true;
    } else {
      break;
    }
  }
  if (i + 3 > argc)
    usage();
  row.label = argv[i++];
  row.input = argv[i++];
  while (i < argc && std::string_view(argv[i]) != "::")
    row.argv.push_back(argv[i++]);
  row.argv.push_back(nullptr);
  if (i < argc)
    ++i; // the "::"
  return row;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<Row> rows;
  int runs = 0, warm = 0;
  bool table = false;
  if (argc > 1 && std::string_view(argv[1]) == "--rows") {
    if (argc < 5)
      usage();
    table = true;
    runs = std::atoi(argv[2]);
    warm = std::atoi(argv[3]);
    for (int i = 4; i < argc;)
      rows.push_back(parse_row(argc, argv, i));
  } else {
    Row row;
    int i = 1;
    if (argc > 3 && std::string_view(argv[1]) == "--write") {
      row.write_path = argv[2];
      row.write_text = argv[3];
      i = 4;
    }
    if (argc - i < 4)
      usage();
    runs = std::atoi(argv[i]);
    warm = std::atoi(argv[i + 1]);
    row.input = argv[i + 2];
    row.label = argv[i + 3];
    row.argv.assign(argv + i + 3, argv + argc);
    row.argv.push_back(nullptr);
    rows.push_back(std::move(row));
  }
  if (runs < 1 || rows.empty())
    usage();
  if (std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.reap; }))
    ::prctl(PR_SET_CHILD_SUBREAPER, 1); // orphans of a run come to this process

  for (int round = 0; round < warm + runs; ++round)
    for (Row& row : rows) {
      const Times t = run_once(row);
      if (round >= warm) {
        row.ms.push_back(t.wall_ms);
        row.cpu_ms.push_back(t.cpu_ms);
      }
    }

  if (!table) {
    auto& ms = rows.front().ms;
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s median %7.2f ms   p95 %7.2f ms   (%d runs)\n", rows.front().label,
                at(ms, 50), at(ms, 95), runs);
    return 0;
  }
  std::printf("%-36s %9s %19s %7s %12s %7s   (%d runs each, interleaved)\n", "", "median",
              "p10 - p90", "ratio", "cpu median", "ratio", runs);
  double base = 0, cpu_base = 0;
  for (Row& row : rows) {
    std::sort(row.ms.begin(), row.ms.end());
    std::sort(row.cpu_ms.begin(), row.cpu_ms.end());
    const double median = at(row.ms, 50), cpu = at(row.cpu_ms, 50);
    if (base == 0) {
      base = median;
      cpu_base = cpu;
    }
    std::printf("%-36s %6.2f ms %7.2f - %6.2f ms %6.2fx %9.2f ms %6.2fx\n", row.label, median,
                at(row.ms, 10), at(row.ms, 90), median / base, cpu,
                cpu_base > 0 ? cpu / cpu_base : 0.0);
  }
  return 0;
}
