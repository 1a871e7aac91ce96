// Which session the tool server acts for, and how tool arguments name paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kelmo_core/agent/sessions.h"
#include "keel/process.h"
#include "kelmo_net/ledger.h"
#include "kelmo_test/agents.h"
#include "kelmo_test/repos.h"
#include "mcp_fixture.h"

namespace {

namespace agent = kelmo_core::agent;
namespace fs = std::filesystem;
using namespace mcp_test;
using kelmo_test::ScopedEnv;
using kelmo_test::TempDir;

// Builds a working session's state with a chosen process id, the value by which a session is tied
// to its agent.
agent::AgentState state(const fs::path& workdir, std::string session, uint32_t pid,
                        int64_t updated) {
  auto s =
      kelmo_test::agent_state(workdir, std::move(session), agent::AgentPhase::Working, updated);
  s.pid = pid;
  return s;
}

// States of other processes are dropped first. Among the rest a match with the caller's worktree
// counts most, then the latest update, then the later position in the list.
TEST(McpCaller, PicksTheAgentsStateInTheCallersWorktreeFirst) {
  TempDir tmp;
  const fs::path here = tmp / "here", there = tmp / "there";
  fs::create_directories(here);
  fs::create_directories(there);
  // A second name for the caller's folder. The state files hold the real path, so the comparison
  // has to see through the link.
  fs::create_directory_symlink(here, tmp / "alias");
  const struct {
    const char* name;
    std::vector<agent::AgentState> states;
    uint32_t pid;
    std::optional<fs::path> worktree;
    std::optional<std::string> chosen;
  } cases[] = {
      {"the caller's worktree beats a later update elsewhere",
       {state(here, "a", 40, 100), state(there, "b", 40, 200)},
       40,
       here,
       "a"},
      {"the caller's worktree named through a link",
       {state(there, "b", 40, 200), state(here, "a", 40, 100)},
       40,
       tmp / "alias",
       "a"},
      {"elsewhere only: the latest update",
       {state(there, "b", 40, 200), state(there, "c", 40, 300), state(there, "d", 40, 250)},
       40,
       here,
       "c"},
      {"equal keys: the later listed",
       {state(here, "a", 40, 100), state(here, "b", 40, 100)},
       40,
       here,
       "b"},
      {"no worktree: the latest update",
       {state(here, "a", 40, 300), state(there, "b", 40, 200)},
       40,
       std::nullopt,
       "a"},
      {"other agents are left out",
       {state(here, "a", 41, 300), state(there, "b", 40, 200)},
       40,
       here,
       "b"},
      {"no state of this agent", {state(here, "a", 41, 300)}, 40, here, std::nullopt},
      {"pid 0 is never chosen", {state(here, "a", 0, 300)}, 0, here, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mcp::pick_session(c.states, c.pid, c.worktree), c.chosen);
  }
}

TEST(McpCaller, OutsideARepositoryOnlyTheEnvironmentNamesTheSession) {
  TempDir tmp;
  // The temporary folder is no repository, so there are no session states to look up and the
  // environment is the only source left.
  ScopedCwd cwd(tmp.path());
  const struct {
    std::optional<std::string> env;
    std::string session;
  } cases[] = {
      {std::nullopt, ""}, {"", ""}, {"\xff\xfe", ""}, {" abc ", " abc "}, // taken as it stands
  };
  // An empty value and one that isn't valid UTF-8 both count as no session. Spaces are kept, so
  // the id is not trimmed.
  for (const auto& c : cases) {
    ScopedEnv env("CLAUDE_CODE_SESSION_ID", c.env);
    const auto caller = mcp::Caller::from_env();
    EXPECT_EQ(caller.session, c.session);
    EXPECT_EQ(caller.workdir, tmp.path());
  }
}

TEST(McpCaller, AbsJoinsRelativeTextsAndResolvesWhatExists) {
  TempDir tmp;
  kelmo_test::write_file(tmp / "real" / "file.txt", "x");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  // A path that exists comes back with its links resolved. One that doesn't is only joined to the
  // base, so "link/../missing" keeps its dots. An absolute text ignores the base, and an empty one
  // means the base itself.
  const struct {
    fs::path base;
    std::string text;
    fs::path expected;
  } cases[] = {
      {tmp.path(), "missing/a.txt", tmp / "missing/a.txt"},
      {tmp.path(), "link/../missing", tmp / "link/../missing"},
      {tmp.path(), "link/file.txt", tmp / "real" / "file.txt"},
      {tmp / "link", "./file.txt", tmp / "real" / "file.txt"},
      {"/nowhere", (tmp / "link").string(), tmp / "real"},
      {tmp / "real", "", tmp / "real"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mcp::abs(c.base, c.text), c.expected);
  }
}

// What the server's process does under an agent: it runs with a shell named "claude" as its
// parent, so that shell's process id is the agent's.
void run_as_agent_child() {
  // Both paths are set by the launching half of the test at the end of the file.
  const fs::path main = std::getenv("KELMO_TEST_MAIN");
  const fs::path other = std::getenv("KELMO_TEST_OTHER");
  const auto agent_pid = static_cast<uint32_t>(::getppid());
  const int64_t now = kelmo_net::ledger::now_secs();

  // Before any state names this agent the session is unknown; the server asks again with
  // every line until it is found, and keeps it from then on.
  Server server(echo_tool(), BlockingWait().tool());
  const Json call = request(1, "tools/call", Json::parse(R"({"name":"x"})"));
  server.send(call);
  // The echoed text is tool name, session and arguments between bars, so nothing between the first
  // two bars means the session is unknown.
  EXPECT_EQ(server.next()["result"]["content"][0]["text"], "x||{}");

  // The oldest of the four states, yet the one to be chosen, because it alone has both the agent's
  // process id and the caller's worktree.
  const auto here = state(main, "in-here", agent_pid, now - 100);
  kelmo_test::save_state(here);
  kelmo_test::save_state(state(other, "elsewhere", agent_pid, now - 10));
  // This state and the next are the newest but carry other process ids, so choosing by time alone
  // would go wrong.
  kelmo_test::save_state(state(main, "no-pid", 0, now));
  kelmo_test::save_state(state(main, "other-agent", 1, now));
  server.send(call);
  EXPECT_EQ(server.next()["result"]["content"][0]["text"], "x|in-here|{}");
  EXPECT_EQ(mcp::Caller::from_env().session, "in-here");

  // With this file gone, a fresh lookup can only find the agent's other session. That separates
  // what a new caller sees from what the running server remembers.
  fs::remove(agent::state_dir(kelmo_test::git_common_dir(main)) /
             agent::session_file_name(main, "in-here"));
  // An empty or unreadable variable must not hide the agent: the lookup through the parent process
  // still applies.
  for (const char* empty_or_bad : {"", "\xff"}) {
    ScopedEnv env("CLAUDE_CODE_SESSION_ID", empty_or_bad);
    EXPECT_EQ(mcp::Caller::from_env().session, "elsewhere");
  }
  // The server still answers with the session it found first, although its state file no longer
  // exists.
  server.send(call);
  EXPECT_EQ(server.next()["result"]["content"][0]["text"], "x|in-here|{}");
}

TEST(McpCaller, SessionOfTheAgentProcessAbove) {
  // The test starts its own program again with this variable set. The second run takes this branch
  // and returns, so it doesn't launch a third.
  if (std::getenv("KELMO_TEST_AGENT_CHILD")) {
    run_as_agent_child();
    return;
  }
  kelmo_test::isolate_git();
  TempDir tmp;
  const fs::path main = tmp / "main", other = tmp / "other";
  kelmo_test::init_repo(main);
  kelmo_test::git(main, {"worktree", "add", "-q", "-b", "side", other.string()});
  fs::create_directories(main / "sub");
  fs::create_directories(tmp / "bin");
  // Running the shell through this link gives the process the name "claude".
  fs::create_symlink("/bin/sh", tmp / "bin" / "claude");

  // The path of the running test program, taken from Linux's /proc.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  // With sh -c, the argument after the command text becomes $0, so the shell starts this test
  // program without its path having to be quoted into the command. The working folder is below
  // main, so the worktree must be found from a subfolder. An inherited session id is removed
  // because it would name the session before any process lookup.
  const auto out = keel::process::run(
      {.program = (tmp / "bin" / "claude").string(),
       // Not the last command, so the shell waits for the test instead of becoming it.
       .args = {"-c", "\"$0\" --gtest_filter=McpCaller.SessionOfTheAgentProcessAbove; exit $?",
                self},
       .cwd = (main / "sub").string(),
       .env_set = {{"KELMO_TEST_AGENT_CHILD", "1"},
                   {"KELMO_TEST_MAIN", main.string()},
                   {"KELMO_TEST_OTHER", other.string()},
                   {"KELMO_DB", (tmp / "kelmo.db").string()}},
       .env_remove = {"CLAUDE_CODE_SESSION_ID"}});
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->exit_code, 0) << out->out << out->err;
  // A filter that matches no test can also end with exit code 0, so the summary has to show that
  // one test really ran.
  EXPECT_NE(out->out.find("[  PASSED  ] 1 test."), std::string::npos) << out->out;
}

} // namespace
