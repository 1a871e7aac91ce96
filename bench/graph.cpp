// The commit graph on a large repository (bench/make_graph_repo.py): a page of 2,000
// commits loaded with every label and agent checkpoint and laid out, as a reload of the
// graph view does; and the layout alone over the whole history.
//
// Usage: graph <repo> [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kelmo_core/graph.h"

namespace {

using kelmo_core::graph::CommitNode;
std::string g_repo;

std::vector<CommitNode> load(std::size_t limit) {
  auto nodes = kelmo_core::graph::load_graph_filtered(g_repo, limit, {}, std::nullopt, true, 0);
  if (!nodes) {
    std::fprintf(stderr, "graph: %s\n", nodes.error().to_string().c_str());
    std::exit(1);
  }
  return std::move(nodes).value();
}

void BM_LoadAndLayoutPage(benchmark::State& state) {
  const auto limit = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto nodes = load(limit);
    auto rows = kelmo_core::graph::layout(nodes);
    benchmark::DoNotOptimize(rows.data());
    if (nodes.size() != limit)
      state.SkipWithError("short page");
  }
}
BENCHMARK(BM_LoadAndLayoutPage)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_LayoutWholeHistory(benchmark::State& state) {
  static const std::vector<CommitNode> all = load(static_cast<std::size_t>(-1) - 2000);
  for (auto _ : state) {
    auto rows = kelmo_core::graph::layout(all);
    benchmark::DoNotOptimize(rows.data());
  }
  std::size_t edges = 0;
  std::uint32_t widest = 0;
  for (const auto& row : kelmo_core::graph::layout(all)) {
    edges += row.edges.size();
    widest = std::max(widest, row.width);
  }
  state.counters["rows"] = static_cast<double>(all.size());
  state.counters["edges"] = static_cast<double>(edges);
  state.counters["widest"] = static_cast<double>(widest);
}
BENCHMARK(BM_LayoutWholeHistory)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: graph <repo> [benchmark flags]\n");
    return 2;
  }
  g_repo = argv[1];
  argv[1] = argv[0];
  ++argv;
  --argc;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
