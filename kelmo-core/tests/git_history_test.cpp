// The stash list and a file's history across renames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_core/git_ops/catalogue.h"
#include "kelmo_core/git_ops/history.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::git_ops;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;

namespace {

class GitHistory : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(repo);
  }
  std::string dir() const { return repo.string(); }
  std::string head() const {
    const std::string id = git(repo, {"rev-parse", "HEAD"});
    return id.substr(0, id.find('\n'));
  }

  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "repo";
};

} // namespace

TEST_F(GitHistory, StashesNewestFirst) {
  EXPECT_THAT(stash_list(dir()), IsEmpty());
  write_file(repo / "README.md", "one\n");
  ASSERT_TRUE(stash_push(dir(), "first stash", false, false).ok);
  write_file(repo / "new.txt", "untracked\n");
  ASSERT_TRUE(stash_push(dir(), "second stash", true, false).ok);

  const auto stashes = stash_list(dir());
  ASSERT_EQ(stashes.size(), 2u);
  EXPECT_EQ(stashes[0].index, 0u);
  EXPECT_EQ(stashes[0].reference, "stash@{0}");
  EXPECT_EQ(stashes[0].subject, "On main: second stash");
  EXPECT_EQ(stashes[1].index, 1u);
  EXPECT_EQ(stashes[1].reference, "stash@{1}");
  EXPECT_EQ(stashes[1].subject, "On main: first stash");
  EXPECT_THAT(stashes[1].date, testing::EndsWith("ago"));

  EXPECT_THAT(stash_list((tmp / "not-a-repo").string()), IsEmpty());
}

TEST(StashListOutput, NumbersTheLinesThatHoldSomething) {
  const auto stashes = parse_stash_list("stash@{0}\x1f"
                                        "2 minutes ago\x1f"
                                        "On main: a\n"
                                        "   \n"
                                        "stash@{1}\x1f"
                                        "1 day ago\n"
                                        "stash@{2}\x1f"
                                        "now\x1f"
                                        "cut\x1f"
                                        "here\n");
  EXPECT_EQ(stashes, (std::vector<StashEntry>{{0, "stash@{0}", "2 minutes ago", "On main: a"},
                                              {1, "stash@{1}", "1 day ago", ""},
                                              {2, "stash@{2}", "now", "cut"}}));
}

TEST_F(GitHistory, FollowsAFileRenamedTwice) {
  const std::string root = head();
  write_file(repo / "a.txt", "line one\nline two\nline three\nline four\n");
  commit_all(repo, "add a");
  const std::string added = head();
  git(repo, {"mv", "a.txt", "b.txt"});
  commit_all(repo, "a to b");
  fs::create_directories(repo / "目录");
  git(repo, {"mv", "b.txt", "目录/c d.txt"});
  commit_all(repo, "b to c");
  write_file(repo / "目录/c d.txt", "line one\nline two\nline three\nline four\nfive\n");
  commit_all(repo, "edit c");

  const auto history = file_history(dir(), "目录/c d.txt", 200);
  EXPECT_THAT(history,
              ElementsAre(Field(&FileCommit::path, "目录/c d.txt"),
                          Field(&FileCommit::path, "目录/c d.txt"),
                          Field(&FileCommit::path, "b.txt"), Field(&FileCommit::path, "a.txt")));
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].subject, "edit c");
  EXPECT_EQ(history[3].subject, "add a");
  EXPECT_EQ(history[3].id, added);
  EXPECT_EQ(history[3].parent, root);
  EXPECT_EQ(history[3].author, "Test");
  EXPECT_GT(history[3].time, 1'000'000'000);

  EXPECT_EQ(file_history(dir(), "目录/c d.txt", 2).size(), 2u);
  EXPECT_THAT(file_history(dir(), "README.md", 200),
              ElementsAre(Field(&FileCommit::parent, std::nullopt))); // the root commit
  EXPECT_THAT(file_history((tmp / "not-a-repo").string(), "a.txt", 200), IsEmpty());
}

TEST(FileHistoryOutput, SkipsMalformedRecordsAndKeepsTheRest) {
  const std::string out = "\x1e"
                          "c1\x1f"
                          "p1 p2\x1f"
                          "Ann\x1f"
                          "1700000000\x1f"
                          "merge\n\nnew.txt\n"
                          "\x1e"
                          "c2\x1f\x1f"
                          "Bob\x1f"
                          "soon\n\n" // no parent, bad time, no name
                          "\x1e"
                          "c3\x1f"
                          "p3\n" // too few fields
                          "\x1e"
                          "  \x1f"
                          "p4\x1f"
                          "Cy\x1f"
                          "1\n"    // no id
                          "\x1e\n" // no header
                          "\x1e"
                          "c5\x1f"
                          "p5\x1f"
                          "Di\x1f"
                          "-12\x1f"
                          "s\x1f"
                          "x\n old.txt \n";
  EXPECT_EQ(parse_file_history(out, "asked.txt"),
            (std::vector<FileCommit>{{"c1", "p1", "Ann", 1700000000, "merge", "new.txt"},
                                     {"c2", std::nullopt, "Bob", 0, "", "asked.txt"},
                                     {"c5", "p5", "Di", -12, "s", "old.txt"}}));
}
