// The network state over the ledger of bench/make_network_ledger.sh (20 projects of 5
// worktrees, one dirty and one with a working agent each, an npm dependency between
// neighbours, 100 links), against `kelmo worktrees` run over the same 20 repositories in the
// same run, which reads the same worktrees and their status:
//   kelmo_worktrees   the subcommand once per repository, one child process after another
//   full_refresh      a full refresh of a NetworkState on the real thread pool, until its
//                     second phase is applied
//   quiet_phase       the first phase's reading alone, off the UI thread (a 2-second tick)
//   worktree_phase    the second phase's reading alone (worktrees, status, dependencies)
//   apply             the UI-thread step that puts a listing into the model, with its texts
// Prints each median's ratio to kelmo_worktrees and the medians of the other two steps.
//
// Usage: bench/gui_state_network.sh, or gui_state_network [benchmark flags] FOLDER
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "keel/process.h"
#include "kelmo/state/network.h"
#include "kelmo_net/ledger.h"
#include "medians.h"
#include "state/network_load.h"
#include "uifw/headless.h"

namespace kelmo::state::network {
// Reaches the UI-thread step of the second phase.
struct NetworkProbe {
  static void apply(NetworkState& s, load::Worktrees loaded, uifw::Context<NetworkState>& cx) {
    s.apply_worktrees(std::move(loaded), cx);
  }
};
} // namespace kelmo::state::network

namespace {

namespace fs = std::filesystem;
namespace net = kelmo::state::network;
using net::NetworkState;
using uifw::Context;
using uifw::Entity;

std::vector<fs::path> g_repos;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gui_state_network: %s\n", what.c_str());
  std::exit(1);
}

// An application on the headless platform with a network state that has loaded once.
struct Loaded {
  std::shared_ptr<uifw::HeadlessDispatcher> dispatcher =
      std::make_shared<uifw::HeadlessDispatcher>();
  uifw::Application application{dispatcher};
  std::optional<Entity<NetworkState>> state;
  int applied = 0;
  uifw::Subscription sub;

  Loaded() {
    uifw::App& cx = application.app();
    state =
        cx.new_entity<NetworkState>([](Context<NetworkState>& ncx) { return NetworkState(ncx); });
    sub = cx.observe(*state, [this](Entity<NetworkState>, uifw::App&) { ++applied; });
    refresh();
    const NetworkState& s = state->read(cx);
    if (s.load_error)
      die(*s.load_error);
    if (s.worktree_count() == 0)
      die("no worktrees were listed");
  }
  // A full refresh, until both phases are applied.
  void refresh() {
    applied = 0;
    state->update(application.app(),
                  [](NetworkState& s, Context<NetworkState>& cx) { s.refresh(false, cx); });
    if (!dispatcher->run_until([&] { return applied >= 2; }, std::chrono::minutes(5)))
      die("the refresh did not finish");
  }
};

void kelmo_worktrees(benchmark::State& state) {
  for (auto _ : state)
    for (const fs::path& repo : g_repos) {
      keel::process::Command cmd{.program = KELMO_EXE,
                                 .args = {"worktrees", "--repo", repo.string()}};
      auto out = keel::process::run(cmd);
      if (!out || !out->success())
        die("kelmo worktrees failed on " + repo.string());
      benchmark::DoNotOptimize(out->out.size());
    }
}

void full_refresh(benchmark::State& state) {
  Loaded loaded;
  for (auto _ : state)
    loaded.refresh();
  const NetworkState& s = loaded.state->read(loaded.application.app());
  state.counters["projects"] = static_cast<double>(s.nodes.size());
  state.counters["worktrees"] = static_cast<double>(s.worktree_count());
  state.counters["edges"] = static_cast<double>(s.edges.size());
  state.counters["links"] = static_cast<double>(s.links.size());
}

void quiet_phase(benchmark::State& state) {
  net::load::Shared shared;
  for (auto _ : state) {
    auto overview = net::load::overview(shared);
    if (overview.error)
      die(*overview.error);
    benchmark::DoNotOptimize(overview);
  }
}

void worktree_phase(benchmark::State& state) {
  net::load::Shared shared;
  const auto overview = net::load::overview(shared);
  for (auto _ : state)
    benchmark::DoNotOptimize(net::load::worktrees(overview.projects, shared));
}

void apply(benchmark::State& state) {
  static Loaded loaded;
  static net::load::Shared shared;
  static const net::load::Worktrees listed =
      net::load::worktrees(net::load::overview(shared).projects, shared);
  for (auto _ : state) {
    state.PauseTiming();
    net::load::Worktrees copy = listed;
    state.ResumeTiming();
    loaded.state->update(loaded.application.app(), [&](NetworkState& s, Context<NetworkState>& cx) {
      net::NetworkProbe::apply(s, std::move(copy), cx);
    });
  }
}

// Makes the ledger hold as many links as the model reads.
void add_links() {
  auto ledger = kelmo_net::ledger::Ledger::open_default(false);
  if (!ledger)
    die(ledger.error().to_string());
  auto links = ledger->recent_links(net::kRecentLinks);
  for (int64_t i = links ? static_cast<int64_t>(links->size()) : 0; i < net::kRecentLinks; ++i) {
    const fs::path& from = g_repos[static_cast<size_t>(i) % g_repos.size()];
    const fs::path& to = g_repos[static_cast<size_t>(i + 1) % g_repos.size()];
    if (!ledger->start_link({.from_session = "s-a",
                             .from_workdir = from,
                             .action = kelmo_net::ledger::LinkAction::Tell,
                             .to_session = "s-b",
                             .to_workdir = to / "src",
                             .question = "message " + std::to_string(i)}))
      die("could not add a link");
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2)
    die("usage: gui_state_network [benchmark flags] FOLDER");
  const fs::path folder = fs::canonical(argv[1]);
  ::setenv("HOME", (folder / "home").c_str(), 1);
  ::setenv("KELMO_DB", (folder / "kelmo.db").c_str(), 1);
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_directory() && fs::exists(entry.path() / ".git") &&
        fs::is_directory(entry.path() / ".git"))
      g_repos.push_back(entry.path());
  std::sort(g_repos.begin(), g_repos.end());
  if (g_repos.empty())
    die("no repositories in " + folder.string());
  add_links();

  register_ms("kelmo_worktrees", kelmo_worktrees, 1, 5);
  register_ms("full_refresh", full_refresh, 1, 5);
  register_ms("worktree_phase", worktree_phase, 1, 5);
  register_ms("quiet_phase", quiet_phase, 20, 5);
  register_ms("apply", apply, 20, 5);
  Medians reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  print_ratio(reporter, "full_refresh", "kelmo_worktrees");
  print_ratio(reporter, "worktree_phase", "kelmo_worktrees");
  for (const char* name : {"quiet_phase", "apply"})
    if (reporter.median_ms.count(name))
      std::printf("%s median = %.3f ms\n", name, reporter.median_ms.at(name));
  return 0;
}
