// Team messages between two people, alice and bob, each with a clone of one bare remote and a
// key folder of their own: sending, what bob's inbox shows and what it throws away, finishing a
// message, naming teammates, and the read tickets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "agent_language.h"
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/team/inbox.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/read_ticket.h"
#include "kelmo_net/team/sealed.h"
#include "kelmo_net/team/send.h"
#include "kelmo_net/team/transport.h"
#include "kelmo_net/team/trust.h"
#include "team_fixture.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
namespace tc = kelmo_net::team_crypto;
using team_test::Person;
using team_test::TeamFixture;
using ::testing::MatchesRegex;

namespace {

// The handles the library derives from the two addresses. They appear in message ids and ref
// names, so they have to agree with the addresses given in SetUp.
constexpr const char* kAliceId = "alice-example-com";
constexpr const char* kBob = "bob-example-com";

int64_t now() {
  return kelmo_net::ledger::now_secs();
}

std::vector<std::string> ids_of(const std::vector<team::TeamMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    out.push_back(m.id);
  return out;
}

// Keeps log order and repetitions, so comparing with a list of one stage also shows that it was
// logged only once.
std::vector<std::string> stages_of(const fs::path& repo, const std::string& id) {
  std::vector<std::string> out;
  for (const auto& e : team::read_log(repo))
    if (e.id == id)
      out.push_back(e.stage);
  return out;
}

// Alice writes and bob reads. Each helper enters one person's environment for the length of its
// scope, since the key folder in use depends on it. Messages reach bob either by the whole way
// through the remote, with send() and a fetch, or straight into his mirror through mirror_sealed()
// and mirror_commit(), where a test can give them any time or damage.
class TeamMessages : public ::testing::Test, protected TeamFixture {
protected:
  void SetUp() override {
    alice_ = person("alice", "Alice", "alice@example.com");
    bob_ = person("bob", "Bob", "bob@example.com");
    // Both publish, then each mirrors and trusts the other.
    for (const Person* p : {&alice_, &bob_}) {
      // Ends with each turn of the loop, so one person's environment is left before the other's is
      // entered.
      auto guard = as(*p);
      ASSERT_TRUE(team::ensure_identity(p->repo));
    }
    // A second loop, because both identities have to be on the remote first; in a single loop
    // alice would fetch before bob had published.
    for (const Person* p : {&alice_, &bob_}) {
      auto guard = as(*p);
      ASSERT_TRUE(team::fetch(p->repo));
      // The one teammate is the other person; one's own identity is not counted.
      ASSERT_EQ(team::known_teammates(p->repo).size(), 1u);
    }
  }

  // After a failure the test goes on with an empty message, so later checks on its id fail as
  // well; the first failure holds the reason.
  team::TeamMessage send(const std::string& to, const std::string& text) {
    auto guard = as(alice_);
    auto sent = team::send_message(alice_.repo, to, text, "", "", now());
    EXPECT_TRUE(sent.ok()) << (sent ? "" : sent.error().to_string());
    return sent ? *sent : team::TeamMessage{};
  }

  // Pass false to read the mirror just as the test arranged it, or to show that a message is still
  // there without asking the remote.
  std::vector<team::TeamMessage> bob_inbox(bool fetch_first = true) {
    auto guard = as(bob_);
    if (fetch_first) {
      EXPECT_TRUE(team::fetch_messages(bob_.repo));
    }
    return team::inbox(bob_.repo);
  }

  // A message commit made by alice for bob with `text`, written straight into bob's mirror
  // (as a fetch would), under `id` and sent at `sent_at`; its object id.
  std::string mirror_sealed(const std::string& id, int64_t sent_at, const std::string& text,
                            const std::function<void(tc::Sealed&)>& change = {}) {
    // Bob's public identity has to be fetched in his environment. The inner block ends it before
    // alice's begins, so that the sealing uses her key.
    tc::PublicIdentity bob_public;
    {
      auto guard = as(bob_);
      bob_public = team::ensure_identity(bob_.repo)->public_identity("Bob", "bob@example.com");
    }
    auto guard = as(alice_);
    auto me = tc::Identity::load_or_create(kAliceId);
    // id and sent_at go into the envelope, while mirror_commit puts the id into the ref name as
    // well. The inbox can then compare the two, which is how a copy under another id is found out.
    auto envelope = tc::seal(*me, bob_public, team::repo_id(alice_.repo), id, sent_at,
                             team::to_json(team::Plain{text, "s-1", ""}));
    EXPECT_TRUE(envelope.ok());
    // Changes made here come after sealing, so the envelope no longer agrees with what alice
    // sealed.
    if (change)
      change(*envelope);
    return mirror_commit(id, "kelmo 留言\n\n" + tc::to_json(*envelope));
  }

  std::string mirror_commit(const std::string& id, const std::string& message) {
    // Hashing /dev/null as a tree gives the empty tree, and -w stores it so that commit-tree finds
    // it. The commit has no files; its message carries everything.
    const std::string tree = git(bob_.repo, {"hash-object", "-t", "tree", "-w", "/dev/null"});
    const std::string commit = git(bob_.repo, {"commit-tree", tree, "-m", message});
    git(bob_.repo, {"update-ref", std::string(team::kInboxNs) + id, commit});
    return commit;
  }

  // Empty once the ref is gone, since for-each-ref does not fail on a missing one.
  std::string inbox_ref(const std::string& id) {
    return git(bob_.repo,
               {"for-each-ref", "--format=%(objectname)", std::string(team::kInboxNs) + id});
  }

  Person alice_, bob_;
};

TEST_F(TeamMessages, AMessageTravelsSealedIsReadOnceAndIsGoneWhenFinished) {
  const int64_t before = now();
  const auto sent = send("bob", "hello there");
  EXPECT_THAT(sent.id, MatchesRegex("[0-9]+-alice-example-com-[0-9a-f]{6}"));
  // The id starts with the time of sending, in seconds, and id_time reads it back.
  EXPECT_GE(*team::id_time(sent.id), before);
  EXPECT_EQ(sent.to, kBob);
  EXPECT_EQ(sent.name, "Alice");
  EXPECT_EQ(sent.email, "alice@example.com");

  // Messages are filed on the remote under the recipient's handle, then by id.
  const std::string ref = std::string(team::kMsgNs) + kBob + "/" + sent.id;
  const std::string commit = remote_ref(ref);
  ASSERT_FALSE(commit.empty());
  const std::string message = git(origin_, {"log", "-1", "--format=%B", commit});
  // The id can be read without any key; the text cannot, as the search for "hello" shows.
  ASSERT_TRUE(message.starts_with("kelmo 留言\n\n{\"v\":1,\"id\":\"" + sent.id + "\""));
  EXPECT_EQ(message.find("hello"), std::string::npos);
  EXPECT_EQ(message.find('\n', message.find('{')), std::string::npos); // one compact line
  EXPECT_EQ(git(origin_, {"ls-tree", commit}), "");
  EXPECT_EQ(stages_of(alice_.repo, sent.id), std::vector<std::string>{"sent"});
  EXPECT_EQ(team::read_sent(alice_.repo), (std::vector<team::SentEntry>{{sent.id, kBob, ""}}));
  // The sender keeps no reference to it.
  EXPECT_EQ(git(alice_.repo, {"for-each-ref", "refs/kelmo/msg/", "refs/kelmo/inbox/"}), "");

  // Reading does not use a message up: a second look still lists it. Only finish_message takes it
  // away.
  const auto got = bob_inbox();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, sent.id);
  EXPECT_EQ(got[0].from, kAliceId);
  EXPECT_EQ(got[0].to, kBob);
  EXPECT_EQ(got[0].name, "Alice");
  EXPECT_EQ(got[0].email, "alice@example.com");
  EXPECT_EQ(got[0].text, "hello there");
  EXPECT_EQ(got[0].from_session, "");
  EXPECT_EQ(got[0].reply_to, "");
  EXPECT_EQ(got[0].sent_at, sent.sent_at);
  EXPECT_EQ(ids_of(bob_inbox(false)), std::vector<std::string>{sent.id}); // still unread

  {
    auto guard = as(bob_);
    ASSERT_TRUE(team::finish_message(bob_.repo, sent.id, "delivered", now()));
  }
  // Gone from the remote and from bob's mirror. The next inbox call fetches again, so a copy left
  // on the remote would come back there.
  EXPECT_EQ(remote_ref(ref), "");
  EXPECT_EQ(inbox_ref(sent.id), "");
  EXPECT_TRUE(bob_inbox().empty());
}

TEST_F(TeamMessages, CopiedOrAlteredMessagesAreNeverShownAndAreDeletedOnTheNextCall) {
  const auto first = send("bob", "one");
  const auto second = send("bob", "two");
  const std::string first_commit = remote_ref(std::string(team::kMsgNs) + kBob + "/" + first.id);
  // The first message's commit again, under an id of its own.
  const std::string copy_id = std::to_string(first.sent_at) + "-alice-example-com-abcdef";
  git(origin_, {"update-ref", std::string(team::kMsgNs) + kBob + "/" + copy_id, first_commit});
  // The second one replaced by a commit whose ciphertext has one digit flipped.
  const std::string second_ref = std::string(team::kMsgNs) + kBob + "/" + second.id;
  std::string body = git(origin_, {"log", "-1", "--format=%B", remote_ref(second_ref)});
  // The searched text "ct":" has six characters, so adding 6 lands on the first digit of the
  // ciphertext. Writing 1 over a 0 and 0 over anything else makes sure the digit really changes.
  const size_t ct = body.find("\"ct\":\"") + 6;
  body[ct] = body[ct] == '0' ? '1' : '0';
  const std::string tree = git(origin_, {"hash-object", "-t", "tree", "-w", "/dev/null"});
  // Replaced on the remote itself, so the altered commit reaches bob by an ordinary fetch.
  git(origin_, {"update-ref", second_ref, git(origin_, {"commit-tree", tree, "-m", body})});

  // Deletion takes two calls. The first logs both as rejected and leaves their refs in place; the
  // second, below, removes them from the remote, and the copy is checked in the mirror too.
  EXPECT_EQ(ids_of(bob_inbox()), std::vector<std::string>{first.id});
  EXPECT_EQ(stages_of(bob_.repo, copy_id), std::vector<std::string>{"rejected"});
  EXPECT_EQ(stages_of(bob_.repo, second.id), std::vector<std::string>{"rejected"});
  EXPECT_NE(remote_ref(second_ref), "");

  EXPECT_EQ(ids_of(bob_inbox()), std::vector<std::string>{first.id});
  EXPECT_EQ(remote_ref(second_ref), "");
  EXPECT_EQ(remote_ref(std::string(team::kMsgNs) + kBob + "/" + copy_id), "");
  EXPECT_EQ(inbox_ref(copy_id), "");
}

TEST_F(TeamMessages, TheInboxSortsOutWhatItCannotTrust) {
  const int64_t t = now();
  auto id = [&](int64_t at, const std::string& suffix) {
    return std::to_string(at) + "-alice-example-com-" + suffix;
  };
  struct Case {
    std::string id;
    int64_t sent_at;
    std::function<void(tc::Sealed&)> change;
    bool shown;
  };
  // A message is kept for seven days, 604800 seconds, and may be dated an hour ahead. The clock
  // moves on during the test: 604700 leaves 100 seconds before it is too old, 3700 leaves 100
  // before it comes within the hour, and the other two only move further to their own side. The
  // last two are altered after sealing.
  const Case cases[] = {
      {id(t - 604801, "000001"), t - 604801, {}, false},
      {id(t - 604700, "000002"), t - 604700, {}, true},
      {id(t + 3600, "000003"), t + 3600, {}, true},
      {id(t + 3700, "000004"), t + 3700, {}, false},
      {id(t, "000005"), t, [](tc::Sealed& e) { e.to = "carol-example-com"; }, false},
      {id(t, "000006"), t, [&](tc::Sealed& e) { e.id = id(t, "000007"); }, false},
  };
  for (const auto& c : cases)
    mirror_sealed(c.id, c.sent_at, "hi", c.change);
  // An envelope claiming another sender than the handle in its id.
  mirror_sealed("1-carol-example-com-000008", t, "hi");
  // Bodies that are not envelopes, and an object over 64 KiB.
  mirror_commit(id(t, "000009"), "kelmo 留言 no blank line");
  mirror_commit(id(t, "00000a"), "kelmo 留言\n\n{\"v\":1}");
  mirror_commit(id(t, "00000b"), "kelmo 留言\n\n" + std::string(65537, 'x'));

  // The table lists the shown messages oldest first, which is the order the inbox gives them in.
  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.shown)
      expected.push_back(c.id);
  EXPECT_EQ(ids_of(bob_inbox(false)), expected);
  // A shown message gets no stage at all; reading it is not logged.
  for (const auto& c : cases)
    EXPECT_EQ(stages_of(bob_.repo, c.id),
              c.shown ? std::vector<std::string>{} : std::vector<std::string>{"rejected"})
        << c.id;
  // A body that does not parse is logged like a failed envelope and does not stop the messages
  // around it from being shown.
  for (const char* suffix : {"000009", "00000a", "00000b"})
    EXPECT_EQ(stages_of(bob_.repo, id(t, suffix)), std::vector<std::string>{"rejected"});
  // carol is nobody bob knows: deleted at once, without being read.
  EXPECT_EQ(inbox_ref("1-carol-example-com-000008"), "");
  EXPECT_EQ(stages_of(bob_.repo, "1-carol-example-com-000008"),
            std::vector<std::string>{"rejected"});
  EXPECT_NE(inbox_ref(id(t, "000009")), ""); // rejected now, deleted by the next call
  bob_inbox(false);
  EXPECT_EQ(inbox_ref(id(t, "000009")), "");
}

TEST_F(TeamMessages, MalformedIdsGoAtOnceAndASenderGetsTwentyPerCall) {
  const int64_t t = now();
  const std::string commit = mirror_sealed(std::to_string(t) + "-alice-example-com-000000", t, "x");
  // A letter before the time, no ending, and a time alone. All three point at a properly sealed
  // commit, so it is the id that condemns them.
  for (const std::string bad : {"x1-alice-example-com-000001", "17-alice", "17"})
    git(bob_.repo, {"update-ref", std::string(team::kInboxNs) + bad, commit});
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) {
    // Sent in reverse order of their listing, to show the oldest come first.
    const int64_t at = t - 100 + (24 - i);
    ids.push_back(std::to_string(at) + "-alice-example-com-" + fmt::format("{:06x}", 100 + i));
    mirror_sealed(ids.back(), at, "m" + std::to_string(i));
  }
  // Reversed, ids starts with the oldest: this takes i = 24 down to 5, the twenty that one call
  // may show.
  std::vector<std::string> oldest(ids.rbegin(), ids.rbegin() + 20);
  const auto got = bob_inbox(false);
  EXPECT_EQ(ids_of(got), oldest);
  for (const std::string bad : {"x1-alice-example-com-000001", "17-alice", "17"}) {
    // Unlike a bad envelope, a malformed id is deleted by the same call that rejects it.
    EXPECT_EQ(inbox_ref(bad), "") << bad;
    EXPECT_EQ(stages_of(bob_.repo, bad), std::vector<std::string>{"rejected"}) << bad;
  }
  for (const auto& m : got) {
    auto guard = as(bob_);
    (void)team::finish_message(bob_.repo, m.id, "dismissed", t); // only mirrored, never pushed
  }
  // What is left are i = 4 down to 0 and the message at t, the newest. The limit puts messages off
  // and loses none.
  std::vector<std::string> rest(ids.rbegin() + 20, ids.rend());
  rest.push_back(std::to_string(t) + "-alice-example-com-000000");
  EXPECT_EQ(ids_of(bob_inbox(false)), rest);
}

TEST_F(TeamMessages, WithoutARemoteRejectionsAreLoggedButNothingIsDeleted) {
  const int64_t t = now();
  const std::string good = std::to_string(t) + "-alice-example-com-000001";
  const std::string commit = mirror_sealed(good, t, "x");
  const std::string altered = std::to_string(t) + "-alice-example-com-000002";
  // One second added after sealing is enough for the envelope to be rejected.
  mirror_sealed(altered, t, "x", [](tc::Sealed& e) { e.sent_at += 1; });
  git(bob_.repo, {"update-ref", std::string(team::kInboxNs) + "nonsense", commit});
  // Removed after the mirror is filled, so bob still has the messages but no remote to delete them
  // from.
  git(bob_.repo, {"remote", "remove", "origin"});
  EXPECT_EQ(ids_of(bob_inbox(false)), std::vector<std::string>{good});
  EXPECT_EQ(stages_of(bob_.repo, altered), std::vector<std::string>{"rejected"});
  // With a remote a malformed id would be logged and deleted at once; here neither happens.
  EXPECT_TRUE(stages_of(bob_.repo, "nonsense").empty());
  EXPECT_NE(inbox_ref("nonsense"), "");
  // The second call is the one that would delete the altered message if there were a remote.
  bob_inbox(false);
  EXPECT_NE(inbox_ref(altered), "");
}

TEST_F(TeamMessages, AStrangerIsDeletedAndAChangedTeammateWaits) {
  const int64_t t = now();
  const std::string from_alice = std::to_string(t) + "-alice-example-com-000001";
  mirror_sealed(from_alice, t, "x");
  // alice's identity under new keys, not yet accepted by bob.
  tc::Seed seed;
  seed.fill(7);
  // Same handle, name and address, with a key from another seed: to bob this is a known teammate
  // whose identity has changed.
  const auto renewed =
      tc::Identity::from_seed(kAliceId, seed).public_identity("Alice", "alice@example.com");
  const std::string tree = git(bob_.repo, {"hash-object", "-t", "tree", "-w", "/dev/null"});
  const std::string key_commit =
      git(bob_.repo, {"commit-tree", tree, "-m",
                      "kelmo 身份\n\n" + keel::json::compact(tc::to_json(renewed))});
  // Saved to be put back at the end, since the update below moves the ref away from the accepted
  // key.
  const std::string old_key =
      git(bob_.repo, {"rev-parse", "refs/kelmo/peerkeys/" + std::string(kAliceId)});
  git(bob_.repo, {"update-ref", "refs/kelmo/peerkeys/" + std::string(kAliceId), key_commit});
  // Bob holds no key for dave, so this sender is a stranger and the body does not matter.
  const std::string stranger = std::to_string(t) + "-dave-example-com-000001";
  mirror_commit(stranger, "kelmo 留言\n\n{}");

  // The two are treated differently: alice's message is hidden but neither logged nor deleted,
  // because bob may still accept her new key; the stranger's is deleted.
  EXPECT_TRUE(bob_inbox(false).empty());
  EXPECT_NE(inbox_ref(from_alice), "");
  EXPECT_TRUE(stages_of(bob_.repo, from_alice).empty());
  EXPECT_EQ(inbox_ref(stranger), "");

  // With the accepted key back in place the same message opens, so the wait did it no harm.
  git(bob_.repo, {"update-ref", "refs/kelmo/peerkeys/" + std::string(kAliceId), old_key});
  EXPECT_EQ(ids_of(bob_inbox(false)), std::vector<std::string>{from_alice});
}

TEST_F(TeamMessages, SendingRefusesWhatCannotBeSent) {
  // Each of these characters takes three bytes in UTF-8, 3000 in all. That it is accepted shows
  // the limit of 1000 counts characters and not bytes.
  const std::string thousand = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i)
      s += "字";
    return s;
  }();
  EXPECT_EQ(send("bob", thousand).text, thousand);
  EXPECT_EQ(bob_inbox().back().text, thousand);

  // Entered only now, because send() and bob_inbox() above set up environments of their own.
  auto guard = as(alice_);
  struct Case {
    std::string to;
    std::string text;
    std::string zh;
    std::string en;
  };
  // One character over the limit, and a name nobody has. The second message repeats the name with
  // its blanks, exactly as it was typed, and lists who can be reached.
  const Case cases[] = {
      {"bob", thousand + "a",
       "留言太长了(超过 1000 字),说要点就好 —— 对方要先读完才能决定要不要交给 AI",
       "Message too long (over 1000 characters) — keep it to the point; they have to read it all "
       "before deciding whether to pass it to their AI"},
      {" Carol ", "hi",
       "找不到队友「 Carol 」—— 对方要在 kelmo 里开启「队友」才收得到(身份变了没确认的也收不到)。"
       "现在能留话的:Bob <bob@example.com>",
       "Can't find teammate \" Carol \" — they need to turn on Teammates in kelmo to receive "
       "messages (and so does anyone whose identity changed and wasn't confirmed). You can "
       "currently message: Bob <bob@example.com>"},
  };
  for (const auto& c : cases)
    for (const bool english : {false, true}) {
      // Lasts for one turn of the loop, so each error is produced in the language of its case.
      AgentLanguage lang(english);
      auto r = team::send_message(alice_.repo, c.to, c.text, "", "", now());
      ASSERT_FALSE(r.ok()) << c.to;
      EXPECT_EQ(r.error().to_string(), english ? c.en : c.zh);
    }

  // Without bob's key in her mirror alice has no one to write to, and the list in the error has to
  // say so instead of ending empty.
  git(alice_.repo, {"update-ref", "-d", "refs/kelmo/peerkeys/" + std::string(kBob)});
  for (const bool english : {false, true}) {
    AgentLanguage lang(english);
    auto r = team::send_message(alice_.repo, "bob", "hi", "", "", now());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().to_string().ends_with(english ? ": (nobody)" : ":(没有)"))
        << r.error().to_string();
  }
  // Bob's key is still missing, yet the refusals are now about sharing and then the address: both
  // are checked before the teammate is looked up.
  git(alice_.repo, {"config", "kelmo.shareLive", "false"});
  EXPECT_EQ(team::send_message(alice_.repo, "bob", "hi", "", "", now()).error().to_string(),
            "你这边还没开启「队友」(kelmo 侧栏「队友」里开启后才能给队友留话)");
  // Switched on again, or the check on sharing would answer before the one on the address.
  git(alice_.repo, {"config", "kelmo.shareLive", "true"});
  git(alice_.repo, {"config", "--unset", "user.email"});
  EXPECT_EQ(team::send_message(alice_.repo, "bob", "hi", "", "", now()).error().to_string(),
            "没设置 git 邮箱,对方不知道是谁发的");
}

TEST_F(TeamMessages, WithoutARemoteNothingIsSent) {
  // Alice still has bob's key from SetUp, so the missing remote is the only reason to refuse.
  git(alice_.repo, {"remote", "remove", "origin"});
  auto guard = as(alice_);
  AgentLanguage lang(true);
  EXPECT_EQ(team::send_message(alice_.repo, "bob", "hi", "", "", now()).error().to_string(),
            "This repo has no remote");
  // Nothing is logged as sent when the message did not leave.
  EXPECT_TRUE(team::read_log(alice_.repo).empty());
}

TEST_F(TeamMessages, FinishingSetsTheNoticedLinksDone) {
  git(bob_.repo, {"remote", "remove", "origin"}); // nothing to delete there
  auto guard = as(bob_);
  // Opened in bob's environment, so it is the same ledger finish_message works on.
  auto ledger = kelmo_net::ledger::Ledger::open_default();
  ASSERT_TRUE(ledger);
  std::vector<int64_t> links;
  for (int i = 0; i < 12; ++i)
    links.push_back(
        *ledger->start_link({.from_session = "team-notice:x", .to_session = "s", .question = "q"}));
  // The log entries below name links by number, so the ids have to run from 1 to 12. Twelve links
  // also expose a number cut short: reading 12 as 1 would finish the first link.
  ASSERT_EQ(links.back(), 12);
  const std::string id = "100-alice-example-com-000001";
  // Only this entry should finish a link. "noticed:x" holds no number and is passed over, and link
  // 11 was noticed for another message.
  team::log_stage(bob_.repo, id, "noticed:12", 100);
  team::log_stage(bob_.repo, id, "noticed:x", 100);
  team::log_stage(bob_.repo, "other", "noticed:11", 100);
  ASSERT_TRUE(team::finish_message(bob_.repo, id, "delivered", 200));
  auto recent = ledger->recent_links(20);
  ASSERT_TRUE(recent);
  const std::vector<kelmo_net::ledger::Link> all = *recent;
  // Checks every link, so one finished by mistake is found as well as the right one left running.
  for (const auto& link : all)
    EXPECT_EQ(link.status, link.id == 12 ? kelmo_net::ledger::LinkStatus::Done
                                         : kelmo_net::ledger::LinkStatus::Running)
        << link.id;
  EXPECT_EQ(stages_of(bob_.repo, id),
            (std::vector<std::string>{"noticed:12", "noticed:x", "delivered"}));

  // Without an address bob has no handle to look for his messages under, so finishing is refused.
  git(bob_.repo, {"config", "--unset", "user.email"});
  AgentLanguage lang(true);
  EXPECT_EQ(team::finish_message(bob_.repo, id, "dismissed", 300).error().to_string(),
            "git user.email isn't set");
}

TEST(TeamNames, MessageIdsCarryTheLow24BitsOfTheClockNanoseconds) {
  using namespace std::chrono;
  // The explicit cast is needed where the system clock counts in coarser units than nanoseconds,
  // since chrono does not convert to those on its own.
  const auto at = [](int64_t seconds, int64_t nanos) {
    return system_clock::time_point(
        duration_cast<system_clock::duration>(seconds * 1s + nanoseconds(nanos)));
  };
  // 0x1234567 keeps its low 24 bits, 0x234567, written as six hex digits; a small value is padded
  // with zeros. A time before 1970 gives six zeros.
  EXPECT_EQ(team::message_id(7, "bo", at(7, 0x1234567)), "7-bo-234567");
  EXPECT_EQ(team::message_id(7, "bo", at(7, 5)), "7-bo-000005");
  EXPECT_EQ(team::message_id(-1, "bo", at(-1, 5)), "-1-bo-000000");
  EXPECT_EQ(team::sender_of("1700-bo-a1b2c3"), "bo");
  // The first and the last part are cut off and what is between them is the sender, hyphens
  // included. Two parts leave no sender.
  EXPECT_EQ(team::sender_of("1700-bo-x-team-a1b2c3"), "bo-x-team");
  EXPECT_EQ(team::sender_of("1700-a1b2c3"), std::nullopt);
}

class NamingTeammates : public ::testing::Test, protected TeamFixture {
protected:
  // Puts an identity straight into the mirror of teammates' keys, with no remote involved. Each
  // handle gets a seed of its own and so a key of its own.
  void publish(const std::string& handle, uint8_t seed, const std::string& name,
               const std::string& email) {
    tc::Seed s;
    s.fill(seed);
    const auto id = tc::Identity::from_seed(handle, s).public_identity(name, email);
    const std::string tree = git(me_.repo, {"hash-object", "-t", "tree", "-w", "/dev/null"});
    const std::string commit =
        git(me_.repo,
            {"commit-tree", tree, "-m", "kelmo 身份\n\n" + keel::json::compact(tc::to_json(id))});
    git(me_.repo, {"update-ref", "refs/kelmo/peerkeys/" + handle, commit});
  }
  // Flattens the three outcomes to text: the handle found, "ambiguous: " with the labels, or
  // "none". One table can then hold them all.
  std::string named(const std::string& query) {
    const auto r = team::resolve_teammate(me_.repo, query);
    if (const auto* found = std::get_if<team::Resolve::Found>(&r.outcome))
      return found->identity.who;
    if (const auto* many = std::get_if<team::Resolve::Ambiguous>(&r.outcome))
      return fmt::format("ambiguous: {}", fmt::join(many->labels, " | "));
    return "none";
  }
  // Declared before as_me_, whose initialiser uses it.
  Person me_ = person("me", "Me", "me@example.com");
  std::unique_ptr<kelmo_test::ScopedEnv> as_me_ = as(me_);
};

TEST_F(NamingTeammates, ByHandleNameOrAddressInAnyCase) {
  EXPECT_EQ(named("dev1"), "none");
  EXPECT_TRUE(team::reachable_names(me_.repo).empty());
  publish("dev1-example-com", 1, "Dev1", "Dev1@Example.com");
  publish("d2-example-com", 6, "dev1", "d2@example.com");
  publish("sam-a-example-com", 2, "Sam\nthe first", "sam.a@example.com");
  publish("sam-b-example-com", 3, "sam the first", "sam.b@example.com");
  publish("x-example-com", 4, "dev1@example.com", "x@example.com");
  publish("strasse-example-com", 5, "Straße", "strasse@example.com");
  // Blanks around the query and leading "@" signs are dropped, and then a whole handle, address or
  // name has to match: D2 is only part of a handle and finds nothing. Two people are called dev1
  // when case is ignored, hence the ambiguous answer.
  const std::pair<const char*, const char*> cases[] = {
      {"@Dev1", "ambiguous"},
      {"D2", "none"},
      {"d2-example-com", "d2-example-com"},
      {"dev1-example-com", "dev1-example-com"},
      {"  @@DEV1-EXAMPLE-COM\t", "dev1-example-com"},
      {"DEV1@example.COM", "dev1-example-com"}, // an address wins over the same text as a name
      {"x@EXAMPLE.com", "x-example-com"},
      {"Sam The First", "sam-b-example-com"}, // line breaks are not dropped for matching
      {"STRASSE", "none"},                    // lower-cased, not folded
      {"STRAẞE", "strasse-example-com"},
      {"nobody", "none"},
      {"", "none"},
  };
  for (const auto& [query, who] : cases) {
    const std::string got = named(query);
    // Compares only as much as the expected text is long, so "ambiguous" matches whatever labels
    // follow.
    EXPECT_EQ(got.substr(0, std::string_view(who).size()), who) << query;
  }
  // In the order of the known teammates: their handles' order.
  EXPECT_EQ(named("@Dev1"), "ambiguous: dev1 <d2@example.com> | Dev1 <Dev1@Example.com>");
  // Sorted by bytes, so capitals come before small letters. The line break in a name is dropped
  // for showing, which gives "Samthe first", though matching above keeps it.
  EXPECT_EQ(team::reachable_names(me_.repo),
            (std::vector<std::string>{"Dev1 <Dev1@Example.com>", "Samthe first <sam.a@example.com>",
                                      "Straße <strasse@example.com>", "dev1 <d2@example.com>",
                                      "dev1@example.com <x@example.com>",
                                      "sam the first <sam.b@example.com>"}));
}

// Tickets are kept in a folder next to the database, so pointing KELMO_DB into a temporary folder
// keeps the tests away from the user's own files. tmp_ has to be declared first, as db_ uses its
// path.
class ReadTickets : public ::testing::Test {
protected:
  kelmo_test::TempDir tmp_;
  kelmo_test::ScopedEnv db_{"KELMO_DB", (tmp_ / "kelmo.db").string()};
};

TEST_F(ReadTickets, OneReadingWithinTenMinutes) {
  const std::string id = "1000-bo-a1b2c3";
  team::issue_read_ticket(id, 1000);
  const auto path = team::ticket_path(id);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), tmp_ / "team-keys" / "tickets");
  EXPECT_EQ(kelmo_test::read_file(*path), "1000");
  struct stat st {};
  ASSERT_EQ(::stat(path->parent_path().c_str(), &st), 0);
  // Only the owner can list the folder or make a ticket in it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Ten minutes are 600 seconds, both ends included: issued at 1000, the ticket is good at 1600
  // and no longer at 1601.
  EXPECT_TRUE(team::take_read_ticket(id, 1600));
  EXPECT_FALSE(team::take_read_ticket(id, 1600)); // taken already
  team::issue_read_ticket(id, 1000);
  // Too late counts as a use all the same: the file is removed, so asking again with an earlier
  // time would not help.
  EXPECT_FALSE(team::take_read_ticket(id, 1601));
  EXPECT_FALSE(fs::exists(*path));
  team::issue_read_ticket(id, 2000);
  EXPECT_TRUE(team::take_read_ticket(id, 1000)); // issued "later": clocks differ
  // A ticket whose content is not a number is refused and removed too.
  kelmo_test::write_file(*path, "soon");
  EXPECT_FALSE(team::take_read_ticket(id, 1000));
  EXPECT_FALSE(fs::exists(*path));
  team::issue_read_ticket(id, -5);
  // At the smallest int64_t, taking 600 from the current time would overflow, so the age has to be
  // worked out another way.
  EXPECT_TRUE(team::take_read_ticket(id, INT64_MIN));
}

TEST(ReadTicketsNowhere, WithoutAKeyFolderThereIsNoTicket) {
  // With neither variable set there is no place for a key folder; taking a ticket is then a plain
  // refusal and not an error.
  kelmo_test::ScopedEnv db("KELMO_DB", std::nullopt);
  kelmo_test::ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(team::ticket_path("1-a-000000"), std::nullopt);
  EXPECT_FALSE(team::take_read_ticket("1-a-000000", 1));
}

} // namespace
