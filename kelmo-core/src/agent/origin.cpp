#include "kelmo_core/agent/origin.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <unistd.h>

#include "kelmo_core/fsutil.h"

namespace kelmo_core::agent {

namespace {
constexpr int kMaxWalk = 64;

// Programs that only start other programs: the application the agent runs in lies above them.
constexpr std::array<std::string_view, 12> kLaunchers = {
    "sh", "bash", "zsh", "fish", "dash", "env", "sudo", "su", "login", "node", "npm", "npx"};

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), s.begin(),
                    [](char p, char c) { return p == ascii_lower(c); });
}

bool is_agent_name(std::string_view name) {
  return starts_with_ascii_ci(name, "claude") || starts_with_ascii_ci(name, "codex");
}

bool is_launcher(std::string_view name) {
  if (name.starts_with('-')) // a login shell
    name.remove_prefix(1);
  return std::find(kLaunchers.begin(), kLaunchers.end(), name) != kLaunchers.end();
}

std::string_view after_last_slash(std::string_view s) {
  const size_t slash = s.rfind('/');
  return slash == std::string_view::npos ? s : s.substr(slash + 1);
}
} // namespace

std::optional<ProcessInfo> read_process(uint32_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  auto stat = fsutil::read_file(dir + "/stat");
  if (!stat)
    return std::nullopt;
  // "<pid> (<comm>) <state> <ppid> …"; comm may itself hold blanks and parentheses.
  const size_t open = stat->find('(');
  const size_t close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 4 >= stat->size())
    return std::nullopt;
  const std::string_view rest = std::string_view(*stat).substr(close + 4); // past ") S "
  ProcessInfo info;
  if (std::from_chars(rest.data(), rest.data() + rest.size(), info.ppid).ec != std::errc())
    return std::nullopt;
  const std::string_view comm = std::string_view(*stat).substr(open + 1, close - open - 1);

  // argv[0] is the name the process was started under (or the title it gave itself, as
  // Claude Code does); the kernel's command name is cut to 15 bytes.
  auto cmdline = fsutil::read_file(dir + "/cmdline");
  std::string_view argv0;
  if (cmdline)
    argv0 = std::string_view(cmdline->c_str()); // up to the first NUL
  // A title rewritten with blanks ("sshd: user@pts/0") is no path: its last "/" part says
  // nothing about the program.
  if (argv0.empty() || argv0.find_first_of(" \t") != std::string_view::npos)
    info.name = std::string(comm);
  else
    info.name = std::string(after_last_slash(argv0));
  return info;
}

std::optional<AgentOrigin> origin_from(uint32_t start, const ProcessLookup& lookup) {
  std::optional<uint32_t> agent;
  uint32_t pid = start;
  for (int examined = 0; examined < kMaxWalk; ++examined) {
    const auto proc = lookup(pid);
    if (!proc)
      break;
    if (!agent) {
      if (is_agent_name(proc->name))
        agent = pid;
    } else if (!is_launcher(proc->name)) {
      const bool system = pid == 1 || proc->name == "systemd";
      return AgentOrigin{.pid = *agent, .host = system ? std::string() : proc->name};
    }
    if (proc->ppid < 2)
      break;
    pid = proc->ppid;
  }
  if (!agent)
    return std::nullopt;
  return AgentOrigin{.pid = *agent, .host = {}};
}

std::optional<AgentOrigin> agent_origin() {
  return origin_from(static_cast<uint32_t>(::getpid()), read_process);
}

std::optional<std::string> host_name(const AgentState& state) {
  std::string_view host = state.host;
  while (host.ends_with('/'))
    host.remove_suffix(1);
  if (host.empty())
    return std::nullopt;
  std::string_view name = host;
  if (host.ends_with(".app")) {
    name = after_last_slash(host);
    name.remove_suffix(4);
  }
  if (name.empty() || (name.size() == 5 && starts_with_ascii_ci(name, "kelmo")))
    return std::nullopt;
  return std::string(name);
}

} // namespace kelmo_core::agent
