// Which agent session the server works for, and how tool arguments name paths.
#include <cstdlib>
#include <system_error>

#include "kelmo_core/agent/origin.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/paths.h"
#include "keel/text.h"
#include "kelmo_net/look.h"
#include "kelmo_net/mcp.h"

namespace kelmo_net::mcp {

namespace agent = kelmo_core::agent;

Caller Caller::from_env() {
  Caller caller;
  std::error_code ec;
  caller.workdir = fs::current_path(ec);
  if (ec)
    caller.workdir.clear();
  const char* env = std::getenv("CLAUDE_CODE_SESSION_ID");
  if (env && *env && keel::text::is_valid_utf8(env))
    caller.session = env;
  else
    caller.session = session_by_agent_pid(caller.workdir).value_or(std::string());
  return caller;
}

std::optional<std::string> session_by_agent_pid(const fs::path& workdir) {
  // The repository check comes first: it is cheap, and outside a repository there is no
  // state to find, so the process listing is skipped.
  const auto common = look::common_dir(workdir);
  if (!common)
    return std::nullopt;
  const auto origin = agent::agent_origin();
  if (!origin)
    return std::nullopt;
  return pick_session(agent::load_sessions(*common), origin->pid, look::workdir_of(workdir));
}

std::optional<std::string> pick_session(const std::vector<agent::AgentState>& states,
                                        uint32_t agent_pid,
                                        const std::optional<fs::path>& worktree) {
  if (agent_pid == 0)
    return std::nullopt;
  const agent::AgentState* best = nullptr;
  bool best_here = false;
  for (const agent::AgentState& state : states) {
    if (state.pid != agent_pid)
      continue;
    const bool here = worktree && look::same_path(*worktree, state.workdir);
    // ">=": among equal keys the later state wins.
    if (!best || here > best_here || (here == best_here && state.updated_at >= best->updated_at)) {
      best = &state;
      best_here = here;
    }
  }
  if (!best)
    return std::nullopt;
  return best->session;
}

fs::path abs(const fs::path& base, std::string_view text) {
  const fs::path given(text);
  const fs::path joined = given.is_absolute() ? given : base / given;
  return kelmo_core::paths::canonical_or_self(joined);
}

} // namespace kelmo_net::mcp
