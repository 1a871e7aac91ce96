// The status bar's grouping of the agents that work in a worktree from other programs, over a
// table of agent states: who is left out, the staleness rule, the labels and the order.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "kelmo/i18n.h"
#include "kelmo/views/status_bar.h"
#include "kelmo_core/agent/sessions.h"

namespace status_bar_test {

namespace fs = std::filesystem;
using kelmo::views::status_bar::elsewhere_groups;
using kelmo::views::status_bar::ElsewhereGroup;
using kelmo::views::status_bar::row_meta;
using kelmo::views::status_bar::row_title;
using kelmo_core::agent::AgentPhase;
using kelmo_core::agent::AgentState;

// A fixed present, passed to the grouping as its clock, so ages are exact and the staleness limit
// can be tested to the second.
constexpr int64_t kNow = 1'800'000'000;

// The age counts back from kNow, so a larger age means an older state: 600 gives updated_at
// 1'799'999'400. A pid of 0 and an empty tab or host mean that the agent did not report one. The
// default workdir is the worktree the tests ask about.
AgentState agent(std::string session, AgentPhase phase, int64_t age, uint32_t pid, std::string tab,
                 std::string host, fs::path workdir = "/w/main") {
  AgentState a;
  a.session = std::move(session);
  a.workdir = std::move(workdir);
  a.phase = phase;
  a.updated_at = kNow - age;
  a.pid = pid;
  a.tab = std::move(tab);
  a.host = std::move(host);
  return a;
}

// Each group as "label: session session …".
std::vector<std::string> summary(const std::vector<ElsewhereGroup>& groups) {
  std::vector<std::string> out;
  for (const ElsewhereGroup& g : groups) {
    std::string line = g.label + ":";
    for (const AgentState& a : g.agents)
      line += " " + a.session;
    out.push_back(line);
    // None of the hosts in these tables resolves to an app, not even the .app path, which does not
    // exist.
    EXPECT_FALSE(g.app) << g.label;
  }
  return out;
}

TEST(ElsewhereGroups, LeaveOutOwnAndStaleAgentsAndGroupByHostInFirstSeenOrder) {
  kelmo::i18n::set_language(kelmo::Lang::En);
  // The grouping is given no tab of its own, so the id has to come from this process to count as
  // this window's. Literals such as "99-1" therefore land under another kelmo window.
  const std::string own_tab = kelmo_core::agent::new_tab_id();
  struct Case {
    std::string name;
    std::vector<AgentState> agents;
    std::vector<std::string> groups;
  };
  // In the ordering case WezTerm comes first because w-old leads the input, although k and
  // kelmo-host are newer. Inside each group age decides: w-new at 20 s precedes w-old at 300 s,
  // and kelmo-host at 5 s precedes k at 10 s.
  const Case cases[] = {
      {"this window's own tab never shows, whatever its host",
       {agent("own", AgentPhase::Working, 5, 0, own_tab, "WezTerm")},
       {}},
      {"another worktree of the repository does not count",
       {agent("other", AgentPhase::Idle, 5, 10, "", "WezTerm", "/w/main-feature")},
       {}},
      {"a working agent without pid and tab is kept at 600 s and dropped at 601 s",
       {agent("a600", AgentPhase::Working, 600, 0, "", ""),
        agent("t601", AgentPhase::Tool, 601, 0, "", "")},
       {"another terminal: a600"}},
      {"idle and waiting agents are never too old; a pid or a tab vouches for a working one",
       {agent("idle", AgentPhase::Idle, 90'000, 0, "", ""),
        agent("wait", AgentPhase::Waiting, 90'000, 0, "", ""),
        agent("pid", AgentPhase::Working, 90'000, 42, "", ""),
        agent("tab", AgentPhase::Working, 90'000, 0, "99-1", "")},
       {"another terminal: idle wait pid", "another kelmo window: tab"}},
      {"groups in the order of their first agent, newest first inside",
       {agent("w-old", AgentPhase::Idle, 300, 11, "", "WezTerm"),
        agent("k", AgentPhase::Idle, 10, 0, "99-2", ""),
        agent("w-new", AgentPhase::Idle, 20, 12, "", "WezTerm"),
        agent("kelmo-host", AgentPhase::Idle, 5, 13, "", "kelmo")},
       {"WezTerm: w-new w-old", "another kelmo window: kelmo-host k"}},
      {"a host path that is gone still names its program",
       {agent("gone", AgentPhase::Idle, 1, 7, "", "/no/such/Editor.app/")},
       {"Editor: gone"}},
  };
  for (const Case& c : cases) {
    // The path has to match as a whole: "/w/main-feature" begins with "/w/main" and must still be
    // left out.
    EXPECT_EQ(summary(elsewhere_groups(c.agents, "/w/main", kNow)), c.groups) << c.name;
  }
}

TEST(ElsewhereGroups, HundredsOfAgentsOfOneHostMakeOneGroup) {
  std::vector<AgentState> agents;
  // The index doubles as the age, so session "0" is the newest and has to come first in the group.
  for (int i = 0; i < 300; ++i)
    agents.push_back(agent(std::to_string(i), AgentPhase::Idle, i, 100 + i, "", "WezTerm"));
  const std::vector<ElsewhereGroup> groups = elsewhere_groups(agents, "/w/main", kNow);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].agents.size(), 300u);
  EXPECT_EQ(groups[0].agents.front().session, "0");
}

TEST(ElsewhereRows, TitleAndMetaLine) {
  kelmo::i18n::set_language(kelmo::Lang::En);
  AgentState a = agent("s", AgentPhase::Idle, 0, 0, "", "");
  // row_meta takes no clock argument, so "just now" needs the real time here instead of kNow.
  a.updated_at = std::time(nullptr);
  EXPECT_EQ(row_title(a), "(no question yet)");
  a.prompt = " \n\t ";
  EXPECT_EQ(row_title(a), "(no question yet)");
  // Each run of white space shrinks to one space, and the lone byte 0xff, which is not valid
  // UTF-8, becomes U+FFFD, written as EF BF BD.
  a.prompt = "fix\n  the\tbuild\xff";
  EXPECT_EQ(row_title(a), "fix the build\xEF\xBF\xBD");
  EXPECT_EQ(row_meta(a), "just now");
  a.pid = 4242;
  a.phase = AgentPhase::Working;
  EXPECT_EQ(row_meta(a), "just now · PID 4242");
  a.detail = "编辑 main.rs";
  // Finding the prefix at position 0 shows that a detail follows the pid without fixing its
  // wording.
  EXPECT_EQ(row_meta(a).rfind("just now · PID 4242 · ", 0), 0u);
  // The detail is still set, but a waiting agent's line leaves it out.
  a.phase = AgentPhase::Waiting;
  EXPECT_EQ(row_meta(a), "just now · PID 4242");
}

} // namespace status_bar_test
