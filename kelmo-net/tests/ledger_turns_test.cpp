/*
 * Tests what the ledger records about sessions: turns, file edits and events. The tests write rows
 * with chosen times, often out of order, and compare whole result lists, so that filter, grouping,
 * order and limit are checked together. Prompts and session names serve as labels that tell which
 * rows came back. Where a test needs stored text the ledger would not write, or wants to count
 * rows itself, it uses a raw connection beside the ledger's.
 */
#include <gtest/gtest.h>

#include "ledger_fixture.h"

using namespace ledger_test;
using ledger::PrunedSession;
using ledger::Turn;

namespace {

// Leaves checkpoint and files empty and gives each turn the same branch and head, so tests name
// only the fields they depend on.
Turn turn(int64_t ts, std::string session, std::string workdir, std::string prompt = "",
          std::string summary = "") {
  return {.ts = ts,
          .session = std::move(session),
          .workdir = std::move(workdir),
          .branch = "main",
          .head = "abc1234",
          .prompt = std::move(prompt),
          .summary = std::move(summary)};
}

// Reduces turns to their prompts in the order returned, so one comparison checks both the
// selection and the order.
std::vector<std::string> prompts(const std::vector<Turn>& turns) {
  std::vector<std::string> out;
  for (const auto& t : turns)
    out.push_back(t.prompt);
  return out;
}

using Strings = std::vector<std::string>;

} // namespace

using TurnTest = LedgerTest;
using EditTest = LedgerTest;
using EventTest = LedgerTest;

TEST_F(TurnTest, FilesAreStoredAsCompactJsonAndReadBackTolerantly) {
  Turn t = turn(10, "s", "/r/a", "p", "s");
  t.checkpoint = "deadbeef";
  t.files = {"src/a \"quoted\".rs", "b/c.txt"};
  auto id = db().record_turn(t);
  ASSERT_TRUE(id);
  ASSERT_TRUE(db().record_turn(turn(11, "s", "/r/a")));

  auto conn = raw(file());
  auto stored = conn.query_map("SELECT files FROM turns ORDER BY id",
                               [](const sqlite::Statement& r) { return r.column_text(0); });
  // No blanks between the elements, quotes escaped, and an empty list stored as [] rather than as
  // empty text.
  EXPECT_EQ(*stored, (Strings{R"(["src/a \"quoted\".rs","b/c.txt"])", "[]"}));

  auto back = db().turns_for_workdir("/r/a", 10);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  // Newest first puts the turn of time 11 at index 0, so the one with files is at index 1.
  const Turn& first = back->at(1);
  EXPECT_EQ(first.id, *id);
  EXPECT_EQ(first.ts, 10);
  EXPECT_EQ(first.session, "s");
  EXPECT_EQ(first.workdir, "/r/a");
  EXPECT_EQ(first.branch, "main");
  EXPECT_EQ(first.head, "abc1234");
  EXPECT_EQ(first.checkpoint, "deadbeef");
  EXPECT_EQ(first.files, t.files);

  // Anything but an array of strings reads as no files, without an error.
  for (const char* files : {"not json", "{\"a\":1}", "[\"a\", 2]", "\"a\""}) {
    // Written past the ledger, which itself stores only arrays of strings. The mixed array must
    // give no files at all, not just its "a".
    auto insert = conn.execute("UPDATE turns SET files = ?1 WHERE id = ?2", files, *id);
    ASSERT_TRUE(insert);
    auto again = db().turns_for_workdir("/r/a", 10);
    ASSERT_TRUE(again) << files;
    EXPECT_TRUE(again->at(1).files.empty()) << files;
  }
}

TEST_F(TurnTest, TurnsForWorkdirAndLatestTurnsOrderNewestFirst) {
  ASSERT_TRUE(db().record_turn(turn(100, "s1", "/r/a", "a-old")));
  ASSERT_TRUE(db().record_turn(turn(300, "s1", "/r/a", "a-new")));
  ASSERT_TRUE(db().record_turn(turn(300, "s2", "/r/a", "a-new-later-id")));
  // The three turns of /r/b are recorded with times 200, 250 and 150, so the largest id, the
  // newest time and the middle one are different rows.
  ASSERT_TRUE(db().record_turn(turn(200, "s3", "/r/b", "b-big-id-old-ts")));
  ASSERT_TRUE(db().record_turn(turn(250, "s3", "/r/b", "b-newest-ts")));
  ASSERT_TRUE(db().record_turn(turn(150, "s3", "/r/b", "b-largest-id")));
  ASSERT_TRUE(db().record_turn(turn(50, "s4", "/r/c", "c-too-old")));

  // Two turns share time 300, and the one recorded later comes first. In the query after this one
  // /r/c drops out, as 50 is before 100, and the result goes by time: /r/a at 300 precedes /r/b at
  // 150 although the latter has the larger id.
  EXPECT_EQ(prompts(*db().turns_for_workdir("/r/a", 2)), (Strings{"a-new-later-id", "a-new"}));
  // Per directory the turn of the largest id since the time, whatever its own time.
  EXPECT_EQ(prompts(*db().latest_turns(100)), (Strings{"a-new-later-id", "b-largest-id"}));
}

TEST_F(TurnTest, SearchMatchesEveryKeywordLiterallyInPromptOrSummary) {
  // The turns come in near pairs: one holds a character that is special in a LIKE pattern, the
  // other is what that character would match as a wildcard. A search for 50% must not find 500,
  // nor foo_bar find fooXbar.
  for (const auto& t :
       {turn(1, "s", "/w", "coverage at 50% now", ""),
        turn(2, "s", "/w", "coverage at 500 now", ""), turn(3, "s", "/w", "rename foo_bar", ""),
        turn(4, "s", "/w", "rename fooXbar", ""),
        turn(5, "s", "/w", "Fix the Parser", "added a REGRESSION test"),
        turn(6, "s", "/w", "fix the parser", "nothing else"),
        turn(7, "s", "/w", "path C:\\temp", ""), turn(8, "s", "/w", "path C:temp", "")})
    ASSERT_TRUE(db().record_turn(t));

  struct Case {
    Strings keywords;
    Strings want; // newest first
  };
  // All keywords must be found, but each may be in either field: "parser" is in the prompt of turn
  // 5 and "regression" in its summary, while turn 6 lacks the second word.
  const Case cases[] = {
      {{"50%"}, {"coverage at 50% now"}},
      {{"_"}, {"rename foo_bar"}},
      {{"foo_bar"}, {"rename foo_bar"}},
      {{"\\"}, {"path C:\\temp"}},
      // Two keywords found across prompt and summary; ASCII case is ignored.
      {{"parser", "regression"}, {"Fix the Parser"}},
      {{"parser"}, {"fix the parser", "Fix the Parser"}},
      {{"parser", "missing"}, {}},
  };
  for (const auto& c : cases) {
    auto found = db().search_turns(c.keywords, 10);
    ASSERT_TRUE(found) << c.keywords.at(0);
    EXPECT_EQ(prompts(*found), c.want) << c.keywords.at(0);
  }
  // No keyword: the newest turns; a limit below 1 still gives one.
  EXPECT_EQ(prompts(*db().search_turns({}, 2)), (Strings{"path C:temp", "path C:\\temp"}));
  EXPECT_EQ(db().search_turns({}, 0)->size(), 1u);
  // SQLite reads a negative LIMIT as no limit, so -5 passed on unchanged would return both parser
  // turns instead of one.
  EXPECT_EQ(db().search_turns({"parser"}, -5)->size(), 1u);
}

TEST_F(TurnTest, PruneTakesOnlySessionsIdleEverywhereAndGivesAllTheirPairs) {
  // prune_turns is given only a number of days, so the times are set relative to the present. They
  // stay at least a day away from the 30-day cutoff, so the moments the test takes cannot tip a
  // case over.
  const int64_t now = ledger::now_secs();
  const int64_t day = 86400;
  // Active elsewhere: an old turn in one worktree, a recent one in another.
  ASSERT_TRUE(db().record_turn(turn(now - 40 * day, "busy", "/r/wt-1")));
  ASSERT_TRUE(db().record_turn(turn(now - 2 * day, "busy", "/r/wt-2")));
  // Newest turn 29 days old, the first ones older than the cutoff.
  ASSERT_TRUE(db().record_turn(turn(now - 45 * day, "recent", "/r/wt-1")));
  ASSERT_TRUE(db().record_turn(turn(now - 29 * day, "recent", "/r/wt-1")));
  // Idle everywhere: 31 days and more in two worktrees.
  ASSERT_TRUE(db().record_turn(turn(now - 31 * day, "idle", "/r/wt-2")));
  ASSERT_TRUE(db().record_turn(turn(now - 60 * day, "idle", "/r/wt-1")));
  ASSERT_TRUE(db().record_turn(turn(now - 50 * day, "idle", "/r/wt-1")));

  auto pruned = db().prune_turns(30);
  ASSERT_TRUE(pruned) << pruned.error().to_string();
  // One entry per folder and session: the two idle turns in wt-1 give a single pair. The caller
  // learns of each folder the session had worked in.
  EXPECT_EQ(*pruned, (std::vector<PrunedSession>{{"/r/wt-1", "idle"}, {"/r/wt-2", "idle"}}));

  auto conn = raw(file());
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM turns WHERE session = 'idle'"), 0);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM turns WHERE session = 'busy'"), 2);
  // The turn of 45 days ago survives too, because a session is kept or removed as a whole by its
  // newest turn.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM turns WHERE session = 'recent'"), 2);
  EXPECT_TRUE(db().prune_turns(30)->empty());
}

TEST_F(EditTest, EditQueriesGroupByFileAndSessionLatestFirst) {
  // Time, session, folder and file. The order is mixed on purpose, so that insertion order cannot
  // pass for order by time.
  const std::tuple<int64_t, const char*, const char*, const char*> edits[] = {
      {100, "me", "/r/a", "x.rs"},  {110, "me", "/r/a", "x.rs"},  {120, "me", "/r/a", "x.rs"},
      {105, "me", "/r/a", "y.rs"},  {130, "bob", "/r/a", "x.rs"}, {90, "eve", "/r/a", "x.rs"},
      {140, "bob", "/r/b", "x.rs"}, {115, "zed", "/r/a", "x.rs"}, {125, "zed", "/r/a", "x.rs"},
  };
  for (const auto& [ts, session, workdir, path] : edits)
    ASSERT_TRUE(db().record_edit(ts, session, workdir, path));

  // The three edits of x.rs fold into one entry. Its latest is at 120 and that of y.rs at 105,
  // hence the order.
  EXPECT_EQ(*db().files_edited_by("me", "/r/a", 0), (Strings{"x.rs", "y.rs"}));
  // y.rs was last edited at 105, just before the start time of 106.
  EXPECT_EQ(*db().files_edited_by("me", "/r/a", 106), Strings{"x.rs"});

  // Strictly before the given time.
  EXPECT_EQ(*db().last_edit_by("me", "/r/a", "x.rs", 120), 110);
  // The first edit is at 100 itself, so nothing lies before it.
  EXPECT_EQ(*db().last_edit_by("me", "/r/a", "x.rs", 100), std::nullopt);
  // bob did edit x.rs in that folder, but another session's edit does not count, nor does an edit
  // of the same name elsewhere.
  EXPECT_EQ(*db().last_edit_by("me", "/r/b", "x.rs", 999), std::nullopt);

  // Sessions named before and after "me", each with its latest edit.
  auto others = db().recent_edits_by_others("/r/a", "x.rs", "me", 95);
  ASSERT_TRUE(others);
  // eve is out because 90 is before 95, and "me" is the session left out. bob counts with 130,
  // since his edit at 140 was made in /r/b.
  ASSERT_EQ(others->size(), 2u);
  EXPECT_EQ(others->at(0).session, "bob");
  EXPECT_EQ(others->at(0).ts, 130);
  EXPECT_EQ(others->at(1).session, "zed");
  EXPECT_EQ(others->at(1).ts, 125);

  auto recent = db().recent_edits("/r/a", 100);
  ASSERT_TRUE(recent);
  std::vector<std::string> seen;
  for (const auto& e : *recent)
    seen.push_back(fmt::format("{} {} {}", e.session, e.path, e.ts));
  // One entry per session and file with its latest time, all sessions included; eve's edit at 90
  // is before the start of 100.
  EXPECT_EQ(seen, (Strings{"bob x.rs 130", "zed x.rs 125", "me x.rs 120", "me y.rs 105"}));
}

TEST_F(EventTest, RecentEventsNewestFirstPerWorkdirOrAll) {
  // s1 and s2 share time 100, which shows the tie rule: the event recorded later comes first.
  const std::tuple<int64_t, const char*, const char*> events[] = {
      {100, "s1", "/r/a"}, {100, "s2", "/r/a"}, {90, "s3", "/r/b"}, {120, "s4", "/r/b"}};
  for (const auto& [ts, session, workdir] : events)
    ASSERT_TRUE(db().record_event({.ts = ts,
                                   .session = session,
                                   .workdir = workdir,
                                   .kind = "Stop",
                                   .detail = "d",
                                   .prompt = "p"}));
  auto sessions = [](const std::vector<ledger::EventRow>& rows) {
    Strings out;
    for (const auto& r : rows)
      out.push_back(r.session);
    return out;
  };
  // nullopt asks for all folders. The limit of 3 cuts off s3, the oldest event at 90.
  EXPECT_EQ(sessions(*db().recent_events(std::nullopt, 3)), (Strings{"s4", "s2", "s1"}));
  EXPECT_EQ(sessions(*db().recent_events(std::filesystem::path("/r/b"), 10)),
            (Strings{"s4", "s3"}));
  // Copies the row, because the list it comes from is a temporary that is gone after this
  // statement.
  auto one = db().recent_events(std::filesystem::path("/r/a"), 1)->at(0);
  EXPECT_EQ(one.ts, 100);
  EXPECT_EQ(one.workdir, "/r/a");
  EXPECT_EQ(one.kind, "Stop");
  EXPECT_EQ(one.detail, "d");
  EXPECT_EQ(one.prompt, "p");
}
