// Search and link lookup over a full terminal buffer: a two-term search over 10,000 history
// lines and a 50-row screen, 200 columns wide; and link_at at every cell of a 40-row
// soft-wrapped URL and of a screen of URLs broken over indented rows, with the p99 per call.
//
// VT_SEARCH_TEXT names a file that gets the buffer's text, so bench/vt_search.sh can time
// grep on the same text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "plume_term/vt/buffer.h"
#include "plume_term/vt/links.h"
#include "plume_term/vt/processor.h"
#include "plume_term/vt/search.h"

namespace {

using namespace plume_term::vt;

struct NullListener : EventListener {
  void send_event(Event) override {}
};

std::unique_ptr<Term> make_term(uint16_t columns, uint16_t lines) {
  return std::make_unique<Term>(Config{}, Dimensions{columns, lines},
                                std::make_unique<NullListener>());
}

void feed(Term& term, const std::string& bytes) {
  Processor processor;
  processor.advance(term, bytes);
}

// 10,050 lines of words, about one in 500 holding each term.
std::unique_ptr<Term> full_buffer() {
  static const char* kWords[] = {"alpha", "beta", "gamma", "delta", "kernel", "socket",
                                 "thread", "buffer", "commit", "branch", "merge", "rebase"};
  std::mt19937 rng(7);
  auto term = make_term(200, 50);
  std::string bytes;
  for (int line = 0; line < 10050; ++line) {
    std::string text;
    while (text.size() < 180) {
      const unsigned r = rng() % 1000;
      text += r == 0 ? "NeedleWord" : r == 1 ? "haystack" : kWords[rng() % 12];
      text += ' ';
    }
    bytes += text + "\r\n";
  }
  feed(*term, bytes);
  if (const char* path = std::getenv("VT_SEARCH_TEXT"))
    std::ofstream(path) << buffer_text(*term);
  return term;
}

void BM_SearchTwoTerms(benchmark::State& state) {
  static const auto term = full_buffer();
  const std::vector<std::string> terms{"needleword", "HAYSTACK"};
  std::optional<Search> search;
  for (auto _ : state)
    benchmark::DoNotOptimize(find(*term, search, terms));
  state.counters["matches"] = double(match_count(search));
  state.counters["lines"] = double(term->grid().history_size() + term->screen_lines());
}
BENCHMARK(BM_SearchTwoTerms)->Unit(benchmark::kMillisecond);

// link_at at every cell of the screen, once per iteration; p50 and p99 per call.
void link_at_every_cell(benchmark::State& state, Term& term) {
  LinkFinder links;
  std::vector<double> us;
  size_t found = 0;
  for (auto _ : state) {
    for (size_t r = 0; r < term.screen_lines(); ++r)
      for (size_t c = 0; c < term.columns(); ++c) {
        const auto t0 = std::chrono::steady_clock::now();
        found += links.link_at(term, r, c).has_value();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      }
  }
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
  state.counters["found"] = double(found) / double(state.iterations());
}

void BM_LinkAtSoftWrappedLine(benchmark::State& state) {
  auto term = make_term(200, 40);
  feed(*term, "https://example.com/" + std::string(40 * 200 - 21, 'p'));
  link_at_every_cell(state, *term);
}
BENCHMARK(BM_LinkAtSoftWrappedLine)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LinkAtHardWrappedUrls(benchmark::State& state) {
  auto term = make_term(200, 48);
  std::string bytes;
  for (int i = 0; i < 16; ++i)
    bytes += "see https://example.com/" + std::string(176, 'a') + "\r\n    " +
             std::string(196, 'b') + "\r\n    cccc.html\r\n";
  feed(*term, bytes);
  link_at_every_cell(state, *term);
}
BENCHMARK(BM_LinkAtHardWrappedUrls)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
