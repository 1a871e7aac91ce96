// The turn timeline's idle tick against the query it avoids, on a ledger of 100,000 turns in
// 200 worktrees of 500 turns each:
//   turns_for_workdir   Ledger::turns_for_workdir(workdir, 500) on an open connection: what a
//                       tick would cost if it reloaded the list every 3 s
//   idle_tick           what the timeline's tick reads off the UI thread when nothing changed:
//                       the worktree's turn signature on the connection kept across ticks
//   changed_tick        the signature and the list, as a tick that saw a new turn reads them
// Prints the ratio of each median to turns_for_workdir (target for idle_tick: at most 0.1).
//
// Usage: bench/gui_state_turns.sh, or gui_state_turns [benchmark flags] LEDGER_FILE (made when
// missing)
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelmo_net/ledger.h"
#include "medians.h"
#include "state/timeline.h"

namespace {

namespace fs = std::filesystem;
namespace ledger = kelmo_net::ledger;
namespace sqlite = kelmo_net::sqlite;

constexpr int kWorktrees = 200;
constexpr int kTurnsEach = 500;
const fs::path kWorkdir = "/work/bench/repo-0";

std::string g_db;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "gui_state_turns: %s\n", what.c_str());
  std::exit(1);
}

fs::path workdir(int i) {
  return i == 0 ? kWorkdir : fs::path("/work/bench/repo-" + std::to_string(i));
}

// Fills a new ledger through its own schema; turns of the worktrees interleave in time, as
// agents working side by side record them.
void make_ledger(const std::string& path) {
  if (!ledger::Ledger::open(path))
    die("create " + path);
  auto db = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE);
  if (!db || !db->execute_batch("BEGIN"))
    die("open " + path);
  auto insert = db->prepare(
      "INSERT INTO turns (ts, session, workdir, branch, head, prompt, summary, checkpoint, files) "
      "VALUES (?1, ?2, ?3, 'main', 'a1b2c3d4e5f60718293a4b5c6d7e8f9012345678', ?4, ?5, "
      "'0123456789abcdef0123456789abcdef01234567', '[\"src/lib.rs\",\"src/main.rs\"]')");
  if (!insert)
    die(insert.error().to_string());
  const std::string summary(400, 's');
  for (int n = 0; n < kTurnsEach; ++n)
    for (int w = 0; w < kWorktrees; ++w) {
      if (!insert->bind_all(int64_t{1700000000} + n * kWorktrees + w,
                            "session-" + std::to_string(w), workdir(w).string(),
                            "please make change number " + std::to_string(n), summary) ||
          !insert->step())
        die("insert turn");
      insert->reset();
    }
  if (!db->execute_batch("COMMIT"))
    die("commit");
}

void turns_for_workdir(benchmark::State& state) {
  auto db = ledger::Ledger::open(g_db, false);
  if (!db)
    die(db.error().to_string());
  for (auto _ : state) {
    auto turns = db->turns_for_workdir(kWorkdir, kelmo::state::workspace::kTurnLimit);
    if (!turns || turns->size() != kTurnsEach)
      die("the list is not the worktree's 500 turns");
    benchmark::DoNotOptimize(turns->data());
  }
}

void idle_tick(benchmark::State& state) {
  kelmo::state::timeline::Reader reader;
  const auto seen = reader.look(kWorkdir);
  if (!seen.error.empty() || seen.signature.count != kTurnsEach)
    die("look: " + seen.error);
  for (auto _ : state) {
    const auto now = reader.look(kWorkdir);
    if (now != seen)
      die("the ledger changed");
  }
}

void changed_tick(benchmark::State& state) {
  kelmo::state::timeline::Reader reader;
  for (auto _ : state) {
    auto read = reader.turns(kWorkdir);
    if (read.turns.size() != kTurnsEach)
      die("turns: " + read.look.error);
    benchmark::DoNotOptimize(read.turns.data());
  }
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2)
    die("usage: gui_state_turns [benchmark flags] LEDGER_FILE");
  g_db = argv[1];
  if (!fs::exists(g_db))
    make_ledger(g_db);
  // The timeline reads the ledger at KELMO_DB.
  ::setenv("KELMO_DB", g_db.c_str(), 1);
  register_ms("turns_for_workdir", turns_for_workdir, 200, 9);
  register_ms("idle_tick", idle_tick, 2000, 9);
  register_ms("changed_tick", changed_tick, 200, 9);
  Medians medians;
  benchmark::RunSpecifiedBenchmarks(&medians);
  print_ratio(medians, "idle_tick", "turns_for_workdir");
  print_ratio(medians, "changed_tick", "turns_for_workdir");
  return 0;
}
