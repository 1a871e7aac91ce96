// Applying one hook event to its session's state file, and the one-line activity texts.
//
// Details are stored in fixed Chinese forms ("编辑 {}", "读 {}", "$ {}", "搜索 {}",
// "子任务:{}", "在问你", "等待授权" …) that the renderers recognise by their exact text and
// prefixes to show them in the user's language, so each form is part of the file format.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo_core/agent/origin.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/dotgit.h"
#include "keel/result.h"

namespace kelmo_core::agent {
using keel::Result;
namespace json = keel::json;


// The phase an event moves its session to, and the new detail.
struct PhaseChange {
  AgentPhase phase = AgentPhase::Idle;
  std::string detail{};

  bool operator==(const PhaseChange&) const = default;
};

// White space runs (line breaks included) become one blank, the ends are trimmed; a result
// of more than `max_chars` characters keeps its first `max_chars` and gets "…".
std::string one_line(std::string_view text, size_t max_chars);

// The phase change of an event; none for events that leave the phase alone ("SessionEnd",
// "PostToolUse", unknown names).
std::optional<PhaseChange> phase_of(const HookEvent& event);

// The detail of a tool call: "编辑 src/a.rs", "$ cargo test", "搜索 TODO", … `cwd` is the
// working folder that file paths are shown relative to.
std::string tool_summary(std::string_view tool_name, const json::Json& input, std::string_view cwd);

// The files an apply-patch text touches ("*** Update File:", "*** Add File:",
// "*** Delete File:", "*** Move to:" at the start of a line), each once, in order.
std::vector<std::string> patch_files(std::string_view patch);

// `path` relative to `base` when it lies inside it (empty for `base` itself), else its last
// component, else `path` unchanged; empty for an empty path.
std::string rel_or_base(std::string_view path, const std::filesystem::path& base);

// Finds the agent's process and host; agent_origin outside of tests.
using OriginFinder = std::function<std::optional<AgentOrigin>()>;

// Applies the event at `now` (seconds since the Unix epoch) to the state file of its
// session in the repository whose worktree top folder or git folder is `event.cwd`, and
// gives the session's state afterwards: none after "SessionEnd", or when an event without a
// phase change meets no state. Errors: "cwd 不是 git 仓库" (with the library's reason),
// "仓库没有工作目录" for a bare repository, and those of save_at.
Result<std::optional<AgentState>> apply_event(const HookEvent& event, int64_t now,
                                              const OriginFinder& find_origin = agent_origin);

// apply_event with the repository already looked up: `repo` is what dotgit::open_exact gives
// for `event.cwd`.
Result<std::optional<AgentState>> apply_event_at(const HookEvent& event, int64_t now,
                                                 const std::optional<dotgit::Location>& repo,
                                                 const OriginFinder& find_origin = agent_origin);

} // namespace kelmo_core::agent
