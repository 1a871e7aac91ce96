/*
 * Exercises the links table, from starting a link to finishing it and querying it, and the
 * signature that callers can compare to notice changes. The links part of the signature is the
 * largest id plus the summed lengths of status and answer, backed by a running total that triggers
 * maintain. A raw second connection plays the part of foreign writers and older or newer files,
 * and a plain aggregate over the table serves as the reference value.
 */
#include <gtest/gtest.h>

#include "ledger_fixture.h"

using namespace ledger_test;
using ledger::LinkAction;
using ledger::LinkStatus;
using ledger::NewLink;

namespace {

// Builds a pending tell with fixed work folders, so tests vary just the two ends and the question.
// The seven characters of "pending" count towards the signature sums further down.
NewLink question_link(std::string from, std::string to, std::string question) {
  return {.from_session = std::move(from),
          .from_workdir = "/r/a",
          .action = LinkAction::Tell,
          .to_session = std::move(to),
          .to_workdir = "/r/b",
          .question = std::move(question),
          .status = LinkStatus::Pending};
}

// The links part of the signature as the plain aggregate computes it.
int64_t plain_links_signature(sqlite::Connection& db) {
  // MAX and SUM give NULL on an empty table, which COALESCE turns into 0. A single pending row
  // with id 1 and no answer gives 1 + 7 + 0 = 8.
  return scalar(db, "SELECT COALESCE(MAX(id),0) + COALESCE(SUM(length(status)+length(answer)),0) "
                    "FROM links");
}

// Takes the running total of link lengths out, as in a ledger made before it existed.
void drop_running_total(const std::filesystem::path& file) {
  auto conn = raw(file);
  // The triggers go as well as the table: left behind, they would fire on writes to links and fail
  // for want of link_lengths. The file's user_version is not touched.
  exec(conn, "DROP TRIGGER link_lengths_insert; DROP TRIGGER link_lengths_update; "
             "DROP TRIGGER link_lengths_delete; DROP TABLE link_lengths;");
}

} // namespace

using LinkTest = LedgerTest;
using SignatureTest = LedgerTest;

TEST(LinkTexts, ParseKnownTextsExactlyAndEverythingElseAsTheDefault) {
  // Matching is exact, including case: "Tell" and the empty text fall back to Look, and "DONE"
  // falls back to Running.
  const std::pair<const char*, LinkAction> actions[] = {
      {"look", LinkAction::Look}, {"ask", LinkAction::Ask},   {"delegate", LinkAction::Delegate},
      {"tell", LinkAction::Tell}, {"Tell", LinkAction::Look}, {"", LinkAction::Look}};
  for (const auto& [text, want] : actions)
    EXPECT_EQ(LinkAction::parse(text), want) << text;
  const std::pair<const char*, LinkStatus> statuses[] = {
      {"running", LinkStatus::Running},   {"done", LinkStatus::Done},
      {"failed", LinkStatus::Failed},     {"pending", LinkStatus::Pending},
      {"rejected", LinkStatus::Rejected}, {"DONE", LinkStatus::Running}};
  for (const auto& [text, want] : statuses)
    EXPECT_EQ(LinkStatus::parse(text), want) << text;
  for (auto a : {LinkAction::Look, LinkAction::Ask, LinkAction::Delegate, LinkAction::Tell})
    EXPECT_EQ(LinkAction::parse(LinkAction(a).text()), a);
}

TEST_F(LinkTest, StartFinishAndStatusRoundTripEveryColumn) {
  // Read before the write, so the stored time may equal it but not precede it.
  const int64_t before = ledger::now_secs();
  auto id = db().start_link({.from_session = "s1",
                             .from_workdir = "/r/a",
                             .action = LinkAction::Ask,
                             .to_session = "s2",
                             .to_workdir = "/r/b",
                             .question = "why?",
                             .status = LinkStatus::Running});
  ASSERT_TRUE(id);
  auto fresh = db().recent_links(10);
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->size(), 1u);
  const auto& l = fresh->front();
  EXPECT_EQ(l.id, *id);
  EXPECT_GE(l.ts, before);
  EXPECT_EQ(l.from_session, "s1");
  EXPECT_EQ(l.from_workdir, "/r/a");
  EXPECT_EQ(l.action, LinkAction::Ask);
  EXPECT_EQ(l.to_session, "s2");
  EXPECT_EQ(l.to_workdir, "/r/b");
  EXPECT_EQ(l.question, "why?");
  EXPECT_EQ(l.answer, "");
  EXPECT_EQ(l.status, LinkStatus::Running);
  EXPECT_EQ(l.duration_ms, 0);
  EXPECT_EQ(l.cost_usd, 0.0);
  EXPECT_EQ(l.fork_session, "");

  ASSERT_TRUE(db().finish_link(*id, LinkStatus::Done, "because", 1500, 0.25, "fork-1"));
  // An unknown id is not an error: the call succeeds, and the checks that follow show the existing
  // row unaffected.
  ASSERT_TRUE(db().finish_link(*id + 100, LinkStatus::Failed, "", 0, 0, "")); // no such row
  auto done = db().recent_links(10)->front();
  EXPECT_EQ(done.status, LinkStatus::Done);
  EXPECT_EQ(done.answer, "because");
  EXPECT_EQ(done.duration_ms, 1500);
  EXPECT_EQ(done.cost_usd, 0.25);
  EXPECT_EQ(done.fork_session, "fork-1");

  // Changes the status alone; the answer stored by finish_link has to survive.
  ASSERT_TRUE(db().set_link_status(*id, LinkStatus::Failed));
  auto failed = db().recent_links(10)->front();
  EXPECT_EQ(failed.status, LinkStatus::Failed);
  EXPECT_EQ(failed.answer, "because");
}

TEST_F(LinkTest, UnknownTextsReadAsLookAndRunningAndBadColumnsFailTheQuery) {
  auto conn = raw(file());
  // Written through the raw connection because start_link takes enum values and so cannot store a
  // text such as 'TELL'.
  exec(conn, "INSERT INTO links (ts, from_session, from_workdir, action, to_session, to_workdir, "
             "question, status) VALUES (5, 'a', '/w', 'TELL', 'b', '/w', 'q', 'Done')");
  auto links = db().recent_links(5);
  ASSERT_TRUE(links);
  EXPECT_EQ(links->at(0).action, LinkAction::Look);
  EXPECT_EQ(links->at(0).status, LinkStatus::Running);

  // SQLite stores 'soon' as text even in an integer column, so the insert succeeds and the
  // mismatch shows up on reading. One such row fails the whole query, although the other row is
  // readable. Columns are counted from 0, which makes ts column 1.
  exec(conn, "INSERT INTO links (ts, from_session, from_workdir, action, to_session, to_workdir, "
             "question, status) VALUES ('soon', 'a', '/w', 'tell', 'b', '/w', 'q', 'done')");
  auto bad = db().recent_links(5);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "column 1 (ts) holds text, not integer");
}

TEST_F(LinkTest, PendingTellsAndRecentLinksOrderAndLimit) {
  auto conn = raw(file());
  // Rows of the same second keep their insertion order; an older row comes first.
  exec(conn, R"sql(
    INSERT INTO links (id, ts, from_session, from_workdir, action, to_session, to_workdir,
                       question, status) VALUES
      (1, 100, 'a', '/w', 'tell', 'me', '/w', 'second', 'pending'),
      (2, 100, 'a', '/w', 'tell', 'me', '/w', 'third', 'pending'),
      (3, 90,  'b', '/w', 'tell', 'me', '/w', 'first', 'pending'),
      (4, 95,  'b', '/w', 'tell', 'me', '/w', 'delivered', 'done'),
      (5, 95,  'b', '/w', 'ask',  'me', '/w', 'an ask', 'pending'),
      (6, 95,  'b', '/w', 'tell', 'you', '/w', 'not mine', 'pending');
  )sql");
  // Rows 4, 5 and 6 each miss one condition: already done, not a tell, addressed to another
  // session. The rest come oldest first with ties broken by id, giving 3 (ts 90), then 1 and 2 (ts
  // 100).
  auto pending = db().pending_tells("me");
  ASSERT_TRUE(pending);
  std::vector<std::string> questions;
  for (const auto& l : *pending)
    questions.push_back(l.question);
  EXPECT_EQ(questions, (std::vector<std::string>{"first", "second", "third"}));

  // Newest first, with the larger id first within a second, and no filter on action, status or
  // recipient: 2 and 1 at ts 100, then 6, the largest id of the three rows at ts 95.
  auto recent = db().recent_links(3);
  ASSERT_TRUE(recent);
  std::vector<int64_t> ids;
  for (const auto& l : *recent)
    ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 1, 6}));
  EXPECT_TRUE(db().recent_links(0)->empty());
}

TEST_F(LinkTest, TellPeersLeavesOutAutomaticNoticesOldTellsAndTheSessionItself) {
  const int64_t now = ledger::now_secs();
  // A peer counts whichever end of the tell it is on. Of these links just the two with peer-a
  // qualify: the others carry an automatic tag, name the session itself or nobody, or do not
  // involve "me".
  for (const auto& link : {
           question_link("me", "peer-a", "please rebase"),
           question_link("peer-a", "me", "done"), // same peer again: named once
           question_link("peer-b", "me", "[auto] you touched x.rs"),
           question_link("me", "peer-c", "[AUTO] stop"), // the tag matches in any case
           question_link("peer-d", "me", "[自动] 冲突"),
           question_link("me", "me", "note to self"),
           question_link("me", "", "nobody"),
           question_link("peer-e", "other", "not about me"),
       })
    ASSERT_TRUE(db().start_link(link));
  auto asked = db().start_link({.from_session = "me",
                                .action = LinkAction::Ask,
                                .to_session = "peer-f",
                                .question = "an ask, not a tell"});
  ASSERT_TRUE(asked);
  auto conn = raw(file());
  // start_link stamps the current time, so a tell from the distant past has to be inserted
  // directly.
  exec(conn, "INSERT INTO links (ts, from_session, from_workdir, action, to_session, to_workdir, "
             "question, status) VALUES (1, 'me', '/w', 'tell', 'peer-old', '/w', 'q', 'done')");

  // A cutoff one minute before the test began keeps the fresh tells and excludes the row with ts
  // 1. The later call with cutoff 0 lets that row in, while the tagged notices and the ask stay
  // out.
  auto peers = db().tell_peers("me", now - 60);
  ASSERT_TRUE(peers);
  EXPECT_EQ(*peers, std::vector<std::string>{"peer-a"});
  auto all = *db().tell_peers("me", 0); // in no particular order
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"peer-a", "peer-old"}));
}

TEST_F(LinkTest, ForkSessionsAreTheNonEmptyForkColumn) {
  EXPECT_TRUE(db().fork_sessions()->empty());
  auto a = db().start_link({.from_session = "s1", .action = LinkAction::Ask, .to_session = "s2"});
  auto b = db().start_link({.from_session = "s1", .action = LinkAction::Ask, .to_session = "s2"});
  auto c = db().start_link({.from_session = "s1", .action = LinkAction::Look});
  ASSERT_TRUE(a && b && c);
  // Two links finish with the same fork session, which the set reports once. Link c is left
  // unfinished, so its fork column stays empty and must not make the empty name count as a fork.
  ASSERT_TRUE(db().finish_link(*a, LinkStatus::Done, "x", 1, 0, "fork-1"));
  ASSERT_TRUE(db().finish_link(*b, LinkStatus::Done, "y", 1, 0, "fork-1"));

  EXPECT_EQ(*db().fork_sessions(), std::set<std::string>{"fork-1"});
  EXPECT_TRUE(*db().is_fork("fork-1"));
  EXPECT_FALSE(*db().is_fork("s1"));
  EXPECT_FALSE(*db().is_fork("")); // although link c has an empty fork session
}

TEST_F(SignatureTest, EmptyLedgerGivesZerosAndEachTableMovesItsPart) {
  EXPECT_EQ(*db().signature(), (ledger::Signature{0, 0, 0}));

  auto id = db().start_link(
      {.from_session = "s1", .action = LinkAction::Ask, .status = LinkStatus::Running});
  ASSERT_TRUE(id);
  const auto started = *db().signature();
  // The largest id plus the status length, with an empty answer adding nothing: for id 1 this is 1
  // + 7 = 8.
  EXPECT_EQ(started.links, *id + 7); // "running"

  // Done with the answer still empty: no row added, yet the signature moves.
  ASSERT_TRUE(db().set_link_status(*id, LinkStatus::Done));
  const auto done = *db().signature();
  // "done" is three characters shorter than "running", so the value drops, from 8 to 5 for id 1.
  // The signature can therefore go down, and a change has to be detected by inequality, not by
  // growth.
  EXPECT_EQ(done.links, started.links - 3);

  ASSERT_TRUE(db().add_manual_dep("/r/a", "/r/b", "uses"));
  EXPECT_EQ(db().signature()->deps, 1);
  auto turn = db().record_turn({.ts = 5, .session = "s1", .workdir = "/r/a"});
  ASSERT_TRUE(turn);
  EXPECT_EQ(db().signature()->turns, *turn);
  EXPECT_EQ(*db().signature(), *db().signature()); // nothing changed: equal values
}

TEST_F(SignatureTest, LinksPartEqualsThePlainAggregateWhoeverWrites) {
  auto conn = raw(file());
  const auto check = [&](const char* step) {
    // Both sides read the same file over different connections, so each step also checks that a
    // write made on one is seen by the other.
    EXPECT_EQ(db().signature()->links, plain_links_signature(conn)) << step;
  };
  auto id = db().start_link(question_link("a", "b", "q"));
  ASSERT_TRUE(id);
  check("insert");
  // Lengths are in characters, not bytes: this answer has 17 characters but takes 21 bytes in
  // UTF-8. With id 1 and "done" the value is 1 + 4 + 17 = 22.
  ASSERT_TRUE(db().finish_link(*id, LinkStatus::Done, "答案 with non-ASCII", 1, 0, ""));
  check("finish");
  // Writers that are not this code (another tool, an older build) are counted as well.
  exec(conn, "UPDATE links SET answer = answer || 'more' WHERE id = 1");
  check("foreign update");
  // The number 7 counts as one character. The earlier row now has a 21-character answer, so the
  // value becomes 2 + (4 + 21) + (4 + 1) = 32.
  exec(conn, "INSERT INTO links (ts, from_session, from_workdir, action, to_session, to_workdir, "
             "question, status, answer) VALUES (1, 'a', '/w', 'tell', 'b', '/w', 'q', 'done', 7)");
  check("foreign insert with a number as answer");
  // The largest id is still 2 and the remaining row contributes 5, so the value falls to 7.
  // Deleting that row too must bring it back to 0, not leave the last id behind.
  exec(conn, "DELETE FROM links WHERE id = 1");
  check("delete");
  exec(conn, "DELETE FROM links");
  check("delete all");
}

TEST(Signature, LedgerMadeBeforeTheRunningTotalCountsItsExistingLinks) {
  kelmo_test::TempDir dir;
  const auto file = dir / "k.db";
  {
    // The inner block closes this ledger before the total is removed, so the later open starts
    // from a file that has links but no total.
    auto opened = ledger::Ledger::open(file);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->start_link(question_link("a", "b", "q")));
    auto id = opened->start_link(question_link("a", "c", "q"));
    ASSERT_TRUE(opened->finish_link(*id, LinkStatus::Done, std::string(5000, 'x'), 1, 0, ""));
  }
  drop_running_total(file);
  auto reopened = ledger::Ledger::open(file);
  ASSERT_TRUE(reopened);
  auto conn = raw(file);
  EXPECT_EQ(reopened->signature()->links, plain_links_signature(conn));
  // The largest id is 2, the first link is "pending" (7), and the second is "done" (4) with a
  // 5000-character answer, 5013 in all. A total started from zero on reopening would miss these
  // existing lengths.
  EXPECT_EQ(reopened->signature()->links, 2 + 7 + 4 + 5000);
}

TEST(Signature, NewerLedgerWithoutTheRunningTotalStillGivesTheSameValue) {
  kelmo_test::TempDir dir;
  const auto file = dir / "k.db";
  {
    auto opened = ledger::Ledger::open(file);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->start_link(question_link("a", "b", "q")));
  }
  drop_running_total(file);
  auto conn = raw(file);
  // Opening must leave a file marked with a newer version as it is, so the dropped table and
  // triggers do not come back. The signature then has to be right without them, also after another
  // link is added: 2 + 7 + 7 = 16.
  exec(conn, "PRAGMA user_version = 4;");
  auto reopened = ledger::Ledger::open(file);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(schema_names(conn, "table").size(), 6u); // nothing added to a newer layout
  ASSERT_TRUE(reopened->start_link(question_link("a", "b", "q")));
  EXPECT_EQ(reopened->signature()->links, plain_links_signature(conn));
}

TEST_F(SignatureTest, TurnsSignatureIsLargestIdAndCountOfOneWorkdir) {
  // A work folder without turns gives zeros, not an error.
  EXPECT_EQ(*db().turns_signature("/r/a"), (ledger::TurnsSignature{0, 0}));
  auto t1 = db().record_turn({.ts = 5, .session = "s", .workdir = "/r/a"});
  auto t2 = db().record_turn({.ts = 6, .session = "s", .workdir = "/r/b"});
  auto t3 = db().record_turn({.ts = 4, .session = "s", .workdir = "/r/a"});
  ASSERT_TRUE(t1 && t2 && t3);
  // The third turn has the smallest ts but the largest id of its folder, which shows that the id
  // decides and not the time. The count of 2 leaves out the turn recorded for /r/b.
  EXPECT_EQ(*db().turns_signature("/r/a"), (ledger::TurnsSignature{*t3, 2}));
  EXPECT_EQ(*db().turns_signature("/r/b"), (ledger::TurnsSignature{*t2, 1}));
}
