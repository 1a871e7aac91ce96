// Publishing live work on real clones of a real bare remote: what a live commit holds, when
// it is republished or withdrawn, and what is never shared.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_net/team/hex.h"
#include "kelmo_net/team/identity.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/transport.h"
#include "team_fixture.h"

namespace fs = std::filesystem;
namespace team = kelmo_net::team;
namespace tc = kelmo_net::team_crypto;
using kelmo_test::write_file;
using team::Publication;
using team::ShareError;
using team_test::Person;
using team_test::TeamFixture;
using ::testing::HasSubstr;

namespace {

constexpr const char* kLiveMain = "refs/kelmo/live/alice-example-com/main";
// Kept in alice's own clone as the record of what she last published. It names the same commit as
// kLiveMain after a publication and is gone after a withdrawal.
constexpr const char* kMineMain = "refs/kelmo/team/alice-example-com/main";

// Runs each test as alice: the constructor makes her clone and then enters her environment, which
// as_alice_ holds until the test ends. The library calls in a test body therefore need no guard of
// their own.
class LiveWorkTest : public ::testing::Test, protected TeamFixture {
protected:
  LiveWorkTest() : alice_(person("alice", "Alice", "alice@example.com")), as_alice_(as(alice_)) {}

  // For calls that should succeed: an error is thrown with its text and fails the test. A test
  // that inspects the error calls team::publish directly.
  Publication publish(const fs::path& dir) {
    auto done = team::publish(dir);
    if (!done)
      throw std::runtime_error(done.error().to_string());
    return done->what;
  }
  // for-each-ref succeeds with no output when the ref is missing, so absence comes back as an
  // empty string.
  std::string local(const std::string& ref) {
    return git(alice_.repo, {"for-each-ref", "--format=%(objectname)", ref});
  }

  // Must stay above as_alice_, which is built from it: members are initialised in the order of
  // declaration.
  Person alice_;
  std::unique_ptr<kelmo_test::ScopedEnv> as_alice_;
};

} // namespace

TEST_F(LiveWorkTest, PublishesChangesSignedAndWithdrawsThemWhenReverted) {
  const fs::path& repo = alice_.repo;
  kelmo_test::GitLog log(tmp_.path());
  // The clone starts with nothing to publish and no earlier publication to withdraw, which counts
  // as Unchanged and not as NotShared.
  EXPECT_EQ(publish(repo), Publication::Unchanged);
  EXPECT_EQ(log.take(" push "), 0);

  // The ignore rule is committed and pushed first, so that it belongs to the base and the live
  // work below consists of one edit and one untracked file.
  write_file(repo / ".gitignore", "*.log\n");
  git(repo, {"add", ".gitignore"});
  git(repo, {"commit", "-q", "-m", "ignore logs"});
  git(repo, {"push", "-q", "origin", "main"});
  write_file(repo / "README.md", "hello\nchanged\n");
  write_file(repo / "new.txt", "new\n");
  write_file(repo / "debug.log", "ignored\n");
  EXPECT_EQ(publish(repo), Publication::Published);
  const std::string live = remote_ref(kLiveMain);
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(local(kMineMain), live);
  // The live tree is a whole snapshot, not a list of changes: the untouched .gitignore is in it,
  // the untracked new.txt too, while debug.log falls under *.log and stays out.
  EXPECT_EQ(git(repo, {"ls-tree", "-r", "--name-only", live}), ".gitignore\nREADME.md\nnew.txt");
  // git() trims the outer white space of its output: the file's last newline is missing here, as
  // is the leading blank of " M README.md" in the status check below.
  EXPECT_EQ(git(repo, {"show", live + ":README.md"}), "hello\nchanged");
  // With HEAD as the parent, comparing the live commit with its parent gives exactly the
  // uncommitted work.
  EXPECT_EQ(git(repo, {"rev-parse", live + "^"}), git(repo, {"rev-parse", "HEAD"}));
  const std::string message = git(repo, {"log", "-1", "--format=%B", live});
  // MatchesRegex has to match the whole message, so an additional trailer or a changed order
  // fails. The 128 hex digits are a signature of 64 bytes.
  EXPECT_THAT(message, ::testing::MatchesRegex("kelmo: main 进行中\n\nKelmo-Branch: main\n"
                                               "Kelmo-Time: [0-9]+\nKelmo-Sig: [0-9a-f]{128}"));
  EXPECT_TRUE(team::signed_by_current_key(repo, "alice-example-com", "main", live));
  // The branch name is part of what is signed, so the commit for main does not verify as work on
  // another branch.
  EXPECT_FALSE(team::signed_by_current_key(repo, "alice-example-com", "other", live));
  // The user's own index is untouched.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "M README.md\n?? new.txt");
  // Drops the pushes made so far, the test's own among them, so that the next count covers a
  // single publish().
  log.take("");

  EXPECT_EQ(publish(repo), Publication::Unchanged);
  EXPECT_EQ(log.take(" push "), 0);
  EXPECT_EQ(remote_ref(kLiveMain), live);

  // README.md gets its first content back and new.txt goes. debug.log may stay, since an ignored
  // file is not live work.
  write_file(repo / "README.md", "hello\n");
  fs::remove(repo / "new.txt");
  EXPECT_EQ(publish(repo), Publication::Withdrawn);
  EXPECT_EQ(remote_ref(kLiveMain), "");
  EXPECT_EQ(local(kMineMain), "");
}

// README.md is edited before the loop, so there is something to share throughout and NotShared can
// only come from what the case arranged.
TEST_F(LiveWorkTest, NothingIsSharedWithoutAPlaceToShareIt) {
  const fs::path& repo = alice_.repo;
  write_file(repo / "README.md", "changed\n");
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"sharing off",
       [&] {
         git(repo, {"config", "kelmo.shareLive", "false"});
       }},
      {"no handle",
       [&] {
         git(repo, {"config", "--unset", "user.email"});
       }},
      {"detached HEAD",
       [&] {
         git(repo, {"checkout", "-q", "--detach"});
       }},
      {"no remote",
       [&] {
         // Unset before the rename, because git would otherwise change branch.main.remote to the
         // new name and main would still have a remote.
         git(repo, {"config", "--unset", "branch.main.remote"});
         git(repo, {"remote", "rename", "origin", "elsewhere"});
       }},
  };
  kelmo_test::GitLog log(tmp_.path());
  for (const auto& c : cases) {
    // Undoes the case before. The rename back fails unless a remote is called elsewhere, hence
    // try_git with its result dropped. branch.main.remote is not restored, which matters to a case
    // added after the last one.
    git(repo, {"config", "kelmo.shareLive", "true"});
    git(repo, {"config", "user.email", "alice@example.com"});
    git(repo, {"checkout", "-q", "main"});
    (void)kelmo_test::try_git(repo, {"remote", "rename", "elsewhere", "origin"});
    c.arrange();
    log.take("");
    EXPECT_EQ(publish(repo), Publication::NotShared) << c.name;
    EXPECT_EQ(log.take(" push "), 0) << c.name;
    EXPECT_EQ(log.take("commit-tree"), 0) << c.name;
  }
}

TEST_F(LiveWorkTest, WhenALiveCommitIsMadeAgain) {
  const fs::path& repo = alice_.repo;
  // Unpushed commits and a clean tree are live work too.
  write_file(repo / "a.txt", "a\n");
  kelmo_test::commit_all(repo, "local work");
  EXPECT_EQ(publish(repo), Publication::Published);
  const std::string first = remote_ref(kLiveMain);

  // A new commit with the same tree: the parent changed.
  git(repo, {"commit", "-q", "--allow-empty", "-m", "empty"});
  EXPECT_EQ(publish(repo), Publication::Published);
  const std::string second = remote_ref(kLiveMain);
  EXPECT_NE(second, first);
  EXPECT_EQ(git(repo, {"rev-parse", second + "^{tree}"}),
            git(repo, {"rev-parse", first + "^{tree}"}));

  // A new key: the old live commit no longer verifies, so the same content is signed again.
  write_file(alice_.db.parent_path() / "team-keys" / "alice-example-com.key",
             tc::to_hex(tc::Seed{9}));
  // Checked before publishing again: the commit itself is unchanged, so the verdict follows the
  // key now in the folder and not the one that signed.
  EXPECT_FALSE(team::signed_by_current_key(repo, "alice-example-com", "main", second));
  EXPECT_EQ(publish(repo), Publication::Published);
  EXPECT_NE(remote_ref(kLiveMain), second);
  EXPECT_TRUE(
      team::signed_by_current_key(repo, "alice-example-com", "main", remote_ref(kLiveMain)));
}

TEST_F(LiveWorkTest, RejectedPushKeepsThePreviousRecord) {
  const fs::path& repo = alice_.repo;
  write_file(repo / "a.txt", "a\n");
  ASSERT_EQ(publish(repo), Publication::Published);
  const std::string before = local(kMineMain);
  // A pre-receive hook that exits with 1 makes git refuse the push, and what it writes to stderr
  // reaches the pushing side, where the error text picks it up.
  write_file(origin_ / "hooks" / "pre-receive", "#!/bin/sh\necho no live work here >&2\nexit 1\n");
  // git ignores a hook file that is not executable.
  fs::permissions(origin_ / "hooks" / "pre-receive", fs::perms::owner_all);
  write_file(repo / "a.txt", "b\n");
  const auto done = team::publish(repo);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error().to_string(), HasSubstr("no live work here"));
  // The error starts with the command that was run. --force is needed because a live commit has
  // HEAD as its parent and so does not descend from the live commit it replaces.
  EXPECT_THAT(done.error().to_string(),
              ::testing::StartsWith("git push --no-verify --quiet --force origin "));
  // The record still names the commit the remote holds; moving it would claim a publication that
  // never took place.
  EXPECT_EQ(local(kMineMain), before);
}

TEST_F(LiveWorkTest, SignatureNeedsItsTrailers) {
  const fs::path& repo = alice_.repo;
  const std::string head = git(repo, {"rev-parse", "HEAD"});
  const std::string tree = git(repo, {"rev-parse", "HEAD^{tree}"});
  const auto id = tc::Identity::load_or_create("alice-example-com");
  ASSERT_TRUE(id);
  // Signed for time 42 with exactly the tree and parent used in the commits below, so the trailers
  // alone decide each case.
  const std::string sig = id->sign(
      team::live_signed_bytes(team::repo_id(repo), "alice-example-com", "main", tree, head, 42));
  // The time is read as a number: "+42 " still means 42. 43 is a number but not the signed one,
  // "soon" is none, and without either trailer there is nothing to verify.
  const std::pair<std::string, bool> cases[] = {
      {"Kelmo-Time: 42\nKelmo-Sig: " + sig, true},
      {"Kelmo-Time: +42 \nKelmo-Sig: " + sig, true},
      {"Kelmo-Time: 43\nKelmo-Sig: " + sig, false},
      {"Kelmo-Time: soon\nKelmo-Sig: " + sig, false},
      {"Kelmo-Sig: " + sig, false},
      {"Kelmo-Time: 42", false},
  };
  for (const auto& [trailers, valid] : cases) {
    const std::string commit =
        git(repo, {"commit-tree", tree, "-p", head, "-m", "kelmo: main 进行中\n\n" + trailers});
    EXPECT_EQ(team::signed_by_current_key(repo, "alice-example-com", "main", commit), valid)
        << trailers;
  }
}

// Pins the signed text byte by byte: one field a line, no newline at the end, the time in decimal
// with its sign. Any change to this layout invalidates the signatures already made.
TEST_F(LiveWorkTest, SignedBytes) {
  EXPECT_EQ(team::live_signed_bytes("", "h", "feature/x", "t", "p", -5),
            "kelmo-live-v1\n\nh\nfeature/x\nt\np\n-5");
}

TEST_F(LiveWorkTest, PublishAllSkipsAgentWorktreesAndReportsFailures) {
  const fs::path& repo = alice_.repo;
  // Lies outside the repository on purpose: the worktree is skipped for the .claude/worktrees in
  // its path, not for its place below the main clone.
  const fs::path agent = tmp_ / "elsewhere" / ".claude" / "worktrees" / "a1";
  const fs::path side = tmp_ / "alice-side";
  const fs::path empty = tmp_ / "alice-empty";
  git(repo, {"worktree", "add", "-q", "-b", "agent-work", agent.string()});
  git(repo, {"worktree", "add", "-q", "-b", "side", side.string()});
  write_file(agent / "x.txt", "x\n");
  write_file(side / "y.txt", "y\n");
  write_file(repo / "README.md", "changed\n");
  EXPECT_EQ(team::publish_all(repo), std::nullopt);
  EXPECT_NE(remote_ref(kLiveMain), "");
  EXPECT_NE(remote_ref("refs/kelmo/live/alice-example-com/side"), "");
  EXPECT_EQ(remote_ref("refs/kelmo/live/alice-example-com/agent-work"), "");
  EXPECT_NE(remote_ref("refs/kelmo/keys/alice-example-com"), "");

  // A worktree on a branch without commits fails; the others are still published.
  git(repo, {"worktree", "add", "-q", "--detach", empty.string()});
  // An orphan checkout leaves HEAD on a branch with no commit, so there is nothing a live commit
  // could have as its parent.
  git(empty, {"checkout", "-q", "--orphan", "unborn"});
  write_file(repo / "README.md", "changed again\n");
  const std::string before = remote_ref(kLiveMain);
  // One failing worktree decides the result of the whole call, yet the new commit on main shows
  // that it does not stop the others.
  EXPECT_EQ(team::publish_all(repo), ShareError::Failed);
  EXPECT_NE(remote_ref(kLiveMain), before);
}

TEST_F(LiveWorkTest, PublishAllRefusals) {
  const fs::path& repo = alice_.repo;
  git(repo, {"remote", "remove", "origin"});
  EXPECT_EQ(team::publish_all(repo), ShareError::NoRemote);
  EXPECT_FALSE(fs::exists(alice_.db.parent_path() / "team-keys")) << "an identity was made";
  git(repo, {"config", "--unset", "user.email"});
  // The remote is still missing here, so getting NoEmail shows that the address is checked before
  // the remote.
  EXPECT_EQ(team::publish_all(repo), ShareError::NoEmail);
  EXPECT_EQ(team::share_error_name(ShareError::NoEmail), "NoEmail");
}
