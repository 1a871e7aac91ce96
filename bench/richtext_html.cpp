// Reading a 1 MB HTML document into a rich-text document (parse, minify, parse again,
// convert) beside the floor of one parse with the HTML parser alone, and the minifier on its
// own. Throughput is over the HTML source.
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "plume_base/text/format/html.h"
#include "plume_base/text/format/html5minify.h"
#include "plume_base/text/format/html_tree.h"

namespace {

using namespace plume_base::text::format;

// Sections of headed prose with marks, links, images, lists and small tables, loosely indented.
std::string generate(size_t bytes) {
  std::mt19937 rng(40);
  std::uniform_int_distribution<int> roll(0, 99), letter(0, 25);
  std::string html = "<!DOCTYPE html><html><head><title>Bench</title></head><body>\n";
  auto words = [&](int n) {
    std::string out;
    for (int w = 0; w < n; ++w) {
      for (int k = 0, len = 2 + letter(rng) % 8; k < len; ++k)
        out += static_cast<char>('a' + letter(rng));
      out += roll(rng) < 10 ? " &amp; " : " ";
    }
    return out;
  };
  while (html.size() < bytes) {
    html += "<h2>" + words(4) + "</h2>\n  <p>" + words(12) + "<b>" + words(3) + "</b> " + words(8) +
            "<a href=\"https://example.org/" + words(1) + "\">" + words(2) + "</a>\n    <code>" +
            words(2) + "</code> <mark>" + words(2) + "</mark></p>\n";
    const int r = roll(rng);
    if (r < 30)
      html += "<ul><li>" + words(5) + "<li>" + words(6) + "<li><i>" + words(4) + "</i></ul>\n";
    else if (r < 45)
      html += "<table><tr><th>" + words(1) + "<th width=40%>" + words(1) + "<tr><td>" + words(3) +
              "<td>" + words(2) + "</table>\n";
    else if (r < 55)
      html += "<p><img src=\"img/" + words(1) + ".png\" width=120 height=\"50%\"></p>\n";
  }
  return html + "</body></html>\n";
}

const std::string& document() {
  static const std::string html = generate(1 << 20);
  return html;
}

void BM_ParseAlone(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(html_tree::Tree::parse(document()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ParseAlone)->Unit(benchmark::kMillisecond);

void BM_Minify(benchmark::State& state) {
  const auto tree = html_tree::Tree::parse(document());
  for (auto _ : state)
    benchmark::DoNotOptimize(html5minify::minify(*tree));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_Minify)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(html::parse(document()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
