// The tools by which agents leave each other messages: `tell` (to another session of this
// computer, as a pending ledger message the addressee's hook delivers, or to a teammate as a
// sealed team message) and `read_message` (a teammate's message, once the user confirmed it).
// `wait_reply_tool` (mcp.h) is the third, run by the server on a thread of its own.
#pragma once

#include "keel/result.h"
#include "kelmo_net/mcp/dispatch.h"

namespace kelmo_net::mcp {

// `tell`: `to` is a session id prefix (at least 4 bytes) of another live session, else a
// teammate, else a worktree with exactly one other live session; `message` the text.
Result<ToolAnswer> tell_tool(ToolContext& c);

// `read_message`: the message `id` of my inbox in the agent's framing, when the user's
// confirmation left its read ticket; the message is then finished as delivered.
Result<ToolAnswer> read_message_tool(ToolContext& c);

} // namespace kelmo_net::mcp
