/*
 * Exercises the ledger's dependency edges through its own calls, while a raw second connection to
 * the same file reads the table back or plants rows. Automatic edges are replaced as a whole set,
 * manual ones are added and removed by their two ends, and the tests check that neither operation
 * disturbs the other kind. Most checks compare the complete table as sorted strings, so an extra
 * row fails them as surely as a missing one.
 */
#include <gtest/gtest.h>

#include "ledger_fixture.h"

using namespace ledger_test;
using ledger::DepEdge;

namespace {

// Sorting on all four columns makes the result independent of insertion order; for the same two
// ends, "auto" comes before "manual".
std::vector<std::string> rows(const std::filesystem::path& file) {
  auto conn = raw(file);
  auto out =
      conn.query_map("SELECT from_root || ' ' || to_root || ' ' || kind || ' ' || via FROM deps "
                     "ORDER BY from_root, to_root, kind, via",
                     [](const sqlite::Statement& r) { return r.column_text(0); });
  return *out;
}

DepEdge edge(std::string from, std::string to, bool manual, std::string via) {
  return {.from = std::move(from), .to = std::move(to), .manual = manual, .via = std::move(via)};
}

using Strings = std::vector<std::string>;

} // namespace

using DepsTest = LedgerTest;

TEST_F(DepsTest, ReplaceAutoDepsKeepsManualEdgesAndStoresEachEdgeOnce) {
  ASSERT_TRUE(db().add_manual_dep("/r/app", "/r/lib", "declared"));
  ASSERT_TRUE(db().add_manual_dep("/r/app", "/r/lib", "declared")); // kept once, no error
  ASSERT_TRUE(db().replace_auto_deps({edge("/r/app", "/r/old", false, "Cargo.toml")}));

  // Three edges go in and one row comes out: the repeated edge is stored once and the one marked
  // manual is skipped. Cargo.toml's edge to /r/old disappears, while the declared edge between the
  // same two ends stays, because the kinds are separate rows.
  ASSERT_TRUE(db().replace_auto_deps({
      edge("/r/app", "/r/lib", false, "lib = { path = \"../lib\" }"),
      edge("/r/app", "/r/lib", false, "lib = { path = \"../lib\" }"),
      edge("/r/web", "/r/app", true, "manual edges are not the detector's to write"),
  }));
  EXPECT_EQ(rows(file()), (Strings{"/r/app /r/lib auto lib = { path = \"../lib\" }",
                                   "/r/app /r/lib manual declared"}));

  // An empty set is still a replacement: it clears the automatic edges.
  ASSERT_TRUE(db().replace_auto_deps({}));
  EXPECT_EQ(rows(file()), Strings{"/r/app /r/lib manual declared"});
}

TEST_F(DepsTest, FailedReplacementKeepsThePreviousAutomaticEdges) {
  ASSERT_TRUE(db().add_manual_dep("/r/app", "/r/lib", "declared"));
  ASSERT_TRUE(db().replace_auto_deps(
      {edge("/r/app", "/r/a", false, "one"), edge("/r/app", "/r/b", false, "two")}));
  const auto before = rows(file());
  auto conn = raw(file());
  // The trigger refuses just the edge whose via is 'poison', so its neighbours would be accepted.
  // Finding the table unchanged afterwards shows that the replacement is all or nothing.
  exec(conn, "CREATE TRIGGER refuse BEFORE INSERT ON deps WHEN NEW.via = 'poison' "
             "BEGIN SELECT RAISE(ABORT, 'poisoned edge'); END;");

  auto r = db().replace_auto_deps({edge("/r/app", "/r/c", false, "fine"),
                                   edge("/r/app", "/r/d", false, "poison"),
                                   edge("/r/app", "/r/e", false, "never reached")});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "poisoned edge");
  EXPECT_EQ(rows(file()), before);
  // The connection is usable again: no transaction was left open.
  ASSERT_TRUE(db().replace_auto_deps({edge("/r/app", "/r/c", false, "fine")}));
  // Two rows: the declared manual edge and the new automatic one, which took the place of the
  // earlier pair.
  EXPECT_EQ(rows(file()).size(), 2u);
}

TEST_F(DepsTest, DepsListsByEndsHidesEdgesWithoutAParentAndReadsUnknownKindsAsAuto) {
  auto conn = raw(file());
  // The last three rows each have an end that is empty or a bare root, so deps() drops them. The
  // kind 'weird' comes back with manual false.
  exec(conn, R"sql(
    INSERT INTO deps VALUES ('/r/b', '/r/c', 'auto', 'x'), ('/r/a', '/r/c', 'manual', 'm'),
                            ('/r/a', '/r/b', 'weird', 'w'), ('', '/r/c', 'auto', 'empty'),
                            ('/r/a', '/', 'auto', 'root'), ('//', '/r/a', 'auto', 'root too');
  )sql");
  auto edges = db().deps();
  ASSERT_TRUE(edges);
  Strings seen;
  for (const auto& e : *edges)
    seen.push_back(fmt::format("{} {} {} {}", e.from.string(), e.to.string(),
                               e.manual ? "manual" : "auto", e.via));
  EXPECT_EQ(seen, (Strings{"/r/a /r/b auto w", "/r/a /r/c manual m", "/r/b /r/c auto x"}));
}

TEST_F(DepsTest, RemoveManualDepTakesEveryManualEdgeBetweenTheTwoOnly) {
  ASSERT_TRUE(db().add_manual_dep("/r/a", "/r/b", "one"));
  ASSERT_TRUE(db().add_manual_dep("/r/a", "/r/b", "two"));
  ASSERT_TRUE(db().add_manual_dep("/r/b", "/r/a", "reverse"));
  ASSERT_TRUE(db().replace_auto_deps({edge("/r/a", "/r/b", false, "detected")}));
  ASSERT_TRUE(db().remove_manual_dep("/r/a", "/r/b"));
  EXPECT_EQ(rows(file()), (Strings{"/r/a /r/b auto detected", "/r/b /r/a manual reverse"}));
}
