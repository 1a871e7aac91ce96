// Opening repositories and finding the main worktree, on real repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_core/repo.h"
#include "kelmo_core/worktree.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
using kelmo_core::repo::Repository;
using kelmo_core::worktree::discover_workspace_root;
using kelmo_test::git;
using testing::HasSubstr;

namespace {

// A main worktree "main" with a sub folder and a linked worktree "linked" beside it.
struct LinkedRepo {
  // Declared first because both paths below are built from it.
  kelmo_test::TempDir dir;
  fs::path main = dir / "main";
  fs::path linked = dir / "linked";

  LinkedRepo() {
    kelmo_test::init_repo(main);
    fs::create_directories(main / "sub" / "deeper");
    // Git creates the linked folder here on a new branch. Its sub folder has to come afterwards,
    // since git refuses to add a worktree in a folder that is not empty.
    git(main, {"worktree", "add", "-q", "-b", "feature", linked.string()});
    fs::create_directories(linked / "sub");
  }
};

} // namespace

TEST(Discovery, WorkspaceRootIsTheMainWorktreeFromAnywhereInside) {
  LinkedRepo r;
  // The last two starting points lie inside the git folder; the very last is where git keeps its
  // data on the linked worktree. Both must still lead to the main worktree.
  for (const fs::path& from : {r.main, r.main / "sub" / "deeper", r.linked, r.linked / "sub",
                               r.main / ".git", r.main / ".git" / "worktrees" / "linked"}) {
    const auto root = discover_workspace_root(from);
    ASSERT_TRUE(root.ok()) << from << ": " << root.error().to_string();
    // Compared as text: no trailing "/" may survive from the library.
    EXPECT_EQ(root->string(), r.main.string()) << from;
  }
}

TEST(Discovery, RepositoryOpenTakesTheDiscoveredWorktree) {
  LinkedRepo r;
  const auto linked = Repository::open(r.linked / "sub");
  ASSERT_TRUE(linked.ok()) << linked.error().to_string();
  // Opening stops at the worktree that holds the folder, here the linked one, whereas
  // `discover_workspace_root` goes on to the main one.
  EXPECT_EQ(linked->root.string(), r.linked.string());
  const auto main = Repository::open(r.main / "sub" / "deeper");
  ASSERT_TRUE(main.ok());
  EXPECT_EQ(main->root.string(), r.main.string());
}

TEST(Discovery, BareRepositoriesAndFoldersOutsideAnyRepository) {
  kelmo_test::TempDir dir;
  git(dir.path(), {"init", "-q", "--bare", "origin.git"});
  fs::create_directories(dir / "outside");

  const auto bare = Repository::open(dir / "origin.git");
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().to_string(), "bare repositories are not supported");
  // A bare repository has no working folder: its git folder stands for it.
  const auto bare_root = discover_workspace_root(dir / "origin.git");
  // The same folder that `Repository::open` refuses is a valid answer here, so a root that was
  // found is no proof that it can be opened.
  ASSERT_TRUE(bare_root.ok()) << bare_root.error().to_string();
  EXPECT_EQ(bare_root->string(), (dir / "origin.git").string());

  const auto outside_open = Repository::open(dir / "outside");
  const auto outside_root = discover_workspace_root(dir / "outside");
  // Both results must be failures before their errors are read below.
  ASSERT_FALSE(outside_open.ok());
  ASSERT_FALSE(outside_root.ok());
  EXPECT_THAT(outside_open.error().to_string(), HasSubstr("could not find repository"));
  EXPECT_THAT(outside_root.error().to_string(), HasSubstr("could not find repository"));
}
