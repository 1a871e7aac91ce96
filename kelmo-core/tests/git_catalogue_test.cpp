// The git operations the user starts, against real repositories with a local bare origin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include "kelmo_core/git_ops/catalogue.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::git_ops;
using kelmo_core::GitOp;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Git ends its answers with a newline, which would spoil comparisons with plain names. Only the
// end is trimmed; newlines between several lines stay.
std::string without_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// A bare origin and a clone of it, app/, on main with one pushed commit.
class GitCatalogue : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::origin_and_clone(origin, app);
  }
  std::string dir() const { return app.string(); }

  // Declared before origin and app because members are initialised in this order and both paths
  // are built from it.
  kelmo_test::TempDir tmp;
  fs::path origin = tmp / "origin.git";
  fs::path app = tmp / "app";
};

// A `git` first on PATH that records every call (GIT_EDITOR, then each argument) and
// succeeds without doing anything.
class GitRecorder {
public:
  explicit GitRecorder(const fs::path& folder)
      : log_(folder / "calls.log"), bin_(folder / "recorder-bin") {
    // Each field is followed by the byte 0x1f (octal 037) and each call by a newline, so arguments
    // with spaces or quotes stay whole, whereas a newline inside an argument would split the
    // record. The log path stands in single quotes in the script and so must not contain one.
    write_file(bin_ / "git", "#!/bin/sh\n{ printf '%s\\037' \"$GIT_EDITOR\"; for a in \"$@\"; do "
                             "printf '%s\\037' \"$a\"; done; echo; } >> '" +
                                 log_.string() + "'\n");
    fs::permissions(bin_ / "git", fs::perms::owner_all);
  }

  // The calls since the last take, each as its arguments after "-C <dir>" joined by "|",
  // with " (editor=…)" when GIT_EDITOR was set.
  std::vector<std::string> take() {
    // Takes one line per call apart. The fields for a forced push are "", "-C", the folder, "push"
    // and "--force-with-lease", which become "push|--force-with-lease".
    std::vector<std::string> calls;
    const std::string log = kelmo_test::read_file(log_);
    for (std::string_view line : keel::text::lines(log)) {
      std::vector<std::string> fields;
      size_t start = 0;
      // A separator also follows the last field, so cutting at separators alone loses nothing, and
      // an empty argument still gives a field.
      for (size_t cut; (cut = line.find('\x1f', start)) != std::string_view::npos; start = cut + 1)
        fields.emplace_back(line.substr(start, cut - start));
      std::string call;
      // Skips the editor, "-C" and the folder without looking at them. An operation that started
      // git without "-C <dir>" would lose its first two arguments here.
      for (size_t i = 3; i < fields.size(); ++i)
        call += (i > 3 ? "|" : "") + fields[i];
      if (!fields[0].empty())
        call += " (editor=" + fields[0] + ")";
      calls.push_back(call);
    }
    // Emptying the log ties the next take to the calls made after this one, which lets one
    // recorder serve a whole table of cases.
    fs::remove(log_);
    return calls;
  }

private:
  fs::path log_;
  fs::path bin_;
  // Declared after bin_, whose value it uses. PATH is changed only while the recorder lives, so
  // the tests that need the real git before or after it limit its lifetime with a scope or a late
  // declaration.
  kelmo_test::ScopedEnv path_{"PATH", bin_.string() + ":" + std::getenv("PATH")};
  // Clears an editor set by the environment, so that one seen in a recorded call was put there by
  // the operation.
  kelmo_test::ScopedEnv editor_{"GIT_EDITOR", std::nullopt};
};

} // namespace

TEST_F(GitCatalogue, PushSetsTheUpstreamOfANewBranchThenPushesPlainly) {
  git(app, {"checkout", "-q", "-b", "topic"});
  write_file(app / "t.txt", "t\n");
  commit_all(app, "topic work");

  // The new branch has no upstream yet, where a plain push would be refused by git's default
  // settings. This call has to notice that and set origin/topic, so that the second push can be a
  // plain one.
  const OpResult first = push(dir());
  EXPECT_TRUE(first.ok) << first.output;
  EXPECT_EQ(without_line_end(git(app, {"rev-parse", "--abbrev-ref", "topic@{u}"})), "origin/topic");

  write_file(app / "t.txt", "t\nmore\n");
  commit_all(app, "more topic work");
  const OpResult second = push(dir());
  EXPECT_TRUE(second.ok) << second.output;
  EXPECT_EQ(git(origin, {"rev-parse", "topic"}), git(app, {"rev-parse", "HEAD"}));
}

TEST_F(GitCatalogue, DeletingLocallyAndRemotelyReportsBothSections) {
  git(app, {"branch", "local-only"});
  // The local half succeeds and the remote half fails. The result counts as failed, yet both
  // halves run and both reports are kept, so the user sees that the local branch is gone.
  const OpResult branch = branch_delete_both(dir(), "local-only");
  EXPECT_FALSE(branch.ok); // origin never had it
  EXPECT_THAT(branch.output, StartsWith("[本地]\nDeleted branch local-only"));
  EXPECT_THAT(branch.output, HasSubstr("\n\n[远程]\nerror:"));
  EXPECT_TRUE(git(app, {"branch", "--list", "local-only"}).empty());

  git(app, {"tag", "v1"});
  git(app, {"push", "-q", "origin", "v1"});
  const OpResult tag = tag_delete_both(dir(), "v1");
  EXPECT_TRUE(tag.ok) << tag.output;
  EXPECT_THAT(tag.output, HasSubstr("[远程]\nTo "));
  EXPECT_TRUE(git(origin, {"tag", "--list", "v1"}).empty());
}

TEST_F(GitCatalogue, NewWorktreeGoesBesideTheRepository) {
  const OpResult r = worktree_add(dir(), "feature/login");
  EXPECT_TRUE(r.ok) << r.output;
  // The "/" of the branch name turns into "-" in the folder name, which keeps the worktree
  // directly beside app; the branch keeps its real name.
  const fs::path created = tmp / "app-feature-login";
  ASSERT_TRUE(fs::is_directory(created));
  EXPECT_EQ(without_line_end(git(created, {"branch", "--show-current"})), "feature/login");

  // An existing folder is git's to refuse.
  const OpResult again = worktree_add(dir(), "feature/login");
  EXPECT_FALSE(again.ok);
  EXPECT_THAT(again.output, HasSubstr("already exists"));
}

TEST(WorktreeAddPath, OneDashPerCharacterThatIsNoLetterOrDigit) {
  // The third case has five dashes: one joins the parts and four stand for the characters 修, 复,
  // "/" and ü. Letters and digits here mean the ASCII ones; counting bytes would give nine dashes
  // after the joining one.
  struct Case {
    std::string dir, branch, path;
  } cases[] = {
      {"/repos/app", "feature/login", "/repos/app-feature-login"},
      {"/repos/app/", "a//b", "/repos/app-a--b"},  // nothing collapsed; a trailing "/" ignored
      {"/repos/app", "修复/ü", "/repos/app-----"}, // one dash per character, not per byte
      {"/repos/my app", "Fix_1.2", "/repos/my app-Fix-1-2"},
      {"/", "x", "/wt-x"}, // no last component, no parent
  };
  for (const auto& c : cases)
    EXPECT_EQ(worktree_add_path(c.dir, c.branch), c.path) << c.dir << " " << c.branch;
}

TEST_F(GitCatalogue, CloneMakesTheFolderFromTheAddressAndNeverOverwrites) {
  const fs::path parent = tmp / "clones";
  fs::create_directories(parent);
  // Spaces around the address and the trailing "/" are dropped before the name is taken, so
  // "origin.git/" gives the folder "origin".
  const CloneResult made = clone("  " + origin.string() + "/  ", parent.string());
  EXPECT_TRUE(made.result.ok) << made.result.output;
  EXPECT_EQ(made.path, (parent / "origin").string());
  EXPECT_TRUE(fs::exists(parent / "origin" / "README.md"));

  // Installed only now because the first clone needs the real git. The empty log at the end shows
  // that the existing folder was noticed without starting git.
  GitRecorder recorder(tmp.path());
  const CloneResult again = clone(origin.string(), parent.string());
  EXPECT_FALSE(again.result.ok);
  EXPECT_EQ(again.result.output, "目标目录已存在: " + (parent / "origin").string());
  EXPECT_EQ(again.path, (parent / "origin").string());
  EXPECT_TRUE(recorder.take().empty());
}

TEST(CloneDirName, LastPieceOfTheAddressWithoutGit) {
  // Both "/" and ":" end the part before the name, which covers the short ssh form "host:app.git".
  // When nothing is left, as for ".git" with its ending removed, the name falls back to "repo".
  struct Case {
    std::string address, name;
  } cases[] = {
      {"https://host.example/team/app.git/", "app"},
      {"git@host.example:team/app.git", "app"},
      {"host:app.git", "app"},
      {"app", "app"},
      {"  /srv/git/app//  ", "app"},
      {"https://host.example/team/.git", "repo"},
      {"", "repo"},
      {"https://host.example/team/app.git.git", "app.git"}, // one ".git" only
  };
  for (const auto& c : cases)
    EXPECT_EQ(clone_dir_name(c.address), c.name) << c.address;
}

TEST_F(GitCatalogue, AmendWithABlankMessageKeepsTheMessage) {
  write_file(app / "late.txt", "forgotten\n");
  // The new file was never added, so its presence in HEAD afterwards shows that amending stages
  // the whole worktree first. The count of 1 shows that the commit was replaced and not followed
  // by another.
  const OpResult kept = commit_amend(dir(), "  \n ");
  EXPECT_TRUE(kept.ok) << kept.output;
  EXPECT_EQ(without_line_end(git(app, {"log", "-1", "--format=%s"})), "first");
  EXPECT_EQ(without_line_end(git(app, {"ls-tree", "--name-only", "HEAD", "late.txt"})), "late.txt");
  EXPECT_EQ(without_line_end(git(app, {"rev-list", "--count", "HEAD"})), "1");

  const OpResult renamed = commit_amend(dir(), "first, with late.txt");
  EXPECT_TRUE(renamed.ok) << renamed.output;
  EXPECT_EQ(without_line_end(git(app, {"log", "-1", "--format=%s"})), "first, with late.txt");
}

TEST_F(GitCatalogue, AFailingAddEndsTheCommitWithItsReport) {
  write_file(app / "new.txt", "new\n");
  write_file(app / ".git" / "index.lock", ""); // another git holds the index
  // The std::string argument selects the git_ops operation, which returns an OpResult; called with
  // an fs::path, as in the other tests, the same name means the fixture's helper. The report must
  // come from the failed add, with no commit tried after it.
  const OpResult r = commit_all(dir(), "never made");
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.output, HasSubstr("index.lock"));
  EXPECT_EQ(without_line_end(git(app, {"rev-list", "--count", "HEAD"})), "1");
}

TEST_F(GitCatalogue, ContinuingAResolvedMergeCommitsWithoutAnEditor) {
  git(app, {"checkout", "-q", "-b", "other"});
  write_file(app / "README.md", "other\n");
  commit_all(app, "other side");
  git(app, {"checkout", "-q", "main"});
  write_file(app / "README.md", "main\n");
  commit_all(app, "main side");

  // Both branches rewrote the same line of README.md, so the merge stops with a conflict and stays
  // pending.
  const OpResult stopped = merge(dir(), "other");
  EXPECT_FALSE(stopped.ok);
  ASSERT_TRUE(pending_state(dir()).has_value());

  // An editor that fails shows that none was asked for.
  kelmo_test::ScopedEnv failing_editor("GIT_EDITOR", "false");
  write_file(app / "README.md", "main and other\n");
  // The resolved file has not been staged by the test: merge_continue does that itself, since git
  // refuses to continue while a file is unmerged.
  const OpResult done = merge_continue(dir());
  EXPECT_TRUE(done.ok) << done.output;
  EXPECT_FALSE(pending_state(dir()).has_value());
  // %P prints the parent hashes with a space between them: 40 + 1 + 40 = 81 characters, where a
  // commit with one parent would give 40.
  EXPECT_EQ(without_line_end(git(app, {"log", "-1", "--format=%P"})).size(), 81u); // two parents
}

TEST_F(GitCatalogue, EachMenuCodeReachesItsGitArguments) {
  // Computed and not written out, because the temporary folder differs from run to run.
  const std::string wt_path = worktree_add_path(dir(), "feat/x");
  struct Case {
    GitOp op;
    std::string text, second;
    // The calls git should receive, in order. The recorder succeeds at each call, so Push takes
    // its question for an upstream as answered and goes on to a plain push, and two-step
    // operations reach their second step. The editor "true" of the continue rows exits at once
    // with success, which accepts the prepared message.
    std::vector<std::string> calls;
  } cases[] = {
      {GitOp::Push, "", "", {"rev-parse|--abbrev-ref|--symbolic-full-name|@{u}", "push"}},
      {GitOp::PushForce, "", "", {"push|--force-with-lease"}},
      {GitOp::PushBranch, "feat/x", "", {"push|-u|origin|feat/x"}},
      {GitOp::PushTag, "v1", "", {"push|origin|refs/tags/v1"}},
      {GitOp::Pull, "", "", {"pull"}},
      {GitOp::PullRebase, "", "", {"pull|--rebase"}},
      {GitOp::Fetch, "", "", {"fetch|--all|--prune"}},
      {GitOp::Rebase, "origin/main", "", {"rebase|origin/main"}},
      {GitOp::Merge, "feat/x", "", {"merge|--no-edit|feat/x"}},
      {GitOp::CherryPick, "abc123", "", {"cherry-pick|abc123"}},
      {GitOp::CommitAll, "it's \"done\"", "", {"add|-A", "commit|-m|it's \"done\""}},
      {GitOp::CommitStaged, "-m looks like an option", "", {"commit|-m|-m looks like an option"}},
      {GitOp::CommitAmend, "", "", {"add|-A", "commit|--amend|--no-edit"}},
      {GitOp::CommitAmend, "new", "", {"add|-A", "commit|--amend|-m|new"}},
      {GitOp::DiscardAll, "", "", {"restore|--source=HEAD|--staged|--worktree|--|.", "clean|-fd"}},
      {GitOp::DiscardFile,
       "a b.txt",
       "",
       {"restore|--source=HEAD|--staged|--worktree|--|a b.txt", "clean|-fd|--|a b.txt"}},
      {GitOp::ResetSoft, "HEAD~1", "", {"reset|--soft|HEAD~1"}},
      {GitOp::ResetMixed, "HEAD~1", "", {"reset|--mixed|HEAD~1"}},
      {GitOp::ResetHard, "HEAD~1", "", {"reset|--hard|HEAD~1"}},
      {GitOp::BranchCreate, "feat/x", "", {"checkout|-b|feat/x"}},
      {GitOp::BranchSwitch, "feat/x", "", {"checkout|feat/x"}},
      {GitOp::BranchDelete, "feat/x", "", {"branch|-D|feat/x"}},
      {GitOp::WorktreeAdd, "feat/x", "", {"worktree|add|" + wt_path + "|-b|feat/x"}},
      {GitOp::WorktreeRemove, "/repos/app-x", "", {"worktree|remove|--force|/repos/app-x"}},
      {GitOp::StashPush, "", "", {"stash|push|-u"}},
      {GitOp::StashPush, "wip", "", {"stash|push|-u|-m|wip"}},
      {GitOp::StashApply, "stash@{1}", "", {"stash|apply|stash@{1}"}},
      {GitOp::StashPop, "stash@{1}", "", {"stash|pop|stash@{1}"}},
      {GitOp::StashDrop, "stash@{1}", "", {"stash|drop|stash@{1}"}},
      {GitOp::Revert, "abc123", "", {"revert|--no-edit|abc123"}},
      {GitOp::BranchCreateAt, "feat/x", "abc123", {"branch|feat/x|abc123"}},
      {GitOp::TagCreate, "v1", "abc123", {"tag|v1|abc123"}},
      {GitOp::BranchDeleteRemote, "feat/x", "", {"push|origin|--delete|feat/x"}},
      {GitOp::BranchDeleteBoth, "feat/x", "", {"branch|-D|feat/x", "push|origin|--delete|feat/x"}},
      {GitOp::TagDelete, "v1", "", {"tag|-d|v1"}},
      {GitOp::TagDeleteRemote, "v1", "", {"push|origin|--delete|refs/tags/v1"}},
      {GitOp::TagDeleteBoth, "v1", "", {"tag|-d|v1", "push|origin|--delete|refs/tags/v1"}},
      {GitOp::MergeAbort, "", "", {"merge|--abort"}},
      {GitOp::MergeContinue, "", "", {"add|-A", "merge|--continue (editor=true)"}},
      {GitOp::RebaseAbort, "", "", {"rebase|--abort"}},
      {GitOp::RebaseContinue, "", "", {"add|-A", "rebase|--continue (editor=true)"}},
      {GitOp::CherryPickAbort, "", "", {"cherry-pick|--abort"}},
      {GitOp::CherryPickContinue, "", "", {"add|-A", "cherry-pick|--continue (editor=true)"}},
  };
  // A set, because CommitAmend and StashPush have two rows each, with and without a text. The size
  // check at the end makes the test fail when a new code is added without a row.
  std::set<GitOp> covered;
  GitRecorder recorder(tmp.path());
  for (const auto& c : cases) {
    const OpResult r = run_op(c.op, dir(), c.text, c.second);
    EXPECT_TRUE(r.ok) << int(c.op) << ": " << r.output;
    EXPECT_EQ(recorder.take(), c.calls) << "code " << int(c.op);
    covered.insert(c.op);
  }
  EXPECT_EQ(covered.size(), size_t{kelmo_core::kGitOpCount} - 1); // all but CreateMr
}

TEST_F(GitCatalogue, TextsThatGitWouldTakeForOptionsAreRefusedBeforeGitStarts) {
  const std::string evil = "--upload-pack=touch x";
  const std::string refusal = "参数不能以 \"-\" 开头: " + evil;
  {
    // The scope ends the recorder's hold on PATH, so the checks after it run the real git.
    GitRecorder recorder(tmp.path());
    for (GitOp op : {GitOp::PushBranch,
                     GitOp::Rebase,
                     GitOp::Merge,
                     GitOp::CherryPick,
                     GitOp::ResetHard,
                     GitOp::BranchCreate,
                     GitOp::BranchSwitch,
                     GitOp::BranchDelete,
                     GitOp::WorktreeAdd,
                     GitOp::WorktreeRemove,
                     GitOp::StashApply,
                     GitOp::StashPop,
                     GitOp::StashDrop,
                     GitOp::Revert,
                     GitOp::BranchCreateAt,
                     GitOp::TagCreate,
                     GitOp::BranchDeleteRemote,
                     GitOp::BranchDeleteBoth,
                     GitOp::TagDelete,
                     GitOp::TagDeleteBoth}) {
      // "HEAD" is a harmless second argument, so for operations that take a revision the refusal
      // can only come from the first text.
      const OpResult r = run_op(op, dir(), evil, "HEAD");
      EXPECT_FALSE(r.ok) << int(op);
      EXPECT_EQ(r.output, refusal) << int(op);
    }
    // The revision of a new branch or tag is checked as well.
    EXPECT_EQ(run_op(GitOp::TagCreate, dir(), "v1", "--exec=touch x").output,
              "参数不能以 \"-\" 开头: --exec=touch x");
    // The leading space checks the order of steps: the address must be trimmed before its first
    // character is tested, or " --upload-pack" would slip through as a plain address.
    const CloneResult cloned = clone(" " + evil, tmp.str());
    EXPECT_FALSE(cloned.result.ok);
    EXPECT_EQ(cloned.result.output, refusal);
    // The address has neither "/" nor ":", so all of it becomes the folder name.
    EXPECT_EQ(cloned.path, (tmp / evil).string());
    EXPECT_TRUE(recorder.take().empty());
  }
  // With the real git too, nothing ran: no x anywhere.
  EXPECT_FALSE(push_branch(dir(), evil).ok);
  EXPECT_FALSE(clone(evil, tmp.str()).result.ok);
  // Had the "touch x" in the text been run, x would lie in the repository, in the clone's parent
  // or in the folder the test runs in.
  EXPECT_FALSE(fs::exists(app / "x"));
  EXPECT_FALSE(fs::exists(tmp / "x"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
}

// A push over ssh whose passphrase prompt reads the terminal: the prompt must fail at once,
// also when the caller has a controlling terminal of its own.
TEST_F(GitCatalogue, PushFailsInsteadOfPromptingOnATerminal) {
  const fs::path prompt = tmp / "ssh-prompt";
  const fs::path asked = tmp / "asked";
  // Stands in for ssh. It exits with 255 at once when /dev/tty cannot be opened; otherwise it
  // prompts, waits for an answer and leaves the "asked" file as a trace.
  write_file(prompt, "#!/bin/sh\nprintf 'Enter passphrase: ' > /dev/tty || exit 255\n"
                     "read answer < /dev/tty\ntouch '" +
                         asked.string() + "'\nexit 255\n");
  fs::permissions(prompt, fs::perms::owner_all);
  git(app, {"config", "core.sshCommand", prompt.string()});
  git(app, {"remote", "set-url", "origin", "ssh://git@host.invalid/team/app.git"});

  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // A child process is needed because taking a new controlling terminal means leaving the session,
  // which the test runner itself should not do.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Become a session leader whose controlling terminal is a fresh pseudo-terminal.
    ::close(report[0]);
    ::setsid();
    // O_NOCTTY keeps the master side from becoming the controlling terminal; that part is meant
    // for the slave side.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    bool tty = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0;
    if (tty) {
      // Opened without O_NOCTTY: on Linux a session leader that has no controlling terminal gets
      // the first one it opens this way. Opening /dev/tty afterwards proves that it worked.
      const int slave = ::open(::ptsname(master), O_RDWR);
      tty = slave >= 0 && ::isatty(slave) && ::open("/dev/tty", O_RDWR) >= 0;
    }
    const OpResult r = push(app.string());
    // The first line sums up the setup and the outcome, and git's own report follows, so that the
    // parent can judge all of it from one text.
    const std::string answer =
        std::string(tty ? "tty " : "no-tty ") + (r.ok ? "ok\n" : "failed\n") + r.output;
    [[maybe_unused]] auto w = ::write(report[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string answer;
  // A prompt that did reach the terminal would wait forever, as nobody answers it. The deadline
  // turns that into a failed check, after which the child is killed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buf[4096];
  // Reads until the child exits, which closes the last write end of the pipe and makes read return
  // 0, or until time runs out. The remaining time is worked out anew in each round, so slow
  // partial output cannot extend the limit.
  for (;;) {
    pollfd p{report[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
      break;
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n <= 0)
      break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(report[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // The "tty" part matters as much as "failed": without a controlling terminal in the child the
  // prompt could not have appeared anyway, and the test would prove nothing.
  EXPECT_THAT(answer, StartsWith("tty failed\n")) << answer;
  EXPECT_THAT(answer, HasSubstr("Could not read from remote repository")) << answer;
  EXPECT_FALSE(fs::exists(asked));
}
