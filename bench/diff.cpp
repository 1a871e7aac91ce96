// The diffs' hot paths: diff::line_hunks on a 1 MiB pair with scattered edits, and the
// working-tree diff of a worktree with 1,000 changed files of 2,000 lines. bench/diff.sh
// makes the inputs (bench/gen_diff_data.py) and times git on the same ones.
//
// Usage: bench_diff [benchmark flags] PAIR_DIR [REPO]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kelmo_core/diff.h"
#include "kelmo_core/fsutil.h"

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

} // namespace

int main(int argc, char** argv) {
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
