/*
 * Checks how the agent above a hook process, and the application that hosts it, are found by
 * climbing from parent to parent, and how that host is shown. The climb runs over made-up process
 * tables and also over real processes, where shells started under an agent's name launch this
 * binary again as the hook. Those parts read /proc and so need Linux.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include <unistd.h>

#include "kelmo_core/agent/origin.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_test/fixture.h"

namespace fs = std::filesystem;
namespace agent = kelmo_core::agent;
using agent::AgentOrigin;
using agent::ProcessInfo;

namespace kelmo_core::agent {
// GoogleTest finds this through the namespace of its argument, so it must stand beside
// `AgentOrigin`; otherwise a failed comparison would not print the pid and host in readable form.
void PrintTo(const AgentOrigin& o, std::ostream* os) {
  *os << o.pid << " \"" << o.host << "\"";
}
} // namespace kelmo_core::agent

namespace {
// Started with KELMO_TEST_ORIGIN_PROBE set, this test binary prints its origin and exits
// before any test runs: it stands in for a hook process below an agent.
const bool kProbe = [] {
  if (!::getenv("KELMO_TEST_ORIGIN_PROBE"))
    return false;
  const auto origin = agent::agent_origin();
  if (origin)
    std::printf("%u %s\n", origin->pid, origin->host.c_str());
  else
    std::printf("none\n");
  // `_Exit` does not flush the stdio buffers, and output into a pipe is held back in one, so
  // without this the parent would read nothing.
  std::fflush(stdout);
  std::_Exit(0);
}();

// A process chain given child first: {pid, parent, name}.
struct Proc {
  uint32_t pid, ppid;
  std::string name;
};
// The climb starts at the first entry; the others are found by pid. A pid missing from the table
// stands for a process that cannot be read and ends the climb.
std::optional<AgentOrigin> walk(const std::vector<Proc>& chain) {
  std::map<uint32_t, ProcessInfo> table;
  for (const auto& p : chain)
    table[p.pid] = ProcessInfo{.ppid = p.ppid, .name = p.name};
  return agent::origin_from(chain.front().pid, [&](uint32_t pid) -> std::optional<ProcessInfo> {
    const auto it = table.find(pid);
    if (it == table.end())
      return std::nullopt;
    return it->second;
  });
}
} // namespace

TEST(AgentOrigin, FindsTheAgentAndTheApplicationAboveItsShells) {
  struct Case {
    const char* name;
    std::vector<Proc> chain;
    std::optional<AgentOrigin> want;
  };
  // In the first case the climb passes "kelmo" and "sh", takes "claude" as the agent, skips the
  // login shell "-zsh" and stops at the terminal as host. An empty host means that the agent was
  // found but no application above it.
  const Case cases[] = {
      {"terminal emulator",
       {{10, 9, "kelmo"},
        {9, 8, "sh"},
        {8, 7, "claude"},
        {7, 6, "-zsh"},
        {6, 5, "gnome-terminal-server"},
        {5, 1, "systemd"}},
       AgentOrigin{8, "gnome-terminal-server"}},
      {"agent in a kelmo tab",
       {{10, 9, "sh"}, {9, 8, "Claude"}, {8, 7, "bash"}, {7, 6, "kelmo"}},
       AgentOrigin{9, "kelmo"}},
      {"launchers are passed over",
       {{10, 9, "codex-x86_64"},
        {9, 8, "node"},
        {8, 7, "npx"},
        {7, 6, "env"},
        {6, 5, "sudo"},
        {5, 4, "tmux"},
        {4, 1, "systemd"}},
       AgentOrigin{10, "tmux"}},
      {"first agent wins",
       {{10, 9, "codex"}, {9, 8, "claude"}, {8, 1, "sshd"}},
       AgentOrigin{10, "claude"}},
      {"user systemd is no host",
       {{10, 9, "claude"}, {9, 8, "bash"}, {8, 1, "systemd"}},
       AgentOrigin{10, ""}},
      {"pid 1 is no host", {{10, 9, "claude"}, {9, 1, "sh"}, {1, 0, "tini"}}, AgentOrigin{10, ""}},
      {"agent right under init", {{10, 1, "claude"}}, AgentOrigin{10, ""}},
      {"broken chain", {{10, 9, "claude"}, {9, 8, "bash"}}, AgentOrigin{10, ""}},
      {"no agent", {{10, 9, "sh"}, {9, 8, "node"}, {8, 1, "kitty"}}, std::nullopt},
      {"agent beyond 64 processes",
       [] {
         std::vector<Proc> c;
         // Pids 100 down to 37 are 64 shells, so the agent at 36 is the 65th process, the first
         // one out of reach.
         for (uint32_t p = 100; p > 36; --p)
           c.push_back({p, p - 1, "sh"});
         c.push_back({36, 35, "claude"});
         return c;
       }(),
       std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(walk(c.chain), c.want) << c.name;

  // A parent loop ends after 64 processes.
  EXPECT_EQ(walk({{10, 11, "claude"}, {11, 12, "sh"}, {12, 11, "bash"}}), (AgentOrigin{10, ""}));
}

TEST(AgentOrigin, HookUnderARealAgentProcessFindsIt) {
  kelmo_test::TempDir dir;
  // The links all lead to the same shell, so the names tested here must come from how a process
  // was started, not from the program file behind it.
  for (const char* name : {"claude", "kelmo"})
    fs::create_symlink("/bin/sh", dir / name);
  fs::create_symlink("/bin/sh", dir / "bash");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string test_binary = fs::path(self).filename().string();

  // "claude" (a shell) prints its own pid, then starts the probe below it.
  const std::string agent_script = R"(echo $$; "$0"; exit $?)";
  struct Case {
    std::vector<std::string> wrappers; // programs between this test and the agent, outermost first
    std::string host;
  };
  // Without wrappers the parent of the agent is this test itself, which is then the host. With
  // them, "bash" is passed over and "kelmo" above it is found.
  const Case cases[] = {{{}, test_binary}, {{"kelmo", "bash"}, "kelmo"}};
  for (const auto& c : cases) {
    keel::process::Command cmd;
    // The argument after the script becomes `$0` in it, which is how the agent shell knows which
    // binary to start as the probe.
    std::vector<std::string> argv = {(dir / "claude").string(), "-c", agent_script, self};
    // Wrapped from the inside out, so the outermost program ends up as the one to run.
    for (auto it = c.wrappers.rbegin(); it != c.wrappers.rend(); ++it) {
      // Each wrapper shell runs the inner command line and then exits on its own.
      std::string line;
      for (const auto& a : argv) {
        line += '\'';
        // A quote closes the string, adds an escaped quote and opens it again. Within single
        // quotes `$$` and `$0` pass through the wrappers untouched and are expanded by the agent
        // shell alone.
        for (const char ch : a)
          line += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        line += "' ";
      }
      // The final `exit` keeps the shell in the chain: as the last command, the inner program
      // could replace it, and its name would be gone.
      argv = {(dir / *it).string(), "-c", line + "; exit $?"};
    }
    cmd.program = argv.front();
    cmd.args.assign(argv.begin() + 1, argv.end());
    cmd.env_set = {{"KELMO_TEST_ORIGIN_PROBE", "1"}};
    auto out = keel::process::run(cmd);
    ASSERT_TRUE(out) << out.error().to_string();
    ASSERT_TRUE(out->success()) << out->err;
    const auto lines = keel::text::lines(out->out);
    ASSERT_EQ(lines.size(), 2u) << out->out;
    // The agent's own `$$` on the first line must be the pid that the probe found from below.
    EXPECT_EQ(std::string(lines[1]), std::string(lines[0]) + " " + c.host) << c.host;
  }
}

TEST(AgentOrigin, ReadsThisProcessFromProc) {
  const auto self = agent::read_process(static_cast<uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  EXPECT_EQ(self->ppid, static_cast<uint32_t>(::getppid()));
  EXPECT_EQ(self->name, fs::read_symlink("/proc/self/exe").filename().string());
  // Pid 0 belongs to no process that /proc lists, so there is nothing to read.
  EXPECT_EQ(agent::read_process(0), std::nullopt);
}

TEST(AgentOrigin, HostNameShowsOnlyOtherApplications) {
  struct Case {
    const char* host;
    std::optional<std::string> want;
  };
  // A bundle path is reduced to its name without ".app". The program's own name, in any case or as
  // a bundle, gives none, and neither does a path without a file name.
  const Case cases[] = {
      {"", std::nullopt},
      {"/Applications/Ghostty.app", "Ghostty"},
      {"/Applications/Ghostty.app/", "Ghostty"},
      {"tmux", "tmux"},
      {"kelmo", std::nullopt},
      {"KELMO", std::nullopt},
      {"/Applications/Kelmo.app", std::nullopt},
      {"///", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agent::host_name(agent::AgentState{.host = c.host}), c.want) << c.host;
}
