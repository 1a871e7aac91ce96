// Semantic tokens of a language server: decoding 100,000 tokens from the protocol's relative
// encoding and looking up the runs of 60 visible lines, each beside a bare peer in the same run.
//
// Paired, in turns (ratio printed first, with the load average):
//   decode: decode_semantic_tokens against a bare loop that only turns the deltas into absolute
//           (line, column, length, type) records;
//   lookup: Lsp::semantic_tokens_for_range over lines 5,000..5,059 of a 10,000-line text
//           against a binary search over tokens already held as byte ranges, copying the
//           styles of the hits (what painting needs when nothing has to be converted).
// Then the same cases as Google Benchmark cases.
// Run: build/bench/lsp_tokens [--pair-runs=N] [Google Benchmark flags]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "paired.h"
#include "paired_main.h"
#include "plume_base/input/highlighting.h"
#include "plume_base/input/lsp.h"

namespace {

using namespace plume_base::input;
using plume_base::ByteRange;
using plume_base::rope::Rope;

constexpr size_t kLines = 10'000;
constexpr size_t kTokensPerLine = 10;
const std::vector<std::string> kTypes = {"keyword", "function", "variable", "type",
                                         "string",  "number",   "comment",  "property"};

// 10,000 lines of ten tokens: "ident(" runs with a multi-byte character now and then.
struct Fixture {
  Rope text;
  lsp::protocol::SemanticTokens tokens;
  lsp::protocol::SemanticTokensLegend legend{kTypes, {}};
  Fixture() {
    std::string s;
    for (size_t line = 0; line < kLines; ++line) {
      uint32_t column = 0, previous = 0;
      for (size_t k = 0; k < kTokensPerLine; ++k) {
        const std::string word = (k % 4 == 3 ? "\xC3\xA9t" : "name") + std::to_string(k);
        s += "  " + word + "(";
        column += 2;
        const uint32_t len = static_cast<uint32_t>(k % 4 == 3 ? word.size() - 1 : word.size());
        tokens.data.insert(tokens.data.end(),
                           {k == 0 ? (line == 0 ? 0u : 1u) : 0u,
                            k == 0 ? column : column - previous, len,
                            static_cast<uint32_t>((line + k) % kTypes.size()), 0});
        previous = column;
        column += len + 1;
      }
      s += "\n";
    }
    text = Rope(s);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

class Styles final : public highlighting::HighlightStyleResolver {
public:
  std::optional<uifw::HighlightStyle> style(std::string_view name) const override {
    uifw::HighlightStyle s;
    s.color = uifw::hsla(float(name.size()) / 10, 0.5f, 0.5f, 1);
    return s;
  }
};

// The peer of decoding: absolute records only, no names, no order check.
std::vector<std::array<uint32_t, 4>> bare_decode(const std::vector<uint32_t>& data) {
  std::vector<std::array<uint32_t, 4>> out;
  out.reserve(data.size() / 5);
  uint32_t line = 0, col = 0;
  for (size_t i = 0; i + 5 <= data.size(); i += 5) {
    if (data[i] != 0) {
      line += data[i];
      col = data[i + 1];
    } else {
      col += data[i + 1];
    }
    out.push_back({line, col, data[i + 2], data[i + 3]});
  }
  return out;
}

struct Lookup {
  lsp::Lsp lsp;
  ByteRange visible;
  std::vector<std::pair<ByteRange, uifw::HighlightStyle>> bytes; // the peer's tokens
  Styles styles;
  Lookup() {
    const Fixture& f = fixture();
    lsp.apply_semantic_tokens(lsp::semantic_tokens::decode_semantic_tokens(f.tokens, f.legend));
    visible = {f.text.line_start(5000), f.text.line_end(5059)};
    for (auto& run : lsp.semantic_tokens_for_range(f.text, {0, f.text.len()}, styles))
      bytes.push_back(run);
  }
  size_t ours() const {
    return lsp.semantic_tokens_for_range(fixture().text, visible, styles).size();
  }
  size_t peer() const {
    auto it = std::lower_bound(bytes.begin(), bytes.end(), visible.start,
                               [](const auto& run, size_t at) { return run.first.end <= at; });
    std::vector<std::pair<ByteRange, uifw::HighlightStyle>> out;
    for (; it != bytes.end() && it->first.start < visible.end; ++it)
      out.push_back(*it);
    return out.size();
  }
};

template <class F> double time_ms(F&& f, int repeat) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i)
    benchmark::DoNotOptimize(f());
  return paired::ms_since(start) / repeat;
}

void paired_run(int runs) {
  const Fixture& f = fixture();
  const Lookup lookup;
  paired::Times decode_ours, decode_peer, lookup_ours, lookup_peer;
  for (int r = 0; r < runs; ++r) {
    decode_ours.add(
        {time_ms(
             [&] {
               return lsp::semantic_tokens::decode_semantic_tokens(f.tokens, f.legend).size();
             },
             5),
         0});
    decode_peer.add({time_ms([&] { return bare_decode(f.tokens.data).size(); }, 5), 0});
    lookup_ours.add({time_ms([&] { return lookup.ours(); }, 200), 0});
    lookup_peer.add({time_ms([&] { return lookup.peer(); }, 200), 0});
  }
  auto line = [](const char* what, const paired::Times& a, const paired::Times& b, double scale,
                 const char* unit) {
    const double ma = a.median(&paired::Sample::wall), mb = b.median(&paired::Sample::wall);
    std::printf("%-34s ours %9.3f %s (min %.3f max %.3f)  peer %9.3f %s  ratio %.2f\n", what,
                ma * scale, unit, a.min(&paired::Sample::wall) * scale,
                a.max(&paired::Sample::wall) * scale, mb * scale, unit, ma / mb);
  };
  std::printf("load before: %s\n", paired::load_average().c_str());
  std::printf("%zu tokens, %zu bytes of text, %zu runs in the visible lines\n",
              f.tokens.data.size() / 5, f.text.len(), lookup.ours());
  line("decode 100,000 tokens", decode_ours, decode_peer, 1, "ms");
  line("lookup of 60 visible lines", lookup_ours, lookup_peer, 1000, "us");
  std::printf("load after: %s\n", paired::load_average().c_str());
}

void BM_Decode100kTokens(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(lsp::semantic_tokens::decode_semantic_tokens(f.tokens, f.legend));
}
void BM_BareDecode100kTokens(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(bare_decode(f.tokens.data));
}
void BM_Lookup60Lines(benchmark::State& state) {
  static const Lookup lookup;
  for (auto _ : state)
    benchmark::DoNotOptimize(lookup.ours());
}
void BM_BareLookup60Lines(benchmark::State& state) {
  static const Lookup lookup;
  for (auto _ : state)
    benchmark::DoNotOptimize(lookup.peer());
}

} // namespace

BENCHMARK(BM_Decode100kTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecode100kTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup60Lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLookup60Lines)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return paired_then_benchmarks(argc, argv, paired_run);
}
