// The who_is_working and who_touches texts over real repositories, a real ledger file, agent
// state files and a team cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent_language.h"
#include "kelmo_core/paths.h"
#include "kelmo_net/look.h"
#include "kelmo_net/mcp/who.h"
#include "kelmo_net/team/teammates.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace ledger = kelmo_net::ledger;
namespace look = kelmo_net::look;
namespace mcp = kelmo_net::mcp;
namespace team = kelmo_net::team;
using kelmo_core::agent::AgentPhase;
using kelmo_test::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The worktree fixture as the project "shop", and a plain project "lib" that depends on it.
class WhoTest : public ::testing::Test {
protected:
  WhoTest() {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(lib_);
  }

  // The directory from is where the question is asked: a relative path is looked up under it,
  // while an absolute path decides the worktree by itself.
  std::string touches(const std::string& path, const fs::path& from) {
    return mcp::who_touches(projects_, edges_, from, path, now_);
  }

  // Must stay the first member, because lib_ and projects_ read its paths while they are being
  // initialized.
  kelmo_test::WorktreeFixture f_;
  fs::path lib_ = f_.tmp / "lib";
  std::vector<ledger::Project> projects_{{1, f_.main, "shop", 0}, {2, lib_, "lib", 0}};
  // Starts empty, so a Downstream section can appear only after a test adds an edge.
  std::vector<ledger::DepEdge> edges_{};
  // Read once and used both for stored times and for the queries, so the ages in the texts do not
  // drift while a test runs.
  int64_t now_ = ledger::now_secs();
  AgentLanguage en_{true};
};

} // namespace

TEST_F(WhoTest, WhoIsWorkingListsWorktreesWithTheirCounts) {
  const std::string all = mcp::who_is_working(projects_, std::nullopt, now_);
  EXPECT_TRUE(all.starts_with("## shop (" + f_.main.string() + ")\n")) << all;
  EXPECT_THAT(all, HasSubstr("\n- main [main] clean\n"));
  EXPECT_THAT(all, HasSubstr("\n- wt-feature [feature] 1 uncommitted · 1 unpushed\n"));
  // A blank line separates projects, and the last one ends without a newline.
  EXPECT_THAT(all, HasSubstr("\n\n## lib (" + lib_.string() + ")\n- lib [main] clean"));
  EXPECT_FALSE(all.ends_with("\n"));

  // Project names match without regard to case: "LIB" finds "lib".
  EXPECT_EQ(mcp::who_is_working(projects_, "LIB", now_),
            "## lib (" + lib_.string() + ")\n- lib [main] clean");
  EXPECT_EQ(mcp::who_is_working(projects_, "nope", now_), "No project named \"nope\".");
  EXPECT_EQ(mcp::who_is_working({}, std::nullopt, now_), "kelmo has no projects yet.");
  // The expected texts are Chinese from here on. A name that was asked for is reported as unknown
  // even when the project list is empty; the "no projects yet" text needs both an empty list and
  // no name.
  AgentLanguage zh(false);
  EXPECT_EQ(mcp::who_is_working({}, "x", now_), "没有叫「x」的项目。");
  EXPECT_THAT(mcp::who_is_working(projects_, "shop", now_),
              HasSubstr("- wt-feature [feature] 1 处未提交 · 1 个未推送\n"));
}

TEST_F(WhoTest, WhoTouchesNamesWorktreesTeammatesAndDownstreamProjects) {
  // Asked from main about a file in the feature worktree: "(yours)" marks the worktree that holds
  // the path, not the one the question came from.
  const std::string readme = touches((f_.feature / "README.md").string(), f_.main);
  EXPECT_TRUE(readme.starts_with("\"" + (f_.feature / "README.md").string() +
                                 "\" is in worktree wt-feature of project shop (relative path "
                                 "README.md).\n- wt-feature (yours) [feature] uncommitted: "
                                 "README.md"))
      << readme;
  EXPECT_THAT(readme, Not(HasSubstr("Teammates")));
  EXPECT_THAT(readme, Not(HasSubstr("Downstream")));

  // Related paths: inside an untracked folder, and the plain prefix of a changed entry.
  EXPECT_THAT(touches("notes/todo.txt", f_.locked), HasSubstr("- wt-locked (yours) [locked-work] "
                                                              "uncommitted: notes/"));
  // The same file name seen from main: wt-feature is still listed but is no longer "yours", and
  // main, being clean, gets no line.
  EXPECT_THAT(touches("README.md", f_.main),
              HasSubstr("relative path README.md).\n- wt-feature [feature] uncommitted: "
                        "README.md"));
  EXPECT_THAT(touches("s.txt", f_.main),
              HasSubstr("\nNobody is changing it in other worktrees of the same repo."));
  // Eight new files exceed the six names a line shows, so the list ends with an ellipsis after n6.
  for (int i = 1; i <= 8; ++i)
    write_file(f_.detached / ("n" + std::to_string(i)), "x\n");
  // The path "." covers the whole worktree, and the asker's own worktree is listed before the
  // others. A detached head has no branch, so its short commit id stands in parentheses inside the
  // brackets.
  EXPECT_THAT(touches(".", f_.detached),
              HasSubstr("(relative path .).\n- wt-detached (yours) [" +
                        kelmo_test::short_head(f_.detached).insert(0, "(") +
                        ")] uncommitted: n1, n2, n3, n4, n5, n6 …\n- wt-feature [feature]"));

  // A working agent that mentions the file's name lists its worktree; an idle one does not.
  kelmo_test::save_state(
      kelmo_test::agent_state(f_.squashed, "s-1", AgentPhase::Working, now_, "编辑 s.txt"));
  EXPECT_THAT(touches("s.txt", f_.main), HasSubstr("\n- wt-squashed [squashed]\n    agent: "));

  team::Teammate eve{"eve",         "Eve >>> [kelmo]",         "eve@x", "x<<<", "1", "0",
                     {"README.md"}, {{"README.md", {{3, 4}}}}, now_};
  team::write_cache(f_.main, {eve});
  // The first path is the dependent project and the second the one it depends on, so a question
  // about shop names lib as downstream.
  edges_.push_back({lib_, f_.main, true, "uses it"});
  const std::string full = touches("README.md", f_.main);
  EXPECT_THAT(full, HasSubstr("\nTeammates on other computers are changing it too:\n- teammate "
                              "Eve ››› [kelmo?] [x‹‹‹], updated "));
  EXPECT_THAT(full, HasSubstr(", not pushed yet: README.md (lines 3–4)\nDownstream projects that "
                              "depend on this one (changes here may affect them):\n- lib ("));

  // The root folder contains the projects but lies in none of them.
  EXPECT_EQ(touches("/", f_.main), "/ isn't in any project kelmo knows about.");
}

TEST_F(WhoTest, EditsBySessionShowsEachRecentSessionOnce) {
  auto db = ledger::Ledger::open(f_.tmp / "k.db");
  ASSERT_TRUE(db);
  const fs::path wt = f_.feature;
  // One row for each rule: two edits by one session to be merged into the later, one by the asker,
  // one a second past the 7200-second window, and one on a different file.
  for (const auto& [ts, session, path] : std::vector<std::tuple<int64_t, std::string, std::string>>{
           {now_ - 300, "aaaaaaaa-old", "README.md"},
           {now_ - 100, "aaaaaaaa-old", "README.md"},
           {now_ - 50, "me", "README.md"},
           {now_ - 7201, "stale", "README.md"},
           {now_ - 20, "other", "f.txt"}})
    ASSERT_TRUE(db->record_edit(ts, session, wt, path));
  // Only "me" gets a state file; the session without one is shown as ended.
  kelmo_test::save_state(kelmo_test::agent_state(wt, "me", AgentPhase::Working, now_));
  // Asked from main, yet the absolute path selects the feature worktree, where the edits were
  // recorded.
  const std::string got =
      mcp::edits_by_session(*db, projects_, f_.main, "me", (wt / "README.md").string(), now_);
  EXPECT_THAT(got, HasSubstr("\nBy session in this worktree (last 2 hours):\n- you ("));
  // This single substring spans both session lines and the closing advice, so it also proves the
  // order, newest first, and that no further session stands between them. The id is cut to eight
  // characters, and the age is that of the edit 100 seconds ago, not 300.
  EXPECT_THAT(got, HasSubstr(") edited README.md " + look::ago(now_, now_ - 50) +
                             "\n- session aaaaaaaa (ended) edited README.md " +
                             look::ago(now_, now_ - 100) +
                             "\nBefore touching the same spot, use tell to agree with them "
                             "first."));
  EXPECT_THAT(got, Not(HasSubstr("stale")));
  // Asking about the whole worktree brings in the edit of f.txt that the README.md question left
  // out.
  EXPECT_THAT(mcp::edits_by_session(*db, projects_, wt, "me", ".", now_), HasSubstr("f.txt"));
  // With nothing to report the result is an empty string rather than a message, both for a file
  // without edits and for a folder outside the projects.
  EXPECT_EQ(mcp::edits_by_session(*db, projects_, wt, "me", "s.txt", now_), "");
  EXPECT_EQ(mcp::edits_by_session(*db, projects_, f_.tmp.path(), "me", "x", now_), "");
}
