// Working-tree status readers and discards, on repositories made by each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sys/stat.h>

#include "keel/text.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::git_ops;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::read_file;
using kelmo_test::try_git;
using kelmo_test::write_file;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class GitStatus : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
  }
  std::string dir() const { return repo.string(); }

  // Commits `file` changed one way on a new branch "topic" and another way on main, where it
  // ends.
  void diverge(const std::string& file) {
    write_file(repo / file, "base\n");
    commit_all(repo, "base");
    git(repo, {"checkout", "-q", "-b", "topic"});
    write_file(repo / file, "topic\n");
    commit_all(repo, "topic");
    git(repo, {"checkout", "-q", "main"});
    write_file(repo / file, "main\n");
    commit_all(repo, "main");
  }

  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "repo";
};

} // namespace

TEST(StatusV2Record, ReadsEachEntryTypeAndNothingElse) {
  const std::string h = "100644 100644 100644 " + std::string(40, 'a') + " " + std::string(40, 'b');
  struct Case {
    std::string record;
    std::optional<StatusEntry> expected;
  } cases[] = {
      {"1 .M N... " + h + " dir/a b.txt", StatusEntry{"dir/a b.txt", '.', 'M', false, false}},
      {"1 A. N... " + h + " 文件.txt", StatusEntry{"文件.txt", 'A', '.', false, false}},
      // Names are as they are: a tab, quotes or a backslash are part of them.
      {"2 R. N... " + h + " R100 new\tname \"q\\\".txt",
       StatusEntry{"new\tname \"q\\\".txt", 'R', '.', false, false}},
      {"? untracked dir/", StatusEntry{"untracked dir/", '.', '.', true, false}},
      // A name that is not UTF-8 is shown with a replacement mark and keeps its own bytes.
      {"? caf\xe9.txt", StatusEntry{"caf\xef\xbf\xbd.txt", '.', '.', true, false, "caf\xe9.txt"}},
      {"? line\nbreak", StatusEntry{"line\nbreak", '.', '.', true, false}},
      {"u UU N... 100644 100644 100644 100644 " + std::string(40, '1') + " " +
           std::string(40, '2') + " " + std::string(40, '3') + " both.txt",
       StatusEntry{"both.txt", '.', '.', false, true}},
      {"# branch.oid 1234", std::nullopt},
      {"! ignored.log", std::nullopt},
      {"", std::nullopt},
      {"?", std::nullopt},
      {"1 M N... 100644", std::nullopt},         // status field too short
      {"1 .M N... 100644 100644", std::nullopt}, // no path
      {"x something", std::nullopt},
      {"11 .M", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_status_v2_record(c.record), c.expected) << c.record;
}

// A rename's original path is a field of its own, which must never be read as a record
// (an original path "? x" would otherwise be an untracked file).
TEST(StatusV2Record, RecordsLeaveOutTheOriginalPathOfARename) {
  using namespace std::string_literals;
  const std::string h =
      "N... 100644 100644 100644 " + std::string(40, 'a') + " " + std::string(40, 'b');
  const std::string out = "# branch.ab +1 -0\0"s + "2 R. " + h + " R100 new\0? x\0"s + "2 C. " + h +
                          " C75 copy\0old\0"s + "1 a\0? u.txt\0"s;
  EXPECT_THAT(status_v2_records(out), ElementsAre("# branch.ab +1 -0", "2 R. " + h + " R100 new",
                                                  "2 C. " + h + " C75 copy", "1 a", "? u.txt"));
  EXPECT_TRUE(status_v2_records("").empty());
}

TEST_F(GitStatus, EntriesKeepEveryNameAsItIs) {
  write_file(repo / "文件.txt", "a\n");
  write_file(repo / "say \"hi\".txt", "a\n");
  write_file(repo / "staged.txt", "a\n");
  commit_all(repo, "files");
  write_file(repo / "文件.txt", "b\n");
  write_file(repo / "say \"hi\".txt", "b\n");
  write_file(repo / "staged.txt", "b\n");
  git(repo, {"add", "staged.txt"});
  git(repo, {"mv", "README.md", "READ ME.md"});
  write_file(repo / "new" / "x.txt", "x\n");

  EXPECT_THAT(status_entries(dir()),
              ElementsAre(StatusEntry{"READ ME.md", 'R', '.', false, false},
                          StatusEntry{"say \"hi\".txt", '.', 'M', false, false},
                          StatusEntry{"staged.txt", 'M', '.', false, false},
                          StatusEntry{"文件.txt", '.', 'M', false, false},
                          StatusEntry{"new/", '.', '.', true, false}));
  EXPECT_TRUE(status_entries((tmp / "nothing").string()).empty());
}

TEST_F(GitStatus, PathsFilteredWithEachFlagPairInUse) {
  for (const char* name : {"staged.txt", "both.txt", "unstaged.txt", "old.txt", "文件.txt"})
    write_file(repo / name, "1\n");
  write_file(repo / "q\"x.txt", "1\n");
  commit_all(repo, "files");
  write_file(repo / "staged.txt", "2\n");
  write_file(repo / "both.txt", "2\n");
  git(repo, {"add", "staged.txt", "both.txt"});
  write_file(repo / "both.txt", "3\n");
  write_file(repo / "unstaged.txt", "2\n");
  write_file(repo / "文件.txt", "2\n");
  write_file(repo / "q\"x.txt", "2\n");
  git(repo, {"mv", "old.txt", "new.txt"});
  write_file(repo / "untracked" / "a.txt", "a\n");
  write_file(repo / "untracked" / "b.txt", "b\n");

  // The worktree status and reuse checks: everything, untracked folders as one entry.
  EXPECT_THAT(status_paths_filtered(dir(), false, false),
              ElementsAre("both.txt", "new.txt", "q\"x.txt", "staged.txt", "unstaged.txt",
                          "文件.txt", "untracked/"));
  // The working-tree diff: every untracked file.
  EXPECT_THAT(status_paths_filtered(dir(), false, true),
              ElementsAre("both.txt", "new.txt", "q\"x.txt", "staged.txt", "unstaged.txt",
                          "文件.txt", "untracked/a.txt", "untracked/b.txt"));
  // Cross-worktree overlap: staged-only changes (and the staged rename) drop out.
  EXPECT_THAT(status_paths_filtered(dir(), true, true),
              ElementsAre("both.txt", "q\"x.txt", "unstaged.txt", "文件.txt", "untracked/a.txt",
                          "untracked/b.txt"));
  EXPECT_TRUE(status_paths_filtered((tmp / "nothing").string(), false, false).empty());
}

// The paths of a status already read (the worktree listing's) must be those of a status read
// for them, whatever the names git quotes, the untracked-files setting, conflicts and renames.
TEST_F(GitStatus, PathsFromAStatusAlreadyReadAreThoseOfAStatusOfTheirOwn) {
  const std::vector<std::string> odd = {"a b.txt",     " lead.txt",       "trail .txt",
                                        "q\"uote.txt", "back\\slash.txt", "tab\tname.txt",
                                        "文件.txt",    "x -> y.txt",      "\"quoted\""};
  for (const std::string& name : odd)
    write_file(repo / name, "1\n");
  for (const char* name : {"staged.txt", "old name.txt"})
    write_file(repo / name, "1\n");
  diverge("both.txt");
  ASSERT_FALSE(try_git(repo, {"merge", "-q", "topic"})); // both.txt conflicted

  for (const std::string& name : odd)
    write_file(repo / name, "2\n");
  write_file(repo / "staged.txt", "2\n");
  git(repo, {"add", "staged.txt"});
  git(repo, {"mv", "old name.txt", "new -> name.txt"});
  write_file(repo / "new -> name.txt", "2\n");
  for (const char* file : {"un \"q\".txt", " un lead.txt", "sp dir/g h.txt", "目录/i.txt",
                           "u/a/b/deep.txt", "u/top.txt"})
    write_file(repo / file, "x\n");

  for (const char* mode : {"", "normal", "all", "no"}) {
    if (*mode)
      git(repo, {"config", "status.showUntrackedFiles", mode});
    for (const bool worktree_only : {false, true}) {
      SCOPED_TRACE(std::string("status.showUntrackedFiles=") + mode +
                   (worktree_only ? ", worktree only" : ""));
      const auto own = status_paths_filtered(dir(), worktree_only, true);
      EXPECT_EQ(paths_with_untracked_files(dir(), status_entries(dir()), worktree_only), own);
      // A name holding " -> " is the name, before and after a rename.
      for (const char* name : {"x -> y.txt", "new -> name.txt", "both.txt", "sp dir/g h.txt"})
        EXPECT_EQ(std::count(own.begin(), own.end(), name), 1) << name;
      EXPECT_EQ(std::count(own.begin(), own.end(), "staged.txt"), worktree_only ? 0 : 1);
    }
  }
}

// Every untracked file is listed from the untracked folders of a plain status: the list must
// be the one git's full walk of untracked folders gives, in its order, whatever the names,
// the ignore rules, nested repositories and the folder asked from.
TEST_F(GitStatus, EveryUntrackedFileAsGitsFullWalkListsIt) {
  write_file(repo / ".gitignore", "*.log\n");
  write_file(repo / "tracked.txt", "1\n");
  write_file(repo / "sub" / "kept.txt", "1\n");
  commit_all(repo, "files");
  write_file(repo / "tracked.txt", "2\n");
  for (const char* file : {"u/a/b/deep.txt", "u/top.txt", "u/skip.log", "only-ignored/y.log",
                           "[ab]/glob.txt", "*star/g.txt", "sp ace/h.txt", "目录/i.txt",
                           "ab/in.txt", "ab-c.txt", "ab.txt", "ab0/z.txt", "sub/new/n.txt"})
    write_file(repo / file, "x\n");
  // Rules of an untracked folder's own and of info/exclude, an ignored folder inside an
  // untracked one, and entries that are no files: a link, an empty folder, a FIFO.
  write_file(repo / "u" / ".gitignore", "*.tmp\nbuild/\n");
  for (const char* file :
       {"u/a/x.tmp", "u/a/keep.log", "u/build/out.txt", "u/excluded.bak", "sp ace/deep er/j k.txt"})
    write_file(repo / file, "x\n");
  write_file(repo / ".git" / "info" / "exclude", "*.bak\n");
  fs::create_symlink("../tracked.txt", repo / "u" / "link");
  fs::create_symlink("a", repo / "u" / "folder-link");
  fs::create_directories(repo / "u" / "empty");
  ASSERT_EQ(::mkfifo((repo / "u" / "fifo").c_str(), 0600), 0);
  // Nested repositories, at the top and inside an untracked folder, and a `.git` that is none.
  write_file(repo / "nested" / "inner.txt", "x\n");
  git(repo / "nested", {"init", "-q"});
  write_file(repo / "u" / "inner-repo" / "f.txt", "x\n");
  git(repo / "u" / "inner-repo", {"init", "-q"});
  write_file(repo / "u" / "fake-repo" / ".git" / "f.txt", "x\n");
  write_file(repo / "u" / "fake-repo" / "g.txt", "x\n");
  git(repo, {"config", "status.showUntrackedFiles", "no"});

  // What `git status -uall` lists, read as the function reads a status line.
  const auto full_walk = [&](const fs::path& from, bool worktree_only) {
    std::vector<std::string> paths;
    const std::string out =
        git(from, {"-c", "core.quotePath=false", "status", "--porcelain", "-uall"});
    for (std::string_view line : keel::text::lines(out)) {
      std::string_view path = line.substr(3);
      if (path.size() > 1 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2); // "sp ace/h.txt" comes quoted
      if (!(worktree_only && line[1] == ' '))
        paths.emplace_back(path);
    }
    return paths;
  };
  // Rules that take back a name that the rules of another file ignore, in the untracked
  // folder's rules and in those of the top.
  const std::pair<fs::path, std::string> rules[] = {
      {repo / "u" / ".gitignore", "*.tmp\nbuild/\n"},
      {repo / "u" / ".gitignore", "*.tmp\nbuild/\n!keep.log\n"},
      {repo / ".gitignore", "*.log\n!u/a/keep.log\n"},
  };
  for (const auto& [file, text] : rules) {
    write_file(file, text);
    for (const fs::path& from : {repo, repo / "sub"})
      for (const bool worktree_only : {false, true}) {
        SCOPED_TRACE(file.string() + ": " + text + " from " + from.string() +
                     (worktree_only ? ", worktree only" : ""));
        const auto listed = status_paths_filtered(from.string(), worktree_only, true);
        EXPECT_EQ(listed, full_walk(from, worktree_only));
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "u/a/b/deep.txt"), 1);
      }
  }
}

TEST_F(GitStatus, UncommittedLineCounts) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> change;
    UncommittedLines expected;
  } cases[] = {
      {"clean", [](const fs::path&) {}, {0, 0, 0, 0}},
      {"tracked text and untracked text",
       [](const fs::path& r) {
         write_file(r / "README.md", "a\nb\nc\n"); // "hello" replaced by three lines
         write_file(r / "notes.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
       },
       {13, 1, 1, 2}},
      {"untracked file without final line break, and an empty one",
       [](const fs::path& r) {
         write_file(r / "a.txt", "one\ntwo");
         write_file(r / "empty.txt", "");
       },
       {2, 0, 2, 2}},
      {"untracked binary and oversized files count as files only",
       [](const fs::path& r) {
         write_file(r / "bin.dat", std::string("x\n\0y\n", 5));
         write_file(r / "big.txt", std::string(2 << 20, 'a') + "\n");
         write_file(r / "limit.txt", std::string(0x100000 - 1, 'a') + "\n");
       },
       {1, 0, 3, 3}},
      {"tracked binary change adds to files only",
       [](const fs::path& r) {
         write_file(r / "img.bin", std::string("\0\1\2", 3));
         commit_all(r, "binary");
         write_file(r / "img.bin", std::string("\0\1\3", 3));
       },
       {0, 0, 0, 1}},
      {"a line-ending warning on standard error is no changed file",
       [](const fs::path& r) {
         git(r, {"config", "core.autocrlf", "true"});
         write_file(r / "README.md", "hello\nmore\n");
       },
       {1, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    kelmo_test::TempDir t;
    kelmo_test::init_repo(t / "r");
    c.change(t / "r");
    EXPECT_EQ(uncommitted_lines((t / "r").string()), c.expected) << c.what;
  }
}

TEST_F(GitStatus, UntrackedLinksAreFollowedAndALinkToAFifoDoesNotBlock) {
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_symlink(tmp / "pipe", repo / "pipe-link");
  write_file(tmp / "outside.txt", "1\n2\n");
  fs::create_symlink(tmp / "outside.txt", repo / "text-link");
  EXPECT_EQ(uncommitted_lines(dir()), (UncommittedLines{2, 0, 2, 2}));
}

TEST_F(GitStatus, PendingStateOfEachKindWithItsConflicts) {
  EXPECT_FALSE(pending_state(dir()).has_value());

  // Two branches changing the same lines of 文件.txt.
  diverge("文件.txt");

  struct Case {
    std::vector<std::string> start, abort;
    PendingKind kind;
  } cases[] = {
      {{"merge", "topic"}, {"merge", "--abort"}, PendingKind::Merge},
      {{"cherry-pick", "topic"}, {"cherry-pick", "--abort"}, PendingKind::CherryPick},
      {{"rebase", "topic"}, {"rebase", "--abort"}, PendingKind::Rebase},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(try_git(repo, c.start));
    const auto state = pending_state(dir());
    ASSERT_TRUE(state.has_value()) << c.start[0];
    EXPECT_EQ(state->kind, c.kind) << c.start[0];
    EXPECT_THAT(state->conflicted_files, ElementsAre("文件.txt")) << c.start[0];
    // Told where the git folder is, no git process needs to be asked.
    EXPECT_EQ(pending_state_in(dir(), repo / ".git"), state) << c.start[0];
    if (c.kind == PendingKind::Rebase) {
      // A stale MERGE_HEAD beside a rebase: the rebase wins.
      write_file(repo / ".git" / "MERGE_HEAD", git(repo, {"rev-parse", "HEAD"}));
      EXPECT_EQ(pending_state(dir())->kind, PendingKind::Rebase);
      fs::remove(repo / ".git" / "MERGE_HEAD");
    }
    git(repo, c.abort);
    EXPECT_FALSE(pending_state(dir()).has_value()) << c.start[0];
    EXPECT_FALSE(pending_state_in(dir(), repo / ".git").has_value()) << c.start[0];
  }
}

TEST_F(GitStatus, DiscardFile) {
  write_file(repo / "tracked.txt", "original\n");
  commit_all(repo, "tracked");

  // A modified tracked file comes back as in HEAD.
  write_file(repo / "tracked.txt", "changed\n");
  OpResult r = discard_file(dir(), "tracked.txt");
  EXPECT_TRUE(r.ok) << r.output;
  EXPECT_EQ(read_file(repo / "tracked.txt"), "original\n");

  // An untracked file: the restore fails, the clean removes it, and that is success.
  write_file(repo / "untracked.txt", "x\n");
  r = discard_file(dir(), "untracked.txt");
  EXPECT_TRUE(r.ok) << r.output;
  EXPECT_FALSE(fs::exists(repo / "untracked.txt"));

  // While the index is locked the restore fails and the clean does nothing: a failure,
  // with the file still changed.
  write_file(repo / "tracked.txt", "changed\n");
  write_file(repo / ".git" / "index.lock", "");
  r = discard_file(dir(), "tracked.txt");
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.output, HasSubstr("index.lock"));
  EXPECT_EQ(read_file(repo / "tracked.txt"), "changed\n");
  // A file staged for the first time is tracked too.
  write_file(repo / "added.txt", "new\n");
  fs::remove(repo / ".git" / "index.lock");
  git(repo, {"add", "added.txt"});
  write_file(repo / ".git" / "index.lock", "");
  EXPECT_FALSE(discard_file(dir(), "added.txt").ok);
  EXPECT_TRUE(fs::exists(repo / "added.txt"));
  fs::remove(repo / ".git" / "index.lock");
}

TEST_F(GitStatus, DiscardFileBeforeTheFirstCommit) {
  kelmo_test::TempDir t;
  git(t.path(), {"init", "-q", "-b", "main"});
  write_file(t / "new.txt", "x\n");
  const OpResult r = discard_file(t.str(), "new.txt");
  EXPECT_TRUE(r.ok) << r.output;
  EXPECT_FALSE(fs::exists(t / "new.txt"));
}

TEST_F(GitStatus, DiscardAll) {
  write_file(repo / ".gitignore", "*.log\n");
  commit_all(repo, "ignore");
  write_file(repo / "README.md", "changed\n");
  write_file(repo / "staged.txt", "s\n");
  git(repo, {"add", "staged.txt"});
  write_file(repo / "dir" / "untracked.txt", "u\n");
  write_file(repo / "keep.log", "ignored\n");

  OpResult r = discard_all(dir());
  EXPECT_TRUE(r.ok) << r.output;
  EXPECT_EQ(read_file(repo / "README.md"), "hello\n");
  EXPECT_FALSE(fs::exists(repo / "staged.txt"));
  EXPECT_FALSE(fs::exists(repo / "dir"));
  EXPECT_TRUE(fs::exists(repo / "keep.log"));

  // A failed restore fails the whole discard even though the clean ran and succeeded.
  write_file(repo / "README.md", "changed\n");
  write_file(repo / "untracked.txt", "u\n");
  write_file(repo / ".git" / "index.lock", "");
  r = discard_all(dir());
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.output, HasSubstr("index.lock"));
  EXPECT_FALSE(fs::exists(repo / "untracked.txt"));
}
