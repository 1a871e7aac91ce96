// Waiting for a teammate's reply, and the wait markers: bob waits for alice on clones of one
// bare remote, his reaching it through a stand-in ssh that counts and can hold his fetches.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "agent_language.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/wait.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "message_waiting_fixture.h"
#include "slow_remote.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
using namespace std::chrono_literals;

namespace {

int64_t now_seconds() {
  return kelmo_net::ledger::now_secs();
}

// The kind of outcome, for messages.
std::string kind(const team::Wait& w) {
  // The names stand in the order of the alternatives of `outcome`, as index() picks the entry: a
  // wait that ran out has index 2, "TimedOut".
  constexpr const char* kNames[] = {"Reply", "Other", "TimedOut", "Cancelled"};
  return kNames[w.outcome.index()];
}

// The id of a process that has ended and been reaped.
pid_t dead_pid() {
  // The child leaves at once through _exit, which runs none of the test program's exit handlers.
  // Until waitpid reaps it, the child would remain a zombie whose id still counts as a process.
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Runs the waits as bob and sends the messages on both sides. Each helper takes on its person's
// identity just for its own call, so a test that calls the team functions directly needs its own
// guard.
class BobWaits : public MessageWaiting {
protected:
  void SetUp() override {
    MessageWaiting::SetUp();
    // Comes after the base SetUp, which has to provide bob's clone and the remote first.
    slow_ = std::make_unique<team_test::SlowRemote>(bob_.repo, origin_, tmp_.path());
  }

  // A message from bob to alice, sent from bob's agent session `session`; its id.
  std::string bob_asks(const std::string& session, const std::string& text = "which port?") {
    auto guard = as(bob_);
    auto sent = team::send_message(bob_.repo, "alice", text, session, "", now_seconds());
    EXPECT_TRUE(sent.ok()) << (sent ? "" : sent.error().to_string());
    return sent ? sent->id : "";
  }

  // A message from alice to bob, answering `reply_to` when given; its id.
  std::string alice_says(const std::string& text, const std::string& reply_to = "") {
    auto guard = as(alice_);
    auto sent = team::send_message(alice_.repo, "bob", text, "", reply_to, now_seconds());
    EXPECT_TRUE(sent.ok()) << (sent ? "" : sent.error().to_string());
    return sent ? sent->id : "";
  }

  keel::Result<team::Wait> wait(const std::string& session, std::chrono::duration<double> t,
                                const std::atomic<bool>& cancel) {
    // Taken inside the helper, so that in the tests using std::async it is made and dropped on the
    // waiting thread.
    auto guard = as(bob_);
    return team::wait_reply(bob_.repo, session, "Alice", t, 200ms, cancel);
  }

  std::unique_ptr<team_test::SlowRemote> slow_;
  std::atomic<bool> no_cancel_{false};
};

TEST_F(BobWaits, AnAddresseeThatNamesNoTeammateFailsBeforeAnyFetch) {
  AgentLanguage en(true);
  // Connections are compared with this count, not with zero, so any made during set-up do not
  // matter.
  const size_t before = slow_->connections().size();
  auto guard = as(bob_);
  auto w = team::wait_reply(bob_.repo, "s-bob", "Carol", 1s, 200ms, no_cancel_);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().to_string(), "Can't find teammate \"Carol\"");
  EXPECT_EQ(slow_->connections().size(), before);
}

TEST_F(BobWaits, AReplyWaitingAlreadyIsDeliveredOnceAndOnlyToItsSession) {
  const std::string mine = bob_asks("s-bob");
  const std::string anyones = bob_asks("");
  // The reply to this one is sent first, so a wait that took the first reply it found, whatever
  // its session, would return the wrong text.
  const std::string others = bob_asks("s-other");
  alice_says("for the other session", others);
  alice_says("8080", mine);

  // The 30s is an upper bound: the reply is there already, and the wait returns as soon as it
  // finds it.
  auto w = wait("s-bob", 30s, no_cancel_);
  ASSERT_TRUE(w) << w.error().to_string();
  const auto* reply = std::get_if<team::Wait::Reply>(&w->outcome);
  ASSERT_TRUE(reply) << kind(*w);
  EXPECT_EQ(reply->message.text, "8080");
  EXPECT_EQ(reply->message.name, "Alice");
  {
    auto guard = as(bob_);
    for (const team::TeamMessage& m : team::inbox(bob_.repo))
      EXPECT_NE(m.text, "8080") << "a delivered reply stays in the inbox";
  }

  // The answer for the other session and the one already answered are no news: the wait runs
  // out. A reply to a message sent without a session is anyone's.
  w = wait("s-bob", 300ms, no_cancel_);
  ASSERT_TRUE(w);
  EXPECT_EQ(kind(*w), "TimedOut");
  // Sent only after the wait above has run out; any earlier, that wait would have returned it.
  alice_says("to anyone", anyones);
  w = wait("s-bob", 30s, no_cancel_);
  ASSERT_TRUE(w);
  ASSERT_EQ(kind(*w), "Reply");
  EXPECT_EQ(std::get<team::Wait::Reply>(w->outcome).message.text, "to anyone");
}

TEST_F(BobWaits, OnlyANewUnrelatedMessageEndsTheWaitAsOther) {
  // Unrelated too, but there before the wait starts, so it must not end it. If it did, the wait
  // would be over before the second fetch awaited below.
  alice_says("said before the wait");
  // The message is sent now and held back until put_back(), so it can arrive in the middle of the
  // wait without a send running beside it.
  team_test::HeldMessage news(origin_, "bob-example-com", alice_says("a new topic"));
  std::atomic<bool> cancel{false};
  const size_t before = slow_->connections().size();
  // The future's destructor blocks until the thread ends, so a failed assertion below still waits
  // for it, up to the 60s timeout.
  auto waiting = std::async(std::launch::async, [&] { return wait("s-bob", 60s, cancel); });
  // Two fetches mean the wait has taken note of what was there and polled once.
  ASSERT_TRUE(slow_->await_connections(before + 2));
  news.put_back();
  // Half the wait's own 60s, so being ready here cannot come from its running out.
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
  auto w = waiting.get();
  ASSERT_TRUE(w);
  ASSERT_EQ(kind(*w), "Other");
  EXPECT_EQ(std::get<team::Wait::Other>(w->outcome).name, "Alice");
}

TEST_F(BobWaits, CancellingEndsAFetchInFlightAndItsProcesses) {
  std::atomic<bool> cancel{false};
  const size_t before = slow_->connections().size();
  // Held before the wait starts, so that its first fetch is sure to hang.
  slow_->hold();
  auto waiting = std::async(std::launch::async, [&] { return wait("s-bob", 60s, cancel); });
  ASSERT_TRUE(slow_->await_connections(before + 1));
  cancel = true;
  // Read before the release, so a wait that ended merely because its fetch was let go does not
  // pass as cancelled.
  const auto status = waiting.wait_for(30s);
  slow_->release(); // lets a fetch that was not ended finish, so a failing test still ends
  ASSERT_EQ(status, std::future_status::ready);
  auto w = waiting.get();
  ASSERT_TRUE(w);
  EXPECT_EQ(kind(*w), "Cancelled");
  // `before` is also the index of the wait's first connection: with 3 made earlier, at(3) is the
  // fourth.
  EXPECT_TRUE(team_test::ends(slow_->connections().at(before)));
  EXPECT_EQ(slow_->connections().size(), before + 1) << "no fetch after the cancellation";
}

TEST_F(BobWaits, AWaitCancelledBeforeItBeganLeavesAReplyForLater) {
  const std::string mine = bob_asks("s-bob");
  alice_says("an answer", mine);
  {
    // Brings the reply into bob's clone beforehand, so the wait could deliver it without fetching;
    // just the cancel flag keeps it from doing so.
    auto guard = as(bob_);
    ASSERT_TRUE(team::fetch_messages(bob_.repo));
  }
  std::atomic<bool> cancel{true};
  auto w = wait("s-bob", 30s, cancel);
  ASSERT_TRUE(w);
  EXPECT_EQ(kind(*w), "Cancelled");
  auto guard = as(bob_);
  const auto inbox = team::inbox(bob_.repo);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(team::reply_to_mine(bob_.repo, inbox[0]), "s-bob") << "not recorded as answered";
}

// A repository with a second worktree on branch "side". The marker folder lies in the git
// directory both share, so a marker is found from either.
class WaitMarkers : public ::testing::Test {
protected:
  WaitMarkers() {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
    kelmo_test::git(repo, {"worktree", "add", "-q", "-b", "side", linked.string()});
    folder = kelmo_test::git_common_dir(repo) / "kelmo";
  }
  // Declared before the paths, whose initialisers use it; `folder` is filled in the constructor
  // because git must have made the repository first.
  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "repo";
  fs::path linked = tmp / "linked";
  fs::path folder; // where the markers go
};

TEST_F(WaitMarkers, AMarkerIsNamedOnlyForASafeSessionInsideARepository) {
  // Resolves symlinks and differing spellings before comparing; the weak form also accepts a path
  // whose file does not exist. No marker becomes an empty path, which matches none of the expected
  // ones.
  const auto canonical = [](const std::optional<fs::path>& p) {
    return p ? fs::weakly_canonical(*p) : fs::path();
  };
  fs::create_directories(linked / "sub");
  EXPECT_EQ(canonical(team::waiting_marker(repo, "s-1")), canonical(folder / "waiting-s-1"));
  EXPECT_EQ(canonical(team::waiting_marker(linked / "sub", "s-1")),
            canonical(folder / "waiting-s-1"));
  // None of these may become part of a file name: some would lead out of the folder, and even the
  // harmless-looking "a.b" is refused.
  for (const char* session : {"", "../s", "a/b", "a.b", "..", "s\n1"})
    EXPECT_EQ(team::waiting_marker(repo, session), std::nullopt) << session;
  EXPECT_EQ(team::waiting_marker(tmp.path(), "s-1"), std::nullopt);
}

TEST_F(WaitMarkers, OnlyALiveWellFormedMarkerNamesItsAddressee) {
  const int64_t t = now_seconds();
  const pid_t me = ::getpid();
  // A marker still counts at the very second of `until` (t) but not one later (t - 1 has passed).
  // Keys may come in any order, and spaces in `to` are kept. Numbers must be plain integers in
  // range: 2147483648 is one above the 32-bit maximum, 4294967297 would wrap to 1 in 32 bits, and
  // 9223372036854775808 is one above the 64-bit maximum. Process ids 1, 0 and below are refused,
  // as is one that has ended.
  const struct {
    std::string content;
    std::optional<std::string> to;
  } cases[] = {
      {fmt::format(R"({{"pid":{},"until":{},"to":"Bob <b@x>  "}})", me, t + 60), "Bob <b@x>  "},
      {fmt::format(R"({{"to":"Bob","until":{},"pid":{}}})", t, me), "Bob"},
      {fmt::format(R"({{"pid":{},"until":{},"to":"Bob"}})", me, t - 1), std::nullopt},
      {fmt::format(R"({{"pid":1,"until":{},"to":"Bob"}})", t + 60), std::nullopt},
      {fmt::format(R"({{"pid":0,"until":{},"to":"Bob"}})", t + 60), std::nullopt},
      {fmt::format(R"({{"pid":-5,"until":{},"to":"Bob"}})", t + 60), std::nullopt},
      {fmt::format(R"({{"pid":2147483648,"until":{},"to":"Bob"}})", t + 60), std::nullopt},
      {fmt::format(R"({{"pid":4294967297,"until":{},"to":"Bob"}})", t + 60), std::nullopt},
      {fmt::format(R"({{"pid":{}.0,"until":{},"to":"Bob"}})", me, t + 60), std::nullopt},
      {fmt::format(R"({{"pid":{},"until":{}.0,"to":"Bob"}})", me, t + 60), std::nullopt},
      {fmt::format(R"({{"pid":{},"until":1e12,"to":"Bob"}})", me), std::nullopt},
      {fmt::format(R"({{"pid":{},"until":9223372036854775808,"to":"Bob"}})", me), std::nullopt},
      {fmt::format(R"({{"pid":"{}","until":{},"to":"Bob"}})", me, t + 60), std::nullopt},
      {fmt::format(R"({{"pid":{},"until":{},"to":7}})", me, t + 60), std::nullopt},
      {fmt::format(R"({{"pid":{},"until":{}}})", me, t + 60), std::nullopt},
      {fmt::format(R"({{"pid":{},"until":{},"to":"Bob"}})", dead_pid(), t + 60), std::nullopt},
      {fmt::format(R"({{"pid":{},"until":{},"to":"Bo)", me, t + 60), std::nullopt},
      {"", std::nullopt},
      {R"(["pid","until","to"])", std::nullopt},
  };
  fs::create_directories(folder);
  for (const auto& c : cases) {
    // The same file is overwritten for each case, so the content alone decides the result.
    kelmo_test::write_file(folder / "waiting-s", c.content);
    EXPECT_EQ(team::waiting_valid(folder / "waiting-s", t), c.to) << c.content;
  }
  EXPECT_EQ(team::waiting_valid(folder / "waiting-none", t), std::nullopt);
}

TEST_F(WaitMarkers, WaitingForListsEveryLiveMarkerCleaned) {
  const int64_t t = now_seconds();
  const pid_t me = ::getpid();
  fs::create_directories(folder);
  // Takes the whole file name, so it can also write a file that is no marker. `to` goes into the
  // JSON unescaped.
  const auto marker = [&](const std::string& name, int64_t until, const std::string& to) {
    kelmo_test::write_file(folder / name,
                           fmt::format(R"({{"pid":{},"until":{},"to":"{}"}})", me, until, to));
  };
  marker("waiting-s1", t + 60, "Bob");
  marker("waiting-s2", t + 60, "Bob");
  marker("waiting-s3", t - 60, "Carol");
  // The file holds a backslash and an n, which JSON parsing turns into a real line break.
  marker("waiting-s4", t + 60, "Dan\\nEve");
  // Valid content under a name without the "waiting-" prefix, so it must not be listed.
  marker("msg-log.jsonl", t + 60, "Frank");
  kelmo_test::write_file(folder / "waiting-s5", "{");

  std::vector<std::string> to = team::waiting_for(linked, t);
  // The listing order is not relied on; sorted, the two Bobs come before Dan.
  std::sort(to.begin(), to.end());
  // From s1, s2 and s4: the same addressee twice stays twice, while the expired s3 and the broken
  // s5 drop out.
  ASSERT_EQ(to.size(), 3u);
  EXPECT_EQ(to[0], "Bob");
  EXPECT_EQ(to[1], "Bob");
  EXPECT_EQ(to[2].find('\n'), std::string::npos) << to[2];
  EXPECT_TRUE(to[2].starts_with("Dan")) << to[2];
  EXPECT_TRUE(team::waiting_for(tmp.path(), t).empty());
}

} // namespace
