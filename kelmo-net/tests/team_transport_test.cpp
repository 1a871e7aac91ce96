// The team transport on real repositories: the git runner's limits, handles, the choice of
// remote, the repository id, the fetched namespaces, the sharing switch and withdrawal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/stat.h>

#include "kelmo_net/team/transport.h"
#include "team_fixture.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
using kelmo_test::write_file;
using team_test::TeamFixture;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

void make_executable(const fs::path& p) {
  fs::permissions(p, fs::perms::owner_all);
}

// True while the process runs: not gone and not a zombie waiting for whoever adopted it.
bool running(pid_t pid) {
  const std::string stat = kelmo_test::read_file(fmt::format("/proc/{}/stat", pid));
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

} // namespace

TEST(TeamSlug, HandleRule) {
  const std::pair<const char*, const char*> cases[] = {
      {" Dev.One_Team-2 ", "dev-one_team-2"},
      {"A..B", "a--b"},
      {"Alice@Example.com", "alice-example-com"},
      {"李@例子。", ""},      // only non-ASCII and punctuation
      {"X\xc4\xb0y", "xi-y"}, // İ lowers to i and a combining dot
      {"--x--", "x"},
      {"\xe2\x80\x83 a\t", "a"}, // Unicode blanks are trimmed
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(team::slug(in), out) << in;
}

TEST(TeamGit, CredentialsInAddressesAreHidden) {
  const std::pair<const char*, const char*> cases[] = {
      {"fatal: https://u:secret@host/x", "fatal: https://***@host/x"},
      {"ssh://git@host:22/r and http://a@b", "ssh://***@host:22/r and http://***@b"},
      {"git@host:r.git", "git@host:r.git"},     // no scheme, no secret
      {"https://host/a@b", "https://host/a@b"}, // "@" in the path
      {"'https://tok@h'", "'https://***@h'"},
      {"://x@y", "://x@y"}, // no scheme before it
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(team::hide_credentials(in), out) << in;
}

TEST(TeamGit, FailuresCarryGitsTextWithoutSecrets) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp / "r");
  EXPECT_EQ(*team::git(tmp / "r", {"rev-parse", "--abbrev-ref", "HEAD"}), "main");

  const auto failed = team::git(tmp / "r", {"ls-remote", "https://u:secret@127.0.0.1:9/x"});
  ASSERT_FALSE(failed);
  const std::string message = failed.error().to_string();
  EXPECT_THAT(message, StartsWith("git ls-remote https://***@127.0.0.1:9/x 失败: "));
  EXPECT_THAT(message, Not(HasSubstr("secret")));
}

// An ssh that would wait for a passphrase or a host key for ever is ended with everything it
// started, and the caller gets git's failure.
TEST(TeamGit, TimeLimitEndsTheWholeProcessGroup) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp / "r");
  const fs::path ssh = tmp / "slow-ssh";
  const fs::path pid_file = tmp / "ssh.pid";
  write_file(ssh, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 3000\n");
  make_executable(ssh);
  kelmo_test::ScopedEnv env("GIT_SSH_COMMAND", ssh.string());

  const auto fetched =
      team::git(tmp / "r", {"fetch", "ssh://example.invalid/x.git"}, std::chrono::seconds(2));
  ASSERT_FALSE(fetched);
  EXPECT_THAT(fetched.error().to_string(),
              StartsWith("git fetch ssh://example.invalid/x.git 失败: "));
  const pid_t pid = std::stoi(kelmo_test::read_file(pid_file));
  // The kill is delivered asynchronously: give it a moment rather than a deadline.
  for (int i = 0; i < 100 && running(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(running(pid)) << "the ssh stand-in outlived the limit";
}

class TeamTransportTest : public ::testing::Test, protected TeamFixture {};

TEST_F(TeamTransportTest, RemoteForABranch) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  git(alice.repo, {"remote", "add", "upstream", origin_.string()});
  git(alice.repo, {"config", "branch.side.remote", "upstream"});
  git(alice.repo, {"config", "branch.local.remote", "."});
  EXPECT_EQ(team::remote_for(alice.repo, "main"), "origin");
  EXPECT_EQ(team::remote_for(alice.repo, "side"), "upstream");
  EXPECT_EQ(team::remote_for(alice.repo, "local"), "origin"); // a local upstream falls back
  EXPECT_EQ(team::remote_for(alice.repo, ""), "origin");      // detached HEAD

  git(alice.repo, {"config", "--unset", "branch.main.remote"});
  git(alice.repo, {"remote", "rename", "origin", "other"});
  EXPECT_EQ(team::remote_for(alice.repo, "main"), std::nullopt);
  EXPECT_EQ(team::remote_for(tmp_ / "nowhere", "main"), std::nullopt);
}

TEST_F(TeamTransportTest, ObjectSizesPastTheLimitOnlyShowThatTheyAre) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  write_file(tmp_ / "blob", "0123456789");
  const std::string blob = git(alice.repo, {"hash-object", "-w", (tmp_ / "blob").string()});
  const struct {
    uint64_t limit;
    uint64_t size;
  } cases[] = {{10, 10}, {100, 10}, {9, 10}, {0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(team::object_size(alice.repo, blob, c.limit), c.size) << c.limit;
  EXPECT_EQ(team::object_size(alice.repo, std::string(40, '0'), 100), std::nullopt);
}

TEST_F(TeamTransportTest, RepositoryIdFollowsTheRemotesDefaultBranch) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const std::string root = git(alice.repo, {"rev-list", "--max-parents=0", "HEAD"});
  // A local history of its own does not change the id while origin/HEAD resolves.
  git(alice.repo, {"checkout", "-q", "--orphan", "elsewhere"});
  git(alice.repo, {"commit", "-q", "-m", "other root"});
  EXPECT_NE(git(alice.repo, {"rev-list", "--max-parents=0", "HEAD"}), root);
  EXPECT_EQ(team::repo_id(alice.repo), root);

  kelmo_test::TempDir empty;
  git(empty.path(), {"init", "-q"});
  EXPECT_EQ(team::repo_id(empty.path()), "");
}

TEST_F(TeamTransportTest, MyHandleNeedsAnAddressThatLeavesOne) {
  const auto alice = person("alice", "Alice", " Alice@Example.com ");
  EXPECT_EQ(team::me(alice.repo), "alice-example-com");
  git(alice.repo, {"config", "user.email", "李@例子"});
  EXPECT_EQ(team::me(alice.repo), std::nullopt);
  git(alice.repo, {"config", "--unset", "user.email"});
  EXPECT_EQ(team::me(alice.repo), std::nullopt);
}

// Which namespaces a fetch brings depends on the switch and on my handle.
TEST_F(TeamTransportTest, FetchedNamespaces) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const std::string head = git(alice.repo, {"rev-parse", "HEAD"});
  git(alice.repo, {"push", "-q", "origin", head + ":refs/kelmo/keys/bob-example-com",
                   head + ":refs/kelmo/live/bob-example-com/main",
                   head + ":refs/kelmo/msg/alice-example-com/1-bob-abcdef",
                   head + ":refs/kelmo/msg/carol-example-com/1-bob-abcdef"});
  const std::string keys = "refs/kelmo/peerkeys/bob-example-com";
  const std::string live = "refs/kelmo/team/bob-example-com/main";
  const std::string inbox = "refs/kelmo/inbox/1-bob-abcdef";
  struct Case {
    bool sharing;
    bool email;
    std::string mirrored;
  };
  const Case cases[] = {
      {false, true, keys},
      {false, false, keys},
      {true, false, keys + "\n" + live},
      {true, true, inbox + "\n" + keys + "\n" + live},
  };
  for (const auto& c : cases) {
    git(alice.repo, {"config", "kelmo.shareLive", c.sharing ? "true" : "false"});
    if (c.email)
      git(alice.repo, {"config", "user.email", "alice@example.com"});
    else
      (void)kelmo_test::try_git(alice.repo, {"config", "--unset", "user.email"});
    for (const auto& ref : {keys, live, inbox})
      (void)kelmo_test::try_git(alice.repo, {"update-ref", "-d", ref});
    ASSERT_TRUE(team::fetch(alice.repo));
    EXPECT_EQ(git(alice.repo, {"for-each-ref", "--format=%(refname)", "refs/kelmo/"}), c.mirrored)
        << c.sharing << c.email;
  }
}

TEST_F(TeamTransportTest, FetchWithoutARemoteDoesNothing) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  git(alice.repo, {"remote", "remove", "origin"});
  kelmo_test::GitLog log(tmp_.path());
  EXPECT_TRUE(team::fetch(alice.repo));
  EXPECT_EQ(log.take(" fetch "), 0);
}

TEST_F(TeamTransportTest, FetchPrunesMirrorsAndLeavesAgentCheckpointsAlone) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const auto bob = person("bob", "Bob", "bob@example.com");
  const std::string head = git(alice.repo, {"rev-parse", "HEAD"});
  git(bob.repo, {"push", "-q", "origin", head + ":refs/kelmo/keys/bob-example-com",
                 head + ":refs/kelmo/live/bob-example-com/main", head + ":refs/kelmo/agent/s1"});
  git(alice.repo, {"update-ref", "refs/kelmo/agent/mine", head});
  git(alice.repo, {"update-ref", "refs/kelmo/team/carol-example-com/main", head});

  ASSERT_TRUE(team::fetch(alice.repo));
  const std::string refs = git(alice.repo, {"for-each-ref", "--format=%(refname)", "refs/kelmo/"});
  EXPECT_EQ(refs, "refs/kelmo/agent/mine\n"
                  "refs/kelmo/peerkeys/bob-example-com\n"
                  "refs/kelmo/team/bob-example-com/main");
}

TEST_F(TeamTransportTest, SharingSwitch) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  EXPECT_TRUE(team::sharing_enabled(alice.repo));
  ASSERT_TRUE(team::set_sharing(alice.repo, false));
  EXPECT_FALSE(team::sharing_enabled(alice.repo));
  EXPECT_TRUE(team::set_sharing(alice.repo, false)); // the key was already gone
  ASSERT_TRUE(team::set_sharing(alice.repo, true));
  EXPECT_EQ(git(alice.repo, {"config", "--local", "kelmo.shareLive"}), "true");
  git(alice.repo, {"config", "kelmo.shareLive", "yes"});
  EXPECT_TRUE(team::sharing_enabled(alice.repo));
  git(alice.repo, {"config", "kelmo.shareLive", "0"});
  EXPECT_FALSE(team::sharing_enabled(alice.repo));

  // A configuration git cannot write (another git holds its lock) changes nothing either way,
  // and says so.
  ASSERT_TRUE(team::set_sharing(alice.repo, true));
  const fs::path lock = alice.repo / ".git" / "config.lock";
  write_file(lock, "");
  EXPECT_FALSE(team::set_sharing(alice.repo, false));
  EXPECT_TRUE(team::sharing_enabled(alice.repo));
  fs::remove(lock);
  ASSERT_TRUE(team::set_sharing(alice.repo, false));
  write_file(lock, "");
  EXPECT_FALSE(team::set_sharing(alice.repo, true));
  EXPECT_FALSE(team::sharing_enabled(alice.repo));
  fs::remove(lock);
}

// Turning sharing off withdraws every live reference of mine; one the remote refuses to
// delete stays pending until a later withdrawal gets it through.
TEST_F(TeamTransportTest, TurningSharingOffWithdrawsAndRetriesWhatWasRefused) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  const std::string head = git(alice.repo, {"rev-parse", "HEAD"});
  for (const char* branch : {"main", "feature/x"}) {
    git(alice.repo, {"push", "-q", "origin",
                     head + ":refs/kelmo/live/alice-example-com/" + std::string(branch)});
    git(alice.repo,
        {"update-ref", "refs/kelmo/team/alice-example-com/" + std::string(branch), head});
  }
  const fs::path refuse = tmp_ / "refuse-deletes";
  write_file(origin_ / "hooks" / "pre-receive", "#!/bin/sh\nwhile read old new ref; do\n"
                                                "  case \"$ref\" in */feature/x) [ -e '" +
                                                    refuse.string() +
                                                    "' ] && exit 1;; esac\ndone\nexit 0\n");
  make_executable(origin_ / "hooks" / "pre-receive");
  write_file(refuse, "");

  const auto off = team::set_sharing(alice.repo, false);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().to_string(), "撤回没有全部成功");
  EXPECT_FALSE(team::sharing_enabled(alice.repo));
  EXPECT_EQ(remote_ref("refs/kelmo/live/alice-example-com/main"), "");
  EXPECT_EQ(remote_ref("refs/kelmo/live/alice-example-com/feature/x"), head);
  EXPECT_TRUE(team::withdraw_pending(alice.repo));
  EXPECT_FALSE(team::withdraw_all(alice.repo));
  EXPECT_TRUE(team::withdraw_pending(alice.repo));

  fs::remove(refuse);
  EXPECT_TRUE(team::withdraw_all(alice.repo));
  EXPECT_FALSE(team::withdraw_pending(alice.repo));
  EXPECT_EQ(remote_ref("refs/kelmo/live/alice-example-com/feature/x"), "");
  EXPECT_EQ(git(alice.repo, {"for-each-ref", "refs/kelmo/team/"}), "");
}

TEST_F(TeamTransportTest, WithoutAHandleNothingCanBePending) {
  const auto alice = person("alice", "Alice", "alice@example.com");
  git(alice.repo, {"config", "--unset", "user.email"});
  git(alice.repo, {"config", "kelmo.shareLive", "false"});
  EXPECT_TRUE(team::withdraw_all(alice.repo));
  EXPECT_FALSE(team::withdraw_pending(alice.repo));
}
