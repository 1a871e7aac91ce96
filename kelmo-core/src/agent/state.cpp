/*
 * Parses agent hook payloads into events and stores each agent's state as a small JSON file.
 * Reading a payload is lenient about its shape, while loading a state is all or nothing: one
 * missing or mistyped required key discards the file. Saving writes the same keys that loading
 * expects, so the two must change together. The phase name table serves both directions, and the
 * name helpers at the end decide which file a working folder and session map to.
 */
#include "kelmo_core/agent/state.h"

#include <array>

#include <nlohmann/json.hpp>

#include "kelmo_core/fsutil.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_core/snapshot.h"
#include "keel/text.h"

namespace kelmo_core::agent {
using keel::Result;
using keel::Error;
namespace text = keel::text;
namespace json = keel::json;

namespace fs = std::filesystem;
using json::Json;

namespace {
// Indexed by the numeric value of AgentPhase, so the order here must follow the enum. The names
// are also what state files hold: renaming one makes files saved with the old name fail to load.
constexpr std::array<std::string_view, 5> kPhaseNames = {"idle", "working", "tool", "waiting",
                                                         "error"};
} // namespace

// Gives a reference in either case: without a tool input it refers to one shared static null, so
// callers need no presence check.
const Json& HookEvent::input() const {
  static const Json null;
  return tool_input ? *tool_input : null;
}

std::string_view phase_name(AgentPhase phase) {
  return kPhaseNames[static_cast<size_t>(phase)];
}

// Exact, case-sensitive match whose index becomes the enum value: "tool" is found at index 2 and
// gives the phase numbered 2.
std::optional<AgentPhase> parse_phase(std::string_view name) {
  for (size_t i = 0; i < kPhaseNames.size(); ++i)
    if (kPhaseNames[i] == name)
      return static_cast<AgentPhase>(i);
  return std::nullopt;
}

// Fails only when the text does not parse. Valid JSON of another kind, such as a list, succeeds
// with a default event.
Result<HookEvent> parse_hook_payload(std::string_view payload) {
  auto parsed = json::parse(payload);
  if (!parsed)
    return std::move(parsed).error().context("hook payload 不是合法 JSON");
  return hook_event_from(*parsed);
}

// Takes a mutable value because the tool input is moved out of it; the caller should not read that
// member afterwards.
HookEvent hook_event_from(Json& v) {
  HookEvent ev;
  if (!v.is_object())
    return ev;
  ev.hook_event_name = json_strict::string_or_empty(v, "hook_event_name");
  ev.session_id = json_strict::string_or_empty(v, "session_id");
  ev.cwd = json_strict::string_or_empty(v, "cwd");
  ev.tool_name = json_strict::string_or_empty(v, "tool_name");
  // An explicit null is treated like a missing key. Holding the value through a shared pointer
  // lets copies of the event share one tool input.
  if (auto it = v.find("tool_input"); it != v.end() && !it->is_null())
    ev.tool_input = std::make_shared<const Json>(std::move(*it));
  ev.prompt = json_strict::string_or_empty(v, "prompt");
  ev.message = json_strict::string_or_empty(v, "message");
  ev.transcript_path = json_strict::string_or_empty(v, "transcript_path");
  return ev;
}

// Unreadable file, bad JSON and wrong shape all give the same empty result, so a caller cannot
// tell them apart.
std::optional<AgentState> load_at(const fs::path& file) {
  auto bytes = fsutil::read_file(file);
  if (!bytes)
    return std::nullopt;
  auto parsed = json_strict::parse(*bytes);
  if (!parsed)
    return std::nullopt;
  const Json& v = *parsed;
  const std::string* agent = json_strict::get_string(v, "agent");
  const std::string* session = json_strict::get_string(v, "session");
  const std::string* workdir = json_strict::get_string(v, "workdir");
  const std::string* phase_text = json_strict::get_string(v, "phase");
  const std::string* detail = json_strict::get_string(v, "detail");
  const std::string* prompt = json_strict::get_string(v, "prompt");
  const auto turns = json_strict::get_u32(v, "turns");
  const auto started_at = json_strict::get_i64(v, "started_at");
  const auto updated_at = json_strict::get_i64(v, "updated_at");
  // Tests presence, not content: empty texts and a turn count of 0 pass.
  if (!agent || !session || !workdir || !phase_text || !detail || !prompt || !turns ||
      !started_at || !updated_at)
    return std::nullopt;
  const auto phase = parse_phase(*phase_text);
  if (!phase)
    return std::nullopt;

  AgentState st{.agent = *agent,
                .session = *session,
                .workdir = fs::path(*workdir),
                .phase = *phase,
                .detail = *detail,
                .prompt = *prompt,
                .turns = *turns,
                .started_at = *started_at,
                .updated_at = *updated_at};
  // Optional keys: absent means the default, but a present key of the wrong kind is as
  // broken as a wrong required one.
  const auto optional_text = [&](std::string_view key, std::string& out) {
    if (!v.contains(key))
      return true;
    const std::string* s = json_strict::get_string(v, key);
    if (s)
      out = *s;
    return s != nullptr;
  };
  if (!optional_text("tab", st.tab) || !optional_text("host", st.host) ||
      !optional_text("transcript", st.transcript))
    return std::nullopt;
  if (v.contains("pid")) {
    const auto pid = json_strict::get_u32(v, "pid");
    if (!pid)
      return std::nullopt;
    st.pid = *pid;
  }
  return st;
}

Result<void> save_at(const fs::path& file, const AgentState& state) {
  if (!text::is_valid_utf8(state.workdir.native()))
    return Error("path contains invalid UTF-8 characters");
  Json v = Json::object();
  v["agent"] = state.agent;
  v["session"] = state.session;
  v["workdir"] = state.workdir.native();
  v["phase"] = phase_name(state.phase);
  v["detail"] = state.detail;
  v["prompt"] = state.prompt;
  v["turns"] = state.turns;
  v["started_at"] = state.started_at;
  v["updated_at"] = state.updated_at;
  // From here on, empty or zero values are left out, which load_at accepts as absent keys.
  if (!state.tab.empty())
    v["tab"] = state.tab;
  if (state.pid != 0)
    v["pid"] = state.pid;
  if (!state.host.empty())
    v["host"] = state.host;
  if (!state.transcript.empty())
    v["transcript"] = state.transcript;

  // A lost state file is harmless (the next hook event writes it again), so no flush to
  // disk: that would cost milliseconds on every hook event.
  const fsutil::WriteOptions options{.create_parents = false, .sync = false};
  // The new content goes to a temporary file first, so a failed write returns before the commit
  // step touches the state file.
  auto temp = fsutil::write_temp(file, json::compact(v), options);
  if (!temp)
    return std::move(temp).error().context("写 agent 状态失败");
  return fsutil::commit_temp(*temp, file).context("提交 agent 状态失败");
}

fs::path state_dir(const fs::path& common_dir) {
  return common_dir / "kelmo";
}

// Looks at the name alone and accepts both the per-session and the legacy form.
bool is_state_file_name(std::string_view name) {
  return name.starts_with("agent-") && name.ends_with(".json");
}

std::string session_file_name(const fs::path& workdir, std::string_view session_id) {
  const std::string session_key =
      session_id.empty() ? std::string("nosession") : snapshot::sanitize(session_id);
  return "agent-" + snapshot::worktree_key(workdir) + "--" + session_key + ".json";
}

std::string legacy_file_name(const fs::path& workdir) {
  return "agent-" + snapshot::worktree_key(workdir) + ".json";
}

} // namespace kelmo_core::agent
