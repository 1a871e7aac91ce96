// Where the ledger lives, how a connection is set up, the schema and its migration, and the
// change detectors.
#include "kelmo_net/ledger.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include "kelmo_core/paths.h"
#include "ledger/common.h"

namespace kelmo_net::ledger {
namespace {

using keel::Error;
using kelmo_core::paths::to_text;

// How long a statement waits for another connection's lock before failing.
constexpr std::chrono::milliseconds kBusyTimeout{2000};

constexpr std::string_view kBaseBatch = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id       INTEGER PRIMARY KEY,
  root     TEXT    NOT NULL UNIQUE,
  name     TEXT    NOT NULL,
  added_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS deps (
  from_root TEXT NOT NULL,
  to_root   TEXT NOT NULL,
  kind      TEXT NOT NULL,
  via       TEXT NOT NULL,
  PRIMARY KEY (from_root, to_root, kind, via)
);
CREATE TABLE IF NOT EXISTS events (
  id      INTEGER PRIMARY KEY,
  ts      INTEGER NOT NULL,
  session TEXT    NOT NULL,
  workdir TEXT    NOT NULL,
  kind    TEXT    NOT NULL,
  detail  TEXT    NOT NULL,
  prompt  TEXT    NOT NULL
);
CREATE INDEX IF NOT EXISTS events_workdir ON events (workdir, ts);
CREATE INDEX IF NOT EXISTS events_session ON events (session, ts);
CREATE TABLE IF NOT EXISTS links (
  id           INTEGER PRIMARY KEY,
  ts           INTEGER NOT NULL,
  from_session TEXT    NOT NULL,
  from_workdir TEXT    NOT NULL,
  action       TEXT    NOT NULL,
  to_session   TEXT    NOT NULL,
  to_workdir   TEXT    NOT NULL,
  question     TEXT    NOT NULL,
  answer       TEXT    NOT NULL DEFAULT '',
  status       TEXT    NOT NULL,
  duration_ms  INTEGER NOT NULL DEFAULT 0,
  cost_usd     REAL    NOT NULL DEFAULT 0,
  fork_session TEXT    NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS links_ts ON links (ts);
CREATE INDEX IF NOT EXISTS links_fork ON links (fork_session);
)sql";

constexpr std::string_view kTurnsBatch = R"sql(
CREATE TABLE IF NOT EXISTS turns (
  id         INTEGER PRIMARY KEY,
  ts         INTEGER NOT NULL,
  session    TEXT    NOT NULL,
  workdir    TEXT    NOT NULL,
  branch     TEXT    NOT NULL,
  head       TEXT    NOT NULL,
  prompt     TEXT    NOT NULL,
  summary    TEXT    NOT NULL,
  checkpoint TEXT    NOT NULL,
  files      TEXT    NOT NULL
);
CREATE INDEX IF NOT EXISTS turns_workdir ON turns (workdir, ts);
CREATE INDEX IF NOT EXISTS turns_session ON turns (session, ts);
)sql";

constexpr std::string_view kEditsBatch = R"sql(
CREATE TABLE IF NOT EXISTS edits (
  ts      INTEGER NOT NULL,
  session TEXT    NOT NULL,
  workdir TEXT    NOT NULL,
  path    TEXT    NOT NULL
);
CREATE INDEX IF NOT EXISTS edits_file ON edits (workdir, path, ts);
)sql";

// Indexes for the queries the hooks run on every event, made on each open so that ledgers
// made before them get them too; once present they cost nothing. Without them every hook
// event read every link ever recorded to find a session's pending messages, every edit ever
// recorded in a worktree to find the recent ones, and every edit ever recorded of a file to
// find one session's last (edits are never pruned), and every tell of the last half hour to
// find the peers of one session that stops (the automatic notices, most tells, are left out).
constexpr std::string_view kHookIndexes = R"sql(
CREATE INDEX IF NOT EXISTS links_pending ON links (to_session) WHERE status = 'pending';
CREATE INDEX IF NOT EXISTS links_tell_from ON links (from_session, ts)
  WHERE action = 'tell' AND question NOT LIKE '[auto]%' AND question NOT LIKE '[自动]%';
CREATE INDEX IF NOT EXISTS links_tell_to ON links (to_session, ts)
  WHERE action = 'tell' AND question NOT LIKE '[auto]%' AND question NOT LIKE '[自动]%';
CREATE INDEX IF NOT EXISTS edits_recent ON edits (workdir, ts);
CREATE INDEX IF NOT EXISTS edits_session ON edits (workdir, path, session, ts);
)sql";

// The links part of the signature sums the length of every answer, which reads every answer
// of the table on each poll. Triggers keep that sum in a one-row table instead, so the poll
// reads one row; the sum starts from the rows present when the triggers are made, in the
// same write transaction, so it always equals the full aggregate.
constexpr std::string_view kLinkLengthsBatch = R"sql(
CREATE TABLE IF NOT EXISTS link_lengths (
  id    INTEGER PRIMARY KEY CHECK (id = 0),
  total INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS link_lengths_insert AFTER INSERT ON links BEGIN
  UPDATE link_lengths SET total = total + length(NEW.status) + length(NEW.answer) WHERE id = 0;
END;
CREATE TRIGGER IF NOT EXISTS link_lengths_update AFTER UPDATE OF status, answer ON links BEGIN
  UPDATE link_lengths
     SET total = total - length(OLD.status) - length(OLD.answer)
                       + length(NEW.status) + length(NEW.answer)
   WHERE id = 0;
END;
CREATE TRIGGER IF NOT EXISTS link_lengths_delete AFTER DELETE ON links BEGIN
  UPDATE link_lengths SET total = total - length(OLD.status) - length(OLD.answer) WHERE id = 0;
END;
INSERT OR IGNORE INTO link_lengths (id, total)
  SELECT 0, COALESCE(SUM(length(status) + length(answer)), 0) FROM links;
)sql";

// Whether the link-length table and triggers and the hook indexes are all there, in one
// cheap statement (a hook process opens the ledger on every event, and each statement costs
// a parse): the schema's names are unique across tables, indexes and triggers, so all are
// there when the count is kLaterParts.
constexpr std::string_view kLaterPartsPresent =
    "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('link_lengths', 'link_lengths_insert', "
    "'link_lengths_update', 'link_lengths_delete', 'links_pending', 'links_tell_from', "
    "'links_tell_to', 'edits_recent', 'edits_session')";
constexpr int64_t kLaterParts = 9;

constexpr std::string_view kLinkLengthsPresent =
    "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'link_lengths') OR "
    "(type = 'trigger' AND name IN ('link_lengths_insert', 'link_lengths_update', "
    "'link_lengths_delete'))";

// The ledger holds prompts, answers and messages between agents, which may carry secrets:
// folders this code creates are private to the user.
Result<void> create_private_dirs(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec))
    return keel::ok();
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return Error(std::strerror(errno)).context(fmt::format("创建 {}", dir.string()));
  }
  if (!fs::is_directory(dir, ec))
    return Error(std::strerror(ENOTDIR)).context(fmt::format("创建 {}", dir.string()));
  return keel::ok();
}

// Creates a missing database file readable by the user only; SQLite gives its -wal and -shm
// files the same mode. An existing file, and names SQLite reads specially (a "file:" URI,
// ":memory:", the empty name), are left to SQLite.
void create_private_file(const std::string& name) {
  if (name.empty() || name == ":memory:" || name.starts_with("file:"))
    return;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0)
    ::close(fd);
}

// Turning a new file to write-ahead logging needs the file to itself, and there SQLite
// reports another connection's lock at once instead of waiting (it would otherwise risk a
// deadlock). Processes that open a new ledger together meet exactly that, so the wait is
// done here, bounded like every other wait on the ledger.
Result<void> set_wal_mode(sqlite::Connection& db) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + kBusyTimeout;
  for (;;) {
    auto r = db.execute_batch("PRAGMA journal_mode = WAL");
    if (r || !db.busy() || steady_clock::now() >= deadline)
      return r;
    std::this_thread::sleep_for(milliseconds(5));
  }
}

} // namespace

std::optional<fs::path> default_path() {
  if (const char* db = std::getenv("KELMO_DB"))
    return fs::path(db);
  if (const char* home = std::getenv("HOME"))
    return fs::path(home) / ".kelmo" / "kelmo.db";
  return std::nullopt;
}

Result<Ledger> Ledger::open_default(bool create) {
  const auto path = default_path();
  if (!path)
    return Error("找不到 HOME,无法确定账本位置");
  return open(*path, create);
}

Result<Ledger> Ledger::open(const fs::path& path, bool create) {
  const std::string& name = path.native();
  const auto opening = [&] { return fmt::format("打开账本 {}", to_text(path)); };
  if (name.find('\0') != std::string::npos)
    return Error("path holds a NUL byte").context(opening());
  // Names SQLite reads specially are left to it, as when creating.
  if (!create && !name.empty() && name != ":memory:" && !name.starts_with("file:")) {
    std::error_code ec;
    if (!fs::exists(path, ec))
      return Error(std::strerror(ec ? ec.value() : ENOENT)).context(opening());
  }
  if (path.has_parent_path())
    if (auto made = create_private_dirs(path.parent_path()); !made)
      return std::move(made).error();
  create_private_file(name);

  auto conn = sqlite::Connection::open(name, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                 SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!conn)
    return std::move(conn).error().context(opening());
  Ledger ledger(std::move(conn).value());
  if (auto r = ledger.db_.busy_timeout(kBusyTimeout); !r)
    return std::move(r).error();
  if (auto r = set_wal_mode(ledger.db_); !r)
    return r.error();
  // Hook processes open the ledger on every agent event: a checkpoint at each exit would
  // cost them more than their whole work.
  if (auto r = ledger.db_.keep_wal_on_close(); !r)
    return std::move(r).error();
  if (auto r = ledger.db_.execute_batch("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
      !r)
    return std::move(r).error();
  auto version = ledger.db_.query_int64("PRAGMA user_version");
  if (!version)
    return std::move(version).error();
  if (*version < kSchemaVersion) {
    if (auto r = ledger.migrate(); !r)
      return std::move(r).error();
    version = ledger.db_.query_int64("PRAGMA user_version");
  }
  if (version && *version == kSchemaVersion) {
    if (ledger.db_.query_int64(kLaterPartsPresent).value_or(0) == kLaterParts) {
      ledger.link_lengths_ = true;
    } else {
      ledger.link_lengths_ = ledger.ensure_link_lengths().ok();
      (void)ledger.db_.execute_batch(kHookIndexes); // without them the ledger is only slower
    }
  }
  return ledger;
}

Result<void> Ledger::migrate() {
  auto version = db_.query_int64("PRAGMA user_version");
  if (!version)
    return std::move(version).error();
  const int64_t v = *version;
  if (v >= kSchemaVersion)
    return keel::ok();
  if (v < 1)
    if (auto r = db_.execute_batch(kBaseBatch); !r)
      return r;
  if (v < 2)
    if (auto r = db_.execute_batch(kTurnsBatch); !r)
      return r;
  if (auto r = db_.execute_batch(kEditsBatch); !r)
    return r;
  return db_.execute_batch(fmt::format("PRAGMA user_version = {}", kSchemaVersion));
}

// Makes the running total of link lengths when it is missing. Failing leaves the ledger
// usable: signature() then sums the lengths itself.
Result<void> Ledger::ensure_link_lengths() {
  auto present = db_.query_int64(kLinkLengthsPresent);
  if (!present)
    return std::move(present).error();
  if (*present == 4)
    return keel::ok();
  if (auto r = db_.execute_batch("BEGIN IMMEDIATE"); !r)
    return r;
  auto made = db_.execute_batch(kLinkLengthsBatch);
  if (made)
    made = db_.execute_batch("COMMIT");
  if (!made && db_.in_transaction())
    (void)db_.execute_batch("ROLLBACK");
  return made;
}

Result<Signature> Ledger::signature() {
  Signature sig;
  auto links = link_lengths_
                   ? db_.query_int64("SELECT COALESCE((SELECT MAX(id) FROM links), 0) + "
                                     "COALESCE((SELECT total FROM link_lengths WHERE id = 0), 0)")
                   : db_.query_int64("SELECT COALESCE(MAX(id),0) + "
                                     "COALESCE(SUM(length(status)+length(answer)),0) FROM links");
  if (!links)
    return std::move(links).error();
  sig.links = *links;
  auto deps = db_.query_int64("SELECT COUNT(*) FROM deps");
  if (!deps)
    return std::move(deps).error();
  sig.deps = *deps;
  auto turns = db_.query_int64("SELECT COALESCE(MAX(id),0) FROM turns");
  if (!turns)
    return std::move(turns).error();
  sig.turns = *turns;
  return sig;
}

Result<TurnsSignature> Ledger::turns_signature(const fs::path& workdir) {
  auto stmt = db_.prepare("SELECT COALESCE(MAX(id),0), COUNT(*) FROM turns WHERE workdir = ?1");
  if (!stmt)
    return std::move(stmt).error();
  if (auto b = stmt->bind_all(to_text(workdir)); !b)
    return std::move(b).error();
  if (auto row = stmt->step(); !row)
    return std::move(row).error();
  auto max_id = stmt->column_int64(0);
  if (!max_id)
    return std::move(max_id).error();
  auto count = stmt->column_int64(1);
  if (!count)
    return std::move(count).error();
  return TurnsSignature{*max_id, *count};
}

} // namespace kelmo_net::ledger
