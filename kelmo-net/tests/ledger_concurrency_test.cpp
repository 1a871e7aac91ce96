#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ledger_fixture.h"

using namespace ledger_test;

namespace {

constexpr int kWriters = 20;
constexpr int kRounds = 200;

// One writer process: its own connection, opened on a file that may not exist yet, then a
// loop writing one row of each kind. Any error ends the process with status 1.
[[noreturn]] void writer(const std::filesystem::path& file, int n) {
  auto opened = ledger::Ledger::open(file);
  if (!opened) {
    fprintf(stderr, "open: %s\n", opened.error().to_string().c_str());
    ::_exit(1);
  }
  auto& db = *opened;
  const std::string session = "writer-" + std::to_string(n);
  const auto check = [&](const char* what, const auto& r) {
    if (r)
      return;
    fprintf(stderr, "%s: %s\n", what, r.error().to_string().c_str());
    ::_exit(1);
  };
  for (int i = 0; i < kRounds; ++i) {
    check("event",
          db.record_event({.ts = i, .session = session, .workdir = "/r/a", .kind = "Stop"}));
    check("edit", db.record_edit(i, session, "/r/a", "f" + std::to_string(i)));
    check("turn", db.record_turn({.ts = i, .session = session, .workdir = "/r/a", .files = {"x"}}));
    check("link", db.start_link({.from_session = session,
                                 .action = ledger::LinkAction::Tell,
                                 .question = std::to_string(i)}));
  }
  ::_exit(0);
}

} // namespace

TEST(LedgerConcurrency, TwentyWriterProcessesLoseNoRowAndSeeNoError) {
  kelmo_test::TempDir dir;
  const auto file = dir / "ledger" / "k.db";
  std::vector<pid_t> pids;
  for (int n = 0; n < kWriters; ++n) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
      writer(file, n);
    pids.push_back(pid);
  }
  int failed = 0;
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++failed;
  }
  EXPECT_EQ(failed, 0);

  auto db = raw(file);
  for (const char* table : {"events", "edits", "turns", "links"}) {
    EXPECT_EQ(scalar(db, std::string("SELECT COUNT(*) FROM ") + table), kWriters * kRounds)
        << table;
  }
  // Every writer's every round is there, once.
  EXPECT_EQ(scalar(db, "SELECT COUNT(DISTINCT session || ':' || ts) FROM events"),
            kWriters * kRounds);
  EXPECT_EQ(scalar(db, "SELECT COUNT(DISTINCT from_session || ':' || question) FROM links"),
            kWriters * kRounds);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
  // The running total of link lengths kept pace with every writer.
  auto ledger = ledger::Ledger::open(file);
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->signature()->links,
            scalar(db, "SELECT MAX(id) + SUM(length(status) + length(answer)) FROM links"));
}

// The wait is for one lock: a writer held up by another connection's open transaction fails
// with the busy error once that transaction has held the lock past the timeout, and writes
// nothing; the same writer succeeds once the lock is let go.
TEST(LedgerConcurrency, ALockHeldPastTheTimeoutFailsTheWaitingWrite) {
  kelmo_test::TempDir dir;
  const auto file = dir / "k.db";
  auto opened = ledger::Ledger::open(file);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto holder = raw(file);
  exec(holder, "BEGIN IMMEDIATE");
  const auto waited =
      opened->record_event({.ts = 1, .session = "s", .workdir = "/r", .kind = "Stop"});
  ASSERT_FALSE(waited);
  EXPECT_NE(waited.error().to_string().find("locked"), std::string::npos)
      << waited.error().to_string();
  exec(holder, "ROLLBACK");
  EXPECT_TRUE(opened->record_event({.ts = 2, .session = "s", .workdir = "/r", .kind = "Stop"}));
  EXPECT_EQ(scalar(holder, "SELECT COUNT(*) FROM events"), 1);
  EXPECT_EQ(scalar(holder, "SELECT MIN(ts) FROM events"), 2);
}
