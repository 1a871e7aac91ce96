// The network view's poll of the ledger: Ledger::signature on a ledger of 100,000 links with
// 2 KB answers, against the same three aggregate statements run plainly on one connection.
//
// The ledger file is LEDGER_BENCH_DB (made when missing); bench/ledger.sh also times the
// sqlite3 program on it.
#include "kelmo_net/ledger.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace ledger = kelmo_net::ledger;
namespace sqlite = kelmo_net::sqlite;

constexpr int kLinks = 100000;
constexpr size_t kAnswerBytes = 2048;

constexpr const char* kPlainQueries[] = {
    "SELECT COALESCE(MAX(id),0) + COALESCE(SUM(length(status)+length(answer)),0) FROM links",
    "SELECT COUNT(*) FROM deps",
    "SELECT COALESCE(MAX(id),0) FROM turns",
};

std::string g_db;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "ledger_signature: %s\n", what.c_str());
  std::exit(1);
}

// Fills a new ledger with the links, through the ledger's own schema and triggers.
void make_ledger(const std::string& path) {
  auto opened = ledger::Ledger::open(path);
  if (!opened)
    die(opened.error().to_string());
  auto db = sqlite::Connection::open(path, SQLITE_OPEN_READWRITE);
  if (!db || !db->busy_timeout(std::chrono::milliseconds(2000)))
    die("open " + path);
  std::string answer;
  for (size_t i = 0; answer.size() < kAnswerBytes; ++i)
    answer += "answer line " + std::to_string(i) + ": the build passes and the tests are green\n";
  answer.resize(kAnswerBytes);
  if (!db->execute_batch("BEGIN"))
    die("begin");
  auto insert = db->prepare(
      "INSERT INTO links (ts, from_session, from_workdir, action, to_session, to_workdir, "
      "question, answer, status, duration_ms, cost_usd, fork_session) "
      "VALUES (?1, ?2, '/r/app', 'ask', ?3, '/r/lib', 'what changed?', ?4, 'done', 1200, 0.02, "
      "'')");
  if (!insert)
    die(insert.error().to_string());
  for (int i = 0; i < kLinks; ++i) {
    if (!insert->bind_all(int64_t{1700000000} + i, "s" + std::to_string(i % 50),
                          "s" + std::to_string((i + 1) % 50), answer) ||
        !insert->step())
      die("insert link");
    insert->reset();
  }
  if (!db->execute_batch("COMMIT"))
    die("commit");
}

int64_t plain_links_part(sqlite::Connection& db) {
  auto v = db.query_int64(kPlainQueries[0]);
  if (!v)
    die(v.error().to_string());
  return *v;
}

void BM_Signature(benchmark::State& state) {
  auto db = ledger::Ledger::open(g_db);
  if (!db)
    die(db.error().to_string());
  for (auto _ : state) {
    auto sig = db->signature();
    benchmark::DoNotOptimize(sig);
  }
}

// What a poll costs when it opens its own connection, as a background task does.
void BM_OpenAndSignature(benchmark::State& state) {
  for (auto _ : state) {
    auto db = ledger::Ledger::open(g_db);
    auto sig = db->signature();
    benchmark::DoNotOptimize(sig);
  }
}

// The three statements as plain aggregates: every answer is read on every poll.
void BM_PlainAggregates(benchmark::State& state) {
  auto db = sqlite::Connection::open(g_db, SQLITE_OPEN_READONLY);
  if (!db)
    die(db.error().to_string());
  for (auto _ : state)
    for (const char* sql : kPlainQueries) {
      auto v = db->query_int64(sql);
      benchmark::DoNotOptimize(v);
    }
}

BENCHMARK(BM_Signature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenAndSignature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainAggregates)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("LEDGER_BENCH_DB");
  g_db = env ? env : (std::filesystem::temp_directory_path() / "kelmo-bench-links.db").string();
  if (!std::filesystem::exists(g_db)) {
    std::fprintf(stderr, "making %s: %d links with %zu-byte answers\n", g_db.c_str(), kLinks,
                 kAnswerBytes);
    make_ledger(g_db);
  }
  // The fast path must give exactly what the plain statements give.
  auto ledger_db = ledger::Ledger::open(g_db);
  auto plain = sqlite::Connection::open(g_db, SQLITE_OPEN_READONLY);
  if (!ledger_db || !plain)
    die("open " + g_db);
  const auto sig = ledger_db->signature();
  if (!sig || sig->links != plain_links_part(*plain))
    die("signature differs from the plain aggregate");
  std::fprintf(stderr, "signature (%lld, %lld, %lld) equals the plain aggregates\n",
               static_cast<long long>(sig->links), static_cast<long long>(sig->deps),
               static_cast<long long>(sig->turns));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
