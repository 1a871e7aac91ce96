// The code editor's decoration collections over a 10 MB text of 100-byte lines: a frame's lookup
// of the decorations on 60 visible lines (range decorations found, text decorations composed into
// the runs), typing after the last decoration, and an edit in the middle of the text, with
// 100,000 decorations in one collection. The peer is the same collection without its index,
// scanned whole as a plain list of decorations would be; the two run side by side.
#include "plume_base/input/decorations.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace plume_base::input::decorations;
using plume_base::ByteRange;

constexpr size_t kText = 10'000'000;
constexpr size_t kLine = 100;
constexpr size_t kVisibleLines = 60;

template <class D> std::vector<D> random_decorations(size_t n);

template <> std::vector<RangeDecoration> random_decorations(size_t n) {
  std::mt19937_64 rng(83);
  std::vector<RangeDecoration> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t s = rng() % (kText - 200);
    out.push_back({{s, s + 5 + rng() % 120}, std::nullopt, i % 3 == 0});
  }
  return out;
}

template <> std::vector<TextDecoration> random_decorations(size_t n) {
  std::vector<TextDecoration> out;
  for (const RangeDecoration& r : random_decorations<RangeDecoration>(n)) {
    uifw::HighlightStyle s;
    s.color = uifw::hsla(0.3f, 0.8f, 0.5f, 1.0f);
    out.push_back({s, r.range});
  }
  return out;
}

// 60 lines in the middle of the text, one range per line as the layout pass asks.
std::vector<ByteRange> visible_lines() {
  std::vector<ByteRange> out;
  const size_t first = kText / 2 / kLine;
  for (size_t l = first; l < first + kVisibleLines; ++l)
    out.push_back({l * kLine, l * kLine + kLine});
  return out;
}

// Contiguous line ranges merged into one, as the layout pass does before the lookup.
std::vector<ByteRange> merged(const std::vector<ByteRange>& lines) {
  return {{lines.front().start, lines.back().end}};
}

void BM_VisibleRangeDecorations(benchmark::State& state) {
  DecorationCollections<RangeDecoration> d;
  d.set(1, random_decorations<RangeDecoration>(100'000));
  const auto query = merged(visible_lines());
  size_t found = 0;
  for (auto _ : state) {
    auto hits = d.intersecting(query);
    found = hits.size();
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["found"] = double(found);
}

void BM_VisibleRangeDecorationsScanned(benchmark::State& state) {
  const auto entries = random_decorations<RangeDecoration>(100'000);
  const auto query = merged(visible_lines());
  for (auto _ : state) {
    std::vector<const RangeDecoration*> hits;
    for (const RangeDecoration& r : entries)
      if (r.range.start < query[0].end && r.range.end > query[0].start)
        hits.push_back(&r);
    benchmark::DoNotOptimize(hits.data());
  }
}

void BM_VisibleTextDecorationsComposed(benchmark::State& state) {
  DecorationCollections<TextDecoration> d;
  d.set(1, random_decorations<TextDecoration>(100'000));
  const auto q = merged(visible_lines())[0];
  // The syntax layer of the visible lines: one run per 8 bytes.
  std::vector<HighlightRun> syntax;
  for (size_t at = q.start; at < q.end; at += 8)
    syntax.push_back({{at, at + 8}, {}});
  for (auto _ : state) {
    auto runs = compose_decoration_collections(syntax, d, q.start, q.end);
    benchmark::DoNotOptimize(runs);
  }
}

// Typing one character after every decoration: flat in the entry count.
void BM_TypingAfterTheLastDecoration(benchmark::State& state) {
  DecorationCollections<TextDecoration> d;
  d.set(1, random_decorations<TextDecoration>(static_cast<size_t>(state.range(0))));
  size_t at = kText;
  for (auto _ : state) {
    d.adjust_for_edit({at, at}, 1);
    ++at;
  }
}

// One character typed and then deleted in the middle of the text: every entry after it moves
// and the index is rebuilt, twice per iteration.
void BM_EditInTheMiddle(benchmark::State& state) {
  DecorationCollections<TextDecoration> d;
  d.set(1, random_decorations<TextDecoration>(static_cast<size_t>(state.range(0))));
  const size_t at = kText / 2 + 3;
  for (auto _ : state) {
    d.adjust_for_edit({at, at}, 1);
    d.adjust_for_edit({at, at + 1}, 0);
  }
  state.counters["edits"] = benchmark::Counter(2.0, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_VisibleRangeDecorations)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisibleRangeDecorationsScanned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisibleTextDecorationsComposed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypingAfterTheLastDecoration)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kNanosecond);
BENCHMARK(BM_EditInTheMiddle)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
