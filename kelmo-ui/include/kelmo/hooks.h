// The subcommands that Claude Code's and Codex's hooks call with a payload on standard
// input: every lifecycle event (`agent-event`), a finished turn in the background
// (`checkpoint`), the start of a session (`session-context`) and the guard's answers to
// edits, shell commands, prompts and stops (`edit-guard`). They never fail visibly:
// nothing goes to standard error and the exit code is always 0.
#pragma once

#include <filesystem>
#include <string>

#include "kelmo/main.h"

namespace kelmo {

// `kelmo agent-event [--agent <kind>]`: records the event in the ledger (when it changes
// the session's phase, or ends the session), starts the checkpoint of a finished turn and
// updates the session's state file. Prints nothing.
int run_agent_event(Args args);

// Starts `kelmo checkpoint` for the turn of `session` in the worktree whose top folder is
// `workdir`, detached: the hook returns at once and the child outlives it. The child is the
// caller's until the caller ends: for a hook's process, which ends next.
void spawn_checkpoint(const std::filesystem::path& workdir, const std::string& session,
                      const std::string& transcript, const std::string& reply);

// `kelmo checkpoint --session <id> --transcript <log> --reply <text> --workdir <dir>`:
// records the turn with its shadow checkpoint, publishes the worktree's live work to
// teammates and prunes old checkpoints once a day.
int run_checkpoint(Args args);

// `kelmo edit-guard`: prints one JSON line, the guard's answer to the payload (kelmo_net/guard.h).
int run_edit_guard(Args args);

// `kelmo session-context`: prints one JSON line, "{}" or the text to add to the starting
// session's context.
int run_session_context(Args args);

} // namespace kelmo
