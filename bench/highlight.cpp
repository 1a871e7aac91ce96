// The syntax highlighter beside a bare tree-sitter parse, on generated files.
//
// Paired, in turns (ratio printed first): a bare ts_parser_parse_string of a 1 MB Rust and a
// 1 MB TypeScript file, against the highlighter reading the same text from its rope through
// update_edits (parse and injection layers) plus styles over the whole file.
// Then Google Benchmark cases: a one-character insert in the middle of a 256 KiB Rust file
// under the editor's 2 ms budget (p95 over 1,000 edits, and how many ran out of budget),
// styles for 60 visible lines of Rust and of a 1 MiB markdown with 300 fences (asked again, and
// alternating with 60 lines further on), and the injection layers of that markdown.
// The same pair over one line of JavaScript of 1 MB (--line-mb=N; --only-line leaves out the
// others; --only=LANGUAGE keeps that language's pair alone). Beside the parts of the pair's
// time, and beside the layers of the whole markdown tree, the runtime's bare query cursor over
// the same tree: the floor of those parts.
// Run: build/bench/highlight [--pair-runs=N] [--line-mb=N] [--only-line] [--only=LANGUAGE]
//      [Google Benchmark flags]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tree_sitter/api.h>

#include "paired.h"
#include "plume_component/highlighter/capture_table.h"
#include "plume_component/highlighter/highlighter.h"
#include "plume_component/highlighter/registry.h"

namespace {

using plume_base::rope::Rope;
using plume_component::highlighter::highlighter::InjectionReuse;
using plume_component::highlighter::highlighter::SyntaxHighlighter;
using plume_component::highlighter::highlighter::SyntaxTree;
using plume_component::highlighter::registry::HighlightTheme;
using plume_component::highlighter::registry::LanguageRegistry;

constexpr size_t kMB = 1'000'000;

std::string rust_file(size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i)
    s += fmt::format("/// Parses item {0}; see [`Item`].\n"
                     "#[derive(Debug, Clone)]\n"
                     "pub struct Item{0} {{ id: u64, name: String, tags: Vec<&'static str> }}\n\n"
                     "impl Item{0} {{\n"
                     "    pub fn parse(input: &str) -> Result<Self, String> {{\n"
                     "        let mut parts = input.split(',').map(|p| p.trim());\n"
                     "        let id = parts.next().ok_or(\"no id\")?.parse::<u64>().map_err(|e| "
                     "e.to_string())?;\n"
                     "        if id > {0} {{\n"
                     "            return Err(format!(\"id {{}} too large\\n\", id));\n"
                     "        }}\n"
                     "        // Names are kept as written.\n"
                     "        let name = parts.next().unwrap_or_default().to_owned();\n"
                     "        Ok(Self {{ id, name, tags: vec![\"a\", \"b\"] }})\n"
                     "    }}\n"
                     "}}\n\n",
                     i);
  return s;
}

std::string typescript_file(size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i)
    s += fmt::format(
        "/** A row of table {0}. */\n"
        "export interface Row{0} {{ id: number; name?: string; tags: readonly string[] }}\n\n"
        "export async function load{0}(url: string, limit = {0}): Promise<Row{0}[]> {{\n"
        "  const res = await fetch(`${{url}}/rows?limit=${{limit}}`);\n"
        "  if (!res.ok) {{\n"
        "    throw new Error(\"failed: \" + res.status);\n"
        "  }}\n"
        "  const rows = (await res.json()) as Row{0}[];\n"
        "  // Keep the named ones.\n"
        "  return rows.filter((r) => r.name !== undefined && /^[a-z]+$/.test(r.name));\n"
        "}}\n\n",
        i);
  return s;
}

// One line of JavaScript: an array of strings and numbers (a minified data file).
std::string javascript_line(size_t bytes) {
  std::string line = "const A = [";
  while (line.size() < bytes)
    line += "\"x\", 12, ";
  line += "];";
  return line;
}

// Sections of prose with inline markup, lists and a fence every few paragraphs.
std::string markdown_file(size_t bytes, int fences) {
  std::string s;
  std::mt19937 rng(5);
  const size_t every = bytes / static_cast<size_t>(fences);
  for (int i = 0; s.size() < bytes; ++i) {
    s += fmt::format("## Section {}\n\n", i);
    const size_t section_end = s.size() + every - 120;
    while (s.size() < section_end)
      s += rng() % 2 ? "Some *emphasis*, a [link](https://example.com/x) and `code` in a line.\n"
                     : "Plain prose without any markup characters in it at all here.\n";
    s += "\n```rust\nfn f() -> u32 { let x = 1; x + 2 }\n```\n\n";
  }
  return s;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * double(t.tv_sec) + 1e-6 * double(t.tv_nsec);
}

template <class F> paired::Sample timed(F&& work) {
  const double cpu = thread_cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  work();
  return {paired::ms_since(start), thread_cpu_ms() - cpu};
}

// The peer: a fresh parser over the flat text, as tree-sitter is used on its own.
void bare_parse(const char* language, const std::string& text) {
  auto got = LanguageRegistry::singleton().parser(language);
  ts_parser_set_language(got->parser.get(), got->grammar);
  TSTree* tree = ts_parser_parse_string(got->parser.get(), nullptr, text.data(),
                                        static_cast<uint32_t>(text.size()));
  benchmark::DoNotOptimize(tree);
  ts_tree_delete(tree);
}

// What the runtime's query cursor costs over a whole tree on its own, the floor under `styles` and
// under a whole-tree computation of the layers: the highlights query stepped through every
// capture, or the injections query through every match, with no predicate evaluated and nothing
// collected.
double bare_cursor_ms(const TSLanguage* grammar, std::string_view source, const SyntaxTree& tree,
                      bool captures) {
  uint32_t offset = 0;
  TSQueryError error{};
  TSQuery* query =
      ts_query_new(grammar, source.data(), static_cast<uint32_t>(source.size()), &offset, &error);
  if (!query)
    std::abort();
  TSQueryCursor* cursor = ts_query_cursor_new();
  const paired::Sample sample = timed([&] {
    ts_query_cursor_exec(cursor, query, tree.root());
    TSQueryMatch match;
    uint32_t index = 0;
    size_t n = 0;
    while (captures ? ts_query_cursor_next_capture(cursor, &match, &index)
                    : ts_query_cursor_next_match(cursor, &match))
      ++n;
    benchmark::DoNotOptimize(n);
  });
  ts_query_cursor_delete(cursor);
  ts_query_delete(query);
  return sample.cpu;
}

// What a bare walk of the same tree costs: every node visited in document order with its
// symbol, bytes and field read, nothing matched. The floor of any pass over every node.
double bare_walk_ms(const SyntaxTree& tree) {
  const paired::Sample sample = timed([&] {
    TSTreeCursor walk = ts_tree_cursor_new(tree.root());
    size_t sum = 0;
    bool more = true;
    while (more) {
      const TSNode node = ts_tree_cursor_current_node(&walk);
      sum += ts_node_symbol(node) + ts_node_start_byte(node) + ts_node_end_byte(node) +
             ts_tree_cursor_current_field_id(&walk);
      if (ts_tree_cursor_goto_first_child(&walk))
        continue;
      while (more && !ts_tree_cursor_goto_next_sibling(&walk))
        more = ts_tree_cursor_goto_parent(&walk);
    }
    benchmark::DoNotOptimize(sum);
    ts_tree_cursor_delete(&walk);
  });
  return sample.cpu;
}

// The captures of the main query over the whole tree, through the table of its simple patterns
// or by the query cursor alone: (capture, start, end) each.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>
main_captures(const plume_component::highlighter::highlighter::MainQuery& main,
              const SyntaxTree& tree, const Rope& text, bool table) {
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> out;
  plume_component::highlighter::query::QueryCursor cursor;
  const auto add = [&](const TSQueryCapture& c) {
    out.emplace_back(c.index, ts_node_start_byte(c.node), ts_node_end_byte(c.node));
    return true;
  };
  namespace capture_table = plume_component::highlighter::capture_table;
  if (capture_table::for_each_capture(*main.query, table ? main.table.get() : nullptr,
                                      tree.root(), 0, text, cursor,
                                      add) == capture_table::Walk::unsure) {
    out.clear();
    capture_table::for_each_capture(*main.query, nullptr, tree.root(), 0, text, cursor, add);
  }
  return out;
}

// The injections query's matches over the whole tree, through its table in match order or by the
// query cursor alone: (pattern, then capture, start, end of each capture) each.
std::vector<std::vector<uint32_t>>
injection_matches(const plume_component::highlighter::highlighter::InjectionParseData& data,
                  const SyntaxTree& tree, const Rope& text, bool table) {
  std::vector<std::vector<uint32_t>> out;
  plume_component::highlighter::query::QueryCursor cursor;
  const auto add = [&](const TSQueryMatch& match) {
    std::vector<uint32_t> one{match.pattern_index};
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      const TSNode node = match.captures[i].node;
      one.insert(one.end(),
                 {match.captures[i].index, ts_node_start_byte(node), ts_node_end_byte(node)});
    }
    out.push_back(std::move(one));
    return true;
  };
  namespace capture_table = plume_component::highlighter::capture_table;
  if (capture_table::for_each_match(*data.injection_query,
                                    table ? data.injection_table.get() : nullptr, tree.root(),
                                    text, cursor, add) == capture_table::Walk::unsure) {
    out.clear();
    capture_table::for_each_match(*data.injection_query, nullptr, tree.root(), text, cursor, add);
  }
  return out;
}

void highlight_whole(const char* language, const Rope& text, const HighlightTheme& theme) {
  SyntaxHighlighter h = SyntaxHighlighter::make(language);
  if (!h.update_edits({}, text))
    std::abort();
  auto runs = h.styles({0, text.len()}, theme);
  benchmark::DoNotOptimize(runs);
}

void paired_run(int runs, size_t line_mb, bool only_line, std::string_view only) {
  const auto theme = HighlightTheme::default_light();
  std::printf("load average %s\n", paired::load_average().c_str());
  struct Case {
    const char* language;
    const char* what;
    std::string source;
  };
  std::vector<Case> cases;
  if (!only_line) {
    cases.push_back({"rust", "rust 1 MB", rust_file(kMB)});
    cases.push_back({"typescript", "typescript 1 MB", typescript_file(kMB)});
  }
  const std::string line_case = fmt::format("javascript {} MB single line", line_mb);
  cases.push_back({"javascript", line_case.c_str(), javascript_line(line_mb * kMB)});
  if (!only.empty())
    std::erase_if(cases, [&](const Case& c) { return c.language != only; });
  for (const auto& [language, what, source] : cases) {
    const Rope text(source);
    paired::Times mine, theirs;
    for (int i = 0; i < runs; ++i) {
      theirs.add(timed([&] { bare_parse(language, source); }));
      mine.add(timed([&] { highlight_whole(language, text, *theme); }));
    }
    paired::print_pair(fmt::format("{}: update_edits + styles", what), mine, "bare ts_parser_parse",
                       theirs);
    // Where the time goes: update_edits (of it, the injection layers computed afresh) and the
    // whole file's runs.
    paired::Times update, layers, whole, output, cursor, walk, by_table, by_query,
        matches_by_table, matches_by_query;
    const auto config = LanguageRegistry::singleton().language(language);
    const auto main = plume_component::highlighter::highlighter::main_query(*config);
    bool same = true, same_matches = true;
    for (int i = 0; i < runs; ++i) {
      SyntaxHighlighter h = SyntaxHighlighter::make(language);
      update.add(timed([&] { h.update_edits({}, text); }));
      auto data = *h.injection_parse_data();
      data.reusable_layers.clear();
      data.previous_tree = {};
      layers.add(timed([&] {
        auto got = SyntaxHighlighter::compute_injection_layers(std::move(data), h.tree(), text);
        benchmark::DoNotOptimize(got);
      }));
      size_t run_count = 0;
      whole.add(timed([&] {
        auto got = h.styles({0, text.len()}, *theme);
        run_count = got.size();
        benchmark::DoNotOptimize(got);
      }));
      output.add(timed([&] {
        std::vector<plume_component::highlighter::highlighter::StyleRun> runs(run_count);
        benchmark::DoNotOptimize(runs.data());
      }));
      cursor.add({0, bare_cursor_ms(config->grammar, *config->highlights, h.tree(), true)});
      walk.add({0, bare_walk_ms(h.tree())});
      std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> a, b;
      by_table.add(timed([&] { a = main_captures(*main, h.tree(), text, true); }));
      by_query.add(timed([&] { b = main_captures(*main, h.tree(), text, false); }));
      same = same && a == b;
      std::vector<std::vector<uint32_t>> m, n;
      if (const auto injections = h.injection_parse_data()) {
        matches_by_table.add(
            timed([&] { m = injection_matches(*injections, h.tree(), text, true); }));
        matches_by_query.add(
            timed([&] { n = injection_matches(*injections, h.tree(), text, false); }));
      }
      same_matches = same_matches && m == n;
    }
    std::printf("  of it: update_edits %.1f ms (injection layers %.1f ms), styles %.1f ms; the "
                "runtime's bare captures cursor over the tree %.1f ms, a bare walk of it %.1f ms\n",
                update.median(&paired::Sample::cpu), layers.median(&paired::Sample::cpu),
                whole.median(&paired::Sample::cpu), cursor.median(&paired::Sample::cpu),
                walk.median(&paired::Sample::cpu));
    // The least (b) can cost while the layers and the styles each pass over the whole tree
    // through the runtime's cursor: the parse alone, two bare walks, and as many runs written as
    // styles gives (the layers' own parses left out).
    const double floor = update.median(&paired::Sample::cpu) -
                         layers.median(&paired::Sample::cpu) +
                         2 * walk.median(&paired::Sample::cpu) +
                         output.median(&paired::Sample::cpu);
    std::printf("  floor of (b) with two walks of the tree: the parse in update_edits, two bare "
                "walks and writing the runs (%.1f ms) = %.1f ms, %.2fx the bare parse\n",
                output.median(&paired::Sample::cpu), floor,
                floor / theirs.median(&paired::Sample::cpu));
    std::printf("  the main query's captures of the tree: %.1f ms through the table of its simple "
                "patterns (%s), %.1f ms by the query cursor alone; %s\n",
                by_table.median(&paired::Sample::cpu),
                main->table ? "present" : "none for this query",
                by_query.median(&paired::Sample::cpu),
                same ? "the same captures in the same order" : "THE CAPTURES DIFFER");
    std::printf("  the injections query's matches of the tree: %.1f ms through its table in "
                "match order, %.1f ms by the query cursor alone; %s\n",
                matches_by_table.median(&paired::Sample::cpu),
                matches_by_query.median(&paired::Sample::cpu),
                same_matches ? "the same matches in the same order" : "THE MATCHES DIFFER");
    if (!same || !same_matches)
      std::exit(1);
  }
  std::printf("load average %s\n", paired::load_average().c_str());
}

TSInputEdit insert_edit(const Rope& before, size_t at, const Rope& after) {
  const auto p = before.offset_to_point(at);
  const auto q = after.offset_to_point(at + 1);
  return TSInputEdit{static_cast<uint32_t>(at),
                     static_cast<uint32_t>(at),
                     static_cast<uint32_t>(at + 1),
                     {static_cast<uint32_t>(p.row), static_cast<uint32_t>(p.column)},
                     {static_cast<uint32_t>(p.row), static_cast<uint32_t>(p.column)},
                     {static_cast<uint32_t>(q.row), static_cast<uint32_t>(q.column)}};
}

// Typing into the middle of a 256 KiB file: one character per edit, each parsed under the
// code editor's 2 ms budget (first arg 0), without a budget (1), or by a bare incremental
// ts_parser_parse_string of the flat text from its edited old tree (2, the peer). The second
// arg says where: 0 into a comment (the text stays well formed), 1 in front of a `let`, which
// turns the statement into an error the parser recovers from on every edit. The counters give
// the median, the 95th percentile, the slowest edit, the parses that ran out of budget and, in
// every mode, the edits that took longer than the budget (for the peer: the keystrokes no
// highlighter could have parsed within it in that run).
void BM_InsertMidFile256KiB(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  // 1,000 bytes short of 256 KiB, so that the typed text keeps it within the editor's limit
  // for synchronous parses (the file is ASCII).
  std::string flat = rust_file(256 * 1024).substr(0, 256 * 1024 - 1000);
  Rope text(flat);
  SyntaxHighlighter h = SyntaxHighlighter::make("rust");
  auto bare = LanguageRegistry::singleton().parser("rust");
  ts_parser_set_language(bare->parser.get(), bare->grammar);
  TSTree* tree = nullptr;
  if (mode == 2)
    tree = ts_parser_parse_string(bare->parser.get(), nullptr, flat.data(),
                                  static_cast<uint32_t>(flat.size()));
  else
    h.update_edits({}, text);
  std::vector<double> times;
  size_t timeouts = 0;
  const size_t middle = text.line_start(text.line_count() / 2);
  size_t at = state.range(1) == 0 ? flat.find("// Names", middle) + 3 : flat.find("let ", middle);
  for (auto _ : state) {
    times.clear();
    timeouts = 0;
    for (int i = 0; i < 1000; ++i) {
      Rope after = text;
      after.insert(at, "x");
      const TSInputEdit e = insert_edit(text, at, after);
      const auto start = std::chrono::steady_clock::now();
      if (mode == 2) {
        flat.insert(at, 1, 'x');
        ts_tree_edit(tree, &e);
        TSTree* parsed = ts_parser_parse_string(bare->parser.get(), tree, flat.data(),
                                                static_cast<uint32_t>(flat.size()));
        ts_tree_delete(tree);
        tree = parsed;
      } else if (!h.update_edits({&e, 1}, after,
                                 mode == 0 ? std::optional(std::chrono::microseconds(2000))
                                           : std::nullopt)) {
        ++timeouts;
      }
      times.push_back(paired::ms_since(start));
      text = std::move(after);
      ++at;
    }
  }
  if (tree)
    ts_tree_delete(tree);
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2];
  state.counters["p95_ms"] = times[times.size() * 95 / 100];
  state.counters["max_ms"] = times.back();
  state.counters["timeouts"] = static_cast<double>(timeouts);
  state.counters["over_2ms"] =
      static_cast<double>(times.end() - std::upper_bound(times.begin(), times.end(), 2.0));
}

// The runs of 60 lines from the middle of a file, as a frame asks for them: the same lines each
// time (arg 0: the captures of the items kept from the last frame serve again), or 60 lines
// further on every other time (1: every item's captures queried anew, as when scrolling by a
// screen).
void visible_styles(benchmark::State& state, const char* language, const std::string& source) {
  const auto theme = HighlightTheme::default_light();
  const Rope text(source);
  SyntaxHighlighter h = SyntaxHighlighter::make(language);
  h.update_edits({}, text);
  const size_t row = text.line_count() / 2;
  const plume_base::ByteRange lines{text.line_start(row), text.line_start(row + 60)};
  const plume_base::ByteRange further{text.line_start(row + 120), text.line_start(row + 180)};
  bool other = false;
  for (auto _ : state) {
    auto runs = h.styles(other ? further : lines, *theme);
    benchmark::DoNotOptimize(runs);
    other = state.range(0) == 1 && !other;
  }
  state.counters["layers"] = static_cast<double>(h.injection_layers().size());
}

void BM_Styles60LinesRust(benchmark::State& state) {
  visible_styles(state, "rust", rust_file(kMB));
}

void BM_Styles60LinesMarkdown1MiB(benchmark::State& state) {
  visible_styles(state, "markdown", markdown_file(1 << 20, 300));
}

// The layers of the whole tree (without the previous tree, which would leave nothing to query
// for an unchanged text): from the old layers, whose trees are kept (arg 0), or from none, every
// layer parsed and every query built (1). And the layers after a keystroke, as typing meets them
// (2): a character typed into a paragraph a quarter into the file and taken out again, in turns,
// each computation given the previous tree, and the inline layer re-parsed.
void BM_InjectionLayersMarkdown1MiB(benchmark::State& state) {
  Rope text(markdown_file(1 << 20, 300));
  SyntaxHighlighter h = SyntaxHighlighter::make("markdown");
  h.update_edits({}, text);
  if (state.range(0) == 2) {
    auto bare = LanguageRegistry::singleton().parser("markdown");
    ts_parser_set_language(bare->parser.get(), bare->grammar);
    const size_t at = text.to_string().find("Some *emphasis*", text.len() / 4) + 5;
    bool typed = false;
    for (auto _ : state) {
      state.PauseTiming();
      Rope after = text;
      if (typed)
        after.replace({at, at + 1}, "");
      else
        after.insert(at, "x");
      TSInputEdit e = insert_edit(text, at, after);
      if (typed) { // taken out again: the insert backwards (within one line)
        std::swap(e.old_end_byte, e.new_end_byte);
        std::swap(e.old_end_point, e.new_end_point);
      }
      h.edit_tree(e, after);
      text = std::move(after);
      typed = !typed;
      const std::string flat = text.to_string();
      SyntaxTree tree(ts_parser_parse_string(bare->parser.get(), h.tree().raw(), flat.data(),
                                             static_cast<uint32_t>(flat.size())));
      auto data = *h.injection_parse_data();
      InjectionReuse reuse;
      state.ResumeTiming();
      auto layers =
          SyntaxHighlighter::compute_injection_layers(std::move(data), tree, text, &reuse);
      state.PauseTiming();
      if (!reuse.partial)
        state.counters["whole_tree"] += 1;
      h.install_parse(std::move(tree), std::move(layers), reuse);
      state.ResumeTiming();
    }
    state.counters["layers"] = static_cast<double>(h.injection_layers().size());
    return;
  }
  const auto config = LanguageRegistry::singleton().language("markdown");
  state.counters["bare_cursor_ms"] =
      bare_cursor_ms(config->grammar, *config->injections, h.tree(), false);
  state.counters["bare_walk_ms"] = bare_walk_ms(h.tree());
  for (auto _ : state) {
    auto data = *h.injection_parse_data();
    data.previous_tree = {};
    if (state.range(0) == 1)
      data.reusable_layers.clear();
    auto layers = SyntaxHighlighter::compute_injection_layers(std::move(data), h.tree(), text);
    benchmark::DoNotOptimize(layers);
  }
  state.counters["layers"] = static_cast<double>(h.injection_layers().size());
}

} // namespace

BENCHMARK(BM_InsertMidFile256KiB)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_Styles60LinesRust)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Styles60LinesMarkdown1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InjectionLayersMarkdown1MiB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  int runs = 9;
  size_t line_mb = 1;
  bool only_line = false;
  std::string only;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--pair-runs=", 0) == 0)
      runs = std::atoi(arg.c_str() + 12);
    else if (arg.rfind("--line-mb=", 0) == 0)
      line_mb = static_cast<size_t>(std::atol(arg.c_str() + 10));
    else if (arg == "--only-line")
      only_line = true;
    else if (arg.rfind("--only=", 0) == 0)
      only = arg.substr(7);
    else
      rest.push_back(argv[i]);
  }
  if (runs > 0)
    paired_run(runs, line_mb, only_line, only);
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
