// The history state's search on the Claude Code folder of bench/gen_claude_logs.py (5,000
// sessions, about 1 GB), against `kelmo claude-sessions --search parser` on the same folder in
// the same run, a process that builds the index before it searches:
//   kelmo_claude_sessions  the subcommand as a child process
//   model_search           `search("parser")` of a HistoryState on the real thread pool whose
//                          index was refreshed once: a refresh without change, the search and the
//                          grouping, until the groups are applied
//   cold_refresh           a new HistoryState's first `refresh` until its list is applied
//   apply                  the UI-thread step that puts 200 grouped hits into the model
// Prints model_search's ratio to kelmo_claude_sessions and the apply step's median.
//
// Usage: bench/gui_state_history.sh, or gui_state_history [benchmark flags] CONFIG_DIR REPO
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keel/process.h"
#include "kelmo/state/history.h"
#include "medians.h"
#include "uifw/headless.h"

namespace kelmo::state::history {
// Reaches the UI-thread step of a search.
struct HistoryProbe {
  static void apply(HistoryState& s, std::vector<HitGroup> found, uifw::Context<HistoryState>& cx) {
    s.apply_groups(s.gen_.search, std::move(found), cx);
  }
};
} // namespace kelmo::state::history

namespace {

namespace fs = std::filesystem;
namespace hs = kelmo::state::history;
using hs::HistoryState;
using uifw::Context;
using uifw::Entity;

fs::path g_repo;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gui_state_history: %s\n", what.c_str());
  std::exit(1);
}

// An application on the headless platform with a history state over the corpus.
struct Opened {
  std::shared_ptr<uifw::HeadlessDispatcher> dispatcher =
      std::make_shared<uifw::HeadlessDispatcher>();
  uifw::Application application{dispatcher};
  std::optional<Entity<HistoryState>> state;
  int notified = 0;
  uifw::Subscription sub;

  Opened() {
    uifw::App& cx = application.app();
    state =
        cx.new_entity<HistoryState>([](Context<HistoryState>& hcx) { return HistoryState(hcx); });
    sub = cx.observe(*state, [this](Entity<HistoryState>, uifw::App&) { ++notified; });
  }
  template <class F> void update(F f) {
    state->update(application.app(), [&](HistoryState& s, Context<HistoryState>& cx) { f(s, cx); });
  }
  const HistoryState& read() { return state->read(application.app()); }
  void wait_for(int target) {
    if (!dispatcher->run_until([&] { return notified >= target; }, std::chrono::minutes(5)))
      die("the history state did not answer");
  }
  // The first refresh, until the list is applied.
  void refresh() {
    notified = 0;
    update([](HistoryState& s, auto& cx) { s.refresh({g_repo}, cx); });
    wait_for(1);
    if (read().list_loading)
      die("the list was not delivered");
  }
};

void kelmo_claude_sessions(benchmark::State& state) {
  keel::process::Command cmd{
      .program = KELMO_EXE,
      .args = {"claude-sessions", "--repo", g_repo.string(), "--search", "parser"}};
  for (auto _ : state) {
    auto out = keel::process::run(cmd);
    if (!out || !out->success())
      die("kelmo claude-sessions failed");
    benchmark::DoNotOptimize(out->out.size());
  }
}

void model_search(benchmark::State& state) {
  static Opened opened; // refreshed once: the cold refresh has its own case
  if (opened.read().list_loading)
    opened.refresh();
  size_t hits = 0;
  for (auto _ : state) {
    opened.notified = 0;
    // The query at once, then the groups.
    opened.update([](HistoryState& s, auto& cx) { s.search("parser", cx); });
    opened.wait_for(2);
    hits = 0;
    for (const hs::HitGroup& g : opened.read().groups)
      hits += g.hits.size();
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["groups"] = static_cast<double>(opened.read().groups.size());
  state.counters["sessions"] = static_cast<double>(opened.read().sessions.size());
}

void cold_refresh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto opened = std::make_unique<Opened>();
    state.ResumeTiming();
    opened->refresh();
    state.PauseTiming(); // freeing the index is not part of it
    opened.reset();
    state.ResumeTiming();
  }
}

void apply(benchmark::State& state) {
  static Opened opened;
  if (opened.read().list_loading)
    opened.refresh();
  opened.notified = 0;
  opened.update([](HistoryState& s, auto& cx) { s.search("parser", cx); });
  opened.wait_for(2);
  const std::vector<hs::HitGroup> found = opened.read().groups;
  size_t hits = 0;
  for (const hs::HitGroup& g : found)
    hits += g.hits.size();
  if (hits != hs::kMaxHits)
    die("the search did not give 200 hits");
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<hs::HitGroup> copy = found;
    state.ResumeTiming();
    opened.update([&](HistoryState& s, Context<HistoryState>& cx) {
      hs::HistoryProbe::apply(s, std::move(copy), cx);
    });
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 3)
    die("usage: gui_state_history [benchmark flags] CONFIG_DIR REPO");
  // Both read the same folder: the subcommand through CLAUDE_CONFIG_DIR, the state too.
  ::setenv("CLAUDE_CONFIG_DIR", fs::canonical(argv[1]).c_str(), 1);
  g_repo = fs::canonical(argv[2]);
  // No Codex logs, and a ledger of the benchmark's own (it holds no answer forks).
  const fs::path home = fs::temp_directory_path() / "kelmo-bench-gui-history";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("CODEX_HOME", (home / "codex").c_str(), 1);
  ::setenv("KELMO_DB", (home / "kelmo.db").c_str(), 1);

  register_ms("kelmo_claude_sessions", kelmo_claude_sessions, 1, 5);
  register_ms("model_search", model_search, 1, 5);
  register_ms("cold_refresh", cold_refresh, 1, 3);
  register_ms("apply", apply, 20, 5);
  Medians reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  print_ratio(reporter, "model_search", "kelmo_claude_sessions");
  if (reporter.median_ms.count("apply"))
    std::printf("apply median = %.4f ms\n", reporter.median_ms.at("apply"));
  return 0;
}
