// The teammates view of an open project between two people, me and B, each with a clone of one
// bare remote and a ledger (and so a key folder) of their own: B works through the `kelmo`
// subcommands in processes of their own, I through the workspace state on the test scheduler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kelmo/state/workspace.h"
#include "kelmo_core/clock.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/sqlite.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/texts.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/wait.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"
#include "state/workspace_watch.h"
#include "workspace_fixture.h"

namespace fs = std::filesystem;
namespace net = kelmo_net::team;
using namespace std::chrono_literals;
using kelmo::state::team::Publish;
using kelmo::state::workspace::WorkspaceState;
using kelmo::state::workspace_watch::kTeamEvery;
using kelmo_test::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using uifw::Entity;

namespace {

struct Person {
  fs::path repo, db;
};

// Thirty numbered lines, those in `changed` rewritten.
std::string thirty_lines(std::vector<int> changed = {}) {
  std::string text;
  for (int i = 1; i <= 30; ++i)
    text += std::count(changed.begin(), changed.end(), i) ? fmt::format("changed {}\n", i)
                                                          : fmt::format("line {}\n", i);
  return text;
}

class WorkspaceTeam : public kelmo_test::Workspace {
protected:
  WorkspaceTeam() {
    const fs::path seed = tmp / "seed";
    kelmo_test::init_repo(seed);
    write_file(seed / "src" / "a.c", thirty_lines());
    kelmo_test::commit_all(seed, "thirty lines");
    kelmo_test::git(tmp.path(), {"clone", "-q", "--bare", seed.string(), origin.string()});
    // My state runs in this process: my ledger location is the fixture's.
    me = person("me", "Me", fs::path(std::getenv("KELMO_DB")));
  }

  // A clone with an identity and a ledger location of its own, sharing on.
  Person person(const std::string& who, const std::string& name, fs::path db = {}) {
    Person p{tmp / who, db.empty() ? tmp / (who + "-home") / ".kelmo" / "kelmo.db" : db};
    kelmo_test::git(tmp.path(), {"clone", "-q", origin.string(), p.repo.string()});
    kelmo_test::git(p.repo, {"config", "user.name", name});
    kelmo_test::git(p.repo, {"config", "user.email", who + "@example.com"});
    kelmo_test::git(p.repo, {"config", "kelmo.shareLive", "true"});
    fs::create_directories(p.db.parent_path());
    return p;
  }
  // `kelmo <args…>` as the person, in their clone.
  void kelmo(const Person& p, std::vector<std::string> args) {
    const auto ran = kelmo_test::kelmo(std::move(args), {{"KELMO_DB", p.db.string()}}, std::nullopt,
                                       p.db.parent_path().parent_path(), p.repo.string());
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  void refresh(const Entity<WorkspaceState>& ws) {
    update(ws, [](WorkspaceState& s, auto& cx) { s.refresh_team(cx); });
    park();
  }

  // The tells the ledger at `db` holds from `from`.
  static std::vector<kelmo_net::ledger::Link> tells_from(const fs::path& db,
                                                         const std::string& from) {
    auto ledger = kelmo_net::ledger::Ledger::open(db);
    auto links = ledger.value().recent_links(1000).value();
    std::erase_if(links, [&](const auto& l) { return l.from_session != from; });
    return links;
  }
  static std::vector<std::string> stages_of(const fs::path& repo, const std::string& id) {
    std::vector<std::string> stages;
    for (const auto& e : net::read_log(repo))
      if (e.id == id)
        stages.push_back(e.stage);
    return stages;
  }

  fs::path origin = tmp / "origin.git";
  Person me;
};

} // namespace

TEST_F(WorkspaceTeam, SharingOffAndNobodyElseCommittingLoadsNothingAndFetchesNothing) {
  kelmo_test::git(me.repo, {"config", "kelmo.shareLive", "false"});
  // The commits so far are all by the address this test commits under.
  kelmo_test::git(me.repo, {"config", "user.email", "test@example.com"});
  kelmo_test::GitLog gits(tmp / "gitlog");
  auto ws = open(me.repo);
  park();
  gits.take("fetch");
  refresh(ws);
  EXPECT_FALSE(read(ws).team.loaded);
  EXPECT_THAT(read(ws).team.known, IsEmpty());
  EXPECT_EQ(gits.take("fetch"), 0);

  // Somebody else's commit of last week: the view loads (sharing still off) and fetches.
  kelmo_test::git(me.repo, {"commit", "-q", "--allow-empty", "-m", "theirs", "--author",
                            "Other <other@example.com>"});
  refresh(ws);
  EXPECT_TRUE(read(ws).team.loaded);
  EXPECT_FALSE(read(ws).team.sharing);
  EXPECT_EQ(read(ws).team.publish, Publish::Ok);
  EXPECT_EQ(gits.take("fetch"), 1);
}

TEST_F(WorkspaceTeam, APublishThatCannotHappenIsReportedAndTheRestStillLoads) {
  struct Case {
    const char* folder;
    std::vector<std::string> undo; // the git command that takes the requirement away
    Publish publish;
  } const cases[] = {
      {"no-remote", {"remote", "remove", "origin"}, Publish::NoRemote},
      {"no-email", {"config", "--unset", "user.email"}, Publish::NoEmail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const Person p = person(c.folder, "P");
    kelmo_test::git(p.repo, c.undo);
    write_file(p.repo / "src" / "a.c", thirty_lines({3}));
    auto ws = open(p.repo);
    park();
    refresh(ws);
    const auto& team = read(ws).team;
    EXPECT_TRUE(team.loaded);
    EXPECT_TRUE(team.sharing);
    EXPECT_EQ(team.publish, c.publish);
    EXPECT_THAT(team.teammates, IsEmpty());
  }
}

TEST_F(WorkspaceTeam, ATeammatesLiveWorkOnMyLinesIsListedAsACollision) {
  const Person b = person("b", "B");
  kelmo(me, {"team-sync"});
  write_file(b.repo / "src" / "a.c", thirty_lines({5, 6, 7}));
  kelmo(b, {"team-sync"});

  write_file(me.repo / "src" / "a.c", thirty_lines({6}));
  auto ws = open(me.repo);
  park();
  refresh(ws);
  const auto& team = read(ws).team;
  ASSERT_TRUE(team.loaded);
  EXPECT_EQ(team.publish, Publish::Ok);
  ASSERT_EQ(team.teammates.size(), 1u);
  EXPECT_EQ(team.teammates[0].name, "B");
  EXPECT_EQ(team.teammates[0].branch, "main");
  EXPECT_THAT(team.teammates[0].files, ElementsAre("src/a.c"));
  ASSERT_EQ(team.collisions.size(), 1u);
  EXPECT_EQ(team.collisions[0].file, "src/a.c");
  EXPECT_TRUE(team.collisions[0].same_lines);
  EXPECT_THAT(team.collisions[0].ranges, ElementsAre(std::pair<uint32_t, uint32_t>(5, 7)));
  EXPECT_THAT(team.known, ElementsAre("B"));
  // The hooks read the same teammates from the cache.
  EXPECT_EQ(net::read_cache(me.repo), team.teammates);

  // Sharing off: the view stays (others commit here), without teammates; the cache is emptied.
  update(ws, [](WorkspaceState& s, auto& cx) { s.set_team_sharing(false, cx); });
  park();
  EXPECT_TRUE(read(ws).team.loaded);
  EXPECT_FALSE(read(ws).team.sharing);
  EXPECT_THAT(read(ws).team.teammates, IsEmpty());
  EXPECT_THAT(read(ws).team.collisions, IsEmpty());
  EXPECT_THAT(net::read_cache(me.repo), IsEmpty());
}

TEST_F(WorkspaceTeam, AReplyReachesTheWaitingAgentOnceEvenWhenTheLedgerWasLocked) {
  const Person b = person("b", "B");
  kelmo(me, {"team-sync"});
  kelmo(b, {"team-sync"});
  kelmo(me, {"team-sync"});
  const int64_t now = kelmo_core::clock::now_secs();
  auto mine = net::send_message(me.repo, "b", "which port?", "sess-1", "", now);
  ASSERT_TRUE(mine) << mine.error().to_string();
  net::TeamMessage reply;
  {
    kelmo_test::ScopedEnv as_b("KELMO_DB", b.db.string());
    ASSERT_TRUE(net::fetch(b.repo));
    auto sent = net::send_message(b.repo, "me", "8080", "", mine->id, now + 1);
    ASSERT_TRUE(sent) << sent.error().to_string();
    reply = *sent;
  }
  auto ws = open(me.repo);
  park();

  // While the agent's own wait runs, the reply is left to it.
  const fs::path marker = net::waiting_marker(me.repo, "sess-1").value();
  write_file(marker, fmt::format(R"({{"pid":{},"until":{},"to":"b"}})", ::getpid(), now + 600));
  refresh(ws);
  EXPECT_THAT(read(ws).team.waiting, ElementsAre("b"));
  ASSERT_EQ(read(ws).team.messages.size(), 1u);
  EXPECT_EQ(read(ws).team.messages[0].text, "8080");
  fs::remove(marker);

  // The wait gave up. A ledger locked by another writer takes no tell: the reply stays unread
  // and unanswered.
  {
    auto locker = kelmo_net::sqlite::Connection::open(me.db.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(locker);
    ASSERT_TRUE(locker->execute_batch("BEGIN IMMEDIATE"));
    refresh(ws);
    ASSERT_TRUE(locker->execute_batch("ROLLBACK"));
  }
  EXPECT_EQ(read(ws).team.messages.size(), 1u);
  EXPECT_THAT(tells_from(me.db, "team:B"), IsEmpty());
  EXPECT_THAT(stages_of(me.repo, reply.id), IsEmpty());

  // Writable again: one tell with the reply for the session that sent my message, then the
  // message is finished.
  refresh(ws);
  refresh(ws);
  const auto tells = tells_from(me.db, "team:B");
  ASSERT_EQ(tells.size(), 1u);
  EXPECT_EQ(tells[0].to_session, "sess-1");
  EXPECT_EQ(tells[0].question, net::reply_for_agent(reply));
  EXPECT_EQ(tells[0].status, kelmo_net::ledger::LinkStatus::Pending);
  EXPECT_THAT(stages_of(me.repo, reply.id), ElementsAre("delivered"));
  EXPECT_THAT(stages_of(me.repo, mine->id), ElementsAre("sent", "answered"));
  const auto& team = read(ws).team;
  EXPECT_THAT(team.messages, IsEmpty());
  ASSERT_EQ(team.replies.size(), 1u);
  EXPECT_EQ(team.replies[0].name, "B");
  EXPECT_EQ(team.replies[0].text, "8080");
}

TEST_F(WorkspaceTeam, AMessageForTheUserIsAnnouncedOnceToTheBusiestAgentAndStaysUnread) {
  const Person b = person("b", "B");
  kelmo(me, {"team-sync"});
  kelmo(b, {"team-sync"});
  kelmo(b, {"team-tell", b.repo.string(), "me", "lunch?"});
  auto ws = open(me.repo);
  park();
  refresh(ws);
  // Nobody to tell yet.
  ASSERT_EQ(read(ws).team.messages.size(), 1u);
  const net::TeamMessage message = read(ws).team.messages[0];
  EXPECT_THAT(stages_of(me.repo, message.id), IsEmpty());

  const int64_t now = kelmo_core::clock::now_secs();
  update(ws, [&](WorkspaceState& s, auto&) {
    s.agents = {{.session = "idle-newer", .workdir = me.repo, .updated_at = now},
                {.session = "busy",
                 .workdir = me.repo,
                 .phase = kelmo_core::agent::AgentPhase::Working,
                 .updated_at = now - 60}};
  });
  refresh(ws);
  refresh(ws);
  const auto notices = tells_from(me.db, "team-notice:B");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].to_session, "busy");
  EXPECT_EQ(notices[0].question, net::notice_for_agent(message));
  EXPECT_THAT(stages_of(me.repo, message.id),
              ElementsAre(fmt::format("noticed:{}", notices[0].id)));
  ASSERT_EQ(read(ws).team.messages.size(), 1u);

  // The user dismisses it: gone from the view at once, and the notice is closed with it.
  update(ws,
         [&](WorkspaceState& s, auto& cx) { s.finish_team_message(message.id, "dismissed", cx); });
  EXPECT_THAT(read(ws).team.messages, IsEmpty());
  park();
  refresh(ws);
  EXPECT_THAT(read(ws).team.messages, IsEmpty());
  EXPECT_EQ(tells_from(me.db, "team-notice:B")[0].status, kelmo_net::ledger::LinkStatus::Done);
}

TEST_F(WorkspaceTeam, AChangedIdentityIsListedUntilAcceptedAndNamesShowCleaned) {
  const Person b = person("b", "B\u202Eob\nX");
  kelmo(me, {"team-sync"});
  kelmo(b, {"team-sync"});
  auto ws = open(me.repo);
  park();
  refresh(ws);
  EXPECT_THAT(read(ws).team.known, ElementsAre("BobX"));

  fs::remove(b.db.parent_path() / "team-keys" / "b-example-com.key");
  kelmo(b, {"team-sync"});
  refresh(ws);
  ASSERT_EQ(read(ws).team.changed.size(), 1u);
  const auto change = read(ws).team.changed[0];
  EXPECT_EQ(change.name, "BobX");
  EXPECT_EQ(change.published.who, "b-example-com");
  EXPECT_NE(change.published.sign_pk, change.trusted.sign_pk);
  EXPECT_THAT(read(ws).team.known, IsEmpty());

  update(ws,
         [&](WorkspaceState& s, auto& cx) { s.accept_teammate_identity(change.published, cx); });
  EXPECT_THAT(read(ws).team.changed, IsEmpty());
  park();
  EXPECT_THAT(read(ws).team.changed, IsEmpty());
  EXPECT_THAT(read(ws).team.known, ElementsAre("BobX"));
}

TEST_F(WorkspaceTeam, RefreshesEveryThirtySecondsAndOnceMoreForAskingWhileOneRuns) {
  // Unloaded views: each refresh asks git for the sharing switch once and stops.
  kelmo_test::git(me.repo, {"config", "kelmo.shareLive", "false"});
  kelmo_test::git(me.repo, {"config", "user.email", "test@example.com"});
  kelmo_test::GitLog gits(tmp / "gitlog");
  auto ws = open(me.repo);
  park();
  const auto refreshes = [&] { return gits.take("kelmo.shareLive"); };
  refreshes();
  for (int i = 0; i < 3; ++i) {
    advance(kTeamEvery - 1s);
    EXPECT_EQ(refreshes(), 0);
    advance(1s);
    EXPECT_EQ(refreshes(), 1) << "tick " << i;
  }

  update(ws, [](WorkspaceState& s, auto& cx) {
    s.refresh_team(cx);
    s.refresh_team(cx);
    s.refresh_team(cx);
  });
  park();
  EXPECT_EQ(refreshes(), 2);
}
