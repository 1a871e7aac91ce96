// The two sides of emptying the ledger's write-ahead log after a commit, on a copy of a real
// ledger (the hook fixture's): what a hook process pays to open the ledger and read it when the
// log left by earlier processes holds N pages (the log's index is rebuilt from the whole file
// by every process that finds no other connection open), against what the commit that empties
// a log of N pages pays for the checkpoint (the copy into the database and its syncs).
//
// For each N: the log is emptied, then filled by N/8 commits of hook-sized writes (an event
// with its indexes, about 8 pages), and left as hook processes leave it. The opening is timed
// as a hook opens (Ledger::open, then one indexed read), the checkpoint as a commit runs it.
// Last, for each threshold T, the cost per written event of both sides together: a log that
// grows from 0 to T pages is read on average at T/2 by each of `opens` openings per event,
// and emptied once every T/p events, p being the pages a write adds.
//
//   wal <ledger file> [runs=50] [opens per event=3]
#include "kelmo_net/ledger.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace ledger = kelmo_net::ledger;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "wal: %s\n", what.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A connection that keeps the log on close and never checkpoints by itself.
sqlite3* raw(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    die(sqlite3_errmsg(db));
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(db, 2000);
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
               "PRAGMA wal_autocheckpoint = 0",
               nullptr, nullptr, nullptr);
  return db;
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK)
    die(err ? err : "exec");
}

long log_pages(const std::string& file) {
  struct stat st {};
  if (::stat((file + "-wal").c_str(), &st) != 0 || st.st_size < 32)
    return 0;
  return (st.st_size - 32) / (4096 + 24);
}

void empty_log(const std::string& file) {
  sqlite3* db = raw(file);
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
}

// Commits of one hook-sized write each until the log holds `pages` pages.
void fill_log(const std::string& file, long pages, int& serial) {
  sqlite3* db = raw(file);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO events (ts, session, workdir, kind, detail, prompt) "
                     "VALUES (?1, ?2, '/work/bench/wal', 'PreToolUse', ?3, '')",
                     -1, &insert, nullptr);
  while (log_pages(file) < pages) {
    ++serial;
    const std::string session = "wal-" + std::to_string(serial % 97);
    const std::string detail = "编辑 f" + std::to_string(serial % 50) + ".txt";
    sqlite3_bind_int64(insert, 1, 1'800'000'000 + serial);
    sqlite3_bind_text(insert, 2, session.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, detail.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE)
      die(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

// A hook's opening: the ledger opened alone, one indexed read, closed.
double open_and_read(const std::string& file) {
  const auto t0 = Clock::now();
  auto db = ledger::Ledger::open(file);
  if (!db)
    die(db.error().to_string());
  if (!db->pending_tells("wal-nobody"))
    die("read failed");
  return ms_since(t0);
}

// The checkpoint that empties the log, as the commit that reaches the threshold runs it.
double checkpoint(const std::string& file) {
  sqlite3* db = raw(file);
  exec(db, "SELECT count(*) FROM projects"); // the log's index is built before the clock runs
  const auto t0 = Clock::now();
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  const double ms = ms_since(t0);
  sqlite3_close(db);
  return ms;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    die("usage: wal <ledger file> [runs=50] [opens per event=3]");
  const std::string file = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  const int opens = argc > 3 ? std::atoi(argv[3]) : 3;
  int serial = 0;

  // Pages a hook-sized write adds to the log.
  empty_log(file);
  fill_log(file, 64, serial);
  const int per_write_serial = serial;
  const double pages_per_write = double(log_pages(file)) / per_write_serial;

  const std::vector<long> sizes = {0, 16, 32, 64, 128, 256, 512, 1000};
  std::vector<double> open_ms, ckpt_ms;
  std::printf("log pages   open + read   checkpoint   (medians of %d, %.1f pages a write)\n", runs,
              pages_per_write);
  for (const long pages : sizes) {
    std::vector<double> o, c;
    for (int r = 0; r < runs; ++r) {
      empty_log(file);
      fill_log(file, pages, serial);
      o.push_back(open_and_read(file));
      if (pages > 0)
        c.push_back(checkpoint(file));
    }
    open_ms.push_back(median(o));
    ckpt_ms.push_back(c.empty() ? 0 : median(c));
    std::printf("%9ld   %8.3f ms   %7.3f ms\n", pages, open_ms.back(), ckpt_ms.back());
  }
  empty_log(file);

  std::printf(
      "\nthreshold   per written event: opening   checkpoint   both   (%d openings an event)\n",
      opens);
  for (size_t i = 1; i < sizes.size(); ++i) {
    const long t = sizes[i];
    // The opening cost grows with the log; a log between 0 and T is taken at its middle,
    // between the two sizes measured around it.
    const double half = double(t) / 2;
    size_t lo = 0;
    while (lo + 2 < sizes.size() && double(sizes[lo + 1]) <= half)
      ++lo;
    const double f = (half - double(sizes[lo])) / double(sizes[lo + 1] - sizes[lo]);
    const double at_half = open_ms[lo] + f * (open_ms[lo + 1] - open_ms[lo]);
    const double opening = opens * (at_half - open_ms[0]);
    const double ckpt = ckpt_ms[i] * pages_per_write / double(t);
    std::printf("%9ld   %22.3f ms %9.3f ms %7.3f ms\n", t, opening, ckpt, opening + ckpt);
  }
  return 0;
}
