// The merged-branch file and the linked worktrees that can be reused, on real repositories.
// The reuse fixture lies beside the test binary: worktrees under temporary folders are never
// offered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_core/clock.h"
#include "kelmo_core/worktree.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace agent = kelmo_core::agent;
using kelmo_core::clock::now_secs;
using kelmo_core::worktree::merged_cache_file;
using kelmo_core::worktree::Reusable;
using kelmo_core::worktree::reusable;
using kelmo_core::worktree::write_merged_cache;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::write_file;

TEST(MergedCache, NamesOnePerLineInTheCommonDirectory) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  const fs::path main = tmp / "main", linked = tmp / "linked";
  kelmo_test::init_repo(main);
  git(main, {"worktree", "add", "-q", "-b", "side", linked.string()});
  fs::create_directories(linked / "sub");
  const fs::path file = merged_cache_file(main / ".git");

  // Written from a subfolder of a linked worktree, it lands in the shared folder.
  write_merged_cache(linked / "sub", {"feat/x", "old"});
  EXPECT_EQ(kelmo_test::read_file(file), "feat/x\nold");
  write_merged_cache(main, {});
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(kelmo_test::read_file(file), "");

  write_merged_cache(tmp.path(), {"nowhere"}); // no repository: nothing written anywhere
  EXPECT_FALSE(fs::exists(tmp / ".git"));
}

TEST(Reusable, OffersOnlyCleanUnlockedUnusedMergedWorktreesOutsideTemporaryFolders) {
  kelmo_test::isolate_git();
  const auto base = kelmo_test::folder_outside_temp();
  if (!base)
    GTEST_SKIP() << "the build tree lies in a temporary folder";
  kelmo_test::TempDir dir(*base);
  kelmo_test::TempDir temporary; // a temporary folder of its own
  const fs::path main = dir / "main";
  kelmo_test::init_repo(main);
  const std::string merged_tip = git(main, {"rev-parse", "HEAD"}).substr(0, 40);
  write_file(main / "more.txt", "more\n");
  commit_all(main, "advance main");

  const auto add = [&](const fs::path& where, const std::string& branch) {
    git(main, {"worktree", "add", "-q", "-b", branch, where.string(), merged_tip});
    return where;
  };
  const fs::path offered = add(dir / "wt-merged", "merged");
  const fs::path dirty = add(dir / "wt-dirty", "dirty");
  write_file(dirty / "README.md", "changed\n");
  const fs::path locked = add(dir / "wt-locked", "locked");
  git(main, {"worktree", "lock", locked.string()});
  add(dir / ".claude" / "worktrees" / "agent-1", "agent-temp");
  add(temporary / "wt-tmp", "in-tmp");
  const fs::path own = add(dir / "wt-own", "own");
  fs::create_directory_symlink(own, dir / "own-link");
  const fs::path busy = add(dir / "wt-busy", "busy");
  kelmo_test::save_state(kelmo_test::agent_state(busy, "s1", agent::AgentPhase::Idle, now_secs()));
  const fs::path unmerged = add(dir / "wt-unmerged", "unmerged");
  write_file(unmerged / "u.txt", "u\n");
  commit_all(unmerged, "unmerged work");
  // Not an ancestor of main (as after a squash merge), but the merged-branch file says so.
  const fs::path cached = add(dir / "wt-cached", "cached");
  write_file(cached / "c.txt", "c\n");
  commit_all(cached, "squash-merged elsewhere");
  write_merged_cache(main, {"cached", "unrelated"});
  const fs::path detached = dir / "wt-detached";
  git(main, {"worktree", "add", "-q", "--detach", detached.string(), merged_tip});

  auto got = reusable(main, dir / "own-link");
  std::sort(got.begin(), got.end(),
            [](const Reusable& a, const Reusable& b) { return a.path < b.path; });
  const std::vector<Reusable> expected = {
      {cached, "cached"},
      {detached, "(" + merged_tip.substr(0, 7) + ")"},
      {offered, "merged"},
  };
  EXPECT_EQ(got, expected);

  // From inside a linked worktree the same repository is read; the caller's worktree is
  // left out however it is reached.
  auto from_linked = reusable(offered / ".", offered);
  EXPECT_THAT(from_linked, testing::Not(testing::Contains(Reusable{offered, "merged"})));
  EXPECT_EQ(from_linked.size(), 3u) << "wt-own is offered when the caller is elsewhere";
}

TEST(Reusable, NothingOutsideARepository) {
  kelmo_test::TempDir tmp;
  EXPECT_TRUE(reusable(tmp.path(), tmp.path()).empty());
}
