// Event recording as the agent-event hook does it: open the ledger, register the project,
// write the event row, close. Several processes at once on a ledger that already holds many
// events; afterwards every row must be there.
//
// Usage: ledger_events <ledger> <project folder> [processes=16] [events each=500]
//                      [events already in the ledger=1000000]
#include "kelmo_net/ledger.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace ledger = kelmo_net::ledger;
namespace sqlite = kelmo_net::sqlite;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ledger_events: %s\n", what.c_str());
  std::exit(1);
}

// Binds `args` to the numbered parameters of `sql` in order. A failed query ends the program, so
// callers can use the result as a plain number.
template <typename... Args>
int64_t count(sqlite::Connection& db, std::string_view sql, const Args&... args) {
  auto v = db.query_int64(sql, args...);
  if (!v)
    die(v.error().to_string());
  return *v;
}

// Tops the ledger up to `want` events of earlier, made-up sessions.
void prefill(sqlite::Connection& db, int64_t want) {
  // Numbering goes on from the present row count, so a second run adds only what is missing: with
  // 400,000 rows and `want` 1,000,000, `i` runs from 400,000 to 999,999.
  const int64_t have = count(db, "SELECT COUNT(*) FROM events");
  if (have >= want)
    return;
  std::fprintf(stderr, "adding %lld events\n", static_cast<long long>(want - have));
  // One transaction for all the rows; otherwise SQLite would commit each insert on its own, which
  // is far slower.
  if (!db.execute_batch("BEGIN"))
    die("begin");
  auto insert = db.prepare("INSERT INTO events (ts, session, workdir, kind, detail, prompt) "
                           "VALUES (?1, ?2, ?3, 'PostToolUse', 'Edit src/main.rs', ?4)");
  if (!insert)
    die(insert.error().to_string());
  for (int64_t i = have; i < want; ++i) {
    // Spreads the rows over 5,000 sessions and 40 projects: row 5,041 gets "old-41" and
    // "project-1".
    if (!insert->bind_all(int64_t{1600000000} + i, "old-" + std::to_string(i % 5000),
                          "/home/u/src/project-" + std::to_string(i % 40),
                          "make the parser accept trailing commas") ||
        !insert->step())
      die("insert event");
    // SQLite takes no new bindings on a stepped statement until it is reset.
    insert->reset();
  }
  if (!db.execute_batch("COMMIT"))
    die("commit");
}

// One hook process's share: each event on a connection of its own. Writes the latency of
// each event in microseconds to `out`; exits with the number of failed events.
[[noreturn]] void record_events(const std::string& file, const std::string& project, int proc,
                                int events, int out) {
  std::vector<double> micros;
  int failed = 0;
  for (int i = 0; i < events; ++i) {
    const auto start = Clock::now();
    auto db = ledger::Ledger::open(file);
    // The chain stops at the first step that fails; the event then counts as failed, but its time
    // is still recorded, so `micros` always ends with `events` entries.
    bool ok = db && db->upsert_project(project) &&
              db->record_event({.ts = ledger::now_secs(),
                                .session = "bench-" + std::to_string(proc),
                                .workdir = project,
                                .kind = "BenchEvent",
                                .detail = std::to_string(proc) + ":" + std::to_string(i),
                                .prompt = "run the benchmark"});
    // Counts every failure but reports only the process's first.
    if (!ok && failed++ == 0)
      std::fprintf(stderr, "process %d event %d failed\n", proc, i);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const auto bytes = micros.size() * sizeof(double);
  // The parent can't use a partial set of latencies as proof of success, so a short or failed
  // write marks the whole share as failed.
  if (::write(out, micros.data(), bytes) != static_cast<ssize_t>(bytes))
    failed = events;
  ::_exit(std::min(failed, 255));
}

// Needs a sorted, non-empty vector, since `size() - 1` would wrap on an empty one. With 8,000
// samples, p = 0.5 picks index 4,000; the clamp keeps p = 1 on the last element.
double percentile(const std::vector<double>& sorted, double p) {
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))];
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    die("usage: ledger_events <ledger> <project folder> [processes] [events each] [prefill]");
  const std::string file = argv[1];
  const std::string project = argv[2];
  const int procs = argc > 3 ? std::atoi(argv[3]) : 16;
  const int each = argc > 4 ? std::atoi(argv[4]) : 500;
  const int64_t prefilled = argc > 5 ? std::atoll(argv[5]) : 1000000;

  // Creates the file and its schema when missing; the plain connection below opens without
  // SQLITE_OPEN_CREATE and would fail on a missing file.
  if (auto made = ledger::Ledger::open(file); !made)
    die(made.error().to_string());
  auto db = sqlite::Connection::open(file, SQLITE_OPEN_READWRITE);
  if (!db || !db->busy_timeout(std::chrono::milliseconds(2000)))
    die("open " + file);
  prefill(*db, prefilled);
  const int64_t before = count(*db, "SELECT COUNT(*) FROM events");
  // Taken after the prefill and before any fork, so BenchEvent rows left by earlier runs stay out
  // of the distinct count. COALESCE turns the NULL of an empty table into 0.
  const int64_t last_id = count(*db, "SELECT COALESCE(MAX(id), 0) FROM events");

  std::vector<std::pair<pid_t, int>> children;
  const auto start = Clock::now();
  for (int p = 0; p < procs; ++p) {
    int fds[2];
    if (::pipe(fds) != 0)
      die("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
      die("fork");
    if (pid == 0) {
      ::close(fds[0]);
      // Never returns, so a child can't go on with the loop and fork children of its own.
      record_events(file, project, p, each, fds[1]);
    }
    ::close(fds[1]);
    // With the parent's write end closed before the next fork, only this child holds one, and its
    // exit gives the reader end of file.
    children.emplace_back(pid, fds[0]);
  }
  std::vector<double> micros;
  int failed = 0;
  // Each pipe is drained before its child is waited for; the other way round, a child blocked on a
  // full pipe would never exit.
  for (const auto& [pid, fd] : children) {
    std::vector<double> mine(static_cast<size_t>(each));
    const auto bytes = mine.size() * sizeof(double);
    size_t got = 0;
    while (got < bytes) {
      const ssize_t n = ::read(fd, reinterpret_cast<char*>(mine.data()) + got, bytes - got);
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Keeps only the whole doubles that arrived; a child that died before writing adds none.
    mine.resize(got / sizeof(double));
    micros.insert(micros.end(), mine.begin(), mine.end());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status holds eight bits, hence the child's cap of 255. A child ended by a signal
    // counts as `each` failures.
    failed += WIFEXITED(status) ? WEXITSTATUS(status) : each;
  }
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  const int64_t added = count(*db, "SELECT COUNT(*) FROM events") - before;
  const int64_t distinct =
      count(*db, "SELECT COUNT(DISTINCT detail) FROM events WHERE kind = 'BenchEvent' AND id > ?1",
            last_id);
  const int64_t total = int64_t{procs} * each;
  std::sort(micros.begin(), micros.end());
  std::printf("ledger of %lld events, %d processes x %d events\n", static_cast<long long>(before),
              procs, each);
  // Processes overlap, so this is throughput, not latency: 4,000 ms for 8,000 events gives 500 us.
  std::printf("wall %.0f ms, %.1f us per event (wall / events)\n", wall, wall * 1000 / total);
  if (!micros.empty())
    std::printf("one event (open + upsert_project + record_event + close): "
                "p50 %.0f us, p90 %.0f us, p99 %.0f us, max %.0f us\n",
                percentile(micros, 0.5), percentile(micros, 0.9), percentile(micros, 0.99),
                micros.back());
  std::printf("rows added %lld of %lld, distinct %lld, failed events %d\n",
              static_cast<long long>(added), static_cast<long long>(total),
              static_cast<long long>(distinct), failed);
  // The row count alone would miss a lost event offset by a doubled one; `detail` is unique per
  // process and event, such as "3:17", so the distinct count shows it.
  return added == total && distinct == total && failed == 0 ? 0 : 1;
}
