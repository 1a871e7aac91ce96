// The workspace state's full reload on the repository of bench/make_worktrees_repo.sh (21
// worktrees, about 20,000 files, 5 dirty), against `kelmo worktrees` on the same repository in
// the same run, whose report reads the same worktree list and line counts:
//   kelmo_worktrees   the subcommand as a child process
//   full_reload       a quiet reload of a WorkspaceState on the real thread pool, until its
//                     last load (worktrees, status, graph, file tree, merge requests, merge
//                     state, agents) is applied
//   worktree_list     the first load alone (worktrees, operations in progress, branches,
//                     status of the current worktree)
//   merge_state       the merged branches and the overlap report, the slowest load that
//                     follows the first
//   apply             the UI-thread step that puts a loaded list into the model
// Prints each median's ratio to kelmo_worktrees and the apply step's median.
//
// Usage: bench/gui_state_reload.sh, or gui_state_reload [benchmark flags] REPO
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "keel/process.h"
#include "kelmo/state/workspace.h"
#include "medians.h"
#include "state/workspace_load.h"
#include "uifw/headless.h"

namespace kelmo::state::workspace {
// Reaches the UI-thread step of a full reload.
struct WorkspaceProbe {
  static void apply(WorkspaceState& s, load::FullLoad loaded, uifw::Context<WorkspaceState>& cx) {
    s.apply_full(std::move(loaded), s.gen_.full, s.gen_.status, cx);
  }
};
} // namespace kelmo::state::workspace

namespace {

namespace fs = std::filesystem;
namespace ws = kelmo::state::workspace;
using uifw::Context;
using uifw::Entity;
using WorkspaceState = ws::WorkspaceState;

fs::path g_repo;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gui_state_reload: %s\n", what.c_str());
  std::exit(1);
}

// An application on the headless platform with the repository open and its first reload done.
struct Opened {
  std::shared_ptr<uifw::HeadlessDispatcher> dispatcher =
      std::make_shared<uifw::HeadlessDispatcher>();
  uifw::Application application{dispatcher};
  std::optional<Entity<WorkspaceState>> state;
  // The loads a reload applies once the overlap report is known.
  static constexpr int kLoads = 6;
  int applied = 0;
  uifw::Subscription sub;

  Opened() {
    uifw::App& cx = application.app();
    state = cx.new_entity<WorkspaceState>(
        [](Context<WorkspaceState>& wcx) { return WorkspaceState(g_repo, wcx); });
    sub = cx.observe(*state, [this](Entity<WorkspaceState>, uifw::App&) { ++applied; });
    // The list, the graph, the file tree, the merge requests, the merge state and the agents
    // (the loading mark was delivered before the observer came); then the file tree built
    // again with the overlap flags the merge state brought.
    wait_for(kLoads);
    dispatcher->run_until([] { return false; }, std::chrono::seconds(2));
  }
  void wait_for(int target) {
    if (!dispatcher->run_until([&] { return applied >= target; }, std::chrono::minutes(5)))
      die("the reload did not finish");
  }
};

void kelmo_worktrees(benchmark::State& state) {
  keel::process::Command cmd{.program = KELMO_EXE,
                             .args = {"worktrees", "--repo", g_repo.string()}};
  for (auto _ : state) {
    auto out = keel::process::run(cmd);
    if (!out || !out->success())
      die("kelmo worktrees failed");
    benchmark::DoNotOptimize(out->out.size());
  }
}

void full_reload(benchmark::State& state) {
  Opened opened;
  for (auto _ : state) {
    opened.applied = 0;
    opened.state->update(
        opened.application.app(),
        [](WorkspaceState& s, Context<WorkspaceState>& cx) { s.reload_inner(true, cx); });
    opened.wait_for(Opened::kLoads);
  }
  const WorkspaceState& s = opened.state->read(opened.application.app());
  state.counters["worktrees"] = static_cast<double>(s.worktrees.size());
  state.counters["overlaps"] = static_cast<double>(s.overlaps.size());
}

void worktree_list(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = ws::load::full(g_repo, std::nullopt, g_repo);
    if (!loaded.listed)
      die(loaded.error);
    benchmark::DoNotOptimize(loaded);
  }
}

void merge_state(benchmark::State& state) {
  const ws::load::FullLoad loaded = ws::load::full(g_repo, std::nullopt, g_repo);
  for (auto _ : state)
    benchmark::DoNotOptimize(ws::load::merge_state(g_repo, loaded.worktrees));
}

void apply(benchmark::State& state) {
  // Opened once for every run of this benchmark: the first reload takes seconds.
  static Opened opened;
  static const ws::load::FullLoad loaded = ws::load::full(g_repo, std::nullopt, g_repo);
  for (auto _ : state) {
    state.PauseTiming();
    ws::load::FullLoad copy = loaded;
    opened.applied = 0;
    state.ResumeTiming();
    opened.state->update(opened.application.app(),
                         [&](WorkspaceState& s, Context<WorkspaceState>& cx) {
                           ws::WorkspaceProbe::apply(s, std::move(copy), cx);
                         });
    // The loads the step started (graph, file tree, merge requests, merge state, agents)
    // finish untimed, so they do not run beside the next step.
    state.PauseTiming();
    opened.wait_for(Opened::kLoads);
    state.ResumeTiming();
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2)
    die("usage: gui_state_reload [benchmark flags] REPO");
  g_repo = fs::canonical(argv[1]);
  // The project is registered in a ledger and a recent list of the benchmark's own.
  const fs::path home = fs::temp_directory_path() / "kelmo-bench-gui-state";
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("KELMO_DB", (home / "kelmo.db").c_str(), 1);

  register_ms("kelmo_worktrees", kelmo_worktrees, 1, 3);
  register_ms("full_reload", full_reload, 1, 3);
  register_ms("worktree_list", worktree_list, 1, 3);
  register_ms("merge_state", merge_state, 1, 3);
  register_ms("apply", apply, 10, 5);
  Medians reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const char* name : {"full_reload", "worktree_list", "merge_state"})
    print_ratio(reporter, name, "kelmo_worktrees");
  if (reporter.median_ms.count("apply"))
    std::printf("apply median = %.3f ms\n", reporter.median_ms.at("apply"));
  return 0;
}
