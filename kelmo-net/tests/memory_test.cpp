// Turn memory on real repositories and a real ledger: checkpoints, their chains, restoring
// a turn, pruning, recall and the previous session's account.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <sys/stat.h>

#include "agent_language.h"
#include "keel/text.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/memory.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace memory = kelmo_net::memory;
namespace ledger = kelmo_net::ledger;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::write_file;

namespace {

// Git ends its output with a newline, which would make equal object ids compare unequal.
std::string trimmed(const std::string& s) {
  return std::string(keel::text::trim(s));
}

// A repository and a ledger of its own (KELMO_DB) for one test.
class MemoryTest : public ::testing::Test {
protected:
  // KELMO_DB has to be set before anything opens the default ledger, since functions such as
  // memory::prune take no ledger argument and find it through the environment.
  void SetUp() override {
    kelmo_test::isolate_git();
    ::setenv("KELMO_DB", (tmp_ / "k.db").c_str(), 1);
    kelmo_test::init_repo(repo_);
  }
  // Without this, a later test in the same process would inherit a path into this test's temporary
  // folder.
  void TearDown() override { ::unsetenv("KELMO_DB"); }

  // Opens the ledger anew on each call, so a test reads what was really stored. A failed open
  // surfaces through value().
  ledger::Ledger db() { return ledger::Ledger::open_default().value(); }
  std::string rev(const std::string& what) { return trimmed(git(repo_, {"rev-parse", what})); }
  std::string tree_at(const std::string& what) { return rev(what + "^{tree}"); }

  // Declared before repo_, whose path is built from it.
  kelmo_test::TempDir tmp_;
  fs::path repo_ = tmp_ / "repo";
};

// The Part's plain recipe, run by hand: HEAD read into a fresh index, tracked changes
// added, then the untracked files git does not ignore and that are at most 1 MiB.
std::string plain_tree(const fs::path& repo, const fs::path& index) {
  // GIT_INDEX_FILE points git at a private index, so the recipe never touches the repository's
  // own. A failing command throws, so a broken recipe cannot pass for a result.
  const auto run = [&](std::vector<std::string> args) {
    keel::process::Command cmd{.program = "git", .args = {"-C", repo.string()}};
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    cmd.env_set = {{"GIT_INDEX_FILE", index.string()}};
    auto out = keel::process::run(cmd);
    if (!out || !out->success())
      throw std::runtime_error("git failed");
    return out->out;
  };
  // Callers reuse the same index path, so the one left by an earlier call must go first.
  fs::remove(index);
  run({"read-tree", "HEAD"});
  // Takes up changes and deletions of tracked files only; untracked ones need the size check
  // below.
  run({"add", "-u", "--", "."});
  // With -z the names are separated by NUL and left unquoted, so names with newlines, quotes or
  // non-ASCII letters arrive intact.
  const std::string listed = run({"ls-files", "-o", "--exclude-standard", "-z"});
  std::vector<std::string> add = {"add", "--"};
  // For "a\0b\0" the pieces start at 0 and 2, and start 4 equals the size and ends the loop. The
  // min handles a last name without a NUL, where find returns npos.
  for (size_t start = 0, end; start < listed.size(); start = end + 1) {
    end = std::min(listed.find('\0', start), listed.size());
    const std::string path = listed.substr(start, end - start);
    // The regular-file test must come before file_size, which throws for a folder. Both follow
    // links, so a link to a small file passes and git then adds the link itself.
    if (!path.empty() && fs::is_regular_file(repo / path) && fs::file_size(repo / path) <= 1048576)
      add.push_back(path);
  }
  // The list already holds "add" and "--", so more than two entries means at least one path.
  if (add.size() > 2)
    run(add);
  // Stores the private index as a tree object and prints its id. Equal content gives equal ids,
  // which is why comparing two ids compares whole trees.
  return trimmed(run({"write-tree"}));
}

} // namespace

TEST_F(MemoryTest, WorktreeTreeKeepsTheUsersIndexAndMatchesThePlainRecipe) {
  write_file(repo_ / ".gitignore", "*.log\n");
  write_file(repo_ / "gone.txt", "gone\n");
  write_file(repo_ / "staged.txt", "one\n");
  kelmo_test::commit_all(repo_, "base");
  // Staging this change makes the index differ from HEAD, while README.md below is changed without
  // being staged. The tree must hold the working copy of both.
  write_file(repo_ / "staged.txt", "two\n");
  git(repo_, {"add", "staged.txt"});
  write_file(repo_ / "README.md", "unstaged\n");
  fs::remove(repo_ / "gone.txt");
  write_file(repo_ / "debug.log", "ignored\n");
  // 1048576 bytes is exactly the limit and is kept; the next file is one byte over it and is left
  // out.
  write_file(repo_ / "new" / "fits.bin", std::string(1048576, 'x'));
  write_file(repo_ / "new" / "too-big.bin", std::string(1048577, 'x'));
  // The raw bytes are kept, because an index can be rewritten without any visible difference in
  // git status.
  const std::string index_before = read_file(repo_ / ".git" / "index");
  const std::string status_before = git(repo_, {"status", "--porcelain"});

  const auto tree = memory::worktree_tree(repo_);
  ASSERT_TRUE(tree) << tree.error().to_string();
  EXPECT_EQ(*tree, plain_tree(repo_, tmp_ / "plain.index"));
  const std::string names = git(repo_, {"ls-tree", "-r", "--name-only", *tree});
  // The deleted gone.txt, the ignored debug.log and the oversized file are absent; the unstaged
  // and untracked files are present.
  EXPECT_EQ(names, ".gitignore\nREADME.md\nnew/fits.bin\nstaged.txt\n");
  EXPECT_EQ(read_file(repo_ / ".git" / "index"), index_before);
  EXPECT_EQ(git(repo_, {"status", "--porcelain"}), status_before);

  // In the middle of a conflicted merge the user's index cannot be merged into: the tree is
  // still the plain one.
  kelmo_test::commit_all(repo_, "everything");
  // HEAD~1 is the "base" commit. Both branches then change README.md from there in different ways,
  // which guarantees the conflict.
  git(repo_, {"switch", "-q", "-c", "other", "HEAD~1"});
  write_file(repo_ / "README.md", "theirs\n");
  kelmo_test::commit_all(repo_, "other side");
  git(repo_, {"switch", "-q", "main"});
  // The merge has to fail: that is what leaves unmerged entries in the index, which git cannot
  // write out as a tree.
  EXPECT_FALSE(kelmo_test::try_git(repo_, {"merge", "-q", "other"}));
  const auto conflicted = memory::worktree_tree(repo_);
  ASSERT_TRUE(conflicted) << conflicted.error().to_string();
  EXPECT_EQ(*conflicted, plain_tree(repo_, tmp_ / "plain.index"));
}

// While the user's index holds HEAD, the tree is built from a copy of it and one status; with
// anything staged, it is built by the plain recipe. Both must give the plain recipe's tree.
TEST_F(MemoryTest, WorktreeTreeFromTheUsersIndexMatchesThePlainRecipe) {
  // Each change runs on a fresh repository whose gone.txt has already been edited without staging,
  // so the first case needs no change of its own.
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> change;
    bool from_users_index; // else by the plain recipe, which starts with a read-tree
  } cases[] = {
      {"one modified file", [](const fs::path&) {}, true},
      {"modified, deleted, made executable, retargeted link",
       [](const fs::path& r) {
         write_file(r / "README.md", "changed\n");
         fs::remove(r / "gone.txt");
         // Only the mode changes here, not the content, and a tree records the executable bit.
         fs::permissions(r / "tool.sh", fs::perms::owner_exec, fs::perm_options::add);
         // The old link has to go first, as create_symlink fails when the name exists.
         fs::remove(r / "link");
         fs::create_symlink("tool.sh", r / "link");
       },
       true},
      {"untracked: nested, ignored, too big, odd names, a link, a fifo, a repository",
       [](const fs::path& r) {
         write_file(r / "u" / "a" / "deep.txt", "d\n");
         write_file(r / "u" / "skip.log", "ignored\n");
         write_file(r / "big.bin", std::string(1048577, 'x'));
         write_file(r / "fits.bin", std::string(1048576, 'x'));
         // Names that git would quote or read as a pattern if they were passed on carelessly: a
         // newline, double quotes, brackets and a star.
         write_file(r / "line\nbreak.txt", "n\n");
         write_file(r / "say \"hi\" [*].txt", "q\n");
         write_file(r / "文件.txt", "w\n");
         fs::create_symlink("README.md", r / "new-link");
         ::mkfifo((r / "pipe").c_str(), 0600);
         write_file(r / "nested" / "inner.txt", "i\n");
         git(r / "nested", {"init", "-q"});
       },
       true},
      {"a file replaced by a folder that also holds what is left out",
       [](const fs::path& r) {
         // A tree cannot hold gone.txt both as a file and as a folder, so the old entry must leave
         // before gone.txt/inside.txt can enter.
         fs::remove(r / "gone.txt");
         write_file(r / "gone.txt" / "inside.txt", "i\n");
         write_file(r / "gone.txt" / "big.bin", std::string(1048577, 'x'));
         write_file(r / "gone.txt" / "skip.log", "ignored\n");
       },
       true},
      {"staged change",
       [](const fs::path& r) {
         git(r, {"add", "gone.txt", "README.md"});
       },
       false},
      {"staged removal kept on disk",
       [](const fs::path& r) {
         // The file leaves the index but stays on disk, so the index no longer matches HEAD
         // although the working files are unchanged by this step.
         git(r, {"rm", "-q", "--cached", "gone.txt"});
       },
       false},
      {"intended to be added",
       [](const fs::path& r) {
         write_file(r / "later.txt", "l\n");
         // Records the name in the index without its content, which is enough to make the index
         // differ from HEAD.
         git(r, {"add", "-N", "later.txt"});
       },
       false},
  };
  // The loop variable must be a reference: its address minus the start of the array gives the
  // number in the folder name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path r = tmp_ / ("r-" + std::to_string(&c - cases));
    kelmo_test::init_repo(r);
    write_file(r / ".gitignore", "*.log\n");
    write_file(r / "gone.txt", "gone\n");
    write_file(r / "tool.sh", "echo\n");
    fs::create_symlink("gone.txt", r / "link");
    kelmo_test::commit_all(r, "base");
    write_file(r / "gone.txt", "edited\n"); // every case but the first has some change
    c.change(r);
    // Taken after the change, since some cases stage something themselves.
    const std::string index_before = read_file(r / ".git" / "index");

    // Holds an error until it is assigned, so that the result can outlive the log's scope.
    keel::Result<std::string> tree = keel::Error("not built");
    {
      // The log covers worktree_tree alone. It must be gone before plain_tree runs, as that calls
      // read-tree itself.
      kelmo_test::GitLog log(tmp_ / "log");
      tree = memory::worktree_tree(r);
      // No read-tree means that the tree came from a copy of the user's index; at least one means
      // the plain recipe.
      EXPECT_EQ(log.take("read-tree") == 0, c.from_users_index);
    }
    ASSERT_TRUE(tree) << tree.error().to_string();
    EXPECT_EQ(*tree, plain_tree(r, tmp_ / "plain.index"));
    EXPECT_EQ(read_file(r / ".git" / "index"), index_before);
  }
}

TEST_F(MemoryTest, CheckpointsChainWhileHeadStaysAnAncestor) {
  const std::string base = rev("HEAD");
  write_file(repo_ / "a.txt", "1\n");
  // The arguments after the session are the prompt, the session log and the reply. The first
  // checkpoint has no predecessor, so its parent is HEAD.
  const auto t1 = memory::record_turn(repo_, "s1", "first", std::nullopt, "done one");
  ASSERT_TRUE(t1) << t1.error().to_string();
  ASSERT_FALSE(t1->checkpoint.empty());
  EXPECT_EQ(rev(t1->checkpoint + "^"), base);
  EXPECT_EQ(t1->files, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(t1->head, base);
  EXPECT_EQ(t1->branch, "main");
  EXPECT_EQ(rev("refs/kelmo/agent/s1"), t1->checkpoint);
  // The message has the shortened prompt as its subject, then the prompt and the reply, each under
  // its Chinese label.
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%an <%ae>%n%B", t1->checkpoint}),
            "Claude · kelmo 检查点 <checkpoint@kelmo.invalid>\n[agent] first\n\n提问:first\n\n"
            "回复:done one\n\n");

  write_file(repo_ / "a.txt", "2\n");
  const auto t2 = memory::record_turn(repo_, "s1", "second", std::nullopt, std::nullopt);
  ASSERT_TRUE(t2 && !t2->checkpoint.empty());
  // HEAD has not moved, so the second checkpoint hangs on the first. The user's branch and status
  // stay as they were: a.txt is still untracked.
  EXPECT_EQ(rev(t2->checkpoint + "^"), t1->checkpoint);
  EXPECT_EQ(rev("HEAD"), base);
  EXPECT_EQ(git(repo_, {"status", "--porcelain"}), "?? a.txt\n");

  // Nothing changed since the last checkpoint: no commit, the reference stays.
  const auto idle = memory::record_turn(repo_, "s1", "", std::nullopt, std::nullopt);
  ASSERT_TRUE(idle);
  EXPECT_TRUE(idle->checkpoint.empty());
  EXPECT_TRUE(idle->files.empty());
  EXPECT_EQ(idle->head, base);
  EXPECT_EQ(rev("refs/kelmo/agent/s1"), t2->checkpoint);

  // Another session of the worktree chains on the latest checkpoint.
  write_file(repo_ / "b.txt", "b\n");
  const auto other = memory::record_turn(repo_, "s2", "other", std::nullopt, std::nullopt);
  ASSERT_TRUE(other && !other->checkpoint.empty());
  // The parent is the latest checkpoint of the worktree, not of the session. As a.txt is already
  // in that parent, only b.txt counts as a file of this turn.
  EXPECT_EQ(rev(other->checkpoint + "^"), t2->checkpoint);
  EXPECT_EQ(other->files, std::vector<std::string>{"b.txt"});

  // After the user commits, the next checkpoint starts from the new HEAD.
  kelmo_test::commit_all(repo_, "user commit");
  write_file(repo_ / "c.txt", "c\n");
  const auto t3 = memory::record_turn(repo_, "s1", "third", std::nullopt, std::nullopt);
  ASSERT_TRUE(t3 && !t3->checkpoint.empty());
  // The user's commit is not an ancestor of t2, so continuing that chain would leave the commit
  // out of the history; the chain starts again at HEAD.
  EXPECT_EQ(rev(t3->checkpoint + "^"), rev("HEAD"));

  const auto rows = db().turns_for_workdir(repo_, 10).value();
  // Rows come newest first: third, other, idle, second, first. The idle turn has a row although it
  // made no checkpoint.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].checkpoint, t3->checkpoint);
  EXPECT_EQ(rows[4].summary, "done one");
  EXPECT_EQ(rows[4].prompt, "first");
}

TEST_F(MemoryTest, SubjectsSummariesAndLongMessages) {
  // A prompt far beyond the limit of one command-line argument still gets its checkpoint.
  const std::string huge(300 * 1024, 'p');
  write_file(repo_ / "x.txt", "x\n");
  const auto big = memory::record_turn(repo_, "s", huge, std::nullopt, std::nullopt);
  ASSERT_TRUE(big && !big->checkpoint.empty());
  // The subject keeps 72 characters of the prompt and marks the cut with an ellipsis.
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s", big->checkpoint}),
            "[agent] " + std::string(72, 'p') + "…\n");

  // A blank reply falls back to the session log's last assistant text.
  const fs::path log = tmp_ / "s.jsonl";
  // The last assistant entry wins over "old". Its text blocks are joined by a newline and the
  // tool_use block is skipped, giving " a \nb", which is trimmed to "a \nb". The user entry and
  // the line that is not JSON after it do not get in the way.
  write_file(log, R"({"type":"assistant","message":{"content":[{"type":"text","text":"old"}]}})"
                  "\n"
                  R"({"type":"assistant","message":{"content":[{"type":"text","text":" a "},)"
                  R"({"type":"tool_use"},{"type":"text","text":"b"}]}})"
                  "\n"
                  R"({"type":"user","message":{"content":"later"}})"
                  "\nnot json\n");
  write_file(repo_ / "x.txt", "y\n");
  // Prompt and reply are both blank. The prompt is stored as given, while the subject falls back
  // to a fixed "no question" text.
  const auto t = memory::record_turn(repo_, "s", "  ", log, " \n ");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->summary, "a \nb");
  EXPECT_EQ(t->prompt, "  ");
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s", t->checkpoint}), "[agent] (没有提问)\n");
  EXPECT_EQ(memory::last_assistant_text(tmp_ / "missing.jsonl"), std::nullopt);
  // The limit counts characters, not bytes, and a text exactly at the limit gets no ellipsis.
  // Three Chinese characters take nine bytes in UTF-8, yet a limit of 2 keeps two of them whole.
  EXPECT_EQ(memory::clip("ab", 2), "ab");
  EXPECT_EQ(memory::clip("中文字", 2), "中文…");
}

// With no commit there is nothing to be a checkpoint's parent. That is not an error: the row is
// written, as its positive id shows, with head and branch empty even though the repository was
// created on main.
TEST_F(MemoryTest, ATurnWithoutAHeadCommitIsRecordedWithoutCheckpoint) {
  const fs::path empty = tmp_ / "empty";
  fs::create_directories(empty);
  git(empty, {"init", "-q", "-b", "main"});
  write_file(empty / "f.txt", "f\n");
  const auto t = memory::record_turn(empty, "s", "p", std::nullopt, "r");
  ASSERT_TRUE(t) << t.error().to_string();
  EXPECT_TRUE(t->checkpoint.empty());
  EXPECT_TRUE(t->head.empty());
  EXPECT_TRUE(t->branch.empty());
  EXPECT_GT(t->id, 0);
}

TEST_F(MemoryTest, RestorePutsTheTurnBackAndRefusesUnsafePaths) {
  // The turn covers four kinds of change: a deletion, a new file, an executable file and a link. A
  // restore has to bring back each of them.
  write_file(repo_ / "deleted-by-turn.txt", "old\n");
  kelmo_test::commit_all(repo_, "base");
  fs::remove(repo_ / "deleted-by-turn.txt");
  write_file(repo_ / "created.txt", "created\n");
  write_file(repo_ / "run.sh", "#!/bin/sh\n");
  fs::permissions(repo_ / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_symlink("created.txt", repo_ / "link");
  const auto t = memory::record_turn(repo_, "s", "p", std::nullopt, std::nullopt);
  ASSERT_TRUE(t && !t->checkpoint.empty());

  // The user then changes everything back and forth.
  write_file(repo_ / "deleted-by-turn.txt", "again\n");
  // Every path is now in the opposite state, including a plain file where the link was, so a
  // restore that skipped one would be noticed below.
  fs::remove(repo_ / "created.txt");
  write_file(repo_ / "run.sh", "changed\n");
  fs::permissions(repo_ / "run.sh", fs::perms::owner_exec, fs::perm_options::remove);
  fs::remove(repo_ / "link");
  write_file(repo_ / "link", "not a link\n");

  const std::vector<std::string> paths = {"deleted-by-turn.txt", "created.txt", "run.sh", "link"};
  ASSERT_TRUE(memory::restore(repo_, t->checkpoint, paths));
  // The checkpoint does not contain this path, so restoring it means deleting the file.
  EXPECT_FALSE(fs::exists(repo_ / "deleted-by-turn.txt"));
  EXPECT_EQ(read_file(repo_ / "created.txt"), "created\n");
  EXPECT_EQ(read_file(repo_ / "run.sh"), "#!/bin/sh\n");
  EXPECT_NE(fs::status(repo_ / "run.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
  // Checked before the target is read, because read_symlink throws on a regular file.
  ASSERT_TRUE(fs::is_symlink(repo_ / "link"));
  EXPECT_EQ(fs::read_symlink(repo_ / "link"), "created.txt");

  // Each bad path comes along with a good one: a single refused path fails the whole call. The
  // list has a parent step, an absolute path, a climb out through a subfolder, git's own folder
  // and the empty path.
  for (const char* unsafe : {"../x", "/etc/passwd", "sub/../../x", ".git/config", ""}) {
    const auto refused = memory::restore(repo_, t->checkpoint, {"created.txt", unsafe});
    EXPECT_FALSE(refused) << unsafe;
  }
  // A turn that made no checkpoint carries an empty id, which must be refused instead of being
  // handed on as a revision.
  EXPECT_FALSE(memory::restore(repo_, "", paths));
  // Well formed as an object id but naming no object, as for a checkpoint that has been cleaned
  // up; the message says just that.
  const auto gone = memory::restore(repo_, std::string(40, 'a'), paths);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "检查点已被清理,无法恢复");

  // A blob the checkpoint lists but the object store lost: the working file stays.
  write_file(repo_ / "created.txt", "mine\n");
  // The form commit:path resolves to the id of the file's blob. A loose object lies in a folder
  // named by the first two digits of its id, under the remaining digits, so removing that file
  // loses exactly this content.
  const std::string blob = trimmed(git(repo_, {"rev-parse", t->checkpoint + ":created.txt"}));
  fs::remove(repo_ / ".git" / "objects" / blob.substr(0, 2) / blob.substr(2));
  const auto lost = memory::restore(repo_, t->checkpoint, {"created.txt"});
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), "读取 created.txt");
  // The content must be read before the working file is replaced, or a failed read would cost the
  // user's version.
  EXPECT_EQ(read_file(repo_ / "created.txt"), "mine\n");
}

TEST_F(MemoryTest, PruneRunsOnceADayAndDropsIdleSessionsReferences) {
  // Forty days back, past the 30 days that prune is asked to keep.
  const int64_t old = ledger::now_secs() - 40 * 86400;
  // The row goes in through the ledger because that lets the test choose its time; the reference
  // is then set by hand. A failed ASSERT_TRUE in here leaves only the lambda, not the test.
  const auto add_old_turn = [&](const std::string& session) {
    ASSERT_TRUE(db().record_turn({.ts = old, .session = session, .workdir = repo_}));
    git(repo_, {"update-ref", "refs/kelmo/agent/" + session, "HEAD"});
  };
  const auto has_ref = [&](const std::string& session) {
    return kelmo_test::try_git(repo_,
                               {"rev-parse", "-q", "--verify", "refs/kelmo/agent/" + session});
  };
  // An unreadable stamp must count as no earlier prune, or one damaged file would stop pruning for
  // good.
  write_file(tmp_ / "last-prune", "not a number");
  add_old_turn("idle1");
  memory::prune(30);
  EXPECT_FALSE(has_ref("idle1"));
  EXPECT_TRUE(db().turns_for_workdir(repo_, 10)->empty());

  add_old_turn("idle2");
  memory::prune(30); // within a day of the last prune
  // idle2 is as old as idle1 was, so only the stamp of the first call can have kept it.
  EXPECT_TRUE(has_ref("idle2"));
  EXPECT_EQ(db().turns_for_workdir(repo_, 10)->size(), 1u);
}

// The reference of a session that worked in a linked worktree lives in the common git
// folder; once that worktree's folder is gone the pair cannot reach it and it stays, while
// the session's turns still go and a pair whose folder exists loses its reference.
TEST_F(MemoryTest, PruneLeavesTheReferenceOfASessionWhoseFolderIsGone) {
  const fs::path linked = tmp_ / "linked";
  git(repo_, {"worktree", "add", "-q", "--detach", linked.string(), "HEAD"});
  const int64_t old = ledger::now_secs() - 40 * 86400;
  // Both references are written through repo_, as linked worktrees share them with the main one;
  // only the recorded folders differ.
  for (const auto& [session, workdir] : {std::pair{"vanished", linked}, std::pair{"here", repo_}}) {
    ASSERT_TRUE(db().record_turn({.ts = old, .session = session, .workdir = workdir}));
    git(repo_, {"update-ref", memory::checkpoint_ref(session), "HEAD"});
  }
  // Only now, after its turn is recorded, does the folder disappear. Its row can still be found by
  // path below, because the ledger lookup does not need the folder.
  fs::remove_all(linked);

  memory::prune(30);
  EXPECT_TRUE(
      kelmo_test::try_git(repo_, {"rev-parse", "-q", "--verify", "refs/kelmo/agent/vanished"}));
  EXPECT_FALSE(
      kelmo_test::try_git(repo_, {"rev-parse", "-q", "--verify", "refs/kelmo/agent/here"}));
  EXPECT_TRUE(db().turns_for_workdir(linked, 10)->empty());
  EXPECT_TRUE(db().turns_for_workdir(repo_, 10)->empty());
}

// A session id git will not take inside a reference name: the turn is still recorded, with
// its head, but without a checkpoint, and no reference appears or moves.
TEST_F(MemoryTest, ASessionIdGitRefusesAsAReferenceNameGetsNoCheckpoint) {
  // A real reference named "a" gives names such as "a~1" and "a/" something to hit, so a wrong
  // update would show in the listing compared at the end.
  git(repo_, {"update-ref", "refs/kelmo/agent/a", "HEAD"});
  const std::string refs_before = git(repo_, {"for-each-ref"});
  // Each name breaks one of git's rules for reference names, among them a double dot, a space, a
  // ".lock" ending, a trailing slash and a part that starts with a dot.
  for (const char* session : {"two..dots", "has space", "a~1", "caret^", "colon:", "ends.lock",
                              "a/", "@{u}", "star*", "back\\slash", "a/.hidden"}) {
    // The content differs each time, so a missing checkpoint is due to the name and not to an
    // unchanged tree.
    write_file(repo_ / "changed.txt", std::string(session) + "\n");
    const auto t = memory::record_turn(repo_, session, "p", std::nullopt, "r");
    ASSERT_TRUE(t) << session << ": " << t.error().to_string();
    EXPECT_GT(t->id, 0) << session;
    EXPECT_TRUE(t->checkpoint.empty()) << session;
    EXPECT_TRUE(t->files.empty()) << session;
    EXPECT_EQ(t->head, rev("HEAD")) << session;
  }
  EXPECT_EQ(git(repo_, {"for-each-ref"}), refs_before);
  // One row for each of the eleven names; the limit of 20 is high enough not to hide a surplus.
  EXPECT_EQ(db().turns_for_workdir(repo_, 20)->size(), 11u);
}

TEST_F(MemoryTest, RecallAndTheLastPromptOfASession) {
  auto l = db();
  ASSERT_TRUE(
      l.record_turn({.ts = 1, .session = "s", .workdir = repo_, .prompt = "Fix the Login"}));
  EXPECT_TRUE(memory::recall(l, " \t\u3000", 5)->empty());
  // Words match in any order and without regard to case, but each must occur: "logout" alone is
  // enough to lose the turn.
  EXPECT_EQ(memory::recall(l, "LOGIN  fix", 5)->size(), 1u);
  EXPECT_TRUE(memory::recall(l, "login logout", 5)->empty());

  // Many later tool events do not hide the prompt of the turn.
  ASSERT_TRUE(l.record_event({1, "s", repo_, "UserPromptSubmit", "", "older"}));
  ASSERT_TRUE(l.record_event({2, "s", repo_, "UserPromptSubmit", "", "the prompt"}));
  ASSERT_TRUE(l.record_event({2, "t", repo_, "UserPromptSubmit", "", "someone else"}));
  for (int i = 0; i < 250; ++i)
    ASSERT_TRUE(l.record_event({3, "s", repo_, "PreToolUse", "编辑 a", ""}));
  // The lookup goes by session and folder together: the newer prompt wins over "older", and the
  // one of session "t" at the same time is not taken.
  EXPECT_EQ(l.last_prompt("s", repo_).value(), "the prompt");
  // No prompt is a successful answer holding nullopt, not an error.
  EXPECT_EQ(l.last_prompt("s", tmp_ / "elsewhere").value(), std::nullopt);
}

TEST_F(MemoryTest, LastProgressTellsOfThePreviousSession) {
  auto l = db();
  // A fixed time makes the ages in the expected texts exact.
  const int64_t now = 1'000'000;
  std::vector<std::string> twelve;
  for (char c = 'a'; c < 'a' + 12; ++c)
    twelve.push_back(std::string(1, c) + ".rs");
  const auto turn = [&](int64_t ts, const char* session, std::string prompt, std::string summary,
                        std::string checkpoint, std::vector<std::string> files) {
    ASSERT_TRUE(l.record_turn({.ts = ts,
                               .session = session,
                               .workdir = repo_,
                               .prompt = std::move(prompt),
                               .summary = std::move(summary),
                               .checkpoint = std::move(checkpoint),
                               .files = std::move(files)}));
  };
  EXPECT_EQ(memory::last_progress(l, repo_, "me", now), std::nullopt);
  // The asker's own turn is the newest and has both a file and a checkpoint, so it would show up
  // at once if it were not left out.
  turn(now - 60, "me", "mine", "", "ffffffff00", {"zzz.rs"});
  EXPECT_EQ(memory::last_progress(l, repo_, "me", now), std::nullopt)
      << "only the asking session has turns here";
  // The oldest turn touches l.rs and a.rs. Since l.rs is recorded first but sorts last, the
  // expected list tells sorting apart from recording order.
  turn(now - 9000, "prev-session", "p1", "", "", {twelve[11], twelve[0]});
  // Six turns with overlapping files, from c.rs to f.rs up to h.rs to k.rs. The turn with i = 4
  // has a blank prompt, and only i = 5 has a checkpoint, so the account must look past later turns
  // to find it.
  for (int i = 2; i <= 7; ++i)
    turn(now - 9000 + i, "prev-session", i == 4 ? " " : "p" + std::to_string(i), "",
         i == 5 ? "0123456789abcdef" : "", {twelve.begin() + i, twelve.begin() + i + 4});
  // Ends the session 7200 seconds ago, hence "2 h". The newlines in its prompt and summary must
  // come out as spaces.
  turn(now - 7200, "prev-session", "last\nline", "bye\nnow", "", {});

  // Eleven distinct files were touched: a.rs, c.rs to k.rs and l.rs. Sorted and cut at ten, the
  // list loses l.rs and gains the ellipsis; b.rs was never touched.
  const std::string files = "a.rs、c.rs、d.rs、e.rs、f.rs、g.rs、h.rs、i.rs、j.rs、k.rs …";
  // Eight turns are counted, but only the last five prompts that are not blank are quoted: p1 and
  // p2 fall off, and the blank fourth is skipped without using up a place.
  EXPECT_EQ(memory::last_progress(l, repo_, "me", now),
            "这个 worktree 上一个会话(2 小时前结束,8 轮):\n"
            "- 问:p3\n- 问:p5\n- 问:p6\n- 问:p7\n- 问:last line\n"
            "它最后说:bye now\n"
            "动过的文件:" +
                files +
                "\n"
                "它最后的工作区存在检查点 01234567(`git diff HEAD refs/kelmo/agent/prev-session` "
                "看它改了什么)。\n");
  // The same rows told in English: the wording and the separator between files change, the
  // selection does not.
  AgentLanguage en(true);
  EXPECT_EQ(memory::last_progress(l, repo_, "me", now),
            "The previous session on this worktree (ended 2 h ago, 8 turns):\n"
            "- Asked: p3\n- Asked: p5\n- Asked: p6\n- Asked: p7\n- Asked: last line\n"
            "Its last words: bye now\n"
            "Files touched: a.rs, c.rs, d.rs, e.rs, f.rs, g.rs, h.rs, i.rs, j.rs, k.rs …\n"
            "Its final working tree is saved as checkpoint 01234567 (`git diff HEAD "
            "refs/kelmo/agent/prev-session` shows what it changed).\n");
}
