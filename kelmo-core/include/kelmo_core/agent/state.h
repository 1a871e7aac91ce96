// Agent hook payloads and the per-session agent state files.
//
// One state file per agent session lives in the folder `kelmo` of the repository's git
// common directory, named "agent-<worktree key>--<session key>.json" (keys by
// snapshot::sanitize). It holds one AgentState as a single compact JSON line and is always
// replaced by renaming a complete temporary file over it, so the hook processes, the GUI and
// the tool server share it without locks. Every file whose name begins with "agent-" and ends
// with ".json" is a state file (an older layout named them "agent-<worktree key>.json").
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "keel/json.h"
#include "keel/result.h"

namespace kelmo_core::agent {
using keel::Result;
using keel::Error;
namespace json = keel::json;


// One hook payload of Claude Code or Codex. Text fields come from the string members of
// the same name; anything else leaves them empty.
struct HookEvent {
  std::string hook_event_name{}; // "SessionStart", "PreToolUse", …; unknown names kept as given
  std::string session_id{};
  std::string cwd{};
  std::string tool_name{};
  std::shared_ptr<const json::Json> tool_input{}; // the tool's arguments whole; empty = null
  std::string prompt{};
  std::string message{};
  std::string transcript_path{};
  std::string tab{};   // not in the payload: the hook subcommand fills it from KELMO_TAB
  std::string agent{}; // not in the payload: "claude" or "codex" from the subcommand's --agent

  // The tool input, JSON null when the payload had none.
  const json::Json& input() const;
};

// What a session is doing. The order ranks sessions (see agent/sessions.h).
enum class AgentPhase : uint8_t { Idle, Working, Tool, Waiting, Error };

// "idle", "working", "tool", "waiting", "error".
std::string_view phase_name(AgentPhase phase);
// The phase of exactly one of those names.
std::optional<AgentPhase> parse_phase(std::string_view name);

// The persisted state of one agent session; members in the order of the file's keys.
struct AgentState {
  std::string agent{};             // "claude" or "codex"
  std::string session{};           // the session id as the hook gave it, possibly empty
  std::filesystem::path workdir{}; // top folder of the session's worktree
  AgentPhase phase = AgentPhase::Idle;
  std::string detail{}; // one-line activity text in its stored Chinese form, or empty
  std::string prompt{}; // the last prompt, one line, at most 60 characters plus "…"
  uint32_t turns = 0;   // prompts submitted in this session
  int64_t started_at = 0;
  int64_t updated_at = 0;
  std::string tab{};        // app terminal tab id ("<app pid>-<n>"); written only when set
  uint32_t pid = 0;         // the agent's own process; written only when not 0
  std::string host{};       // where the agent runs (".app" path, "kelmo", a process name)
  std::string transcript{}; // the agent's session log

  bool operator==(const AgentState&) const = default;
};

// Reads a hook payload. Text that is not JSON fails with the reader's error under
// "hook payload 不是合法 JSON"; any JSON value that is not an object gives an empty event.
Result<HookEvent> parse_hook_payload(std::string_view payload);

// The event of a payload already read as JSON, for callers that need more of it: the tool's
// input is moved out of `payload`, every other member stays.
HookEvent hook_event_from(json::Json& payload);

// Reads a state file; none when it is missing, not UTF-8, or not exactly one valid state
// (a repeated key, a missing required key, a wrong type or range, an unknown phase name,
// anything but white space after the object). Unknown keys are ignored.
std::optional<AgentState> load_at(const std::filesystem::path& file);

// Replaces the file with the state, one compact JSON line with the keys in member order and
// `tab`, `pid`, `host` and `transcript` left out when empty or 0, through a temporary file in
// the same folder (which must exist). A workdir that is not UTF-8 fails with "path contains
// invalid UTF-8 characters" and writes nothing; other errors are the file system's under "写 agent
// 状态失败" (writing) or "提交 agent 状态失败" (renaming); the previous file stays whole either
// way.
Result<void> save_at(const std::filesystem::path& file, const AgentState& state);

// The folder of the state files inside a git common directory.
std::filesystem::path state_dir(const std::filesystem::path& common_dir);
// True for the names of state files: "agent-" … ".json".
bool is_state_file_name(std::string_view name);
// "agent-<worktree key>--<session key>.json"; an empty session id gives "nosession".
std::string session_file_name(const std::filesystem::path& workdir, std::string_view session_id);
// The older per-worktree name "agent-<worktree key>.json".
std::string legacy_file_name(const std::filesystem::path& workdir);

} // namespace kelmo_core::agent
