// A thin RAII layer over the SQLite C API: one connection and the statements prepared on it.
//
// Every failure comes back as an Error holding SQLite's own message ("database is locked",
// "file is not a database"); a statement is finalised when its object goes, on every path.
// A Connection is used by one thread at a time and is never shared.
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "keel/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelmo_net::sqlite {

using keel::Error;
using keel::Result;

class Statement {
public:
  // Binding to a parameter number the statement does not have is an error.
  Result<void> bind_int64(int index, int64_t value);
  Result<void> bind_double(int index, double value);
  Result<void> bind_text(int index, std::string_view value);

  // Binds the arguments to ?1, ?2, … in order: integers, floating point numbers, texts.
  template <typename... Args> Result<void> bind_all(const Args&... args) {
    [[maybe_unused]] int index = 0;
    Result<void> r;
    (void)((r = bind_one(++index, args)) && ...);
    return r;
  }

  // Runs to the next row: true when a row is there, false when the statement is done.
  Result<bool> step();
  // Makes the statement ready to run again; bindings stay until bound anew.
  void reset();

  // Runs to the end, reading every row with `map` (a callable taking const Statement& and
  // giving Result<T>); the first failing read or step fails the whole.
  template <typename Map>
  auto map_rows(Map map)
      -> Result<std::vector<typename std::invoke_result_t<Map, const Statement&>::value_type>> {
    std::vector<typename std::invoke_result_t<Map, const Statement&>::value_type> out;
    for (;;) {
      auto row = step();
      if (!row)
        return std::move(row).error();
      if (!*row)
        return out;
      auto value = map(static_cast<const Statement&>(*this));
      if (!value)
        return std::move(value).error();
      out.push_back(std::move(value).value());
    }
  }

  // Column reads of the current row. A value stored as another type is a conversion error
  // naming the column; an integer reads as floating point.
  Result<int64_t> column_int64(int col) const;
  Result<double> column_double(int col) const;
  Result<std::string> column_text(int col) const;

private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

  template <typename T> Result<void> bind_one(int index, const T& value) {
    if constexpr (std::integral<T>)
      return bind_int64(index, static_cast<int64_t>(value));
    else if constexpr (std::floating_point<T>)
      return bind_double(index, static_cast<double>(value));
    else
      return bind_text(index, std::string_view(value));
  }
  Error type_error(int col, std::string_view wanted) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

class Connection {
public:
  // sqlite3_open_v2 with SQLITE_OPEN_* flags. The error is SQLite's message.
  static Result<Connection> open(const std::string& path, int flags);

  // A statement that meets another connection's lock tries again every millisecond and
  // fails with SQLite's busy error once one lock has been held for `limit`: a commit by
  // another connection (seen as a change of the write-ahead log) starts the wait over, so a
  // writer queued behind many short transactions is not failed for their sum.
  Result<void> busy_timeout(std::chrono::milliseconds limit);
  // Leaves a write-ahead log in place when the last connection to the file closes, instead
  // of copying it into the database and syncing both on the way out. A commit that leaves the
  // log at 128 pages or more copies it into the database and empties it, without waiting for
  // other connections.
  Result<void> keep_wal_on_close();
  // Runs statements separated by ";" that give no rows of interest (schema batches, pragmas).
  Result<void> execute_batch(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  // Prepares, binds and runs a statement to its end; gives the number of rows it changed.
  template <typename... Args> Result<int64_t> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt)
      return std::move(stmt).error();
    if (auto b = stmt->bind_all(args...); !b)
      return std::move(b).error();
    for (;;) {
      auto row = stmt->step();
      if (!row)
        return std::move(row).error();
      if (!*row)
        return changes();
    }
  }

  // The first column of the first row as an integer (COUNT, MAX and their kin); a statement
  // without rows is an error.
  template <typename... Args>
  Result<int64_t> query_int64(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt)
      return std::move(stmt).error();
    if (auto b = stmt->bind_all(args...); !b)
      return std::move(b).error();
    auto row = stmt->step();
    if (!row)
      return std::move(row).error();
    if (!*row)
      return Error("query returned no rows");
    return stmt->column_int64(0);
  }

  // Prepares and binds a statement, then reads every row with `map` (see map_rows).
  template <typename Map, typename... Args>
  auto query_map(std::string_view sql, Map map, const Args&... args)
      -> decltype(std::declval<Statement&>().map_rows(map)) {
    auto stmt = prepare(sql);
    if (!stmt)
      return std::move(stmt).error();
    if (auto b = stmt->bind_all(args...); !b)
      return std::move(b).error();
    return stmt->map_rows(map);
  }

  // The row id of the last insert made through this connection.
  int64_t last_insert_rowid() const;
  // The rows changed by the last finished statement of this connection.
  int64_t changes() const;
  // True when the last failure on this connection was a lock held by another connection.
  bool busy() const;
  // True while a transaction is open on this connection.
  bool in_transaction() const;

private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  // What the busy handler needs; on the heap so that it stays put when the connection moves.
  struct BusyWait {
    std::chrono::milliseconds limit{0};
    std::chrono::steady_clock::time_point since{};
    bool checkpointing = false;        // a checkpoint after a commit does not wait
    std::string wal;                   // the write-ahead log's file name ("" for a memory database)
    std::array<int64_t, 4> wal_seen{}; // its size, time and inode at the last look
  };
  explicit Connection(sqlite3* db) : busy_(std::make_unique<BusyWait>()), db_(db) {}
  static int on_busy(void* arg, int count);
  static int on_wal_commit(void* arg, sqlite3* db, const char* name, int pages);
  Error last_error() const;

  std::unique_ptr<BusyWait> busy_; // declared first: outlives the connection that uses it
  std::unique_ptr<sqlite3, Close> db_;
};

} // namespace kelmo_net::sqlite
