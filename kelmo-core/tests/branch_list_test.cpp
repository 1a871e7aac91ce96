// Listing the branches of a real repository for the pickers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kelmo_core/branch.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using kelmo_core::branch::BranchInfo;
using kelmo_core::branch::list_branches;
using kelmo_test::git;

namespace {

// Commits a change to `file` in `dir` with the committer time `time`.
void commit_at(const fs::path& dir, const std::string& file, int64_t time) {
  const std::string date = "@" + std::to_string(time) + " +0000";
  ::setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
  kelmo_test::write_file(dir / file, std::to_string(time) + "\n");
  kelmo_test::commit_all(dir, file);
  ::unsetenv("GIT_COMMITTER_DATE");
}

} // namespace

TEST(ListBranches, LocalNewestFirstThenRemoteWithoutTheRemoteHead) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path seed = tmp / "seed", work = tmp / "work";
  fs::create_directories(seed);
  git(seed, {"init", "-q", "-b", "main"});
  commit_at(seed, "README.md", 50);
  git(tmp.path(), {"clone", "-q", seed.string(), work.string()});
  for (const auto& [name, time] : {std::pair{"a", 100}, {"c", 200}, {"b", 200}}) {
    git(work, {"switch", "-q", "-c", name, "main"});
    commit_at(work, name, time);
  }
  git(work, {"switch", "-q", "main"});
  // A branch whose tip is a tree, not a commit (git refuses to make one): no time to read.
  kelmo_test::write_file(work / ".git" / "refs" / "heads" / "treeish",
                         git(work, {"rev-parse", "HEAD^{tree}"}));
  ASSERT_EQ(git(work, {"symbolic-ref", "refs/remotes/origin/HEAD"}), "refs/remotes/origin/main\n");

  const auto branches = list_branches(work);
  ASSERT_TRUE(branches) << branches.error().to_string();
  const std::vector<BranchInfo> expected = {
      {"b", 200, false},   {"c", 200, false},     {"a", 100, false},
      {"main", 50, false}, {"treeish", 0, false}, {"origin/main", 50, true},
  };
  EXPECT_EQ(*branches, expected);
}

TEST(ListBranches, FailsOutsideARepositoryAndDoesNotSearchUpwards) {
  kelmo_test::TempDir tmp;
  EXPECT_FALSE(list_branches(tmp.path()));
  kelmo_test::init_repo(tmp / "repo");
  fs::create_directories(tmp / "repo" / "sub");
  EXPECT_FALSE(list_branches(tmp / "repo" / "sub"));
  EXPECT_TRUE(list_branches(tmp / "repo"));
}
