// bob's inbox holding 20 unread messages, 10 each from alice and carol, every one verified and
// opened on every call, beside one `git rev-parse HEAD` in bob's clone: the inbox has to start
// a git process per step, so its time is set against the git processes it starts.
//
// Run: cmake --build build --target bench_team_inbox && build/bench/bench_team_inbox
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "kelmo_test/fixture.h"
#include "kelmo_test/repos.h"

namespace {

namespace fs = std::filesystem;
namespace team = kelmo_net::team;

struct Person {
  fs::path repo, db;
};

class Team {
public:
  Team() {
    kelmo_test::isolate_git();
    kelmo_test::origin_and_clone(origin_, tmp_ / "seeded");
    for (const char* who : {"alice", "carol", "bob"})
      people_.push_back(join(who));
    for (const Person& p : people_) // each publishes
      as(p, [&] { check(team::ensure_identity(p.repo).ok(), "publish"); });
    for (const Person& p : people_) // then meets the others
      as(p, [&] {
        check(team::fetch(p.repo).ok(), "fetch");
        check(team::known_teammates(p.repo).size() == 2, "trust");
      });
    for (int i = 0; i < 10; ++i)
      for (const Person* from : {&people_[0], &people_[1]})
        as(*from, [&] {
          check(team::send_message(from->repo, "bob", "message " + std::to_string(i), "", "",
                                   kelmo_net::ledger::now_secs())
                    .ok(),
                "send");
        });
    as(bob(), [&] { check(team::fetch_messages(bob().repo).ok(), "fetch messages"); });
  }

  const Person& bob() const { return people_[2]; }

  template <typename F> static void as(const Person& p, F&& f) {
    ::setenv("KELMO_DB", p.db.c_str(), 1);
    f();
  }

private:
  static void check(bool ok, const char* what) {
    if (!ok)
      throw std::runtime_error(std::string("set-up failed: ") + what);
  }
  Person join(const std::string& who) {
    Person p{tmp_ / who, tmp_ / (who + "-home") / "kelmo.db"};
    kelmo_test::git(tmp_.path(), {"clone", "-q", origin_.string(), p.repo.string()});
    kelmo_test::git(p.repo, {"config", "user.name", who});
    kelmo_test::git(p.repo, {"config", "user.email", who + "@example.com"});
    kelmo_test::git(p.repo, {"config", "kelmo.shareLive", "true"});
    return p;
  }

  kelmo_test::TempDir tmp_;
  fs::path origin_ = tmp_ / "origin.git";
  std::vector<Person> people_;
};

Team& fixture() {
  static Team team;
  return team;
}

void BM_Inbox(benchmark::State& state) {
  const Person& bob = fixture().bob();
  Team::as(bob, [] {});
  size_t shown = 0;
  for (auto _ : state)
    shown = team::inbox(bob.repo).size();
  if (shown != 20)
    state.SkipWithError("the inbox did not show the 20 messages");
}

void BM_GitRevParse(benchmark::State& state) {
  const Person& bob = fixture().bob();
  for (auto _ : state)
    benchmark::DoNotOptimize(team::git(bob.repo, {"rev-parse", "HEAD"}));
}

// How many git processes one inbox call starts: counted by a stand-in `git` on PATH that
// notes each call and hands it to the real one.
void BM_GitProcessesPerInbox(benchmark::State& state) {
  const Person& bob = fixture().bob();
  kelmo_test::TempDir shim;
  const fs::path count = shim / "count";
  const std::string exec_path = kelmo_test::git(".", {"--exec-path"});
  const std::string real = std::string(keel::text::trim(exec_path)) + "/git";
  {
    std::ofstream script(shim / "git");
    script << "#!/bin/sh\necho >>'" << count.string() << "'\nexec '" << real << "' \"$@\"\n";
  }
  fs::permissions(shim / "git", fs::perms::owner_all);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (shim.str() + ":" + path).c_str(), 1);
  Team::as(bob, [] {});
  for (auto _ : state) {
    fs::remove(count);
    team::inbox(bob.repo);
  }
  ::setenv("PATH", path.c_str(), 1);
  std::ifstream in(count);
  state.counters["git_processes"] =
      static_cast<double>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
}

} // namespace

BENCHMARK(BM_GitProcessesPerInbox)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GitRevParse)->Repetitions(9)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inbox)->Repetitions(9)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
