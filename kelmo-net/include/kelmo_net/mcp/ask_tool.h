// The `ask` tool: a question to the agent of another worktree, answered by a temporary,
// read-only fork of its session (ask.h) while the agent itself goes on undisturbed. Each
// question is an "ask" record in the ledger, "running" until the fork answers ("done") or
// fails ("failed").
#pragma once

#include <filesystem>
#include <string>

#include "keel/result.h"
#include "kelmo_net/ask.h"
#include "kelmo_net/mcp/dispatch.h"

namespace kelmo_net::mcp {

// `worktree` names the worktree to ask (as it stands), `question` the question, `model` the
// fork's model (else KELMO_ASK_MODEL, else the session's own). Refused inside a fork, for
// the caller's own session, and for a worktree without a session; blocks until the fork
// answers or five minutes passed.
Result<ToolAnswer> ask_tool(ToolContext& c);

// The tool's answer: the fork's text, then who answered on which worktree (`folder`), in how
// many seconds (one decimal) and for how many dollars (three decimals), in the agent language.
std::string answered_text(const ask::Answer& answer, const std::filesystem::path& folder);

} // namespace kelmo_net::mcp
