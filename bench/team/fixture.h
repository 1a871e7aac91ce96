// The team the team benchmarks measure: a bare remote of 1,000 files of 60 lines, and
// teammates who each publish live work on some branches that change 50 files apiece (they
// overlap one another: files of the same branch number recur across them). bob joins last,
// trusts them all on first use, and his own uncommitted work touches 3 of those files, one on
// the lines the first teammate's first branch changes; his live work is published once, so a
// sync finds it unchanged. Each person has a ledger, and so a key folder, of their own; the
// process is left working as bob (KELMO_DB).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "keel/process.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"

namespace bench_team {

namespace fs = std::filesystem;
namespace team = kelmo_net::team;

inline constexpr int kFilesPerBranch = 50;
inline constexpr int kFiles = 1000; // in the repository
inline constexpr int kLines = 60;   // per file

inline void check(bool ok, const std::string& what) {
  if (!ok)
    throw std::runtime_error("set-up failed: " + what);
}

inline fs::path file_of(int n) {
  return fs::path(fmt::format("src/m{:02}/f{:04}.txt", n % 40, n));
}

// Rewrites lines [first, first + 2] of file `n` below `root`.
inline void change_lines(const fs::path& root, int n, int first, const std::string& who) {
  std::string text;
  for (int line = 1; line <= kLines; ++line)
    text += line >= first && line < first + 3 ? fmt::format("{} was here {}\n", who, line)
                                              : fmt::format("line {} of file {}\n", line, n);
  kelmo_test::write_file(root / file_of(n), text);
}

class Team {
public:
  Team(int teammates, int branches) {
    kelmo_test::isolate_git();
    const fs::path seed = tmp_ / "seed";
    for (int n = 0; n < kFiles; ++n)
      change_lines(seed, n, kLines + 1, "");
    kelmo_test::git(tmp_.path(), {"init", "-q", "-b", "main", seed.string()});
    kelmo_test::commit_all(seed, "base");
    kelmo_test::git(tmp_.path(), {"clone", "-q", "--bare", seed.string(), origin_.string()});

    for (int i = 0; i < teammates; ++i) {
      const std::string who = fmt::format("mate{:02}", i);
      const fs::path repo = join(who);
      use_db(who);
      for (int b = 0; b < branches; ++b) {
        const fs::path wt = tmp_ / fmt::format("{}-branch{}", who, b);
        kelmo_test::git(repo,
                        {"worktree", "add", "-q", "-b", fmt::format("feature-{}", b), wt.string()});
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
    check(team::known_teammates(bob_).size() == static_cast<size_t>(teammates),
          "trust on first use");
    check(sync().success(), "first team-sync");
  }

  const fs::path& bob() const { return bob_; }

  // `kelmo team-sync` of bob's clone.
  keel::process::Output sync() const {
    auto out = keel::process::run({.program = KELMO_EXE, .args = {"team-sync", bob_}});
    check(out.ok(), "start kelmo");
    return *out;
  }

  // The median of 9 runs of `git rev-parse HEAD` in bob's clone, in seconds.
  double rev_parse_seconds() const {
    using Clock = std::chrono::steady_clock;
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
  void use_db(const std::string& who) const {
    ::setenv("KELMO_DB", (tmp_ / (who + "-home") / "kelmo.db").c_str(), 1);
  }

  kelmo_test::TempDir tmp_;
  fs::path origin_ = tmp_ / "origin.git";
  fs::path bob_;
};

} // namespace bench_team
