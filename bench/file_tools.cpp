// Times search::search, filetree::build and overlap::detect_overlaps in-process, so the
// scripts beside it can set the figures against the git, sort and ripgrep commands that do
// the same work (bench/search.sh, bench/filetree.sh, bench/overlap.sh).
//
// Usage: file_tools search <folder> <query> [runs=10] [case] [word] [list]
//        file_tools tree <folder> [runs=10]
//        file_tools overlap <repo> [runs=10]
// "list" prints each hit as "path<TAB>line" after the timing, for comparing hit sets.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kelmo_core/filetree.h"
#include "kelmo_core/overlap.h"
#include "kelmo_core/search.h"
#include "kelmo_core/worktree.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `once` `runs` times and prints mean, median and min in milliseconds.
void time_runs(const char* what, int runs, const std::function<void()>& once) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    once();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double t : ms)
    sum += t;
  std::printf("%s: %.1f ms mean, %.1f ms median, %.1f ms min (%d runs)\n", what,
              sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms.front(), runs);
}

bool has_flag(int argc, char** argv, int from, const std::string& flag) {
  for (int i = from; i < argc; ++i)
    if (argv[i] == flag)
      return true;
  return false;
}

int search(int argc, char** argv) {
  const std::string folder = argv[2], query = argv[3];
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
  kelmo_core::search::SearchOpts opts;
  opts.case_sensitive = has_flag(argc, argv, 5, "case");
  opts.whole_word = has_flag(argc, argv, 5, "word");
  kelmo_core::search::SearchResult last;
  time_runs("search::search", runs, [&] {
    auto got = kelmo_core::search::search(folder, query, opts);
    if (!got) {
      std::fprintf(stderr, "%s\n", got.error().to_string().c_str());
      std::exit(1);
    }
    last = std::move(*got);
  });
  std::printf("hits %zu, total %zu\n", last.hits.size(), last.total);
  if (has_flag(argc, argv, 5, "list"))
    for (const auto& hit : last.hits)
      std::printf("%s\t%u\n", hit.path.c_str(), hit.line);
  return 0;
}

int tree(int argc, char** argv) {
  const std::string folder = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
  size_t nodes = 0;
  time_runs("filetree::build", runs, [&] {
    auto got = kelmo_core::filetree::build(folder, {}, {});
    if (!got) {
      std::fprintf(stderr, "%s\n", got.error().to_string().c_str());
      std::exit(1);
    }
    nodes = got->size();
  });
  std::printf("%zu nodes\n", nodes);
  return 0;
}

int overlap(int argc, char** argv) {
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
  auto worktrees = kelmo_core::worktree::list_worktrees(argv[2]);
  if (!worktrees) {
    std::fprintf(stderr, "%s\n", worktrees.error().to_string().c_str());
    return 1;
  }
  size_t entries = 0;
  time_runs("overlap::detect_overlaps", runs,
            [&] { entries = kelmo_core::overlap::detect_overlaps(*worktrees).size(); });
  std::printf("%zu worktrees, %zu shared files\n", worktrees->size(), entries);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "search" && argc > 3)
    return search(argc, argv);
  if (mode == "tree" && argc > 2)
    return tree(argc, argv);
  if (mode == "overlap" && argc > 2)
    return overlap(argc, argv);
  std::fprintf(stderr, "usage: file_tools search <folder> <query> [runs] [case] [word] [list]\n"
                       "       file_tools tree <folder> [runs]\n"
                       "       file_tools overlap <repo> [runs]\n");
  return 2;
}
