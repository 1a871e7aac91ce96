// `kelmo team-sync` and the checkpoint's publication between two people, alice and bob, each
// with a clone of one bare remote, a home folder and a ledger location of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "keel/text.h"
#include "kelmo/team_sync.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/message_log.h"
#include "kelmo_net/team/trust.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
namespace tc = kelmo_net::team_crypto;
using kelmo_test::write_file;
using ::testing::MatchesRegex;

namespace {

// Plays out team sync between two clones of one bare remote and checks the refs, key files and
// printed lines that result. SetUp() builds the remote and both people; sync() runs `kelmo
// team-sync` as one of them and returns its output, and remote_ref() shows what reached the
// remote. People learn of each other only through that remote, so the order of the sync calls
// matters: one side must publish before the other can see it. Where a test calls the team
// functions directly, it first points KELMO_DB at the person meant.
struct Teammate {
  fs::path repo, home, db;
};

// Keeps the permission bits and the three special bits above them and drops the file type, so the
// result compares directly with a value such as 0600.
int file_mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return static_cast<int>(st.st_mode & 07777);
}

class TeamSyncCli : public ::testing::Test {
protected:
  void SetUp() override {
    // Runs before the first git command, so that the settings of the machine's user don't leak
    // into the repositories.
    kelmo_test::isolate_git();
    const fs::path seed = tmp_ / "seed";
    kelmo_test::init_repo(seed);
    std::string lines;
    // Thirty numbered lines leave room for edits that are close together or apart, which the
    // collision test depends on.
    for (int i = 1; i <= 30; ++i)
      lines += fmt::format("line {}\n", i);
    write_file(seed / "f.txt", lines);
    kelmo_test::commit_all(seed, "thirty lines");
    git(tmp_.path(), {"clone", "-q", "--bare", seed.string(), origin_.string()});
    alice_ = person("alice", "Alice");
    bob_ = person("bob", "Bob");
  }

  Teammate person(const std::string& who, const std::string& name) {
    // The ledger sits in a .kelmo folder that isn't created here; only the home above it is. The
    // key files later appear next to the ledger.
    Teammate p{tmp_ / who, tmp_ / (who + "-home"), tmp_ / (who + "-home") / ".kelmo" / "kelmo.db"};
    git(tmp_.path(), {"clone", "-q", origin_.string(), p.repo.string()});
    git(p.repo, {"config", "user.name", name});
    git(p.repo, {"config", "user.email", who + "@example.com"});
    // Sharing of live work is switched on in each clone's own git config.
    git(p.repo, {"config", "kelmo.shareLive", "true"});
    fs::create_directories(p.home);
    return p;
  }

  kelmo_test::Ran kelmo(const Teammate& p, std::vector<std::string> args,
                        const std::string& lang = "") {
    // An empty lang leaves KELMO_LANG unset, and since the helper clears the other language
    // variables too, kelmo falls back to its default.
    std::vector<std::pair<std::string, std::string>> env = {{"KELMO_DB", p.db.string()}};
    if (!lang.empty())
      env.emplace_back("KELMO_LANG", lang);
    return kelmo_test::kelmo(std::move(args), env, std::nullopt, p.home, p.repo.string());
  }
  std::string sync(const Teammate& p, const std::string& lang = "") {
    const auto ran = kelmo(p, {"team-sync"}, lang);
    // A failed push or fetch doesn't change the exit code or write to stderr. It shows only in the
    // returned text, so these checks hold for the failure tests as well.
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.err, "");
    return ran.out;
  }
  static std::string git(const fs::path& dir, std::vector<std::string> args) {
    return std::string(keel::text::trim(kelmo_test::git(dir, std::move(args))));
  }
  std::string remote_refs() {
    return git(alice_.repo, {"ls-remote", origin_.string(), "refs/kelmo/*"});
  }
  // Gives an empty string when the ref doesn't exist, which is how the tests check that something
  // was withdrawn or not published.
  std::string remote_ref(const std::string& ref) {
    return git(origin_, {"for-each-ref", "--format=%(objectname)", ref});
  }

  kelmo_test::TempDir tmp_;
  fs::path origin_ = tmp_ / "origin.git";
  Teammate alice_, bob_;
};

} // namespace

TEST_F(TeamSyncCli, PublishesIdentityAndLiveWorkAndWithdrawsIt) {
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  // The pattern must match the whole listing, so with a clean worktree the key is the only kelmo
  // ref on the remote.
  EXPECT_THAT(remote_refs(), MatchesRegex("[0-9a-f]{40}\trefs/kelmo/keys/alice-example-com"));
  const fs::path keys = alice_.db.parent_path() / "team-keys";
  EXPECT_THAT(kelmo_test::read_file(keys / "alice-example-com.key"), MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(file_mode(keys / "alice-example-com.key"), 0600);
  EXPECT_EQ(file_mode(keys), 0700);
  // Nothing but key files may remain in the folder, so a leftover temporary file would fail here.
  for (const auto& entry : fs::directory_iterator(keys))
    EXPECT_EQ(entry.path().extension(), ".key") << entry.path();

  write_file(alice_.repo / ".gitignore", "*.log\n");
  write_file(alice_.repo / "f.txt", "changed\n" + kelmo_test::read_file(alice_.repo / "f.txt"));
  write_file(alice_.repo / "notes.txt", "untracked\n");
  write_file(alice_.repo / "trace.log", "ignored\n");
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  const std::string live = remote_ref("refs/kelmo/live/alice-example-com/main");
  ASSERT_FALSE(live.empty());
  // The published tree holds the edited, the untracked and the unchanged files, but not trace.log,
  // which .gitignore excludes.
  EXPECT_EQ(git(alice_.repo, {"ls-tree", "-r", "--name-only", live}),
            ".gitignore\nREADME.md\nf.txt\nnotes.txt");
  EXPECT_THAT(git(alice_.repo, {"log", "-1", "--format=%B", live}),
              MatchesRegex("(.|\n)*Kelmo-Time: [0-9]+\nKelmo-Sig: [0-9a-f]{128}"));
  {
    // These functions run inside the test process, which has no ledger setting of its own, so
    // Alice's is set for this block.
    kelmo_test::ScopedEnv as_alice("KELMO_DB", alice_.db.string());
    EXPECT_TRUE(team::signed_by_current_key(alice_.repo, "alice-example-com", "main", live));
  }

  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  // Syncing again without a change keeps the same commit; a new one would have another hash.
  EXPECT_EQ(remote_ref("refs/kelmo/live/alice-example-com/main"), live);

  // Checkout restores only the tracked file, so the untracked ones are deleted by hand. Once the
  // worktree is clean again, the live ref must go from the remote.
  git(alice_.repo, {"checkout", "--", "f.txt"});
  fs::remove(alice_.repo / ".gitignore");
  fs::remove(alice_.repo / "notes.txt");
  fs::remove(alice_.repo / "trace.log");
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  EXPECT_EQ(remote_ref("refs/kelmo/live/alice-example-com/main"), "");
  EXPECT_EQ(git(alice_.repo, {"for-each-ref", "refs/kelmo/team/"}), "");
}

TEST_F(TeamSyncCli, CheckpointPublishesTheTurnButShadowCheckpointsStayHome) {
  write_file(alice_.repo / "f.txt", "agent edit\n");
  const auto ran = kelmo(alice_, {"checkpoint", "--session", "sess-1", "--workdir",
                                  alice_.repo.string(), "--reply", "done"});
  EXPECT_EQ(ran.code, 0);
  const std::string shadow = git(alice_.repo, {"rev-parse", "refs/kelmo/agent/sess-1"});
  const std::string live = remote_ref("refs/kelmo/live/alice-example-com/main");
  ASSERT_FALSE(live.empty()) << "the checkpoint did not publish the turn";
  // The checkpoint published the edit by itself; no team-sync has run yet in this test.
  EXPECT_EQ(git(alice_.repo, {"show", live + ":f.txt"}), "agent edit");

  // Someone else's shadow checkpoint on the remote is not fetched either.
  git(bob_.repo, {"push", "-q", "origin", "HEAD:refs/kelmo/agent/bobs-session"});
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  EXPECT_EQ(remote_ref("refs/kelmo/agent/sess-1"), "");
  // The listing must hold Alice's checkpoint alone, at its old hash. That rules out both fetching
  // Bob's and losing or moving her own during the fetch.
  EXPECT_EQ(
      git(alice_.repo, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/kelmo/agent/"}),
      "refs/kelmo/agent/sess-1 " + shadow);
}

TEST_F(TeamSyncCli, TeammatesIdentityIsMirroredAndAReplacedKeyIsNoticed) {
  // Alice goes first so that her key is already on the remote when Bob fetches.
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  EXPECT_EQ(sync(bob_), "推送: Ok(())  拉取: Ok(())\n");
  const std::string alices = remote_ref("refs/kelmo/keys/alice-example-com");
  EXPECT_EQ(git(bob_.repo, {"rev-parse", "refs/kelmo/peerkeys/alice-example-com"}), alices);

  const fs::path alice_key = alice_.db.parent_path() / "team-keys" / "alice-example-com.key";
  tc::PublicIdentity old_alice;
  {
    kelmo_test::ScopedEnv as_bob("KELMO_DB", bob_.db.string());
    const auto known = team::known_teammates(bob_.repo);
    ASSERT_EQ(known.size(), 1u);
    old_alice = known[0];
    EXPECT_EQ(old_alice.name, "Alice");
    // Meeting Alice also stored her identity in Bob's known list, which is what a later key is
    // compared with.
    EXPECT_TRUE(tc::load_known()->contains("alice-example-com"));
  }

  // alice loses her key file and gets a new identity.
  fs::remove(alice_key);
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  // The remote still carried the old key when Alice published the new one, and its fingerprint is
  // noted beside her key file.
  EXPECT_EQ(kelmo_test::read_file(alice_key.parent_path() / "alice-example-com.squatted"),
            tc::fingerprint(old_alice));
  EXPECT_EQ(sync(bob_), "推送: Ok(())  拉取: Ok(())\n");
  {
    kelmo_test::ScopedEnv as_bob("KELMO_DB", bob_.db.string());
    auto changed = team::changed_identities(bob_.repo);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, old_alice);
    EXPECT_NE(changed[0].second.sign_pk, old_alice.sign_pk);
    // While the change is unconfirmed, Alice is no longer counted as a known teammate. Accepting
    // the new identity clears the change and brings her back.
    EXPECT_TRUE(team::known_teammates(bob_.repo).empty());
    tc::accept_identity(changed[0].second);
    EXPECT_TRUE(team::changed_identities(bob_.repo).empty());
    EXPECT_EQ(team::known_teammates(bob_.repo).size(), 1u);
  }
}

TEST_F(TeamSyncCli, ListsTeammatesAndCollisionsWithMyChanges) {
  // Rewrites the given lines, counted from 1, and leaves the others exactly as committed, so a
  // diff covers just those lines.
  const auto lines_changed = [](std::vector<int> changed) {
    std::string text;
    for (int i = 1; i <= 30; ++i)
      text += std::find(changed.begin(), changed.end(), i) != changed.end()
                  ? fmt::format("changed {}\n", i)
                  : fmt::format("line {}\n", i);
    return text;
  };
  // Nothing is listed yet, as Alice hasn't published. Her edit appears only after her own sync and
  // then another of Bob's.
  EXPECT_EQ(sync(bob_), "推送: Ok(())  拉取: Ok(())\n");
  write_file(alice_.repo / "f.txt", lines_changed({5, 6, 7}));
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n");
  EXPECT_EQ(sync(bob_), "推送: Ok(())  拉取: Ok(())\nAlice / main · 1 个文件\n");
  EXPECT_THAT(kelmo_test::read_file(bob_.repo / ".git" / "kelmo" / "team.json"),
              ::testing::HasSubstr(R"({"path":"f.txt","lines":[[5,7]]})"));

  write_file(bob_.repo / "f.txt", lines_changed({8}));
  EXPECT_EQ(sync(bob_, "en"), "推送: Ok(())  拉取: Ok(())\nAlice / main · 1 个文件\n"
                              "撞车(同一处): Alice 也在改 f.txt 的lines 5–7\n");
  write_file(bob_.repo / "f.txt", lines_changed({10}));
  // Only the wording of the line range follows the language; the rest of the report reads the same
  // in both runs.
  EXPECT_EQ(sync(bob_, "zh"), "推送: Ok(())  拉取: Ok(())\nAlice / main · 1 个文件\n"
                              "撞车(同一文件): Alice 也在改 f.txt 的第 5–7 行\n");

  // Alice's sync lists Bob's live work too; her own never.
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\nBob / main · 1 个文件\n"
                          "撞车(同一文件): Bob 也在改 f.txt 的line 10\n");
}

TEST_F(TeamSyncCli, Failures) {
  git(bob_.repo, {"config", "--unset", "user.email"});
  // The two halves are reported separately: without an email Bob can't publish, but he still
  // fetches.
  EXPECT_EQ(sync(bob_), "推送: Err(NoEmail)  拉取: Ok(())\n");

  git(alice_.repo, {"remote", "set-url", "origin", (tmp_ / "gone.git").string()});
  const std::string out = sync(alice_);
  EXPECT_THAT(out, MatchesRegex("推送: Err\\(Failed\\)  拉取: Err\\(\"git fetch --quiet --prune "
                                "--no-tags origin (.*) 失败: (.*)\"\\)\n"));
  // git's error text can span several lines, yet the report must stay on one, so the only line
  // break is the last character.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "a line break inside the message was not escaped";

  const fs::path lone = tmp_ / "lone";
  kelmo_test::init_repo(lone);
  git(lone, {"config", "user.email", "lone@example.com"});
  const auto ran = kelmo_test::kelmo({"team-sync", lone.string()},
                                     {{"KELMO_DB", (tmp_ / "lone-home" / "kelmo.db").string()}});
  EXPECT_EQ(ran.out, "推送: Err(NoRemote)  拉取: Ok(())\n");
  // Without a remote there is nobody to publish to, and no key is created either.
  EXPECT_FALSE(fs::exists(tmp_ / "lone-home" / "team-keys"));
}

TEST_F(TeamSyncCli, TellLeavesASealedMessageThatTheRecipientsSyncLists) {
  sync(alice_);
  sync(bob_);   // bob meets alice
  sync(alice_); // and alice meets bob
  const auto told = kelmo(alice_, {"team-tell", alice_.repo.string(), "bob", "hello", "there"});
  EXPECT_EQ(told.code, 0);
  EXPECT_EQ(told.err, "");
  EXPECT_THAT(told.out, MatchesRegex("已发出 [0-9]+-alice-example-com-[0-9a-f]{6}\n"));
  // The prefix is three characters of three bytes each plus a space, 10 bytes, and the line break
  // at the end makes 11, so the length leaves exactly the id.
  const std::string id = told.out.substr(std::string("已发出 ").size(), told.out.size() - 11);
  const std::string commit = remote_ref("refs/kelmo/msg/bob-example-com/" + id);
  ASSERT_FALSE(commit.empty());
  const std::string message = git(origin_, {"log", "-1", "--format=%B", commit});
  EXPECT_TRUE(message.starts_with("kelmo 留言\n\n{\"v\":1,")) << message;
  // The commit's envelope is readable JSON, but the words of the message must not appear in it.
  EXPECT_EQ(message.find("hello"), std::string::npos);

  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n链路 " + id + ": sent +0s\n");
  // The words are joined with a space before sending: "hello there" has 5 + 1 + 5 = 11 characters.
  EXPECT_EQ(sync(bob_), "推送: Ok(())  拉取: Ok(())\n留言(未处理): Alice <alice@example.com> · 11 "
                        "字 · 编号 " +
                            id + "\n");
  {
    kelmo_test::ScopedEnv as_bob("KELMO_DB", bob_.db.string());
    // stoll stops at the first dash of the id and so yields the time of sending. Five seconds
    // later is what the next sync prints as +5s.
    ASSERT_TRUE(team::finish_message(bob_.repo, id, "delivered", std::stoll(id) + 5));
  }
  // Finishing the message takes its ref off the remote at once, without another sync.
  EXPECT_EQ(remote_ref("refs/kelmo/msg/bob-example-com/" + id), "");
  EXPECT_EQ(sync(bob_), "推送: Ok(())  拉取: Ok(())\n链路 " + id + ": delivered +5s\n");

  // No words follow the name, yet this isn't a usage error: the unknown teammate is reported, with
  // exit 0. Only a call without a name gets the usage and exit 2.
  const auto nobody = kelmo(alice_, {"team-tell", alice_.repo.string(), "carol"});
  EXPECT_EQ(nobody.code, 0);
  // The interface language is English here, and with it the texts of the team network.
  EXPECT_EQ(nobody.out,
            "没发出去: Can't find teammate \"carol\" — they need to turn on Teammates "
            "in kelmo to receive messages (and so does anyone whose identity changed "
            "and wasn't confirmed). You can currently message: Bob <bob@example.com>\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"team-tell"}, {"team-tell", alice_.repo.string()}}) {
    const auto refused = kelmo(alice_, args);
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(refused.out, "kelmo team-tell <repo> <who> <words…>\n");
  }
}

// Entries of several messages that interleave in the log still give one line per message, in
// the order the messages first appear; a step stamped before its id's time is a fresh one.
TEST_F(TeamSyncCli, TheMessageLogPrintsEachIdOnce) {
  // Offsets count from the number that starts the id: 1003 and 1042 give +3s and +42s for 1000-a.
  // The stamp 1887 lies before 2000, hence "just now". An id without a leading number counts from
  // zero, so x-c shows its raw times 7 and 9.
  for (const auto& [id, stage, ts] :
       std::vector<std::tuple<std::string, std::string, int64_t>>{{"1000-a", "sent", 1000},
                                                                  {"2000-b", "sent", 2000},
                                                                  {"1000-a", "noticed", 1003},
                                                                  {"2000-b", "noticed", 1887},
                                                                  {"x-c", "sent", 7},
                                                                  {"1000-a", "delivered", 1042},
                                                                  {"x-c", "delivered", 9}})
    team::log_stage(alice_.repo, id, stage, ts);
  EXPECT_EQ(sync(alice_), "推送: Ok(())  拉取: Ok(())\n"
                          "链路 1000-a: sent +0s → noticed +3s → delivered +42s\n"
                          "链路 2000-b: sent +0s → noticed just now\n"
                          "链路 x-c: sent +7s → delivered +9s\n");
}

TEST(TeamSyncText, FailureMessagesAreQuotedAndEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a \"b\" \\ c", R"("a \"b\" \\ c")"},
      {"one\ntwo\r\tend", R"("one\ntwo\r\tend")"},
      {std::string("nul\0", 4) + "\x1b[31m\x7f", R"("nul\0\u{1b}[31m\u{7f}")"},
      {"中文 'x'", "\"中文 'x'\""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(kelmo::debug_quoted(in), out);
}
