// Branch relations and merge detection, on repositories with a real (bare) origin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "kelmo_core/git_ops/relations.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::git_ops;
using kelmo_test::commit_all;
using kelmo_test::git;
using kelmo_test::GitLog;
using kelmo_test::write_file;
using testing::ElementsAre;

namespace {

class Relations : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(seed);
    git(tmp.path(), {"clone", "-q", "--bare", seed.string(), origin.string()});
    git(tmp.path(), {"clone", "-q", origin.string(), work.string()});
  }
  std::string dir() const { return work.string(); }

  kelmo_test::TempDir tmp;
  fs::path seed = tmp / "seed";
  fs::path origin = tmp / "origin.git";
  fs::path work = tmp / "work";
};

} // namespace

TEST(DefaultBranch, FallsBackThroughOriginHeadMainMaster) {
  kelmo_test::isolate_git();
  struct Case {
    std::string what;
    std::string initial;
    std::function<void(const fs::path&)> refs;
    std::string expected;
  } cases[] = {
      {"origin/HEAD wins over a local main", "main",
       [](const fs::path& r) {
         git(r, {"update-ref", "refs/remotes/origin/develop", "HEAD"});
         git(r, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
       },
       "develop"},
      {"local master without origin", "master", [](const fs::path&) {}, "master"},
      {"origin's main before a local master", "master",
       [](const fs::path& r) {
         git(r, {"update-ref", "refs/remotes/origin/main", "HEAD"});
       },
       "main"},
      {"origin's master only", "trunk",
       [](const fs::path& r) {
         git(r, {"update-ref", "refs/remotes/origin/master", "HEAD"});
       },
       "master"},
      {"neither main nor master anywhere", "trunk", [](const fs::path&) {}, "main"},
  };
  for (const auto& c : cases) {
    kelmo_test::TempDir t;
    git(t.path(), {"init", "-q", "-b", c.initial});
    git(t.path(), {"commit", "-q", "--allow-empty", "-m", "first"});
    c.refs(t.path());
    EXPECT_EQ(default_branch(t.str()), c.expected) << c.what;
    EXPECT_EQ(DefaultBranchFacts(t.str()).default_branch(), c.expected) << c.what;
  }
  EXPECT_EQ(default_branch("/nonexistent"), "main");
}

TEST_F(Relations, CountsAgainstUpstreamAndDefaultBranch) {
  EXPECT_EQ(current_branch(dir()), "main");
  EXPECT_EQ(ahead_behind(dir()), (AheadBehind{0, 0}));
  EXPECT_EQ(vs_default(dir()), (VsDefault{"main", 0, 0}));

  // Someone else pushes one commit; we commit two locally and fetch.
  const fs::path other = tmp / "other";
  git(tmp.path(), {"clone", "-q", origin.string(), other.string()});
  write_file(other / "theirs.txt", "t\n");
  commit_all(other, "theirs");
  git(other, {"push", "-q", "origin", "main"});
  for (const char* name : {"a.txt", "b.txt"}) {
    write_file(work / name, "x\n");
    commit_all(work, name);
  }
  git(work, {"fetch", "-q"});
  EXPECT_EQ(ahead_behind(dir()), (AheadBehind{2, 1}));

  // A branch without upstream: no pair, but still measured against origin/main.
  git(work, {"checkout", "-q", "-b", "topic"});
  write_file(work / "c.txt", "x\n");
  commit_all(work, "c");
  EXPECT_EQ(ahead_behind(dir()), std::nullopt);
  EXPECT_EQ(vs_default(dir()), (VsDefault{"main", 3, 1}));
  EXPECT_TRUE(has_remote_branch(dir(), "main"));
  EXPECT_FALSE(has_remote_branch(dir(), "topic"));

  git(work, {"checkout", "-q", "--detach"});
  EXPECT_EQ(current_branch(dir()), std::nullopt);
  EXPECT_EQ(current_branch((tmp / "nothing").string()), std::nullopt);
  EXPECT_EQ(vs_default((tmp / "nothing").string()), std::nullopt);
}

TEST_F(Relations, RewrittenHistoryAfterAmendingAPushedCommit) {
  write_file(work / "f.txt", "one\n");
  commit_all(work, "pushed");
  git(work, {"push", "-q", "origin", "main"});
  EXPECT_FALSE(rewritten_vs_upstream(dir())); // in step

  struct Case {
    std::string what;
    std::vector<std::string> amend;
    std::string content;
    bool expected;
  } cases[] = {
      {"message only", {"commit", "-q", "--amend", "-m", "reworded"}, "one\n", true},
      {"content changed", {"commit", "-q", "--amend", "-a", "-m", "changed"}, "two\n", false},
  };
  for (const auto& c : cases) {
    git(work, {"reset", "-q", "--hard", "origin/main"});
    write_file(work / "f.txt", c.content);
    git(work, c.amend);
    EXPECT_EQ(ahead_behind(dir()), (AheadBehind{1, 1})) << c.what;
    EXPECT_EQ(rewritten_vs_upstream(dir()), c.expected) << c.what;
  }

  // Only ahead, or no upstream at all: not rewritten.
  git(work, {"reset", "-q", "--hard", "origin/main"});
  git(work, {"commit", "-q", "--allow-empty", "-m", "more"});
  EXPECT_FALSE(rewritten_vs_upstream(dir()));
  git(work, {"checkout", "-q", "-b", "no-upstream"});
  EXPECT_FALSE(rewritten_vs_upstream(dir()));
}

TEST_F(Relations, MergeDetectionRecognisesSquashesAndPicks) {
  write_file(work / "base.txt", "base\n");
  commit_all(work, "base");
  git(work, {"branch", "ancestor"});
  const auto branch_with = [&](const std::string& name, const std::string& file,
                               const std::string& text) {
    git(work, {"checkout", "-q", "-b", name, "main"});
    write_file(work / file, text);
    commit_all(work, name + " 1");
    write_file(work / file, text + "more\n");
    commit_all(work, name + " 2");
    git(work, {"checkout", "-q", "main"});
  };
  branch_with("squashed", "s.txt", "s\n");
  branch_with("picked", "p.txt", "p\n");
  branch_with("conflict", "base.txt", "theirs\n");
  branch_with("unmerged", "u.txt", "u\n");
  git(work, {"push", "-q", "origin", "squashed", "conflict"});

  git(work, {"merge", "-q", "--squash", "squashed"});
  git(work, {"commit", "-q", "-m", "squash"});
  git(work, {"cherry-pick", "picked~1", "picked"});
  write_file(work / "base.txt", "ours\n");
  commit_all(work, "ours");
  git(work, {"push", "-q", "origin", "main"});

  struct Case {
    std::string branch;
    bool merged, fast;
  } cases[] = {
      {"ancestor", true, true}, {"squashed", true, false},     {"origin/squashed", true, false},
      {"picked", true, false},  {"conflict", false, false},    {"unmerged", false, false},
      {"main", false, false},   {"origin/main", false, false}, {"", false, false},
  };
  // The facts read once answer as the queries that read them each time.
  const DefaultBranchFacts facts(dir());
  for (const auto& c : cases) {
    EXPECT_EQ(is_merged(dir(), c.branch), c.merged) << c.branch;
    EXPECT_EQ(is_merged_fast(dir(), c.branch), c.fast) << c.branch;
    EXPECT_EQ(facts.is_merged(dir(), c.branch), c.merged) << c.branch;
    EXPECT_EQ(facts.has_remote_branch(c.branch), has_remote_branch(dir(), c.branch)) << c.branch;
  }
  EXPECT_TRUE(facts.has_remote_branch("squashed"));
  EXPECT_FALSE(facts.has_remote_branch("picked"));

  // Ancestors first, then the branches that merge cleanly, each group in git's order; the
  // default branch, its origin copy and origin/HEAD never appear. A tag of the same name
  // does not change how a branch is named.
  git(work, {"tag", "squashed", "main"});
  GitLog log(tmp.path());
  const auto expected = ElementsAre("ancestor", "picked", "squashed", "origin/squashed");
  EXPECT_THAT(merged_refs(dir()), expected);
  // One merge per tip that is not an ancestor: conflict, picked, squashed and unmerged
  // (origin's conflict and squashed share their tips with the local branches).
  EXPECT_EQ(log.take("merge-tree"), 4);
  // Asked again with nothing moved: the same answer without a single merge.
  EXPECT_THAT(merged_refs(dir()), expected);
  EXPECT_EQ(log.take("merge-tree"), 0);
  EXPECT_EQ(log.take("--merged"), 0);

  // A branch that moves is judged afresh.
  git(work, {"checkout", "-q", "picked"});
  write_file(work / "p2.txt", "new\n");
  commit_all(work, "after the pick");
  git(work, {"checkout", "-q", "main"});
  EXPECT_THAT(merged_refs(dir()), ElementsAre("ancestor", "squashed", "origin/squashed"));
  EXPECT_EQ(log.take("merge-tree"), 1);
}
