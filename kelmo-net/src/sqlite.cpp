#include "kelmo_net/sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fmt/format.h>

namespace kelmo_net::sqlite {
namespace {

constexpr int kWalPages = 128; // log size (512 KiB) that has a commit empty it

std::string_view storage_name(int type) {
  switch (type) {
  case SQLITE_INTEGER:
    return "integer";
  case SQLITE_FLOAT:
    return "real";
  case SQLITE_TEXT:
    return "text";
  case SQLITE_BLOB:
    return "blob";
  default:
    return "null";
  }
}

// What changes with every commit to the write-ahead log, and with its emptying: all zero
// while there is no log.
std::array<int64_t, 4> wal_state(const std::string& wal) {
  struct stat st {};
  if (wal.empty() || ::stat(wal.c_str(), &st) != 0)
    return {};
  return {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<int64_t>(st.st_mtim.tv_nsec), static_cast<int64_t>(st.st_ino)};
}

} // namespace

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}

void Connection::Close::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

Result<void> Statement::bind_int64(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK)
    return Error(sqlite3_errmsg(db_));
  return keel::ok();
}

Result<void> Statement::bind_double(int index, double value) {
  if (sqlite3_bind_double(stmt_.get(), index, value) != SQLITE_OK)
    return Error(sqlite3_errmsg(db_));
  return keel::ok();
}

Result<void> Statement::bind_text(int index, std::string_view value) {
  if (sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                          SQLITE_UTF8) != SQLITE_OK)
    return Error(sqlite3_errmsg(db_));
  return keel::ok();
}

Result<bool> Statement::step() {
  switch (sqlite3_step(stmt_.get())) {
  case SQLITE_ROW:
    return true;
  case SQLITE_DONE:
    return false;
  default:
    return Error(sqlite3_errmsg(db_));
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_.get());
}

Error Statement::type_error(int col, std::string_view wanted) const {
  const char* name = sqlite3_column_name(stmt_.get(), col);
  return Error::format("column {} ({}) holds {}, not {}", col, name ? name : "?",
                       storage_name(sqlite3_column_type(stmt_.get(), col)), wanted);
}

Result<int64_t> Statement::column_int64(int col) const {
  if (sqlite3_column_type(stmt_.get(), col) != SQLITE_INTEGER)
    return type_error(col, "integer");
  return static_cast<int64_t>(sqlite3_column_int64(stmt_.get(), col));
}

Result<double> Statement::column_double(int col) const {
  const int type = sqlite3_column_type(stmt_.get(), col);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
    return type_error(col, "real");
  return sqlite3_column_double(stmt_.get(), col);
}

Result<std::string> Statement::column_text(int col) const {
  if (sqlite3_column_type(stmt_.get(), col) != SQLITE_TEXT)
    return type_error(col, "text");
  const auto* bytes = sqlite3_column_text(stmt_.get(), col);
  const int size = sqlite3_column_bytes(stmt_.get(), col);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  // SQLite counts every allocation under a process-wide lock by default, for statistics
  // kelmo never reads: a tenth of a hook's instructions. The setting holds only when made
  // before SQLite starts, so at the first opening.
  static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)configured;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);
  if (rc != SQLITE_OK)
    return raw ? conn.last_error() : Error(sqlite3_errstr(rc));
  return conn;
}

Error Connection::last_error() const {
  return Error(sqlite3_errmsg(db_.get()));
}

// SQLite's own timeout handler sleeps ever longer between tries, up to 100 ms; under a
// steady stream of short writes from other processes a waiter then keeps missing the gaps
// and fails at the limit although no lock was held for long. Trying again every millisecond
// finds the gaps.
int Connection::on_busy(void* arg, int count) {
  auto* wait = static_cast<BusyWait*>(arg);
  if (wait->checkpointing)
    return 0;
  const auto now = std::chrono::steady_clock::now();
  const auto log = wal_state(wait->wal);
  if (count == 0 || log != wait->wal_seen)
    wait->since = now;
  wait->wal_seen = log;
  if (now - wait->since >= wait->limit)
    return 0;
  sqlite3_sleep(1);
  return 1;
}

// SQLite's automatic checkpoint copies the log but leaves it in place for the next writer of
// the same open file to start over. With the log kept on close, every new process rebuilds
// the log's index from the file and counts nothing as copied: no writer ever starts the log
// over, so it grows without end and each commit copies and syncs the whole of it again. The
// log is therefore emptied right after a commit has copied it.
//
// Rebuilding that index reads the whole log, on every open of a process that finds no other
// connection to the file, readers included; emptying it syncs the log and the database once.
// kWalPages weighs the two (bench/hooks/wal.sh). The checkpoint never waits: when another
// connection reads or writes, it copies what it can and leaves the log for a later commit,
// so no hook waits on another's read; nothing committed is lost.
int Connection::on_wal_commit(void* arg, sqlite3* db, const char* name, int pages) {
  if (pages < kWalPages)
    return SQLITE_OK;
  auto* wait = static_cast<BusyWait*>(arg);
  wait->checkpointing = true;
  (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  wait->checkpointing = false;
  return SQLITE_OK;
}

Result<void> Connection::keep_wal_on_close() {
  if (sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) != SQLITE_OK)
    return last_error();
  sqlite3_wal_hook(db_.get(), &Connection::on_wal_commit, busy_.get());
  return keel::ok();
}

Result<void> Connection::busy_timeout(std::chrono::milliseconds limit) {
  busy_->limit = limit;
  const char* file = sqlite3_db_filename(db_.get(), "main");
  busy_->wal = file && *file ? std::string(file) + "-wal" : std::string();
  if (sqlite3_busy_handler(db_.get(), &Connection::on_busy, busy_.get()) != SQLITE_OK)
    return last_error();
  return keel::ok();
}

Result<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated string; batches are short literals.
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    Error error(message ? message : sqlite3_errmsg(db_.get()));
    sqlite3_free(message);
    return error;
  }
  return keel::ok();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt);
    return last_error();
  }
  if (!stmt) // only white space or a comment
    return Error("empty statement");
  return Statement(db_.get(), stmt);
}

int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_.get());
}

int64_t Connection::changes() const {
  return sqlite3_changes64(db_.get());
}

bool Connection::busy() const {
  return (sqlite3_errcode(db_.get()) & 0xff) == SQLITE_BUSY;
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_.get()) == 0;
}

} // namespace kelmo_net::sqlite
