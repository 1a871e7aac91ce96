// bob's clone sees 10 trusted teammates, each with live work published on 3 branches that
// change 50 files apiece; bob's own uncommitted work touches 3 of those files. Timed in one
// run: `team::teammates` (30 candidates, every one verified and diffed), a whole
// `kelmo team-sync` of the clone (publish, fetch, teammates, cache, collisions), and one
// `git rev-parse HEAD` in the clone, the unit the listing's cost is counted in. The listing
// has to start git processes per candidate, so its counter `git_times_per_candidate` is its
// time divided by the candidates and by the median `git rev-parse HEAD` taken right after it.
//
// Run: cmake --build build --target bench_team_teammates && build/bench/bench_team_teammates
#include <benchmark/benchmark.h>

#include <chrono>

#include "fixture.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/teammates.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"

namespace {

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
using Clock = std::chrono::steady_clock;

constexpr int kTeammates = 10;
constexpr int kBranches = 3;
constexpr size_t kCandidates = kTeammates * kBranches;

using bench_team::Team;

Team& fixture() {
  static Team team(kTeammates, kBranches);
  return team;
}

void BM_GitRevParse(benchmark::State& state) {
  const fs::path& bob = fixture().bob();
  for (auto _ : state)
    benchmark::DoNotOptimize(team::git(bob, {"rev-parse", "HEAD"}));
}

// On a loaded machine a process start costs more from one second to the next, so every
// listing is set against `git rev-parse HEAD` timed right after it (outside the timing).
void BM_Teammates(benchmark::State& state) {
  const Team& t = fixture();
  size_t listed = 0;
  double units = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    listed = team::teammates(t.bob(), kelmo_net::ledger::now_secs()).size();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    units += seconds / kCandidates / t.rev_parse_seconds();
    state.ResumeTiming();
  }
  if (listed != kCandidates)
    state.SkipWithError("not every published branch was listed");
  state.counters["git_times_per_candidate"] = units / static_cast<double>(state.iterations());
}

void BM_TeamSync(benchmark::State& state) {
  Team& t = fixture();
  std::string printed;
  for (auto _ : state)
    printed = t.sync().out;
  const size_t lines = keel::text::lines(printed).size();
  // The push and pull line, one line per teammate branch, and the collisions.
  if (lines < 1 + kCandidates + 3)
    state.SkipWithError("team-sync did not list the teammates and collisions");
}

// How many git processes one listing and one whole sync start, counted by a logging `git`
// in front of the real one on PATH.
void BM_GitProcesses(benchmark::State& state) {
  Team& t = fixture();
  kelmo_test::TempDir shim;
  kelmo_test::GitLog log(shim.path());
  int listing = 0, sync = 0;
  for (auto _ : state) {
    team::teammates(t.bob(), kelmo_net::ledger::now_secs());
    listing = log.take("");
    t.sync();
    sync = log.take("");
  }
  state.counters["per_candidate"] = static_cast<double>(listing) / kCandidates;
  state.counters["teammates"] = listing;
  state.counters["team_sync"] = sync;
}

} // namespace

BENCHMARK(BM_GitProcesses)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitRevParse)->Repetitions(9)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Teammates)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeamSync)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
