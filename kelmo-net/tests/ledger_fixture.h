// Ledger files for tests: a fresh ledger in a temporary folder, and a second, raw connection
// to the same file for setting up rows or reading what the ledger wrote.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "kelmo_net/ledger.h"
#include "kelmo_net/sqlite.h"
#include "kelmo_test/fixture.h"

namespace ledger_test {

namespace ledger = kelmo_net::ledger;
namespace sqlite = kelmo_net::sqlite;

// A raw connection, without the ledger's set-up or migration.
inline sqlite::Connection raw(const std::filesystem::path& file) {
  auto db = sqlite::Connection::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db)
    throw std::runtime_error(db.error().to_string());
  return std::move(db).value();
}

inline void exec(sqlite::Connection& db, std::string_view sql) {
  auto r = db.execute_batch(sql);
  if (!r)
    throw std::runtime_error(std::string(sql) + ": " + r.error().to_string());
}

inline int64_t scalar(sqlite::Connection& db, std::string_view sql) {
  auto v = db.query_int64(sql);
  if (!v)
    throw std::runtime_error(std::string(sql) + ": " + v.error().to_string());
  return *v;
}

// Names of the tables or indexes ("table", "index") the file holds, sorted; SQLite's own
// automatic indexes left out.
inline std::vector<std::string> schema_names(sqlite::Connection& db, std::string_view type) {
  auto names = db.query_map(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE "
      "'sqlite_%' ORDER BY name",
      [](const sqlite::Statement& row) { return row.column_text(0); }, type);
  if (!names)
    throw std::runtime_error(names.error().to_string());
  return *names;
}

// A test with a freshly opened ledger at <tmp>/k.db.
class LedgerTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = ledger::Ledger::open(file());
    ASSERT_TRUE(opened) << opened.error().to_string();
    db_.emplace(std::move(opened).value());
  }

  std::filesystem::path file() const { return dir_ / "k.db"; }
  ledger::Ledger& db() { return *db_; }

  kelmo_test::TempDir dir_;
  std::optional<ledger::Ledger> db_;
};

} // namespace ledger_test
