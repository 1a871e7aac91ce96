// Find in a code editor over a 10 MB generated source with the query "fn" active: the first scan
// of the whole text beside `grep -c -F fn` (and `grep -c -F -i fn`, as the find panel folds case
// by default) on the same file, in turns; then the recomputation after a one-character edit
// (the rope edited as the field's edit pipeline does, the matcher then given the new text) and
// after an unchanged text. Prints the medians and the first scan's ratio to grep.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "medians.h"
#include "paired.h"
#include "plume_base/input/search.h"
#include "plume_base/rope.h"

namespace {

using plume_base::input::search::SearchSession;
using plume_base::rope::Rope;

// About 10 MB of Rust-like source: functions with bodies of statements, comments and blank
// lines; "fn" starts every function and hides in identifiers.
std::string generated_source() {
  static const char* const words[] = {"let",  "value", "buffer", "index",  "count", "result",
                                      "self", "match", "return", "config", "fnord", "offset"};
  std::mt19937_64 rng(88);
  std::string out;
  out.reserve(10'500'000);
  for (size_t f = 0; out.size() < 10'000'000; ++f) {
    out += "/// Computes the " + std::to_string(f) + "th entry.\n";
    out += "pub fn compute_" + std::to_string(f) + "(input: &[u8]) -> usize {\n";
    const size_t lines = 3 + rng() % 10;
    for (size_t l = 0; l < lines; ++l) {
      out += "    let ";
      out += words[rng() % std::size(words)];
      out += "_" + std::to_string(l) + " = ";
      out += words[rng() % std::size(words)];
      out += ".get(" + std::to_string(rng() % 100) + ").unwrap_or(0);\n";
    }
    out += "    0\n}\n\n";
  }
  return out;
}

const std::string& source() {
  static const std::string s = generated_source();
  return s;
}

void first_scan(benchmark::State& state) {
  const Rope text(source());
  size_t found = 0;
  for (auto _ : state) {
    SearchSession s;
    s.matcher.update(text);
    s.update_query("fn", true);
    found = s.matcher.len();
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = double(found);
}

// One character typed at a random place and the matcher given the new text; only the
// matcher's part is timed.
void recompute_after_one_character(benchmark::State& state) {
  Rope text(source());
  SearchSession s;
  s.matcher.update(text);
  s.update_query("fn", true);
  std::mt19937_64 rng(7);
  std::vector<double> us;
  for (auto _ : state) {
    size_t at = rng() % text.len();
    at = text.clip(at, plume_base::rope::Direction::Backward);
    text.replace({at, at}, (rng() & 1) ? "f" : "n");
    const auto start = std::chrono::steady_clock::now();
    s.matcher.update(text);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    us.push_back(took * 1e6);
  }
  std::sort(us.begin(), us.end());
  state.counters["matches"] = double(s.matcher.len());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void unchanged_text(benchmark::State& state) {
  const Rope text(source());
  SearchSession s;
  s.matcher.update(text);
  s.update_query("fn", true);
  for (auto _ : state) {
    s.matcher.update(text);
    benchmark::DoNotOptimize(s.matcher.len());
  }
}

// The first scan beside grep, in turns, each in its own process.
void beside_grep(const std::string& path, int runs) {
  std::printf("load average before: %s\n", paired::load_average().c_str());
  paired::Times mine, grep, grep_i;
  for (int i = 0; i < runs; ++i) {
    // The editor already holds its text: only the scan is timed.
    static std::optional<Rope> text;
    mine.add(paired::in_child_after([] { text.emplace(source()); },
                                    [] {
                                      SearchSession s;
                                      s.matcher.update(*text);
                                      s.update_query("fn", true);
                                      benchmark::DoNotOptimize(s.matcher.len());
                                    }));
    grep.add(paired::command({"grep", "-c", "-F", "fn", path}));
    grep_i.add(paired::command({"grep", "-c", "-F", "-i", "fn", path}));
  }
  paired::print_pair("first scan of \"fn\"", mine, "grep -c -F fn", grep);
  paired::print_pair("first scan of \"fn\"", mine, "grep -c -F -i fn", grep_i);
  std::printf("load average after: %s\n", paired::load_average().c_str());
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string path = "/tmp/kelmo_search_field_" + std::to_string(getpid()) + ".rs";
  {
    std::ofstream out(path, std::ios::binary);
    out << source();
  }
  std::printf("source: %zu bytes\n", source().size());
  Medians medians;
  benchmark::RegisterBenchmark("first_scan", first_scan)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("recompute_after_one_character", recompute_after_one_character)
      ->Unit(benchmark::kMicrosecond)
      ->UseManualTime()
      ->Iterations(2000)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("unchanged_text", unchanged_text)
      ->Unit(benchmark::kMicrosecond)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
  benchmark::RunSpecifiedBenchmarks(&medians);
  beside_grep(path, 15);
  unlink(path.c_str());
  benchmark::Shutdown();
  return 0;
}
