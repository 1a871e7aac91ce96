// Listing the agents, sessions and worktrees of ledger projects from their state files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"

namespace fs = std::filesystem;
namespace look = kelmo_net::look;
using kelmo_core::agent::AgentPhase;
using kelmo_core::agent::AgentState;
using kelmo_test::agent_state;
using kelmo_test::git;

namespace {

// The (session, phase) pairs of a listing, in its order.
std::vector<std::pair<std::string, AgentPhase>> order(const std::vector<look::AgentEntry>& list) {
  std::vector<std::pair<std::string, AgentPhase>> out;
  for (const auto& e : list)
    out.emplace_back(e.state.session, e.state.phase);
  return out;
}

struct TwoProjects {
  kelmo_test::TempDir tmp;
  fs::path app = tmp / "app", app_wt = tmp / "app-wt", app_wt2 = tmp / "app-wt2";
  fs::path lib = tmp / "lib";
  std::vector<look::Project> projects{
      {1, app, "app", 0}, {2, lib, "lib", 0}, {3, tmp / "gone", "gone", 0}};
  int64_t now = kelmo_net::ledger::now_secs();

  TwoProjects() {
    kelmo_test::isolate_git();
    kelmo_test::init_repo(app);
    kelmo_test::init_repo(lib);
    git(app, {"worktree", "add", "-q", "-b", "wt", app_wt.string()});
    git(app, {"worktree", "add", "-q", "-b", "wt2", app_wt2.string()});
  }
};

} // namespace

TEST(LookAgents, OneSessionPerWorktreeRankedWithStaleWorkAsIdle) {
  TwoProjects f;
  const int64_t t = f.now - 1000; // the sessions' clock; the listings are asked at t + 600/601
  kelmo_test::save_state(agent_state(f.app, "app-fresh", AgentPhase::Working, t - 10));
  kelmo_test::save_state(agent_state(f.app, "app-older", AgentPhase::Working, t - 20));
  kelmo_test::save_state(agent_state(f.app_wt, "wt-waiting", AgentPhase::Waiting, t - 5000));
  kelmo_test::save_state(agent_state(f.lib, "lib-tool", AgentPhase::Tool, t));
  kelmo_test::save_state(agent_state(f.app_wt2, "wt2-idle", AgentPhase::Idle, t + 100));

  // At t + 600 the tool call is 600 s old and still counts as at work; at t + 601 it reads as
  // idle and sorts among the idle ones by its time.
  using P = AgentPhase;
  EXPECT_EQ(order(look::agents(f.projects, t + 600)),
            (std::vector<std::pair<std::string, P>>{{"wt-waiting", P::Waiting},
                                                    {"lib-tool", P::Tool},
                                                    {"wt2-idle", P::Idle},
                                                    {"app-fresh", P::Idle}}));
  const auto later = look::agents(f.projects, t + 601);
  EXPECT_EQ(order(later), (std::vector<std::pair<std::string, P>>{{"wt-waiting", P::Waiting},
                                                                  {"wt2-idle", P::Idle},
                                                                  {"lib-tool", P::Idle},
                                                                  {"app-fresh", P::Idle}}));
  EXPECT_EQ(later[1].project, "app");
  EXPECT_EQ(later[1].root, f.app);
  EXPECT_EQ(later[1].worktree, "app-wt2");
  EXPECT_EQ(later[2].project, "lib");
  // What the state holds stays beside what is shown: a tool call gone quiet, a fresh idle.
  EXPECT_EQ(later[2].stored_phase, AgentPhase::Tool);
  EXPECT_EQ(later[1].stored_phase, AgentPhase::Idle);
  // The file keeps the phase the hook wrote.
  EXPECT_EQ(look::sessions({f.projects[1]}, t).at(0).state.phase, AgentPhase::Tool);

  // Every live session, both of the main worktree included.
  const auto all = look::sessions(f.projects, t + 601);
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all.front().state.session, "wt-waiting");
  EXPECT_EQ(all.front().worktree, "app-wt");
}

TEST(LookWorktrees, EveryWorktreeWithItsAgentAndChangedFiles) {
  TwoProjects f;
  kelmo_test::write_file(f.app_wt / "README.md", "changed\n");
  kelmo_test::write_file(f.app_wt / "new.txt", "new\n");
  kelmo_test::save_state(agent_state(f.app_wt, "s-wt", AgentPhase::Working, f.now));

  const auto list = look::worktrees(f.projects, f.now, true);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].path, f.app);
  EXPECT_EQ(list[0].branch, "main");
  EXPECT_FALSE(list[0].agent);
  EXPECT_EQ(list[1].path, f.app_wt);
  EXPECT_EQ(list[1].name, "app-wt");
  EXPECT_EQ(list[1].project, "app");
  EXPECT_EQ(list[1].change_count, 2u);
  EXPECT_THAT(list[1].files, testing::ElementsAre("README.md", "new.txt"));
  ASSERT_TRUE(list[1].agent);
  EXPECT_EQ(list[1].agent->state.session, "s-wt");
  EXPECT_EQ(list[2].path, f.app_wt2);
  EXPECT_EQ(list[3].project, "lib");

  EXPECT_TRUE(look::worktrees(f.projects, f.now, false)[1].files.empty());
}
