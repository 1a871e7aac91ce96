// Aligning a 1 MB shown text against its 1.2 MB markdown source, as the markdown reader does
// for every text run: (a) every shown character found in order, (b) every 50th shown character
// absent from the source, so the alignment falls back to its position index. Throughput is
// over the shown text.
#include <random>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "plume_base/text/format/markdown.h"

namespace {

using plume_base::text::format::markdown::aligned_source_segments;

// A source of prose with emphasis, escapes, references and soft line breaks, and the text a
// reader shows for it.
std::pair<std::string, std::string> generate(size_t shown_bytes) {
  std::mt19937 rng(50);
  std::uniform_int_distribution<int> roll(0, 99), letter(0, 25);
  std::string source, shown;
  while (shown.size() < shown_bytes) {
    int r = roll(rng);
    if (r < 3) {
      source += "**";
    } else if (r < 5) {
      source += "&amp;";
      shown += "&";
    } else if (r < 7) {
      source += "\\*";
      shown += "*";
    } else if (r < 9) {
      source += "\n";
      shown += " ";
    } else if (r < 12) {
      source += "_";
    } else if (r < 25) {
      source += " ";
      shown += " ";
    } else {
      char c = static_cast<char>('a' + letter(rng));
      source += c;
      shown += c;
    }
  }
  return {source, shown};
}

void run(benchmark::State& state, bool with_misses) {
  auto [source, shown] = generate(1'000'000);
  if (with_misses)
    for (size_t i = 49; i < shown.size(); i += 50)
      shown[i] = '#'; // never in the source
  size_t segments = 0;
  for (auto _ : state) {
    auto result = aligned_source_segments(source, shown, 0, true, true);
    segments = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * shown.size()));
  state.counters["source_MB"] = static_cast<double>(source.size()) / 1e6;
  state.counters["segments"] = static_cast<double>(segments);
}

void BM_AlignInOrder(benchmark::State& state) {
  run(state, false);
}
void BM_AlignWithMisses(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_AlignInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignWithMisses)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
