/*
 * Turns one agent hook event into the stored state of that agent's session. `apply_event` looks up
 * the repository at the event's cwd, then `apply_event_at` loads the session's file, asks
 * `phase_of` for the new phase and detail, merges them in and saves the file. The detail text
 * comes from `one_line` and `tool_summary`, which names files through `patch_files` and
 * `rel_or_base`. Nothing is kept in memory between events, so whatever must outlast one has to be
 * in the state file.
 */
#include "kelmo_core/agent/event.h"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/dotgit.h"
#include "kelmo_core/json_strict.h"
#include "kelmo_core/paths.h"
#include "keel/text.h"

namespace kelmo_core::agent {
using keel::Result;
using keel::Error;
namespace text = keel::text;
namespace json = keel::json;

namespace fs = std::filesystem;

// Collapses each run of white space to one blank, drops it at both ends, and keeps at most
// `max_chars` characters before the "…". With a limit of 3, "abc" comes back whole, while "ab cd"
// gives "ab …": the blank is the third character and "c" triggers the cut.
std::string one_line(std::string_view text, size_t max_chars) {
  std::string lossy;
  // `text` is pointed at the repaired copy, so `lossy` has to be declared outside this block to
  // outlive the loop below.
  if (!text::is_valid_utf8(text)) {
    lossy = text::utf8_lossy(text);
    text = lossy;
  }
  std::string out;
  size_t chars = 0;
  size_t cut = std::string::npos; // byte length of the first max_chars characters
  bool blank_pending = false;
  const auto push = [&](char32_t c) {
    // True just once, when the first character too many arrives. Recording the byte length here
    // keeps `resize` from splitting a multi-byte character.
    if (chars == max_chars)
      cut = out.size();
    text::append_utf8(out, c);
    ++chars;
  };
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t c = text::decode_at(text, i, &len);
    i += len;
    if (text::is_unicode_space(c)) {
      // A blank is only noted here and written when another character follows, which is what drops
      // trailing blanks; the test on `out` drops leading ones.
      blank_pending = !out.empty();
      continue;
    }
    if (blank_pending)
      push(U' ');
    blank_pending = false;
    push(c);
  }
  if (cut != std::string::npos) {
    out.resize(cut);
    out += "…";
  }
  return out;
}

// Gives nothing for events that change no phase. "SessionEnd" is among them, so the caller has to
// handle it before asking here.
std::optional<PhaseChange> phase_of(const HookEvent& event) {
  const std::string& name = event.hook_event_name;
  if (name == "SessionStart" || name == "Stop" || name == "SubagentStop")
    return PhaseChange{AgentPhase::Idle, {}};
  if (name == "UserPromptSubmit")
    return PhaseChange{AgentPhase::Working, one_line(event.prompt, 60)};
  if (name == "PreToolUse") {
    if (event.tool_name == "request_user_input")
      return PhaseChange{AgentPhase::Waiting, "在问你"};
    return PhaseChange{AgentPhase::Tool, tool_summary(event.tool_name, event.input(), event.cwd)};
  }
  if (name == "Notification" || name == "PermissionRequest") {
    std::string message = one_line(event.message, 60);
    return PhaseChange{AgentPhase::Waiting, message.empty() ? "等待授权" : std::move(message)};
  }
  return std::nullopt;
}

std::string tool_summary(std::string_view tool_name, const json::Json& input,
                         std::string_view cwd) {
  // The view points into `input`. A key for which `get_string` gives null reads as empty, which
  // leads to the fallback wording of each tool.
  const auto field = [&](std::string_view key) {
    const std::string* s = json_strict::get_string(input, key);
    return s ? std::string_view(*s) : std::string_view();
  };
  const auto form = [](std::string_view prefix, const std::string& value, const char* fallback) {
    return value.empty() ? std::string(fallback) : std::string(prefix) + value;
  };
  const fs::path base(cwd);
  if (tool_name.empty())
    return "执行工具";
  if (tool_name == "Edit" || tool_name == "Write" || tool_name == "MultiEdit" ||
      tool_name == "NotebookEdit")
    return form("编辑 ", rel_or_base(field("file_path"), base), "编辑文件");
  if (tool_name == "Read")
    return form("读 ", rel_or_base(field("file_path"), base), "读文件");
  if (tool_name == "Bash")
    return form("$ ", one_line(field("command"), 44), "执行命令");
  if (tool_name == "Glob" || tool_name == "Grep")
    return form("搜索 ", one_line(field("pattern"), 30), "搜索");
  if (tool_name == "Task")
    return form("子任务:", one_line(field("description"), 40), "子任务");
  // The file names are inside the patch text. Two files of which the first shows as "a.cpp" give
  // "编辑 a.cpp 等 2 个文件"; the number counts the first one too.
  if (tool_name == "apply_patch") {
    const auto files = patch_files(field("command"));
    if (files.empty())
      return "编辑文件";
    const std::string first = rel_or_base(files.front(), base);
    if (files.size() == 1)
      return "编辑 " + first;
    return fmt::format("编辑 {} 等 {} 个文件", first, files.size());
  }
  return std::string(tool_name);
}

// Collects the names after the markers in order of first appearance. An update that also moves its
// file yields two names, the old and the new, and so counts as two files.
std::vector<std::string> patch_files(std::string_view patch) {
  static constexpr std::string_view kMarkers[] = {
      "*** Update File:", "*** Add File:", "*** Delete File:", "*** Move to:"};
  std::string lossy;
  if (!text::is_valid_utf8(patch)) {
    lossy = text::utf8_lossy(patch);
    patch = lossy;
  }
  std::vector<std::string> files;
  for (std::string_view line : text::lines(patch)) {
    line = text::trim_end(line);
    for (const std::string_view marker : kMarkers) {
      if (!line.starts_with(marker))
        continue;
      const std::string_view file = text::trim(line.substr(marker.size()));
      // The names are copied into strings because `patch` may view the local `lossy`. A file
      // touched by several sections is listed once.
      if (!file.empty() && std::find(files.begin(), files.end(), file) == files.end())
        files.emplace_back(file);
      break;
    }
  }
  return files;
}

// Shortens a path for display: relative to `base` when it lies inside, otherwise its last name.
// With base "/w", "/w/src/a.cpp" gives "src/a.cpp" and "/x/b.cpp" gives "b.cpp".
std::string rel_or_base(std::string_view path, const fs::path& base) {
  if (path.empty())
    return {};
  const fs::path p(path);
  if (const auto rest = paths::strip_prefix(p, base))
    return paths::to_text(*rest);
  // The last name; a root, "." or ".." has none.
  std::string_view last;
  for (const auto& part : p) {
    const std::string& s = part.native();
    // Skipping empty parts handles a trailing slash: "/x/dir/" ends in an empty component, and
    // "dir" is still found.
    if (!s.empty() && s != ".")
      last = s;
  }
  if (last.empty() || last == "/" || last == "..")
    return std::string(path);
  return text::utf8_lossy(last);
}

Result<std::optional<AgentState>> apply_event(const HookEvent& event, int64_t now,
                                              const OriginFinder& find_origin) {
  // Read from the .git entries: this runs on every agent event, where loading the git
  // library would cost more than the rest of the work.
  return apply_event_at(event, now, dotgit::open_exact(event.cwd), find_origin);
}

// Gives the session's state after the event, or an empty optional when the session ended or an
// event without a phase finds no stored state. A missing repository, a missing work folder or a
// failed save is an error.
Result<std::optional<AgentState>> apply_event_at(const HookEvent& event, int64_t now,
                                                 const std::optional<dotgit::Location>& repo,
                                                 const OriginFinder& find_origin) {
  if (!repo)
    return Error::format("不是工作区顶层或 git 目录: {}", event.cwd).context("cwd 不是 git 仓库");
  const auto& workdir = repo->workdir;
  if (!workdir)
    return Error("仓库没有工作目录");
  const fs::path dir = state_dir(repo->commondir);
  std::error_code ec;
  fs::create_directories(dir, ec); // a failure shows when the state is saved

  // The name depends on both work folder and session id, so several sessions in one worktree each
  // keep their own file.
  const fs::path file = dir / session_file_name(*workdir, event.session_id);
  // A file of the older one-per-worktree layout is carried over when it is this session's.
  const fs::path legacy = dir / legacy_file_name(*workdir);
  std::optional<AgentState> carried = load_at(legacy);
  // State of another session must not leak into this one. The old file is removed in either case,
  // so it has to be read first.
  if (carried && carried->session != event.session_id)
    carried.reset();
  fs::remove(legacy, ec);

  const std::string& name = event.hook_event_name;
  // Must come before `phase_of`, whose empty answer would otherwise be taken as "nothing to
  // change" and leave the file in place.
  if (name == "SessionEnd") {
    fs::remove(file, ec);
    return std::optional<AgentState>();
  }
  const auto change = phase_of(event);
  std::optional<AgentState> current = load_at(file);
  // Returns before `updated_at` is set, so such an event does not make the session look more
  // recently active.
  if (!change)
    return current ? current : carried;

  // The session's own file wins over a carried one, and only when both are absent does a new state
  // start. Reusing the old state is what preserves `started_at`, `turns` and `prompt` across
  // events.
  AgentState st = current   ? std::move(*current)
                  : carried ? std::move(*carried)
                            : AgentState{.agent = event.agent.empty() ? "claude" : event.agent,
                                         .session = event.session_id,
                                         .started_at = now};
  if (!event.transcript_path.empty())
    st.transcript = event.transcript_path;
  // The process lookup is limited to session start and to prompts while no pid is known; other
  // events keep the stored pid and host. When the finder gives nothing, the old values stay.
  if (name == "SessionStart" || (name == "UserPromptSubmit" && st.pid == 0)) {
    if (const auto origin = find_origin()) {
      st.pid = origin->pid;
      st.host = origin->host;
    }
  }
  if (!event.tab.empty())
    st.tab = event.tab;
  st.phase = change->phase;
  st.workdir = *workdir;
  st.updated_at = now;
  if (name == "UserPromptSubmit") {
    // The counter stops at its maximum instead of wrapping round to 0.
    if (st.turns < std::numeric_limits<uint32_t>::max())
      ++st.turns;
    // `prompt` survives the tool events that follow, while `detail` is overwritten by each of
    // them.
    st.prompt = change->detail;
    st.detail = change->detail;
  } else {
    st.detail = change->detail; // empty for the events that end or start a turn
  }

  if (auto saved = save_at(file, st); !saved)
    return std::move(saved).error();
  return std::optional<AgentState>(std::move(st));
}

} // namespace kelmo_core::agent
