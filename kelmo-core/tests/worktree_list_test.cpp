// Listing the worktrees of a repository with their status, on real repositories.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gitlib.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_core/worktree.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::worktree;
using kelmo_core::git_ops::UncommittedLines;
using kelmo_test::git;
using kelmo_test::short_head;
using kelmo_test::write_file;

namespace {

// The fields of a WorktreeInfo a test states, compared in one go.
struct Expected {
  fs::path path;
  std::string branch;
  std::string head;
  uint32_t change_count;
  UncommittedLines uncommitted;
  uint32_t ahead, behind;
  bool detached, is_main, is_locked;
};

void expect_info(const WorktreeInfo& got, const Expected& e) {
  SCOPED_TRACE(e.path.string());
  EXPECT_EQ(got.path.string(), e.path.string());
  EXPECT_EQ(got.name, e.path.filename().string());
  EXPECT_EQ(got.branch, e.branch);
  EXPECT_EQ(got.head, e.head);
  EXPECT_EQ(got.change_count, e.change_count);
  EXPECT_EQ(got.uncommitted, e.uncommitted);
  EXPECT_EQ(got.ahead, e.ahead);
  EXPECT_EQ(got.behind, e.behind);
  EXPECT_EQ(got.detached, e.detached);
  EXPECT_EQ(got.is_main, e.is_main);
  EXPECT_EQ(got.is_locked, e.is_locked);
  EXPECT_EQ(got.dirty, e.change_count != 0);
}

} // namespace

TEST(ListWorktrees, MainFirstThenLinkedByPathWithTheirStatus) {
  kelmo_test::isolate_git();
  kelmo_test::WorktreeFixture r;
  // A linked worktree whose folder was deleted without `git worktree remove`.
  const fs::path gone = r.tmp / "wt-gone";
  git(r.main, {"worktree", "add", "-q", "--detach", gone.string()});
  fs::remove_all(gone);

  const std::string detached_head = short_head(r.detached);
  const std::vector<Expected> expected = {
      {r.main, "main", short_head(r.main), 0, {}, 0, 0, false, true, false},
      {r.detached, "(" + detached_head + ")", detached_head, 0, {}, 0, 0, true, false, false},
      {r.feature, "feature", short_head(r.feature), 1, {1, 0, 0, 1}, 1, 0, false, false, false},
      {r.locked, "locked-work", short_head(r.locked), 1, {2, 0, 1, 1}, 0, 0, false, false, true},
      {r.squashed, "squashed", short_head(r.squashed), 0, {}, 0, 0, false, false, false},
  };
  for (const fs::path& from : {r.main, r.squashed / ".", r.feature}) {
    const auto list = list_worktrees(from);
    ASSERT_TRUE(list.ok()) << list.error().to_string();
    ASSERT_EQ(list->size(), expected.size()) << from;
    for (size_t i = 0; i < expected.size(); ++i)
      expect_info((*list)[i], expected[i]);
  }
}

// Every status detail walks the whole worktree in git, so a caller that shows no line counts
// must not pay for them, and one that wants the changed paths gets them from the one status
// that counts them.
TEST(ListWorktrees, GathersOnlyWhatIsAskedFor) {
  kelmo_test::isolate_git();
  kelmo_test::WorktreeFixture r;
  const auto full = list_worktrees(r.main);
  ASSERT_TRUE(full.ok());

  kelmo_test::GitLog log(r.tmp / "log");
  const auto list = list_worktrees(r.main, {.line_counts = false, .changed_paths = true});
  EXPECT_EQ(log.take(""), 5) << "one status per worktree, which also counts the upstream";
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), full->size());
  const std::vector<std::vector<std::string>> changed = {{}, {}, {"README.md"}, {"notes/"}, {}};
  for (size_t i = 0; i < list->size(); ++i) {
    SCOPED_TRACE((*list)[i].path);
    EXPECT_EQ((*list)[i].changed, changed[i]);
    EXPECT_EQ((*list)[i].change_count, (*full)[i].change_count);
    EXPECT_EQ((*list)[i].uncommitted, UncommittedLines{});
    EXPECT_TRUE((*full)[i].changed.empty());
  }
}

// The one status the list reads per worktree must answer as the status and upstream queries
// it stands in for: ahead, behind, none without an upstream, detached and locked alike.
TEST(ListWorktrees, OneStatusAnswersAsTheStatusAndUpstreamQueries) {
  kelmo_test::isolate_git();
  kelmo_test::WorktreeFixture r;
  git(r.main, {"reset", "-q", "--hard", "HEAD~1"}); // behind origin/main by the squash
  write_file(r.main / "dir" / "new.txt", "n\n");
  for (const fs::path& dir : {r.main, r.detached, r.feature, r.locked, r.squashed}) {
    SCOPED_TRACE(dir);
    const auto status = kelmo_core::git_ops::branch_status(dir.string());
    EXPECT_EQ(status.entries, kelmo_core::git_ops::status_entries(dir.string()));
    EXPECT_EQ(status.upstream, kelmo_core::git_ops::ahead_behind(dir.string()));
  }
  EXPECT_EQ(kelmo_core::git_ops::branch_status(r.main.string()).upstream,
            (kelmo_core::git_ops::AheadBehind{0, 1}));
  const auto outside = kelmo_core::git_ops::branch_status((r.tmp / "nowhere").string());
  EXPECT_TRUE(outside.entries.empty());
  EXPECT_EQ(outside.upstream, std::nullopt);
}

TEST(ListWorktrees, UnbornDetachedAndBareRepositories) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir t;

  // Right after init: no head, the unborn branch's name, untracked files counted.
  const fs::path fresh = t / "fresh";
  fs::create_directories(fresh);
  git(fresh, {"init", "-q", "-b", "trunk"});
  write_file(fresh / "a.txt", "1\n2\n3\n");
  auto list = list_worktrees(fresh);
  ASSERT_TRUE(list.ok());
  expect_info(list->at(0), {fresh, "trunk", "", 1, {3, 0, 1, 1}, 0, 0, false, true, false});

  // A detached HEAD in the main worktree.
  const fs::path repo = t / "repo";
  kelmo_test::init_repo(repo);
  git(repo, {"checkout", "-q", "--detach"});
  list = list_worktrees(repo);
  ASSERT_TRUE(list.ok());
  const std::string head = short_head(repo);
  expect_info(list->at(0), {repo, "(" + head + ")", head, 0, {}, 0, 0, true, true, false});

  // A bare repository stands for itself by its git folder, with no head yet.
  const fs::path bare = t / "bare.git";
  git(t.path(), {"init", "-q", "--bare", "-b", "main", bare.string()});
  list = list_worktrees(bare);
  ASSERT_TRUE(list.ok()) << list.error().to_string();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).path.string(), bare.string());
  EXPECT_EQ(list->at(0).name, "bare.git");
  EXPECT_EQ(list->at(0).branch, "main");

  const auto outside = list_worktrees(t / "fresh" / ".." / "nowhere");
  EXPECT_FALSE(outside.ok());
}

TEST(ListWorktrees, BuildInfoOfAnOpenedRepository) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir t;
  kelmo_test::init_repo(t / "r");
  git(t / "r", {"checkout", "-q", "-b", "topic"});
  auto repo = kelmo_core::gitlib::discover(t / "r");
  ASSERT_TRUE(repo.ok());
  const WorktreeInfo info = build_info(repo->get(), false, true);
  expect_info(info, {t / "r", "topic", short_head(t / "r"), 0, {}, 0, 0, false, false, true});
}

TEST(AiTempPath, TwoConsecutiveComponentsExactly) {
  struct Case {
    const char* path;
    bool expected;
  } cases[] = {
      {"/r/.claude/worktrees/agent-1", true}, {"/r/.claude/worktrees", true},
      {"/r/.claude/worktrees/", true},        {"/r/.claude/worktree/x", false},
      {"/r/claude/worktrees/x", false},       {"/r/.Claude/worktrees/x", false},
      {"/r/.claude/x/worktrees", false},      {"/r/worktrees/.claude", false},
      {".claude/worktrees/a", true},          {"/r/.claude//worktrees/a", true},
      {"/r/x.claude/worktrees/a", false},     {"/r/.claude/worktreesx/a", false},
      {"/r/.claude.d/worktrees/a", false},    {"/r/.claude/.claude/worktrees", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ai_temp_path(c.path), c.expected) << c.path;
    EXPECT_EQ(WorktreeInfo{.path = c.path}.is_ai_temp(), c.expected) << c.path;
  }
}
