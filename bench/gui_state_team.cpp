// One refresh of the workspace state's teammates view against `kelmo team-sync` of the same
// clone, in one run: bob's clone sees 30 trusted teammates, each with live work on one branch
// that changes 50 files (bench/team/fixture.h). Both publish (finding bob's work unchanged),
// fetch, verify and diff every teammate's live commit, write the cache and look for
// collisions; the sync prints them besides, the refresh also reads the inbox and the identity
// state. `ratio` is the refresh's median over the sync's.
//
// Run: bench/gui_state_team.sh [build-dir]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "kelmo/state/team.h"
#include "kelmo_core/clock.h"
#include "team/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench_team::Team;

constexpr int kTeammates = 30;
constexpr int kRounds = 9;

Team& fixture() {
  static Team team(kTeammates, 1);
  return team;
}

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The two take turns, so that a change of the machine's load falls on both.
void BM_RefreshBesideTeamSync(benchmark::State& state) {
  const Team& t = fixture();
  std::vector<double> refresh, sync;
  size_t listed = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      Clock::time_point t0 = Clock::now();
      const auto view = kelmo::state::team::load(t.bob(), {}, kelmo_core::clock::now_secs());
      refresh.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      listed = view.teammates.size();
      t0 = Clock::now();
      benchmark::DoNotOptimize(t.sync());
      sync.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
  }
  if (listed != kTeammates)
    state.SkipWithError("the refresh did not list every teammate");
  const auto spread = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v.back() - v.front()) * 1e3;
  };
  state.counters["refresh_ms"] = median(refresh) * 1e3;
  state.counters["refresh_spread_ms"] = spread(refresh);
  state.counters["team_sync_ms"] = median(sync) * 1e3;
  state.counters["team_sync_spread_ms"] = spread(sync);
  state.counters["ratio"] = median(refresh) / median(sync);
}

} // namespace

BENCHMARK(BM_RefreshBesideTeamSync)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
