// Loading the commit graph from real repositories: labels, start points, checkpoints, the
// stop rule and the shape of messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "kelmo_core/graph.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
using namespace kelmo_core::graph;
using kelmo_test::fast_import;
using kelmo_test::git;
using testing::ElementsAre;
using testing::IsEmpty;

namespace kelmo_core::graph {
void PrintTo(const RefLabel& l, std::ostream* os) {
  *os << "{" << testing::PrintToString(l.name) << " kind " << static_cast<int>(l.kind)
      << (l.on_origin ? " on_origin}" : "}");
}
} // namespace kelmo_core::graph

namespace {

// A fast-import commit with a raw message on `ref`, after the commit marked `from` (0: none).
std::string import_commit(const std::string& ref, int mark, int from, std::int64_t time,
                          const std::string& message) {
  std::string s = fmt::format("commit {}\nmark :{}\n", ref, mark);
  s += fmt::format("author Ann Author <ann@example.com> {} +0000\n", time);
  s += fmt::format("committer Cy Committer <cy@example.com> {} +0000\n", time);
  s += fmt::format("data {}\n{}\n", message.size(), message);
  if (from)
    s += fmt::format("from :{}\n", from);
  return s + "\n";
}

// git's output without the line break at its end.
std::string trimmed(const std::string& out) {
  return std::string(keel::text::trim(out));
}

std::string rev(const fs::path& dir, const std::string& what) {
  return trimmed(git(dir, {"rev-parse", what}));
}

keel::Result<std::vector<CommitNode>> load(const fs::path& dir, std::size_t limit = 100,
                                           std::vector<std::string> branches = {},
                                           std::optional<std::string_view> head = std::nullopt,
                                           bool agents = false, std::int64_t since = 0) {
  return load_graph_filtered(dir, limit, branches, head, agents, since);
}

const CommitNode* find(const std::vector<CommitNode>& nodes, const std::string& id) {
  for (const CommitNode& n : nodes)
    if (n.id == id)
      return &n;
  return nullptr;
}

std::vector<std::string> ids(const std::vector<CommitNode>& nodes) {
  std::vector<std::string> out;
  for (const CommitNode& n : nodes)
    out.push_back(n.id);
  return out;
}

RefLabel local(std::string name, bool on_origin = false) {
  return {std::move(name), RefKind::LocalBranch, on_origin};
}
RefLabel remote(std::string name) {
  return {std::move(name), RefKind::RemoteBranch, false};
}
RefLabel tag(std::string name) {
  return {std::move(name), RefKind::Tag, false};
}
RefLabel checkpoint(std::string name) {
  return {std::move(name), RefKind::AgentCheckpoint, false};
}

// base <- first <- second on main, plus references of every kind:
//   second: main, dev, alias (symbolic, to main), origin/dev (folds into dev), upstream/main,
//           tag v1.0, tag b-tag
//   first:  origin/main (one behind its local twin), annotated tag v0.9
//   lone:   an unrelated root commit reached only by tag "lone-tag" and refs/other/x
//   origin/HEAD -> origin/main
class GraphLabels : public testing::Test {
protected:
  void SetUp() override {
    kelmo_test::isolate_git();
    fs::create_directories(repo);
    git(repo, {"init", "-q", "-b", "main"});
    // Distinct committer times, so that the walk's order is the history's.
    std::int64_t when = 1700000000;
    for (const char* m : {"base", "first", "second"}) {
      ::setenv("GIT_COMMITTER_DATE", fmt::format("@{} +0000", ++when).c_str(), 1);
      git(repo, {"commit", "-q", "--allow-empty", "-m", m});
    }
    ::unsetenv("GIT_COMMITTER_DATE");
    second = rev(repo, "HEAD");
    first = rev(repo, "HEAD~1");
    base = rev(repo, "HEAD~2");
    git(repo, {"branch", "dev"});
    git(repo, {"symbolic-ref", "refs/heads/alias", "refs/heads/main"});
    git(repo, {"update-ref", "refs/remotes/origin/dev", second});
    git(repo, {"update-ref", "refs/remotes/upstream/main", second});
    git(repo, {"update-ref", "refs/remotes/origin/main", first});
    git(repo, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    git(repo, {"tag", "v1.0"});
    git(repo, {"tag", "b-tag"});
    git(repo, {"tag", "-a", "v0.9", "-m", "annotated", first});
    const std::string tree = rev(repo, "HEAD^{tree}");
    lone = trimmed(git(repo, {"commit-tree", tree, "-m", "lone"}));
    git(repo, {"tag", "lone-tag", lone});
    git(repo, {"update-ref", "refs/other/x", lone});
  }

  kelmo_test::TempDir tmp;
  fs::path repo = tmp / "repo";
  std::string base, first, second, lone;
};

} // namespace

TEST_F(GraphLabels, OrderedFoldedAndOnlyBranchesAndHeadStartTheWalk) {
  auto nodes = load(repo);
  ASSERT_TRUE(nodes) << nodes.error().to_string();
  EXPECT_THAT(ids(*nodes), ElementsAre(second, first, base)); // the lone commit is not walked
  EXPECT_THAT(nodes->at(0).labels, ElementsAre(local("alias"), local("dev", true), local("main"),
                                               remote("upstream/main"), tag("b-tag"), tag("v1.0")));
  EXPECT_THAT(nodes->at(1).labels, ElementsAre(remote("origin/main"), tag("v0.9")));
  EXPECT_THAT(nodes->at(2).labels, IsEmpty());
  EXPECT_EQ(nodes->at(1).parents, std::vector<std::string>{base});
  EXPECT_THAT(nodes->at(2).parents, IsEmpty());
  EXPECT_EQ(nodes->at(0).subject, "second");
  EXPECT_EQ(nodes->at(0).author, "Test");
}

TEST_F(GraphLabels, BranchFilterStartsOnlyAtTheNamedBranches) {
  // A detached HEAD at the lone commit is not walked while a filter is set.
  git(repo, {"checkout", "-q", "--detach", lone});
  struct Case {
    std::vector<std::string> branches;
    std::vector<std::string> expected;
  } cases[] = {
      {{"origin/main"}, {first, base}},
      {{"dev"}, {second, first, base}},
      {{"nothing", "v1.0"}, {}}, // a tag never starts the walk
      {{"origin"}, {}},          // names match exactly
  };
  for (const Case& c : cases) {
    auto nodes = load(repo, 100, c.branches);
    ASSERT_TRUE(nodes) << nodes.error().to_string();
    EXPECT_EQ(ids(*nodes), c.expected) << testing::PrintToString(c.branches);
  }
  // Labels stay on every commit shown, whatever started the walk.
  auto nodes = load(repo, 100, {"origin/main"});
  EXPECT_THAT(nodes->at(0).labels, ElementsAre(remote("origin/main"), tag("v0.9")));
  // Without a filter the detached HEAD starts the walk too.
  EXPECT_NE(find(*load(repo), lone), nullptr);
}

TEST_F(GraphLabels, AgentCheckpointsAreLabelledAndWalkedWhenAskedAndRecent) {
  // Checkpoints on commits no branch reaches: one of today, one of the lone commit.
  const std::string tree = rev(repo, "HEAD^{tree}");
  const std::string shadow = trimmed(git(repo, {"commit-tree", tree, "-p", second, "-m", "cp"}));
  git(repo, {"update-ref", "refs/kelmo/agent/0123456789abcdef-session", shadow});
  git(repo, {"update-ref", "refs/kelmo/agent/short", shadow});
  // One that is no commit is skipped without harm.
  git(repo, {"update-ref", "refs/kelmo/agent/tree-one", tree});
  const auto time = std::stoll(git(repo, {"log", "-1", "--format=%ct", shadow}));

  struct Case {
    std::string what;
    bool agents;
    std::vector<std::string> branches;
    std::int64_t since;
    bool shown;
  } cases[] = {
      {"asked, no filter, recent", true, {}, time - 3600, true},
      {"exactly at the cut-off", true, {}, time, true},
      {"older than the cut-off", true, {}, time + 1, false},
      {"not asked", false, {}, 0, false},
      {"a branch filter is set", true, {"main"}, 0, false},
  };
  for (const Case& c : cases) {
    auto nodes = load(repo, 100, c.branches, std::nullopt, c.agents, c.since);
    ASSERT_TRUE(nodes) << c.what << ": " << nodes.error().to_string();
    const CommitNode* node = find(*nodes, shadow);
    ASSERT_EQ(node != nullptr, c.shown) << c.what;
    if (node) {
      EXPECT_THAT(node->labels,
                  ElementsAre(checkpoint("claude · 01234567"), checkpoint("claude · short")))
          << c.what;
      continue;
    }
    for (const CommitNode& n : *nodes)
      for (const RefLabel& l : n.labels)
        EXPECT_NE(l.kind, RefKind::AgentCheckpoint) << c.what << ": " << n.id;
  }
}

TEST(GraphLoad, BadInputGivesAnErrorOrAnEmptyList) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  // A folder that is no repository: libgit2's error, no list.
  auto none = load(tmp.path());
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.error().to_string().empty());
  // A fresh repository: no references, unborn HEAD.
  git(tmp.path(), {"init", "-q", "-b", "main"});
  auto empty = load(tmp.path());
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_THAT(*empty, IsEmpty());
}

TEST(GraphLoad, UnreadableWalkedCommitFailsTheWholeLoad) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  kelmo_test::init_repo(tmp.path());
  for (const char* m : {"second", "third"})
    git(tmp.path(), {"commit", "-q", "--allow-empty", "-m", m});
  // Remove the loose object of the middle commit: the walk reaches it and cannot read it.
  const std::string middle = rev(tmp.path(), "HEAD~1");
  fs::remove(tmp / ".git" / "objects" / middle.substr(0, 2) / middle.substr(2));
  auto nodes = load(tmp.path());
  EXPECT_FALSE(nodes);
}

TEST(GraphLoad, MessagesSplitAtTheFirstEmptyLine) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  git(tmp.path(), {"init", "-q", "-b", "main"});
  struct Case {
    std::string raw;
    std::string message;
    std::string subject;
  } cases[] = {
      {"plain title\n", "plain title", "plain title"},
      {"  title  \n\n  \t\n\n", "title", "title"}, // a blank body is dropped
      {"line one\nline two\n\nbody text  \nmore  \n\n", "line one\nline two\n\nbody text  \nmore",
       "line one"},
      {"  lead  \n\nbody", "  lead\n\nbody", "lead"},
      {"crlf title\r\n\r\nbody\r\n", "crlf title\n\nbody", "crlf title"},
      {"title\n\n\nbody after two\n", "title\n\n\nbody after two", "title"},
      {"", "", ""},
  };
  std::string stream;
  int mark = 0;
  for (const Case& c : cases) {
    ++mark;
    stream += import_commit("refs/heads/main", mark, mark - 1, 1700000000 + mark, c.raw);
  }
  fast_import(tmp.path(), stream);
  auto nodes = load(tmp.path());
  ASSERT_TRUE(nodes) << nodes.error().to_string();
  ASSERT_EQ(nodes->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const CommitNode& node = nodes->at(nodes->size() - 1 - i);
    EXPECT_EQ(node.message, cases[i].message) << testing::PrintToString(cases[i].raw);
    EXPECT_EQ(node.subject, cases[i].subject) << testing::PrintToString(cases[i].raw);
    EXPECT_EQ(node.author, "Ann Author");
    EXPECT_EQ(node.time, 1700000000 + static_cast<std::int64_t>(i) + 1);
  }
}

TEST(GraphLoad, WalkGivesEveryCommitOnceNewestFirstAcrossBranches) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  git(tmp.path(), {"init", "-q", "-b", "main"});
  // base <- a1 <- a2 <- m (main), base <- b1 <- b2 (side), m merges b1; times interleave.
  std::string stream = import_commit("refs/heads/main", 1, 0, 100, "base") +
                       import_commit("refs/heads/main", 2, 1, 200, "a1") +
                       import_commit("refs/heads/side", 3, 1, 300, "b1") +
                       import_commit("refs/heads/main", 4, 2, 400, "a2");
  stream += "commit refs/heads/main\nmark :5\n"
            "author Ann Author <ann@example.com> 500 +0000\n"
            "committer Cy Committer <cy@example.com> 500 +0000\n"
            "data 1\nm\nfrom :4\nmerge :3\n\n";
  stream += import_commit("refs/heads/side", 6, 3, 450, "b2");
  // A clock that ran wrong: p is dated after its child c, and is met only through c.
  stream += import_commit("refs/heads/skewed", 7, 1, 600, "p") +
            import_commit("refs/heads/skewed", 8, 7, 50, "c");
  fast_import(tmp.path(), stream);
  auto nodes = load(tmp.path());
  ASSERT_TRUE(nodes) << nodes.error().to_string();
  std::vector<std::string> subjects;
  for (const CommitNode& n : *nodes)
    subjects.push_back(n.subject);
  EXPECT_THAT(subjects, ElementsAre("m", "b2", "a2", "b1", "a1", "base", "c", "p"));
  EXPECT_EQ(nodes->at(0).parents,
            (std::vector<std::string>{nodes->at(2).id, nodes->at(3).id})); // first parent first
  EXPECT_THAT(nodes->at(0).labels, ElementsAre(local("main")));
  EXPECT_THAT(nodes->at(1).labels, ElementsAre(local("side")));
}

// A linear history of 2,600 commits: how far the walk runs for a limit and the position of
// the current worktree's head in it.
TEST(GraphLoad, StopRuleWaitsForTheHeadButNotForever) {
  kelmo_test::isolate_git();
  kelmo_test::TempDir tmp;
  git(tmp.path(), {"init", "-q", "-b", "main"});
  const int total = 2600;
  std::string stream;
  for (int i = 1; i <= total; ++i)
    stream += import_commit("refs/heads/main", i, i - 1, 1700000000 + i, fmt::format("c{}", i));
  fast_import(tmp.path(), stream);
  auto all = load(tmp.path(), total + 10);
  ASSERT_TRUE(all) << all.error().to_string();
  ASSERT_EQ(all->size(), static_cast<std::size_t>(total));
  // The id at a 1-based position of the walk, shortened as the worktree list gives it.
  auto at = [&](std::size_t position) { return all->at(position - 1).id.substr(0, 7); };

  struct Case {
    std::size_t limit;
    std::size_t head_position; // 0: no head
    std::size_t expected;
  } cases[] = {
      {200, 0, 200},     {200, 100, 200},   {200, 200, 200}, {200, 500, 500},
      {200, 2200, 2200}, {200, 2500, 2200}, {0, 0, 0},       {0, 1, 1},
      {0, 1500, 1500},   {0, 2001, 2000},   {5000, 0, 2600},
  };
  for (const Case& c : cases) {
    const std::string head = c.head_position ? at(c.head_position) : "";
    auto nodes = load(tmp.path(), c.limit, {}, head);
    ASSERT_TRUE(nodes) << nodes.error().to_string();
    EXPECT_EQ(nodes->size(), c.expected) << "limit " << c.limit << ", head at " << c.head_position;
  }
  // An empty head text waits for nothing, like an absent one.
  EXPECT_EQ(load(tmp.path(), 10, {}, std::string_view())->size(), 10u);
  // The largest limit does not overflow the slack.
  EXPECT_EQ(load(tmp.path(), SIZE_MAX, {}, at(2600))->size(), 2600u);
}
