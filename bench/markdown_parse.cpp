// Reading markdown into the rich-text document (conversion and source segments included):
// a generated 1 MB document beside the `cmark-gfm` command with the same extensions on the same
// file, timed in turns and printed as a pair with the ratio first; then a 4 KiB piece (read on
// the UI thread) and 1 MB pathological inputs.
// Run: build/bench/markdown_parse [--pair-runs=N] [Google Benchmark flags]
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "paired.h"
#include "paired_main.h"
#include "plume_base/text/format/markdown_parse.h"

extern char** environ;

namespace {

namespace md = plume_base::text::format::markdown;

// Sections with emphasis, inline and reference links, www autolinks, task lists, tables, code,
// quotes, inline tags and math.
std::string normal_document(size_t bytes) {
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> pick(0, 9), word(0, 7);
  static const char* words[] = {"alpha", "beta", "gamma", "delta", "kelmo", "rope", "tree", "x"};
  const auto sentence = [&] {
    std::string s;
    for (int i = 0; i < 12; ++i)
      s += std::string(words[word(rng)]) + " ";
    return s;
  };
  std::string doc;
  for (int n = 0; doc.size() < bytes; ++n) {
    doc += "## Section " + std::to_string(n) + "\n\n";
    switch (pick(rng)) {
    case 0:
      doc += sentence() + "*emph* and **strong** and ~~gone~~ " + sentence() + "\n\n";
      break;
    case 1:
      doc += "See [the docs](https://example.com/a \"Docs\") and [ref][r" + std::to_string(n) +
             "] at www.example.org.\n\n[r" + std::to_string(n) + "]: /target\n\n";
      break;
    case 2:
      doc += "- [x] " + sentence() + "\n- [ ] " + sentence() + "\n  - nested *one*\n\n";
      break;
    case 3:
      doc += "| a | b | c |\n|:--|:-:|--:|\n| `x` | **y** | z |\n| 1 | 2 | 3 |\n\n";
      break;
    case 4:
      doc += "```cpp\nint main() { return 0; }\n```\n\n";
      break;
    case 5:
      doc += "> " + sentence() + "\n> > nested " + sentence() + "\n\n";
      break;
    case 6:
      doc += "Inline <u>under</u> and <b>bold</b> " + sentence() + "\n\n";
      break;
    case 7:
      doc += "Math $x^2 + y$ and costs $5 and a *tip* of $2 " + sentence() + "\n\n";
      break;
    default:
      doc += sentence() + "\n" + sentence() + "\n\n";
    }
  }
  return doc;
}

std::string repeat(const std::string& unit, size_t bytes) {
  std::string s;
  while (s.size() < bytes)
    s += unit;
  return s;
}

std::string footnotes(size_t bytes) {
  std::string s;
  for (size_t n = 0; s.size() < bytes; ++n)
    s += "x[^" + std::to_string(n) + "]\n\n[^" + std::to_string(n) + "]: y\n\n";
  return s;
}

std::string table_of_columns(size_t columns, size_t bytes) {
  std::string head = "|", sep = "|", row = "|";
  for (size_t i = 0; i < columns; ++i) {
    head += " h |";
    sep += "---|";
    row += " c |";
  }
  std::string s = head + "\n" + sep + "\n";
  while (s.size() < bytes)
    s += row + "\n";
  return s;
}

void parse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    plume_base::text::node::NodeContext ctx;
    auto r = md::parse(text, ctx);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

constexpr size_t kMB = 1'000'000;

void BM_Parse1MB(benchmark::State& state) {
  parse(state, normal_document(kMB));
}
void BM_Parse4KiB(benchmark::State& state) {
  parse(state, normal_document(4096).substr(0, 4096));
}

void BM_Pathological(benchmark::State& state) {
  static const std::vector<std::pair<const char*, std::string>> inputs = {
      {"open brackets", repeat("[", kMB)},
      {"image openers", repeat("![", kMB)},
      {"dollars around markup", repeat("$a *b* $ ", kMB)},
      {"emphasis delimiters", repeat("*_a", kMB)},
      {"deep quotes", repeat(">", 1'000) + " x\n" + repeat("> q\n", kMB - 1'000)},
      {"deep lists", repeat("- ", 500) + "x\n" + repeat("- a\n", kMB - 1'000)},
      {"1,000-column table", table_of_columns(1000, kMB)},
      {"unpaired formatting tags", repeat("<b>x ", kMB)},
      {"footnotes", footnotes(kMB)},
  };
  const auto& [name, text] = inputs[static_cast<size_t>(state.range(0))];
  state.SetLabel(name);
  parse(state, text);
}

std::vector<std::string> cmark_gfm_argv(const std::string& path) {
  return {"cmark-gfm", "-e", "table",    "-e", "strikethrough", "-e",
          "tasklist",  "-e", "autolink", "-e", "footnotes",     path};
}

std::string document_file(const std::string& doc) {
  const std::string path = "/tmp/kelmo-bench-markdown-" + std::to_string(getpid()) + ".md";
  std::ofstream(path, std::ios::binary) << doc;
  return path;
}

// The peer: the reader's own command with the same extensions, on the same 1 MB file.
void BM_CmarkGfmCommand(benchmark::State& state) {
  const std::string doc = normal_document(kMB);
  const std::string path = document_file(doc);
  const auto args = cmark_gfm_argv(path);
  std::vector<const char*> argv;
  for (const auto& a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cmark-gfm", &actions, nullptr, const_cast<char**>(argv.data()),
                     environ) != 0) {
      state.SkipWithError("cmark-gfm is not installed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

} // namespace

BENCHMARK(BM_Parse1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmarkGfmCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse4KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pathological)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The 1 MB document read in-process beside the cmark-gfm command on it, in turns: read in a
// fresh process (whose heap grows page by page as the trees are built), and read again in a
// process that has read it once (a document re-read as it is edited).
void paired_run(int runs) {
  const std::string doc = normal_document(kMB);
  const std::string path = document_file(doc);
  // The document is freed within the read, and so is what the allocator leaves of the freeing
  // for later: it merges freed small chunks only when a large allocation comes, which would
  // otherwise fall to whatever runs next (the read after, or nothing in a fresh process).
  const auto read = [&] {
    {
      plume_base::text::node::NodeContext ctx;
      auto r = md::parse(doc, ctx);
      benchmark::DoNotOptimize(r);
    }
    void* large = std::malloc(size_t{64} << 10);
    benchmark::DoNotOptimize(large);
    std::free(large);
  };
  paired::Times cold, warm, theirs;
  std::printf("load average %s\n", paired::load_average().c_str());
  for (int i = 0; i < runs; ++i) {
    cold.add(paired::in_child(read));
    theirs.add(paired::command(cmark_gfm_argv(path)));
    warm.add(paired::in_child_after(read, read));
  }
  std::remove(path.c_str());
  paired::print_pair("markdown::parse, 1 MB, fresh process", cold, "cmark-gfm program", theirs);
  paired::print_pair("markdown::parse, 1 MB, read again", warm, "cmark-gfm program", theirs);
  std::printf("load average %s\n", paired::load_average().c_str());
}

int main(int argc, char** argv) {
  return paired_then_benchmarks(argc, argv, paired_run);
}
