// The guard's record of who changes which file: every file an agent is about to change with
// a file-editing tool, or changed with a shell command, becomes an edit row of the ledger,
// and every other live session of the same worktree that changed the same file in the last
// 30 minutes is left an automatic notice ("[auto]" / "[自动]") as a pending tell. When an
// agent ends its turn, the sessions it talked with are told so.
//
// Shell commands are bracketed by a Bash marker, one file per session in the folder "bash"
// beside the ledger file: "<start ms>\n<working folder>", written before the command runs
// and consumed after it.
//
// The `edit-guard` hook reads one hook payload and answers with one JSON object: it warns an
// agent before it edits a file another live session of its worktree changed after it, or a
// teammate changes and hasn't pushed (asking the user first when it is the same lines), points
// out a failed build that names files another session is still editing, adds the note on
// reusable worktrees when a prompt mentions worktrees, and hands the session the messages
// other sessions left for it (pending tells), once, marking them done.
//
// Nothing here reports a failure: what cannot be read or written is skipped. Texts follow
// the agent-language flag (lang.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/agent/state.h"
#include "keel/json.h"
#include "kelmo_net/ledger.h"

namespace kelmo_net::guard {

namespace fs = std::filesystem;
using kelmo_core::agent::AgentState;
using kelmo_core::agent::HookEvent;

// A file inside a worktree: the worktree's top folder as found (not canonical), and the
// file's path relative to it with symbolic links resolved on both sides, as UTF-8 text.
struct EditedFile {
  fs::path root{};
  std::string path{};
  bool operator==(const EditedFile&) const = default;
};

// The files a tool call edits: "file_path" (else "notebook_path") of "Edit", "Write",
// "MultiEdit" and "NotebookEdit", the files an "apply_patch" command names; relative paths
// are taken from `cwd`. Files outside every worktree are left out.
std::vector<EditedFile> edited_files(std::string_view tool, const keel::json::Json& input,
                                     const fs::path& cwd);

// The live agent sessions whose worktree is the one at `root`.
std::vector<AgentState> live_sessions(const fs::path& root);

// The first non-blank line of a prompt, trimmed, cut to 40 characters plus "…".
std::string doing_of(std::string_view prompt);

// A session id as named in texts for agents: its first 8 bytes, never splitting a character.
std::string short_id(std::string_view session);

// Records `files` (relative to `root`) as edited by `session` at `now`, and leaves each
// other live session of the worktree that edited one of them since now - 1800 one notice
// naming them, except files an unread notice of this session already names.
void record_and_notify(ledger::Ledger& db, std::string_view session, const fs::path& root,
                       const std::vector<std::string>& files, int64_t now);

// The Bash marker of a session; none for an unsafe id or without a ledger path.
std::optional<fs::path> bash_marker(std::string_view session);

// After a shell command of `session` ended: consumes its marker and records the files of the
// worktree at `root` that git reports changed and whose modification time is not older than
// the command's start; `live` are the worktree's live sessions, told as record_and_notify
// tells them. Nothing is recorded while another session's command is running in the same
// worktree, or for files another session recorded meanwhile.
void record_bash_edits(ledger::Ledger& db, std::string_view session, const fs::path& root,
                       const std::vector<AgentState>& live, int64_t now);

// An "agent-event" hook event before a tool runs: writes the Bash marker of a shell command,
// or records in `db` and announces the files of a file-editing tool (none without a ledger).
// The hook's process passes the one connection it opened for all of the event's work.
void record_event(ledger::Ledger* db, const HookEvent& event, int64_t now);

// An "agent-event" Stop: every live session of the same worktree that exchanged a
// non-automatic tell with this one in the last 30 minutes is told this turn is over.
void on_stop(ledger::Ledger& db, const HookEvent& event, int64_t now);

// The answer of the `edit-guard` hook to one payload at `now`: one compact JSON object,
// "{}" when there is nothing to say or anything fails. Delivered messages are marked done.
std::string run(std::string_view payload, int64_t now);

// The teammate step before `session` edits `file`: the team network's notice of a teammate's
// unpushed work on it. A change elsewhere in the file becomes one of `notes`; a change of the
// lines about to be edited leaves the agent text for a later event as a pending tell from
// "team:kelmo" and makes its text for the user the `ask_reason`, replacing an earlier one.
void teammate_step(ledger::Ledger& db, const EditedFile& file, const keel::json::Json& input,
                   std::string_view session, int64_t now, std::vector<std::string>& notes,
                   std::optional<std::string>& ask_reason);

// The answer to PreToolUse of the tool that reads a teammate's message: makes the agent tool
// ask the user, showing the preview of the message whose id is the input's "id" (a string, else
// empty) in the repository of `cwd`, and issues its read ticket, also when no such message waits.
std::string read_confirmation(const keel::json::Json& input, const fs::path& cwd,
                              int64_t now);

// "{}" without a context; for the event "Stop" a block with the context as its reason;
// otherwise the context added to the event `event`.
std::string event_output(std::string_view event, const std::optional<std::string>& context);

// The answer that makes the agent tool ask the user, with `reason`.
std::string ask_output(std::string_view reason);

// The delivery text of pending tells, in order: each message of the team network as a
// paragraph of its own, then one paragraph listing the other sessions' messages.
std::string format_inbox(const std::vector<ledger::Link>& links);

// The output of a shell command in a hook payload: its "tool_response" text, or the
// "stdout" and "stderr" texts of it joined by a line feed; empty when there is none.
std::string tool_output(std::string_view payload);

// True when a line of `output` reads like an error, a panic or a failed build or test.
bool looks_like_failure(std::string_view output);

// When `output` looks like a failure and names files of the worktree at `root` that one of
// the `live` sessions other than `session` edited in the last 30 minutes, after this
// session's own last edit of them: the notice that lists them.
std::optional<std::string> blocked_by_others(ledger::Ledger& db, std::string_view session,
                                             const fs::path& root, std::string_view output,
                                             int64_t now, const std::vector<AgentState>& live);

} // namespace kelmo_net::guard
