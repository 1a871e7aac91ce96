// The tool server agents reach through the Model Context Protocol: JSON-RPC 2.0, one message
// per line on standard input and standard output, started by Claude Code or Codex in the
// agent's working directory and kept for as long as the agent session lives.
//
// The server answers "initialize", "ping", "tools/list" and "tools/call". It knows nothing of
// what the tools do: it reaches them only through two plug points, the tool dispatch and the
// `wait_reply` tool, which runs on a thread of its own so that the client can cancel it with
// "notifications/cancelled" while other requests are answered. A failing tool is an ordinary
// result with "isError" true; the only JSON-RPC errors are "parse error" (-32700) and "method
// not found: {}" (-32601).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/agent/state.h"
#include "keel/json.h"
#include "keel/result.h"

namespace kelmo_net::mcp {

namespace fs = std::filesystem;
using keel::Result;
using keel::json::Json;

// Who the server works for.

// The agent session a server process acts for. Wait threads take a copy when they start.
struct Caller {
  std::string session{}; // empty while not known
  fs::path workdir{};    // the current directory at start; empty when it cannot be read

  // The current directory, and CLAUDE_CODE_SESSION_ID when it is set, valid UTF-8 and not
  // empty (taken as it stands), else session_by_agent_pid of that directory, else empty.
  static Caller from_env();
};

// The session of the agent program above this process: among the live agent states of the
// repository of `workdir` that carry the agent's process id, one in the worktree of `workdir`
// first, then the latest update. None outside a repository, without an agent above, or when
// no state carries its id.
std::optional<std::string> session_by_agent_pid(const fs::path& workdir);

// The choice session_by_agent_pid makes among `states`: those whose pid is `agent_pid` (never
// pid 0), a state in `worktree` before any other, then the larger update time, and among
// equals the later one listed.
std::optional<std::string> pick_session(const std::vector<kelmo_core::agent::AgentState>& states,
                                        uint32_t agent_pid,
                                        const std::optional<fs::path>& worktree);

// A path argument of a tool: `text` as it stands when absolute, else joined to `base`; then
// canonical, or unresolved when it cannot be made canonical (it does not exist, say).
fs::path abs(const fs::path& base, std::string_view text);

// What the server advertises.

// The nine tool descriptions answered to "tools/list", in the agent language.
Json tools();

// The text the server gives agents with "initialize", in the agent language.
std::string_view instructions();

// The tools, as the server sees them.

// What `wait_reply` gives: its text, and whether a teammate's reply was obtained.
struct WaitAnswer {
  std::string text{};
  bool replied = false;
};

// Runs one tool by name for the caller; the answer text or the tool's error.
using CallTool =
    std::function<Result<std::string>(const Caller&, std::string_view name, const Json& args)>;
// Waits for a teammate's reply, returning soon after `cancel` is set.
using WaitReplyTool = std::function<Result<WaitAnswer>(const Caller&, const Json& args,
                                                       const std::atomic<bool>& cancel)>;

// The tool dispatch and the wait of the running system.
Result<std::string> call_tool(const Caller& caller, std::string_view name, const Json& args);
Result<WaitAnswer> wait_reply_tool(const Caller& caller, const Json& args,
                                   const std::atomic<bool>& cancel);

// The server.

// JSON value equality as request ids need it: same type and value; integers equal by value
// whether stored signed or unsigned, a number with a fraction or exponent never equal to an
// integer (7 is neither 7.0 nor "7"); objects key by key in any order.
bool json_equal(const Json& a, const Json& b);

// The reply to one request other than "notifications/cancelled" and a `wait_reply` call with
// an id; none for a value that is not an object or has no "id" (it is not executed).
std::optional<Json> handle(const Caller& caller, const Json& request, const CallTool& call);

// Serves standard input and output with the running system's tools until input ends (or is
// not UTF-8, or fails), then cancels the waits still running and joins them. Always 0.
int serve();

// The same over the descriptors `in` and `out` (left open) with the given tools.
int serve(const CallTool& call, const WaitReplyTool& wait, int in, int out);

} // namespace kelmo_net::mcp
