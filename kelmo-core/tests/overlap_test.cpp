// Files changed in more than one worktree, on real repositories with linked worktrees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_core/overlap.h"
#include "kelmo_core/worktree.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::overlap;
using kelmo_core::worktree::list_worktrees;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;

namespace {

// A main worktree on main with the base files, and linked worktrees on their own branches.
struct OverlapRepo {
  kelmo_test::TempDir tmp;
  fs::path main = tmp / "main";

  OverlapRepo(std::initializer_list<const char*> files) {
    kelmo_test::isolate_git();
    fs::create_directories(main);
    git(main, {"init", "-q", "-b", "main"});
    for (const char* f : files)
      write_file(main / f, "base\n");
    commit_all(main, "base");
  }

  fs::path add(const std::string& folder, const std::string& branch) {
    const fs::path wt = tmp / folder;
    git(main, {"worktree", "add", "-q", "-b", branch, wt.string()});
    return wt;
  }

  // Commits `names` on main with core.quotePath on, so that git quotes every odd one.
  void commit_names(const std::vector<std::string>& names) {
    git(main, {"config", "core.quotePath", "true"});
    for (const std::string& name : names)
      write_file(main / name, "base\n");
    commit_all(main, "names");
  }

  std::vector<OverlapEntry> detect() const {
    auto worktrees = list_worktrees(main);
    EXPECT_TRUE(worktrees);
    return detect_overlaps(*worktrees);
  }
};

OverlapParty dirty(const std::string& name, const std::string& branch) {
  return {name, branch, false};
}
OverlapParty done(const std::string& name, const std::string& branch) {
  return {name, branch, true};
}

} // namespace

TEST(Overlap, KindsPartiesAndOrderOverThreeWorktrees) {
  OverlapRepo r({"shared.txt", "committed.txt", "mixed.txt", "both.txt", "数据.txt", "staged.txt"});
  const fs::path a = r.add("wt-a", "a");
  const fs::path b = r.add("wt-b", "b");
  const fs::path c = r.add("wt-c", "c");
  const fs::path agent = r.add(".claude/worktrees/agent", "agent");

  write_file(b / "committed.txt", "b\n");
  write_file(b / "mixed.txt", "b\n");
  commit_all(b, "b work");
  write_file(a / "both.txt", "a\n");
  commit_all(a, "a work");
  write_file(c / "both.txt", "c\n");
  commit_all(c, "c work");

  for (const fs::path& wt : {a, b, c, agent})
    write_file(wt / "shared.txt", "dirty\n");
  for (const fs::path& wt : {a, b})
    write_file(wt / "mixed.txt", "dirty\n");
  write_file(a / "committed.txt", "dirty\n");
  for (const fs::path& wt : {b, c})
    write_file(wt / "数据.txt", "dirty\n");
  // Changes only in the index do not count as uncommitted.
  for (const fs::path& wt : {a, b}) {
    write_file(wt / "staged.txt", "staged\n");
    git(wt, {"add", "staged.txt"});
  }
  // The agent's own worktree changes everything, and is left out.
  for (const char* f : {"both.txt", "committed.txt", "数据.txt"})
    write_file(agent / f, "agent\n");

  EXPECT_THAT(r.detect(),
              ::testing::ElementsAre(
                  OverlapEntry{"mixed.txt",
                               {dirty("wt-a", "a"), dirty("wt-b", "b"), done("wt-b", "b")},
                               OverlapKind::DirtyDirty},
                  OverlapEntry{"shared.txt",
                               {dirty("wt-a", "a"), dirty("wt-b", "b"), dirty("wt-c", "c")},
                               OverlapKind::DirtyDirty},
                  OverlapEntry{"数据.txt",
                               {dirty("wt-b", "b"), dirty("wt-c", "c")},
                               OverlapKind::DirtyDirty},
                  OverlapEntry{"committed.txt",
                               {dirty("wt-a", "a"), done("wt-b", "b")},
                               OverlapKind::DirtyCommitted},
                  OverlapEntry{"both.txt",
                               {done("wt-a", "a"), done("wt-c", "c")},
                               OverlapKind::CommittedCommitted}));
}

TEST(Overlap, DetachedWorktreeIsTheOtherEndOfARangeByItsFullId) {
  OverlapRepo r({"x.txt", "y.txt"});
  const fs::path a = r.add("wt-a", "a");
  const fs::path d = r.tmp / "wt-d";
  git(r.main, {"worktree", "add", "-q", "--detach", d.string()});
  write_file(a / "x.txt", "a\n");
  commit_all(a, "a work");
  // A commit made while detached is no branch's work.
  write_file(d / "y.txt", "d\n");
  commit_all(d, "detached work");
  write_file(d / "x.txt", "dirty\n");
  write_file(a / "y.txt", "dirty\n");
  // A branch named like the detached head's short id would take that name's place in a
  // range and hide the change.
  const std::string short_id = kelmo_test::short_head(d);
  git(r.main, {"branch", short_id, "a"});

  const std::string detached = "(" + short_id + ")";
  EXPECT_THAT(r.detect(),
              ::testing::ElementsAre(OverlapEntry{"x.txt",
                                                  {dirty("wt-d", detached), done("wt-a", "a")},
                                                  OverlapKind::DirtyCommitted}));
}

// The uncommitted sets read from the status entries the listing gathered must be those read by
// a status of their own, over names git quotes (each as it is on disk) and whatever the
// untracked-files setting; with the entries at hand and untracked files in them, no status
// runs again.
TEST(Overlap, TheListingsStatusGivesWhatAStatusOfItsOwnGives) {
  const std::vector<std::string> names = {"a b.txt",   "q\"uote.txt", "back\\slash.txt",
                                          "文件.txt",  "x -> y.txt",  "tab\tname.txt",
                                          "new\nline", "\"quoted\"",  "staged.txt"};
  OverlapRepo r({"base.txt"});
  r.commit_names(names);
  const fs::path a = r.add("wt-a", "a");
  const fs::path b = r.add("wt-b", "b");
  for (const fs::path& wt : {a, b}) {
    for (const std::string& name : names)
      write_file(wt / name, wt.filename().string() + "\n");
    git(wt, {"add", "staged.txt"});
    for (const char* file : {"sp dir/g h.txt", "un \"q\".txt", "新/文件.txt"})
      write_file(wt / file, "new\n");
  }

  kelmo_test::GitLog log(r.tmp.path());
  for (const char* mode : {"", "all", "no"}) {
    SCOPED_TRACE(std::string("status.showUntrackedFiles=") + mode);
    if (*mode)
      git(r.main, {"config", "status.showUntrackedFiles", mode});
    auto own = list_worktrees(r.main);
    auto gathered = list_worktrees(r.main, {.line_counts = false, .entries = true});
    ASSERT_TRUE(own && gathered);
    log.take(""); // what ran before
    const auto found = detect_overlaps(*gathered);
    EXPECT_EQ(log.take(" status "), std::string(mode) == "no" ? 2 : 0);
    EXPECT_EQ(found, detect_overlaps(*own));
    std::vector<std::string> paths;
    for (const OverlapEntry& entry : found)
      paths.push_back(entry.path);
    EXPECT_THAT(paths, ::testing::UnorderedElementsAre("a b.txt", "q\"uote.txt", "back\\slash.txt",
                                                       "文件.txt", "x -> y.txt", "tab\tname.txt",
                                                       "new\nline", "\"quoted\"", "sp dir/g h.txt",
                                                       "un \"q\".txt", "新/文件.txt"));
  }
}

// A name git quotes, committed on one branch and uncommitted in another worktree, is one
// file: both sides must read it as it is on disk.
TEST(Overlap, CommittedAndUncommittedNamesGitQuotesMeet) {
  const std::vector<std::string> names = {"q\"uote.txt", "back\\slash.txt", "tab\tname.txt",
                                          "new\nline", "日本.txt"};
  OverlapRepo r({"base.txt"});
  r.commit_names(names);
  const fs::path a = r.add("wt-a", "a");
  const fs::path b = r.add("wt-b", "b");
  for (const std::string& name : names) {
    write_file(a / name, "a\n");
    write_file(b / name, "b\n");
  }
  commit_all(a, "a work");

  std::vector<OverlapEntry> wanted;
  for (const char* name :
       {"back\\slash.txt", "new\nline", "q\"uote.txt", "tab\tname.txt", "日本.txt"})
    wanted.push_back({name, {dirty("wt-b", "b"), done("wt-a", "a")}, OverlapKind::DirtyCommitted});
  EXPECT_EQ(r.detect(), wanted);
}

TEST(Overlap, FewerThanTwoWorktreesLeftRunsNoGit) {
  OverlapRepo r({"f.txt"});
  const fs::path agent = r.add(".claude/worktrees/agent", "agent");
  write_file(r.main / "f.txt", "dirty\n");
  write_file(agent / "f.txt", "dirty\n");
  auto worktrees = list_worktrees(r.main);
  ASSERT_TRUE(worktrees);
  ASSERT_EQ(worktrees->size(), 2u);
  kelmo_test::GitLog log(r.tmp.path());
  EXPECT_TRUE(detect_overlaps(*worktrees).empty());
  EXPECT_EQ(log.take(""), 0);
  EXPECT_TRUE(detect_overlaps({}).empty());
}

TEST(Overlap, KindNames) {
  EXPECT_EQ(kind_name(OverlapKind::DirtyDirty), "DirtyDirty");
  EXPECT_EQ(kind_name(OverlapKind::DirtyCommitted), "DirtyCommitted");
  EXPECT_EQ(kind_name(OverlapKind::CommittedCommitted), "CommittedCommitted");
}
