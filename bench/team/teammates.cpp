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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/teammates.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"

namespace {

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
using Clock = std::chrono::steady_clock;

constexpr int kTeammates = 10;
constexpr int kBranches = 3;
constexpr int kFilesPerBranch = 50;
constexpr int kFiles = 1000; // in the repository
constexpr int kLines = 60;   // per file
constexpr size_t kCandidates = kTeammates * kBranches;

void check(bool ok, const std::string& what) {
  if (!ok)
    throw std::runtime_error("set-up failed: " + what);
}

fs::path file_of(int n) {
  return fs::path(fmt::format("src/m{:02}/f{:04}.txt", n % 40, n));
}

// Rewrites lines [first, first + 2] of file `n` below `root`.
void change_lines(const fs::path& root, int n, int first, const std::string& who) {
  std::string text;
  for (int line = 1; line <= kLines; ++line)
    text += line >= first && line < first + 3 ? fmt::format("{} was here {}\n", who, line)
                                              : fmt::format("line {} of file {}\n", line, n);
  kelmo_test::write_file(root / file_of(n), text);
}

class Team {
public:
  Team() {
    kelmo_test::isolate_git();
    const fs::path seed = tmp_ / "seed";
    for (int n = 0; n < kFiles; ++n)
      change_lines(seed, n, kLines + 1, "");
    kelmo_test::git(tmp_.path(), {"init", "-q", "-b", "main", seed.string()});
    kelmo_test::commit_all(seed, "base");
    kelmo_test::git(tmp_.path(), {"clone", "-q", "--bare", seed.string(), origin_.string()});

    for (int i = 0; i < kTeammates; ++i) {
      const std::string who = fmt::format("mate{:02}", i);
      const fs::path repo = join(who);
      use_db(who);
      for (int b = 0; b < kBranches; ++b) {
        const fs::path wt = tmp_ / fmt::format("{}-branch{}", who, b);
        kelmo_test::git(repo,
                        {"worktree", "add", "-q", "-b", fmt::format("feature-{}", b), wt.string()});
        // Teammates overlap one another: files of the same branch number recur across them.
        for (int k = 0; k < kFilesPerBranch; ++k)
          change_lines(wt, (b * 97 + k * 7 + i) % kFiles, 5 + 10 * b, who);
      }
      check(!team::publish_all(repo), "publish " + who);
    }

    bob_ = join("bob");
    use_db("bob");
    for (int n : {0, 7, 14}) // files branch 0 of mate00 changes; one on the same lines
      change_lines(bob_, n, n == 0 ? 6 : 40, "bob");
    check(team::fetch(bob_).ok(), "fetch");
    check(team::known_teammates(bob_).size() == kTeammates, "trust on first use");
    // bob's own live work is published once here, so every timed sync finds it unchanged.
    check(sync().success(), "first team-sync");
  }

  const fs::path& bob() const { return bob_; }

  keel::process::Output sync() const {
    auto out = keel::process::run({.program = KELMO_EXE, .args = {"team-sync", bob_}});
    check(out.ok(), "start kelmo");
    return *out;
  }

  // The median of 9 runs of `git rev-parse HEAD` in bob's clone, in seconds.
  double rev_parse_seconds() const {
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
      const Clock::time_point t0 = Clock::now();
      benchmark::DoNotOptimize(team::git(bob_, {"rev-parse", "HEAD"}));
      times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::nth_element(times.begin(), times.begin() + 4, times.end());
    return times[4];
  }

private:
  fs::path join(const std::string& who) {
    const fs::path repo = tmp_ / who;
    kelmo_test::git(tmp_.path(), {"clone", "-q", origin_.string(), repo.string()});
    kelmo_test::git(repo, {"config", "user.name", who == "bob" ? "Bob" : "Teammate " + who});
    kelmo_test::git(repo, {"config", "user.email", who + "@example.com"});
    kelmo_test::git(repo, {"config", "kelmo.shareLive", "true"});
    return repo;
  }
  // Each person has a ledger, and so a key folder, of their own.
  void use_db(const std::string& who) const {
    ::setenv("KELMO_DB", (tmp_ / (who + "-home") / "kelmo.db").c_str(), 1);
  }

  kelmo_test::TempDir tmp_;
  fs::path origin_ = tmp_ / "origin.git";
  fs::path bob_;
};

Team& fixture() {
  static Team team;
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
