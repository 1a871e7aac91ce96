// Finding repositories and ledger projects from folders, on real repositories.
#include <gtest/gtest.h>

#include "kelmo_net/look.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace look = kelmo_net::look;
using kelmo_test::git;

// Covers the folders a caller may stand in: a checkout, a folder deep inside it, the git directory
// itself, a linked worktree, its administrative folder, a bare repository and no repository.
TEST(LookPaths, WorkdirAndCommonDirOfEachKindOfFolder) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path main = tmp / "main", linked = tmp / "linked", bare = tmp / "bare.git";
  kelmo_test::init_repo(main);
  fs::create_directories(main / "src" / "deep");
  git(main, {"worktree", "add", "-q", "-b", "side", linked.string()});
  git(tmp.path(), {"init", "-q", "--bare", bare.string()});

  // The expected common directory is the one shared by all worktrees of a repository, so the
  // linked worktree reports main's .git. A bare repository has a common directory but no working
  // folder, and outside a repository both are absent.
  const struct {
    fs::path at;
    std::optional<fs::path> workdir, common;
  } cases[] = {
      {main, main, main / ".git"},
      {main / "src" / "deep", main, main / ".git"},
      {main / ".git", main, main / ".git"},
      {linked, linked, main / ".git"},
      {main / ".git" / "worktrees" / "linked", linked, main / ".git"},
      {bare, std::nullopt, bare},
      {tmp.path(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.string());
    EXPECT_EQ(look::workdir_of(c.at), c.workdir);
    EXPECT_EQ(look::common_dir(c.at), c.common);
  }
}

TEST(LookPaths, SamePathByComponentsOrThroughLinks) {
  kelmo_test::TempDir tmp;
  fs::create_directories(tmp / "real" / "x");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  // The empty last component adds a trailing slash, which must not matter, and the link has to be
  // resolved for the two to match.
  EXPECT_TRUE(look::same_path(tmp / "real" / "x", tmp / "link" / "x" / ""));
  EXPECT_TRUE(look::same_path("/gone//a/./b", "/gone/a/b")); // needs no disk
  EXPECT_FALSE(look::same_path(tmp / "real", tmp / "real" / "x"));
  // Neither path exists. Two paths that can't be resolved must not count as equal for that reason
  // alone.
  EXPECT_FALSE(look::same_path(tmp / "missing", tmp / "link" / "missing"));
}

TEST(LookPaths, ProjectOfNestedProjectsAndOutlyingWorktrees) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path outer = tmp / "outer", inner = outer / "packages" / "inner";
  const fs::path outlying = tmp / "outer-feature", stranger = tmp / "stranger";
  kelmo_test::init_repo(outer);
  // A repository of its own inside outer's folder, so a path below inner lies under both project
  // roots.
  kelmo_test::init_repo(inner);
  kelmo_test::init_repo(stranger);
  // Lies beside outer, not below it. Comparing path prefixes can't find its project, only git's
  // link between the worktrees can.
  git(outer, {"worktree", "add", "-q", "-b", "feature", outlying.string()});
  fs::create_directories(inner / "src");
  fs::create_directories(outer / "docs");
  fs::create_directory_symlink(inner, tmp / "inner-link");

  // Listed with the nested project first: the longer root wins, not the later one.
  const std::vector<look::Project> projects = {
      {1, inner, "inner", 0}, {2, outer, "outer", 0}, {3, tmp / "gone", "gone", 0}};
  const struct {
    fs::path at;
    const char* project; // nullptr: none
  } cases[] = {
      {outer, "outer"},    {outer / "docs", "outer"}, {outer / "packages", "outer"},
      {inner, "inner"},    {inner / "src", "inner"},  {tmp / "inner-link" / "src", "inner"},
      {outlying, "outer"}, {stranger, nullptr},       {tmp.path(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.string());
    const look::Project* got = look::project_of(projects, c.at);
    // Also checks that a folder without a project gives null. It has to come before the name is
    // read.
    ASSERT_EQ(got != nullptr, c.project != nullptr);
    if (got) {
      EXPECT_EQ(got->name, c.project);
    }
  }
  EXPECT_TRUE(look::worktree_of_project(outer, outlying));
  // Being inside outer's folder is not enough, since inner is a separate repository.
  EXPECT_FALSE(look::worktree_of_project(outer, inner));

  // Two projects with the same root text: the later one wins.
  const std::vector<look::Project> twins = {{1, outer, "first", 0}, {2, outer, "second", 0}};
  EXPECT_EQ(look::project_of(twins, outer / "docs")->name, "second");
}
