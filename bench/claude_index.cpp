// The session index over a large Claude Code folder (bench/gen_claude_logs.py): a cold
// refresh, the peak resident memory after it beside the bytes of the indexed texts, a
// refresh without change, and searches over every message. bench/claude_index.sh times
// ripgrep over the same folder.
//
// Usage: bench_claude_index CONFIG_DIR [ROOT=/home/dev/work]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kelmo_core/claude_sessions/search.h"

namespace {

namespace fs = std::filesystem;
namespace cs = kelmo_core::claude_sessions;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// On Linux `ru_maxrss` is in units of 1024 bytes, so the result is in decimal megabytes: 500000
// becomes 512.0. It is the high-water mark of the whole process and does not fall when memory is
// freed.
double peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024 / 1e6;
}

// Median and minimum of `runs` timings of `fn`, in milliseconds.
template <class F> std::pair<double, double> timed(int runs, F&& fn) {
  // `runs` must be at least 1, since both results index into this vector. For an even count the
  // median is the upper of the two middle values: 20 runs give `times[10]`, the 11th smallest.
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    times.push_back(ms_since(start));
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_claude_index CONFIG_DIR [ROOT=/home/dev/work]\n");
    return 2;
  }
  const fs::path projects = fs::path(argv[1]) / "projects";
  const std::vector<fs::path> roots{argc > 2 ? argv[2] : "/home/dev/work"};

  // Declared outside the block because the first timing also counts as one of the three cold runs
  // at the end.
  double first_cold = 0;
  {
    cs::SessionIndex index(projects);
    const auto start = Clock::now();
    const cs::RefreshReport r = index.refresh();
    first_cold = ms_since(start);
    // Read before the counting and the searches below, because a peak taken later would include
    // their memory too.
    const double rss = peak_rss_mb();

    uint64_t messages = 0, text_bytes = 0;
    for (const auto& [_, st] : index.files)
      for (const auto& [_, acc] : st.dirs)
        for (const auto& m : acc.messages) {
          ++messages;
          text_bytes += m.text().size();
        }
    std::printf("cold refresh:         %9.1f ms  (%llu files, %.1f MB, %llu messages)\n",
                first_cold, static_cast<unsigned long long>(r.files_read),
                static_cast<double>(r.bytes_read) / 1e6, static_cast<unsigned long long>(messages));
    std::printf("peak RSS:             %9.1f MB  (indexed texts %.1f MB, ratio %.2f)\n", rss,
                static_cast<double>(text_bytes) / 1e6, rss * 1e6 / static_cast<double>(text_bytes));

    // Each run checks that nothing was read again; if something was, it only warns on stderr and
    // the timing goes on.
    const auto [again_median, again_min] = timed(20, [&] {
      const cs::RefreshReport n = index.refresh();
      if (n.bytes_read != 0)
        std::fprintf(stderr, "a refresh without change read %llu bytes\n",
                     static_cast<unsigned long long>(n.bytes_read));
    });
    std::printf("refresh, no change:   %9.2f ms median, %.2f ms min (20 runs)\n", again_median,
                again_min);

    for (const char* query :
         {"parser", "Parser REFRESH", "worktree snapshot ledger", "xylophone"}) {
      size_t hits = 0;
      // `hits` is overwritten by each run, so the count printed is that of the last one.
      const auto [median, min] = timed(10, [&] { hits = index.search(roots, query, 200).size(); });
      // The quotes and colon are joined to the query first so that `%-26s` pads the whole label
      // and the columns line up.
      std::printf("search %-26s %9.1f ms median, %.1f ms min (10 runs, %zu hits)\n",
                  ("\"" + std::string(query) + "\":").c_str(), median, min, hits);
    }
    const auto [list_median, list_min] = timed(10, [&] { (void)index.sessions_under(roots); });
    std::printf("sessions_under:       %9.1f ms median, %.1f ms min (10 runs)\n", list_median,
                list_min);
  }

  // Two more cold refreshes, each into a new index.
  std::vector<double> cold{first_cold};
  // Cold means a new index, not an empty disk cache: nothing here drops the system's file cache,
  // so these runs may find files in memory that the first had to read from disk.
  for (int i = 0; i < 2; ++i) {
    cs::SessionIndex index(projects);
    const auto start = Clock::now();
    index.refresh();
    cold.push_back(ms_since(start));
  }
  std::sort(cold.begin(), cold.end());
  // After the sort, `cold[1]` is the median only because there are exactly three values; another
  // loop count needs another index.
  std::printf("cold refresh:         %9.1f ms median, %.1f ms min (3 runs)\n", cold[1], cold[0]);
  return 0;
}
