// git_ops::merged_refs on a repository with many unmerged branches: the first call, which
// has to try a merge per branch, and the calls after it, which the in-process memo answers.
//
// Usage: merged_refs <repo> [repeated calls=30]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelmo_core/git_ops/relations.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: merged_refs <repo> [repeated calls=30]\n");
    return 2;
  }
  const std::string repo = argv[1];
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 30;
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };

  auto start = Clock::now();
  const auto first = kelmo_core::git_ops::merged_refs(repo);
  std::printf("first call:    %9.1f ms (%zu merged)\n", ms(Clock::now() - start), first.size());

  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    start = Clock::now();
    const auto again = kelmo_core::git_ops::merged_refs(repo);
    times.push_back(ms(Clock::now() - start));
    if (again != first) {
      std::fprintf(stderr, "merged_refs: a repeated call answered differently\n");
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  double sum = 0;
  for (double t : times)
    sum += t;
  std::printf("repeated call: %9.1f ms mean, %.1f ms median, %.1f ms min (%d calls)\n",
              sum / static_cast<double>(times.size()), times[times.size() / 2], times.front(),
              repeats);
  return 0;
}
