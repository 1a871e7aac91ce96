// The diffs' hot paths: diff::line_hunks on a 1 MiB pair with scattered edits, and the
// working-tree diff of a worktree with 1,000 changed files of 2,000 lines. bench/diff.sh
// makes the inputs (bench/gen_diff_data.py) and times git on the same ones.
// With "few", the working-tree diff of a worktree with a few changes runs in turns with
// `git diff HEAD` on it, and the pair is printed with its ratio.
// With "once", a working-tree diff runs twice, the second for an instruction count
// (bench/diff.sh counts it and the git process it starts).
//
// Usage: bench_diff [benchmark flags] PAIR_DIR [REPO]
//        bench_diff few REPO [runs=30]
//        bench_diff once REPO
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "kelmo_core/diff.h"
#include "kelmo_core/fsutil.h"
#include "paired.h"

namespace {

namespace fs = std::filesystem;
namespace diff = kelmo_core::diff;

void line_hunks(benchmark::State& state, const std::string& old_text, const std::string& new_text) {
  size_t hunks = 0;
  for (auto _ : state) {
    const diff::LineHunks h = diff::line_hunks(old_text, new_text);
    hunks = h.hunks.size();
    benchmark::DoNotOptimize(h);
  }
  state.counters["hunks"] = static_cast<double>(hunks);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(old_text.size() + new_text.size()));
}

void worktree_diff(benchmark::State& state, const fs::path& repo) {
  size_t files = 0, lines = 0;
  for (auto _ : state) {
    auto d = diff::compute_worktree_diff(repo);
    if (!d) {
      state.SkipWithError(d.error().to_string().c_str());
      return;
    }
    files = d->files.size();
    lines = 0;
    for (const auto& f : d->files)
      lines += f.added + f.removed;
    benchmark::DoNotOptimize(d);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["changed_lines"] = static_cast<double>(lines);
}

// The working-tree diff of a worktree with a few changes beside `git diff HEAD`, in turns.
int few_changes(const fs::path& repo, int runs) {
  // The application has the git library started before its first diff; so do the children.
  const auto first = diff::compute_worktree_diff(repo);
  if (!first) {
    std::fprintf(stderr, "bench_diff: %s\n", first.error().to_string().c_str());
    return 1;
  }
  std::printf("files in the diff: %zu\nload average before: %s\n", first->files.size(),
              paired::load_average().c_str());
  paired::Times mine, git;
  for (int i = 0; i < runs; ++i) {
    mine.add(
        paired::in_child([&] { benchmark::DoNotOptimize(diff::compute_worktree_diff(repo)); }));
    git.add(paired::command({"git", "-C", repo.string(), "diff", "HEAD"}));
  }
  paired::print_pair("compute_worktree_diff", mine, "git diff HEAD", git);
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}

// One working-tree diff, called by name so that an instruction counter can count it alone.
[[gnu::noinline]] bool counted_diff(const fs::path& repo) {
  return diff::compute_worktree_diff(repo).ok();
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "few")
    return few_changes(argv[2], argc > 3 ? std::atoi(argv[3]) : 30);
  if (argc >= 3 && std::string_view(argv[1]) == "once") {
    // The first diff also starts the git library (which reads the system's certificates).
    return diff::compute_worktree_diff(argv[2]) && counted_diff(argv[2]) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_diff [benchmark flags] PAIR_DIR [REPO]\n");
    return 2;
  }
  const fs::path pair = argv[1];
  const auto old_text = kelmo_core::fsutil::read_file(pair / "old.txt");
  const auto new_text = kelmo_core::fsutil::read_file(pair / "new.txt");
  if (!old_text || !new_text) {
    std::fprintf(stderr, "bench_diff: cannot read %s/old.txt and new.txt\n", argv[1]);
    return 1;
  }
  benchmark::RegisterBenchmark("line_hunks/1MiB_10pct_edits", line_hunks, *old_text, *new_text)
      ->Unit(benchmark::kMillisecond);
  if (argc > 2)
    benchmark::RegisterBenchmark("compute_worktree_diff/1000x2000", worktree_diff,
                                 fs::path(argv[2]))
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
