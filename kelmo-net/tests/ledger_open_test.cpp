/*
 * Tests opening a ledger file: how its path is chosen, which folders, files, tables and indexes
 * come into being, how older layouts are brought up to version 3, and what happens on failure.
 * Most tests set up a temporary folder, often prepare a file through a plain `raw` connection,
 * open it through `Ledger`, then look at the result through `raw` again, so that the ledger's own
 * queries do not vouch for themselves. The environment, the working folder and the umask belong to
 * the whole process, so tests that change them put them back. The last tests hold locks or
 * snapshots on a second connection to fix how the ledger's writes and its write-ahead log behave
 * under contention.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "ledger_fixture.h"

namespace fs = std::filesystem;
using namespace ledger_test;
using ledger::Ledger;

namespace {

// Sets or removes environment variables for one scope.
class ScopedVars {
public:
  // A null value removes the variable, while an empty string sets it to empty. List each name
  // once: a second entry would save the value the first one had just set, and that would be what
  // is left after the scope.
  ScopedVars(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      // The old value is copied into a string before the variable is changed, because the pointer
      // from getenv may not outlive the setenv or unsetenv that follows.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
  }
  // Runs on early returns too, so a failed ASSERT does not leak the changed environment into later
  // tests.
  ~ScopedVars() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

private:
  // Names with the value each had before; nullopt means it was not set, which differs from set but
  // empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Keeps only the permission bits (with setuid, setgid and sticky) and drops the file type, so that
// a result can be compared directly with 0600 or 0700. Follows symlinks, and throws when the path
// is missing instead of returning a mode that might match.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0)
    throw std::runtime_error("stat " + p.string());
  return st.st_mode & 07777;
}

// Every row of a table as text, in row order, so that a migration can be shown to leave
// the rows as they were.
std::vector<std::string> dump(sqlite::Connection& db, const std::string& table) {
  // The column list is read at each call, so a column added or dropped by a migration changes the
  // text of each row and shows up as a difference. Names go into the SQL unquoted, which suits
  // only plain names like those used here.
  auto cols = db.query_map(
      "SELECT name FROM pragma_table_info(?1) ORDER BY cid",
      [](const sqlite::Statement& row) { return row.column_text(0); }, table);
  // Builds one expression for the whole row: for columns a and b it is quote(a) || ',' ||
  // quote(b). quote() keeps the number 1 apart from the text '1' and turns NULL into a word, where
  // a bare NULL would make the whole concatenation NULL. The version 1 project row reads
  // 7,'/r/app','app',100.
  std::string select;
  for (const auto& c : *cols)
    select += (select.empty() ? "quote(" : " || ',' || quote(") + c + ")";
  auto rows = db.query_map("SELECT " + select + " FROM " + table + " ORDER BY rowid",
                           [](const sqlite::Statement& row) { return row.column_text(0); });
  if (!rows)
    throw std::runtime_error(rows.error().to_string());
  return *rows;
}

// The layouts older versions of the ledger left behind.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE projects (id INTEGER PRIMARY KEY, root TEXT NOT NULL UNIQUE, name TEXT NOT NULL,
                       added_at INTEGER NOT NULL);
CREATE TABLE deps (from_root TEXT NOT NULL, to_root TEXT NOT NULL, kind TEXT NOT NULL,
                   via TEXT NOT NULL, PRIMARY KEY (from_root, to_root, kind, via));
CREATE TABLE events (id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, session TEXT NOT NULL,
                     workdir TEXT NOT NULL, kind TEXT NOT NULL, detail TEXT NOT NULL,
                     prompt TEXT NOT NULL);
CREATE INDEX events_workdir ON events (workdir, ts);
CREATE INDEX events_session ON events (session, ts);
CREATE TABLE links (id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, from_session TEXT NOT NULL,
                    from_workdir TEXT NOT NULL, action TEXT NOT NULL, to_session TEXT NOT NULL,
                    to_workdir TEXT NOT NULL, question TEXT NOT NULL,
                    answer TEXT NOT NULL DEFAULT '', status TEXT NOT NULL,
                    duration_ms INTEGER NOT NULL DEFAULT 0, cost_usd REAL NOT NULL DEFAULT 0,
                    fork_session TEXT NOT NULL DEFAULT '');
CREATE INDEX links_ts ON links (ts);
CREATE INDEX links_fork ON links (fork_session);
INSERT INTO projects VALUES (7, '/r/app', 'app', 100);
INSERT INTO deps VALUES ('/r/app', '/r/lib', 'manual', 'uses lib');
INSERT INTO events VALUES (3, 200, 's1', '/r/app', 'Stop', 'done', 'fix it');
INSERT INTO links VALUES (9, 300, 's1', '/r/app', 'tell', 's2', '/r/lib', 'hi', 'yo', 'done',
                          12, 0.5, 'f1');
PRAGMA user_version = 1;
)sql";

// Holds only what version 2 adds, so it has to run after kVersion1; its user_version then replaces
// the 1 written there.
constexpr std::string_view kTurnsOfVersion2 = R"sql(
CREATE TABLE turns (id INTEGER PRIMARY KEY, ts INTEGER NOT NULL, session TEXT NOT NULL,
                    workdir TEXT NOT NULL, branch TEXT NOT NULL, head TEXT NOT NULL,
                    prompt TEXT NOT NULL, summary TEXT NOT NULL, checkpoint TEXT NOT NULL,
                    files TEXT NOT NULL);
CREATE INDEX turns_workdir ON turns (workdir, ts);
CREATE INDEX turns_session ON turns (session, ts);
INSERT INTO turns VALUES (4, 400, 's1', '/r/app', 'main', 'abc1234', 'p', 's', '', '["a.rs"]');
PRAGMA user_version = 2;
)sql";

// Compared as whole vectors with what schema_names gives, so the alphabetical order counts. edits
// and link_lengths are in neither older layout above and must come from opening the file.
const std::vector<std::string> kTables = {"deps",  "edits",    "events", "link_lengths",
                                          "links", "projects", "turns"};
// Names only the indexes made by CREATE INDEX, not the automatic ones SQLite keeps for the UNIQUE
// root of projects and the primary key of deps.
const std::vector<std::string> kIndexes = {"edits_file",     "edits_recent",    "edits_session",
                                           "events_session", "events_workdir",  "links_fork",
                                           "links_pending",  "links_tell_from", "links_tell_to",
                                           "links_ts",       "turns_session",   "turns_workdir"};

} // namespace

// A set KELMO_DB wins even when it is empty: the result is then an empty path, not the one under
// HOME. Only an unset KELMO_DB leads to HOME, and with both unset there is no path at all.
TEST(LedgerPath, DefaultPathTakesKelmoDbAsItStandsThenHome) {
  struct Case {
    const char* kelmo_db;
    const char* home;
    std::optional<fs::path> want;
  };
  // A null pointer in either of the first two fields means the variable is removed for that case.
  const Case cases[] = {
      {"/data/k.db", "/home/u", fs::path("/data/k.db")},
      {"", "/home/u", fs::path("")},
      {"rel.db", "/home/u", fs::path("rel.db")},
      {nullptr, "/home/u", fs::path("/home/u/.kelmo/kelmo.db")},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // Lives for one pass, so each case starts from the environment the test was run with.
    ScopedVars env{{"KELMO_DB", c.kelmo_db}, {"HOME", c.home}};
    EXPECT_EQ(ledger::default_path(), c.want) << (c.kelmo_db ? c.kelmo_db : "(unset)");
  }
}

TEST(LedgerOpen, WithoutKelmoDbOrHomeFailsAndCreatesNothing) {
  kelmo_test::TempDir dir;
  const fs::path cwd = fs::current_path();
  // A file made under a relative name by mistake would land in this empty folder, where the
  // is_empty check below finds it.
  fs::current_path(dir.path());
  ScopedVars env{{"KELMO_DB", nullptr}, {"HOME", nullptr}};
  auto opened = Ledger::open_default();
  // Restored before the assertions, because a failing ASSERT returns at once and would leave the
  // process inside a folder that is about to be removed.
  fs::current_path(cwd);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), "找不到 HOME,无法确定账本位置");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(LedgerOpen, NewLedgerHasTheSchemaAtVersion3InPrivateFiles) {
  kelmo_test::TempDir dir;
  // Neither "home" nor ".kelmo" exists yet, so opening has to create both, and both are checked
  // for mode 0700 below.
  const auto file = dir / "home" / ".kelmo" / "kelmo.db";
  ScopedVars env{{"KELMO_DB", file.c_str()}};
  // Under this mask files and folders made with the usual modes would come out as 0644 and 0755,
  // so the 0600 and 0700 expected below cannot be owed to a strict mask in the caller's shell.
  const mode_t old_mask = ::umask(022);
  {
    auto opened = Ledger::open_default();
    ASSERT_TRUE(opened) << opened.error().to_string();
    ASSERT_TRUE(opened->record_event({.ts = 1, .session = "s", .workdir = "/w", .kind = "Stop"}));
    // Checked while the ledger is still open, since SQLite normally deletes both side files when
    // the last connection closes. They hold ledger content too, so they need the same mode as the
    // database.
    EXPECT_EQ(mode_of(fs::path(file.string() + "-wal")), 0600u);
    EXPECT_EQ(mode_of(fs::path(file.string() + "-shm")), 0600u);
  }
  ::umask(old_mask);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(dir / "home" / ".kelmo"), 0700u);
  EXPECT_EQ(mode_of(dir / "home"), 0700u);

  auto db = raw(file);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
  EXPECT_EQ(schema_names(db, "table"), kTables);
  EXPECT_EQ(schema_names(db, "index"), kIndexes);
  auto mode = db.query_map("PRAGMA journal_mode",
                           [](const sqlite::Statement& row) { return row.column_text(0); });
  EXPECT_EQ(mode->at(0), "wal");

  // Columns: name, type, not null, default and key position, as other versions expect them.
  auto columns = [&](const std::string& table) {
    // One string per column, such as "from_root TEXT 1 - 1": not null, no default, first in the
    // primary key. A key position of 0 means outside the key, and a default appears as its SQL
    // text, so an empty string shows as ''. "notnull" is quoted because it is also an SQLite
    // keyword.
    auto rows = db.query_map(
        "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || "
        "coalesce(dflt_value, '-') || ' ' || pk FROM pragma_table_info(?1)",
        [](const sqlite::Statement& row) { return row.column_text(0); }, table);
    return *rows;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(columns("projects"), (V{"id INTEGER 0 - 1", "root TEXT 1 - 0", "name TEXT 1 - 0",
                                    "added_at INTEGER 1 - 0"}));
  // All four columns form the key, so the same pair of roots may appear again with another kind or
  // via.
  EXPECT_EQ(columns("deps"),
            (V{"from_root TEXT 1 - 1", "to_root TEXT 1 - 2", "kind TEXT 1 - 3", "via TEXT 1 - 4"}));
  EXPECT_EQ(columns("events"),
            (V{"id INTEGER 0 - 1", "ts INTEGER 1 - 0", "session TEXT 1 - 0", "workdir TEXT 1 - 0",
               "kind TEXT 1 - 0", "detail TEXT 1 - 0", "prompt TEXT 1 - 0"}));
  EXPECT_EQ(
      columns("links"),
      (V{"id INTEGER 0 - 1", "ts INTEGER 1 - 0", "from_session TEXT 1 - 0",
         "from_workdir TEXT 1 - 0", "action TEXT 1 - 0", "to_session TEXT 1 - 0",
         "to_workdir TEXT 1 - 0", "question TEXT 1 - 0", "answer TEXT 1 '' 0", "status TEXT 1 - 0",
         "duration_ms INTEGER 1 0 0", "cost_usd REAL 1 0 0", "fork_session TEXT 1 '' 0"}));
  EXPECT_EQ(columns("turns"),
            (V{"id INTEGER 0 - 1", "ts INTEGER 1 - 0", "session TEXT 1 - 0", "workdir TEXT 1 - 0",
               "branch TEXT 1 - 0", "head TEXT 1 - 0", "prompt TEXT 1 - 0", "summary TEXT 1 - 0",
               "checkpoint TEXT 1 - 0", "files TEXT 1 - 0"}));
  // No id and no key: repeated edits of one file by one session are separate rows.
  EXPECT_EQ(columns("edits"),
            (V{"ts INTEGER 1 - 0", "session TEXT 1 - 0", "workdir TEXT 1 - 0", "path TEXT 1 - 0"}));
  auto index_columns = [&](const std::string& index) {
    auto rows = db.query_map(
        "SELECT group_concat(name, ',') FROM pragma_index_info(?1)",
        [](const sqlite::Statement& row) { return row.column_text(0); }, index);
    return rows->at(0);
  };
  EXPECT_EQ(index_columns("events_workdir"), "workdir,ts");
  EXPECT_EQ(index_columns("events_session"), "session,ts");
  EXPECT_EQ(index_columns("links_ts"), "ts");
  EXPECT_EQ(index_columns("links_fork"), "fork_session");
  EXPECT_EQ(index_columns("turns_workdir"), "workdir,ts");
  EXPECT_EQ(index_columns("turns_session"), "session,ts");
  // The compared columns come before ts, so one index can find a file in a folder and then walk
  // its edits by time.
  EXPECT_EQ(index_columns("edits_file"), "workdir,path,ts");
  EXPECT_EQ(index_columns("edits_recent"), "workdir,ts");
  EXPECT_EQ(index_columns("edits_session"), "workdir,path,session,ts");
  EXPECT_EQ(index_columns("links_pending"), "to_session");
  // The column list does not tell a partial index from a full one, so the condition is looked up
  // in the stored SQL. The pattern has no % at its end, so nothing may follow 'pending'.
  EXPECT_EQ(scalar(db, "SELECT sql LIKE '%WHERE status = ''pending''' FROM sqlite_master "
                       "WHERE name = 'links_pending'"),
            1);
  EXPECT_EQ(index_columns("links_tell_from"), "from_session,ts");
  EXPECT_EQ(index_columns("links_tell_to"), "to_session,ts");
  // Only the tells that are no automatic notice.
  EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'links_tell_%' "
                       "AND instr(sql, 'WHERE action = ''tell'' AND question NOT LIKE "
                       "''[auto]%'' AND question NOT LIKE ''[自动]%''') > 0"),
            2);
}

TEST(LedgerOpen, ExistingFolderAndFileKeepTheirModes) {
  kelmo_test::TempDir dir;
  fs::create_directories(dir / "shared");
  // Set by chmod after creation, because the umask could take bits away from a mode given while
  // creating.
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0755), 0);
  // SQLite takes an empty file for an empty database, so opening succeeds and fills it; only the
  // modes must stay as they were.
  kelmo_test::write_file(dir / "shared" / "k.db", "");
  ASSERT_EQ(::chmod((dir / "shared" / "k.db").c_str(), 0644), 0);
  ASSERT_TRUE(Ledger::open(dir / "shared" / "k.db"));
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
  EXPECT_EQ(mode_of(dir / "shared" / "k.db"), 0644u);
}

TEST(LedgerOpen, RelativeNameWithoutFolderOpensInTheWorkingFolder) {
  kelmo_test::TempDir dir;
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  // The name has no folder part, so there is no parent to create; opening must cope with an empty
  // parent path.
  ScopedVars env{{"KELMO_DB", "k.db"}};
  // The relative name is resolved during this call, so it has to happen while the temporary folder
  // is the working folder.
  auto opened = Ledger::open_default();
  fs::current_path(cwd);
  ASSERT_TRUE(opened) << opened.error().to_string();
  EXPECT_TRUE(fs::exists(dir / "k.db"));
}

TEST(LedgerOpen, OlderVersionsGainTheMissingTablesAndKeepEveryRow) {
  struct Case {
    const char* name;
    std::vector<std::string_view> setup;
  };
  // The pieces of a setup run in order on an empty file, and the last user_version written is the
  // one the ledger finds. The version 3 cases show that the number alone is not enough: they lack
  // link_lengths and some indexes, which opening must still add.
  const Case cases[] = {
      {"version 1", {kVersion1}},
      {"version 2", {kVersion1, kTurnsOfVersion2}},
      // Every table already there but the version never written: only the version changes.
      {"version 0 with every table",
       {kVersion1, kTurnsOfVersion2,
        "CREATE TABLE edits (ts INTEGER NOT NULL, session TEXT NOT "
        "NULL, workdir TEXT NOT NULL, path TEXT NOT NULL);"
        "INSERT INTO edits VALUES (5, 's1', '/r/app', 'a.rs');"
        "PRAGMA user_version = 0;"}},
      {"negative version", {kVersion1, "PRAGMA user_version = -4;"}},
      // Made before the indexes of the hooks' queries existed.
      {"version 3 without the later indexes",
       {kVersion1, kTurnsOfVersion2,
        "CREATE TABLE edits (ts INTEGER NOT NULL, session TEXT NOT "
        "NULL, workdir TEXT NOT NULL, path TEXT NOT NULL);"
        "CREATE INDEX edits_file ON edits (workdir, path, ts);"
        "INSERT INTO edits VALUES (5, 's1', '/r/app', 'a.rs');"
        "PRAGMA user_version = 3;"}},
      {"version 3 with some of the later indexes",
       {kVersion1, kTurnsOfVersion2,
        "CREATE TABLE edits (ts INTEGER NOT NULL, session TEXT NOT "
        "NULL, workdir TEXT NOT NULL, path TEXT NOT NULL);"
        "CREATE INDEX edits_file ON edits (workdir, path, ts);"
        "CREATE INDEX edits_recent ON edits (workdir, ts);"
        "CREATE INDEX links_pending ON links (to_session) WHERE status = 'pending';"
        "PRAGMA user_version = 3;"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kelmo_test::TempDir dir;
    const auto file = dir / "k.db";
    // Rows by table name as they were before the migration. Tables that opening adds are absent
    // here, so they are not compared.
    std::map<std::string, std::vector<std::string>> before;
    {
      // The block closes this connection before the ledger opens the file, so that it holds no
      // lock in the way of the migration.
      auto db = raw(file);
      for (auto sql : c.setup)
        exec(db, sql);
      for (const auto& table : schema_names(db, "table"))
        before[table] = dump(db, table);
    }
    auto opened = Ledger::open(file);
    ASSERT_TRUE(opened) << opened.error().to_string();

    // A second connection sees only what is committed, so this also shows that the migration does
    // not sit in an open transaction of `opened`.
    auto db = raw(file);
    EXPECT_EQ(scalar(db, "PRAGMA user_version"), 3);
    EXPECT_EQ(schema_names(db, "table"), kTables);
    EXPECT_EQ(schema_names(db, "index"), kIndexes);
    for (const auto& [table, rows] : before)
      EXPECT_EQ(dump(db, table), rows) << table;
    // The migrated file is usable at once.
    EXPECT_TRUE(opened->record_edit(6, "s2", "/r/app", "b.rs"));
    // Reads the link that the version 1 setup inserted, so old rows are also reachable through the
    // ledger's own query.
    EXPECT_EQ(opened->recent_links(5)->at(0).answer, "yo");
  }
}

TEST(LedgerOpen, NewerVersionIsLeftAsItIs) {
  kelmo_test::TempDir dir;
  const auto file = dir / "k.db";
  {
    auto db = raw(file);
    // Version 5 is above the 3 this ledger writes. Opening must succeed, yet neither lower the
    // number nor add its own tables beside the unknown one.
    exec(db, "CREATE TABLE future (x TEXT); PRAGMA user_version = 5;");
  }
  ASSERT_TRUE(Ledger::open(file));
  auto db = raw(file);
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 5);
  EXPECT_EQ(schema_names(db, "table"), std::vector<std::string>{"future"});
}

TEST(LedgerOpen, FailingBatchReturnsSqlitesErrorAndKeepsTheVersion) {
  kelmo_test::TempDir dir;
  const auto file = dir / "k.db";
  {
    // A view where the edits table belongs: its index cannot be made.
    auto db = raw(file);
    exec(db, kVersion1);
    exec(db, kTurnsOfVersion2);
    // The view has the name and columns of the real table, so the trouble only comes up when an
    // index is made on it, after the version 2 setup has been accepted as an older ledger.
    exec(db, "CREATE VIEW edits AS SELECT 1 AS ts, '' AS session, '' AS workdir, '' AS path;");
  }
  auto opened = Ledger::open(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), "views may not be indexed");
  auto db = raw(file);
  // Still the number the setup wrote, so the file does not claim a layout it never reached.
  EXPECT_EQ(scalar(db, "PRAGMA user_version"), 2);
}

TEST(LedgerOpen, FileThatIsNotADatabaseFailsAndStaysByteForByte) {
  kelmo_test::TempDir dir;
  const auto file = dir / "k.db";
  std::string junk(8192, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  for (auto& c : junk)
    c = static_cast<char>(rng());
  kelmo_test::write_file(file, junk);

  auto opened = Ledger::open(file);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().to_string(), "file is not a database");
  EXPECT_EQ(kelmo_test::read_file(file), junk);
  // SQLite gives its log and its rollback journal these names, so a write begun on the foreign
  // file could show up here.
  EXPECT_FALSE(fs::exists(dir / "k.db-wal"));
  EXPECT_FALSE(fs::exists(dir / "k.db-journal"));
}

TEST(LedgerOpen, PathsThatCannotBeOpenedNameTheStepThatFailed) {
  kelmo_test::TempDir dir;
  kelmo_test::write_file(dir / "plain", "x");
  // The NUL is added as a one-character string because appending it as a C string would add
  // nothing. As a C string the whole path ends after "a", so passing it on unchecked would open a
  // different file from the one named.
  const fs::path with_nul = (dir / "a").string() + std::string(1, '\0') + "b.db";

  auto nul = Ledger::open(with_nul);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(), "打开账本 " + with_nul.string());

  // "plain" is a file, so no folder can be made below it. The error names the folder that could
  // not be created, not the database.
  auto under_file = Ledger::open(dir / "plain" / "sub" / "k.db");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().message(), "创建 " + (dir / "plain" / "sub").string());

  // Here the parent exists and the folder step succeeds, so the failure belongs to the opening
  // step and names the path itself.
  auto is_folder = Ledger::open(dir.path());
  ASSERT_FALSE(is_folder);
  EXPECT_EQ(is_folder.error().message(), "打开账本 " + dir.str());
  EXPECT_EQ(kelmo_test::read_file(dir / "plain"), "x");
}

TEST(LedgerOpen, LockHeldLongerThanTheBusyTimeoutReachesTheCallerAsBusy) {
  kelmo_test::TempDir dir;
  auto opened = Ledger::open(dir / "k.db");
  ASSERT_TRUE(opened);
  auto holder = raw(dir / "k.db");
  // IMMEDIATE takes the write lock at once, without any write. The holder runs on the same thread,
  // so it cannot let go during the wait and the call below is bound to run into its timeout.
  exec(holder, "BEGIN IMMEDIATE");
  auto r = opened->record_event({.ts = 1, .session = "s", .workdir = "/w", .kind = "Stop"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "database is locked");
  exec(holder, "COMMIT");
  // The same ledger writes again once the lock is gone, so a busy failure does not spoil its
  // connection.
  EXPECT_TRUE(opened->record_event({.ts = 1, .session = "s", .workdir = "/w", .kind = "Stop"}));
}

// Each hook process opens the ledger, writes one event and leaves its log in place; the log
// must still be emptied once it grows, not rebuilt by the next process as uncopied and
// appended to for ever.
TEST(LedgerOpen, TheLogKeptOnCloseStaysBoundedAcrossOneWriteConnections) {
  // 200 KiB is 50 pages of 4 KiB, so the 30 commits come to about 5.9 MiB. The limit of 4 MiB is
  // passed after some 20 of them, so the log must have been emptied at least once on the way.
  kelmo_test::TempDir dir;
  const std::string detail(200 * 1024, 'x'); // about 50 pages a commit
  for (int process = 0; process < 30; ++process) {
    // Closed at the end of each pass, which stands in for one process that writes once and exits.
    auto opened = Ledger::open(dir / "k.db");
    ASSERT_TRUE(opened) << opened.error().to_string();
    ASSERT_TRUE(opened->record_event(
        {.ts = process, .session = "s", .workdir = "/w", .kind = "PreToolUse", .detail = detail}));
  }
  // Without emptying, all 30 commits stay in the log: about 6 MiB.
  EXPECT_LT(fs::file_size(dir / "k.db-wal"), uintmax_t{4} * 1024 * 1024);
  // Emptying the log must first carry its commits into the database, so none of the 30 may be
  // missing.
  auto db = raw(dir / "k.db");
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM events"), 30);
}

// A commit that reaches the log's limit while another connection reads does not wait for that
// reader: it copies what it can and leaves the log, losing nothing; the first commit after the
// reader is done empties it.
TEST(LedgerOpen, TheLogIsEmptiedAfterAReaderThatHeldItBackIsDone) {
  kelmo_test::TempDir dir;
  const fs::path file = dir / "k.db";
  // Creates the schema and closes at once, so that the reader finds an events table.
  ASSERT_TRUE(Ledger::open(file));
  auto reader = raw(file);
  exec(reader, "BEGIN");
  // A plain BEGIN takes no snapshot yet; this first read does, and from here on the log may not be
  // reset under the reader.
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM events"), 0);

  // Twelve commits of 25 pages make about 1.2 MiB, well above the 512 KiB checked below.
  const std::string detail(100 * 1024, 'x'); // about 25 pages a commit
  for (int process = 0; process < 12; ++process) {
    auto opened = Ledger::open(file);
    ASSERT_TRUE(opened) << opened.error().to_string();
    ASSERT_TRUE(opened->record_event(
        {.ts = process, .session = "s", .workdir = "/w", .kind = "PreToolUse", .detail = detail}));
  }
  EXPECT_GT(fs::file_size(dir / "k.db-wal"), uintmax_t{512} * 1024); // held back by the reader
  exec(reader, "COMMIT");

  auto last = Ledger::open(file);
  ASSERT_TRUE(last);
  ASSERT_TRUE(last->record_event({.ts = 12, .session = "s", .workdir = "/w", .kind = "Stop"}));
  // `last` is still open here, so it was the commit that emptied the log and not the closing of
  // the connection.
  EXPECT_EQ(fs::file_size(dir / "k.db-wal"), 0u);
  // The reader's old snapshot ended with its COMMIT, so it now sees the 12 large events and the
  // small one.
  EXPECT_EQ(scalar(reader, "SELECT count(*) FROM events"), 13);
}
