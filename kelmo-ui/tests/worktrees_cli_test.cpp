// `kelmo worktrees` on a repository made by the test, run as a real process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "kelmo_core/git_ops/relations.h"
#include "kelmo_test/repos.h"
#include "run_kelmo.h"

namespace fs = std::filesystem;
using keel::json::Json;
using kelmo_test::Ran;
using kelmo_test::short_head;
using testing::EndsWith;
using testing::StartsWith;

namespace {

struct Row {
  fs::path path;
  std::string branch, head;
  bool detached, is_main, is_default, is_locked;
  unsigned change_count, ahead, behind;
  bool pushed, merged;
};

// One worktree's object as the report must print it, indented inside the document.
std::string row_text(const Row& r) {
  return fmt::format(R"(    {{
      "name": "{}",
      "path": "{}",
      "branch": "{}",
      "head": "{}",
      "detached": {},
      "is_main_worktree": {},
      "is_default_branch": {},
      "is_locked": {},
      "dirty": {},
      "change_count": {},
      "ahead": {},
      "behind": {},
      "pushed": {},
      "merged": {},
      "merge_request": null
    }})",
                     r.path.filename().string(), r.path.string(), r.branch, r.head, r.detached,
                     r.is_main, r.is_default, r.is_locked, r.change_count != 0, r.change_count,
                     r.ahead, r.behind, r.pushed, r.merged);
}

class WorktreesCli : public testing::Test {
protected:
  void SetUp() override { kelmo_test::isolate_git(); }

  // The document the fixture must give, with "generated_at" taken from `printed`.
  std::string expected_document(const Json& printed) const {
    const std::string detached = short_head(r.detached);
    const Row rows[] = {
        {r.main, "main", short_head(r.main), false, true, true, false, 0, 0, 0, true, false},
        {r.detached, "(" + detached + ")", detached, true, false, false, false, 0, 0, 0, false,
         false},
        {r.feature, "feature", short_head(r.feature), false, false, false, false, 1, 1, 0, true,
         false},
        {r.locked, "locked-work", short_head(r.locked), false, false, false, true, 1, 0, 0, false,
         false},
        {r.squashed, "squashed", short_head(r.squashed), false, false, false, false, 0, 0, 0, false,
         true},
    };
    std::string rows_text;
    for (const Row& row : rows)
      rows_text += (rows_text.empty() ? "" : ",\n") + row_text(row);
    return fmt::format(R"({{
  "repo": "{}",
  "default_branch": "main",
  "generated_at": {},
  "worktrees": [
{}
  ]
}}
)",
                       r.main.string(), printed.value("generated_at", int64_t{-1}), rows_text);
  }

  kelmo_test::WorktreeFixture r;
};

} // namespace

TEST_F(WorktreesCli, ReportsEveryWorktreeFromInsideALinkedOne) {
  fs::create_directories(r.squashed / "sub");
  const auto before = std::time(nullptr);
  const Ran ran = kelmo_test::kelmo({"worktrees", "--repo", (r.squashed / "sub").string()});
  const auto after = std::time(nullptr);
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  const auto printed = keel::json::parse(ran.out);
  ASSERT_TRUE(printed.ok()) << ran.out;
  // Byte for byte: member order, two-blank indentation, the final line break.
  EXPECT_EQ(ran.out, expected_document(*printed));
  const auto generated = printed->value("generated_at", int64_t{0});
  EXPECT_GE(generated, before);
  EXPECT_LE(generated, after);

  // Squash-merged: merged for the report, but not an ancestor of origin/main.
  EXPECT_FALSE(kelmo_core::git_ops::is_merged_fast(r.squashed.string(), "squashed"));

  // No argument: the current folder, here a sub folder of a linked worktree.
  const Ran in_cwd =
      kelmo_test::kelmo({"worktrees"}, {}, std::nullopt, {}, (r.squashed / "sub").string());
  ASSERT_EQ(in_cwd.code, 0) << in_cwd.err;
  EXPECT_EQ(in_cwd.out, expected_document(*keel::json::parse(in_cwd.out)));
}

TEST_F(WorktreesCli, MergeQueriesOnlyForAttachedBranchesOtherThanTheDefault) {
  kelmo_test::GitLog log(r.tmp.path());
  ASSERT_EQ(kelmo_test::kelmo({"worktrees", "--repo", r.main.string()}).code, 0);
  // feature, locked-work and squashed; never main or the detached worktree.
  EXPECT_EQ(log.take("merge-base --is-ancestor"), 3);
  ASSERT_EQ(kelmo_test::kelmo({"worktrees", "--repo", r.main.string()}).code, 0);
  // What the repository has one answer for is asked once, not once per worktree: the default
  // branch, origin's branches and the merge target's tree (none of the three is an ancestor).
  EXPECT_EQ(log.take("symbolic-ref"), 1);
  ASSERT_EQ(kelmo_test::kelmo({"worktrees", "--repo", r.main.string()}).code, 0);
  EXPECT_EQ(log.take("for-each-ref"), 1);
  ASSERT_EQ(kelmo_test::kelmo({"worktrees", "--repo", r.main.string()}).code, 0);
  EXPECT_EQ(log.take("^{tree}"), 1);
}

TEST_F(WorktreesCli, BadArgumentsAndFoldersOutsideAnyRepository) {
  const std::string usage = "用法: kelmo worktrees [--repo <path>]\n";
  const Ran unknown = kelmo_test::kelmo({"worktrees", "--json"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "kelmo: 未知参数 --json;" + usage);
  // The value of --repo is taken as it stands; what follows it is still checked.
  const Ran after_value = kelmo_test::kelmo({"worktrees", "--repo", "--json", "--all"});
  EXPECT_EQ(after_value.code, 2);
  EXPECT_EQ(after_value.err, "kelmo: 未知参数 --all;" + usage);

  const fs::path outside = r.tmp / "outside";
  fs::create_directories(outside);
  const Ran not_repo =
      kelmo_test::kelmo({"worktrees", "--json"}, {}, std::nullopt, {}, outside.string());
  EXPECT_EQ(not_repo.code, 2); // the argument is refused before the folder is looked at
  for (const Ran& ran :
       {kelmo_test::kelmo({"worktrees", "--repo", outside.string()}),
        kelmo_test::kelmo({"worktrees"}, {}, std::nullopt, {}, outside.string()),
        // The last --repo counts, and one without a value drops the earlier.
        kelmo_test::kelmo({"worktrees", "--repo", r.main.string(), "--repo", outside.string()}),
        kelmo_test::kelmo({"worktrees", "--repo", r.main.string(), "--repo"}, {}, std::nullopt, {},
                          outside.string())}) {
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_THAT(ran.err, StartsWith("kelmo: 这里不是 git 仓库("));
    EXPECT_THAT(ran.err, EndsWith(")\n"));
  }
  const Ran second =
      kelmo_test::kelmo({"worktrees", "--repo", outside.string(), "--repo", r.main.string()});
  EXPECT_EQ(second.code, 0) << second.err;
}
