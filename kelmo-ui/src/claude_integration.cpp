/*
 * Installs, checks, repairs and removes the hooks and the MCP server entry through which Claude
 * Code calls kelmo. An install writes a launcher and small shell scripts, points hook entries in
 * settings.json at those scripts, and keeps a record of the directory and the disabled hooks in
 * the preferences. status compares that record with what is on disk and lists the problems;
 * repair, run at launch, installs again when one of them calls for it. change_dir and
 * set_hook_enabled also go through install, so hook entries are changed in one place,
 * update_settings.
 */
#include "kelmo/claude_integration.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <tuple>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "agent_tools.h"
#include "kelmo/data_dir.h"
#include "kelmo/i18n.h"
#include "kelmo/prefs.h"
#include "kelmo/updater.h"
#include "kelmo_core/fsutil.h"
#include "keel/json.h"
#include "kelmo_core/mr.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_net/ask.h"

namespace kelmo::claude_integration {

// One row per hook entry: key, event, matcher, timeout and script. The record stores keys, so
// renaming one would lose a user's choice to disable it. Rows may share an event, as Stop and
// Stop.guard do; the key tells them apart.
const std::array<HookSpec, 12> kHooks = {{
    {"SessionStart", "SessionStart", "", 10, Script::AgentHook},
    {"SessionStart.context", "SessionStart", "", 10, Script::SessionContext},
    {"UserPromptSubmit", "UserPromptSubmit", "", 10, Script::AgentHook},
    {"PreToolUse", "PreToolUse", "Edit|Write|MultiEdit|NotebookEdit|Bash|Task", 10,
     Script::AgentHook},
    {"PreToolUse.guard", "PreToolUse", "Edit|Write|MultiEdit|NotebookEdit", 10, Script::EditGuard},
    {"PreToolUse.message", "PreToolUse", "mcp__kelmo__read_message", 10, Script::EditGuard},
    {"PostToolUse.guard", "PostToolUse", "Bash", 10, Script::EditGuard},
    {"UserPromptSubmit.guard", "UserPromptSubmit", "", 10, Script::EditGuard},
    {"Notification", "Notification", "", 10, Script::AgentHook},
    {"Stop", "Stop", "", 10, Script::AgentHook},
    {"Stop.guard", "Stop", "", 10, Script::EditGuard},
    {"SessionEnd", "SessionEnd", "", 10, Script::AgentHook},
}};

namespace {

namespace fs = std::filesystem;
namespace json = keel::json;
namespace process = keel::process;
using agent_tools::Entry;
using agent_tools::exec_program;
using agent_tools::for_each_command;
using agent_tools::has_entry;
using agent_tools::HookFile;
using agent_tools::make_private_dir;
using agent_tools::path_exists;
using agent_tools::path_ok;
using agent_tools::quoted;
using agent_tools::remove_entries;
using agent_tools::resolve_links;
using agent_tools::write_executable;
using json::Json;
using keel::Error;
using keel::Result;

constexpr std::string_view kRecordKey = "claude_integration";
constexpr std::string_view kServerName = "kelmo";
constexpr std::string_view kBlockStart = "<!-- kelmo-snapshot -->";
constexpr std::string_view kBlockEnd = "<!-- /kelmo-snapshot -->";
constexpr std::string_view kAgent = "claude";
// Applies to each run of claude by itself: register_mcp makes two runs, so it may take about 60
// seconds.
constexpr std::chrono::seconds kClaudeLimit{30};

// ---- texts kelmo writes ----

std::string launcher_text(const Env& env) {
  // The path goes between double quotes without escaping, which is why install and repair put
  // env.exe through path_ok first. exec replaces the shell, so the program's exit status reaches
  // the caller directly.
  return fmt::format("#!/bin/sh\nexec \"{}\" \"$@\"\n", env.exe);
}

// ---- the stored record ----

struct Record {
  bool installed = false;
  // None stands for default_dir, so the default keeps following CLAUDE_CONFIG_DIR and the home
  // directory instead of being pinned to a path.
  std::optional<std::string> dir;
  std::vector<std::string> disabled;
  // Directories used before the current one; known_dirs adds them so that entries still pointing
  // there are recognised and removed.
  std::vector<std::string> prev_dirs;
  std::optional<std::vector<std::string>> keys; // none: a record that predates the list
};

// An absent key or a value that is not an array gives an empty list, and items that are not
// strings are dropped, so a damaged record does not throw here.
std::vector<std::string> strings_of(const Json& doc, std::string_view key) {
  std::vector<std::string> out;
  const auto it = doc.find(key);
  if (it != doc.end() && it->is_array())
    for (const auto& item : *it)
      if (item.is_string())
        out.push_back(item.get<std::string>());
  return out;
}

// Each field is checked for its type and otherwise keeps its default, so an absent or malformed
// record reads as not installed.
Record load_record() {
  Record rec;
  const auto doc = prefs::get(kRecordKey);
  if (!doc || !doc->is_object())
    return rec;
  if (const auto it = doc->find("installed"); it != doc->end() && it->is_boolean())
    rec.installed = it->get<bool>();
  if (const auto it = doc->find("dir"); it != doc->end() && it->is_string())
    rec.dir = it->get<std::string>();
  rec.disabled = strings_of(*doc, "disabled");
  rec.prev_dirs = strings_of(*doc, "prev_dirs");
  // Presence alone decides here: a malformed list becomes an empty one, which status treats
  // differently from none.
  if (doc->contains("keys"))
    rec.keys = strings_of(*doc, "keys");
  return rec;
}

// Leaves out dir and keys when they have no value, so that load_record reads them back as none.
Json record_json(const Record& rec) {
  Json doc = Json::object();
  doc["installed"] = rec.installed;
  if (rec.dir)
    doc["dir"] = *rec.dir;
  doc["disabled"] = rec.disabled;
  doc["prev_dirs"] = rec.prev_dirs;
  if (rec.keys)
    doc["keys"] = *rec.keys;
  return doc;
}

// None means saved. The path in the failure is there for the message and takes no part in the
// writing.
std::optional<Failure> save_record(const Record& rec) {
  auto saved = prefs::set(kRecordKey, record_json(rec));
  if (saved)
    return std::nullopt;
  const auto dir = data_dir::path();
  return Failure{.path = dir ? (*dir / "settings.json").string() : std::string("~/.kelmo"),
                 .detail = saved.error().to_string(),
                 .kind = Failure::WriteFile};
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

fs::path record_dir(const Env& env, const Record& rec) {
  return rec.dir ? fs::path(*rec.dir) : default_dir(env);
}

// ---- settings.json ----

fs::path settings_path(const Env& env) {
  return config_dir(env) / "settings.json";
}
fs::path backup_path(const Env& env) {
  return config_dir(env) / "settings.json.kelmo.bak";
}

// The commands of kelmo's scripts in any of `dirs`.
std::set<std::string> kelmo_commands(const std::vector<fs::path>& dirs) {
  // A set, because known_dirs may name the same directory twice.
  std::set<std::string> out;
  for (const auto& dir : dirs)
    for (const Script s : kScripts)
      out.insert(quoted(dir / script_file(s)));
  return out;
}

// Appends one group per enabled hook, in table order.
std::vector<Entry> add_entries(Json& doc, const fs::path& dir,
                               const std::vector<std::string>& disabled) {
  // The returned entries let update_settings tell which removed ones were put straight back.
  std::vector<Entry> added;
  for (const auto& spec : kHooks) {
    if (contains(disabled, spec.key))
      continue;
    const std::string command = quoted(dir / script_file(spec.script));
    agent_tools::add_entry(doc, spec.event, spec.matcher, command, spec.timeout);
    added.emplace_back(spec.event, spec.matcher, command);
  }
  return added;
}

// Removes kelmo's entries for `dirs`, adds the enabled ones in `dir` (none when `dir` is
// empty) and writes the file when that changed it.
std::variant<Step, Failure> update_settings(const Env& env, const HookFile& settings,
                                            const std::vector<fs::path>& dirs, const fs::path& dir,
                                            const std::vector<std::string>& disabled) {
  // Edits a copy, so that the comparison below can tell whether removing and adding led back to
  // the same document; in that case neither the file nor its backup is touched.
  Json doc = settings.doc;
  const auto removed = remove_entries(doc, kelmo_commands(dirs));
  const auto added = dir.empty() ? std::vector<Entry>{} : add_entries(doc, dir, disabled);
  Step step{.kind = Step::Settings, .text = settings_path(env).string(), .written = added.size()};
  // Counts the entries that are gone for good, not those added again. If 12 entries were present
  // and one hook has been disabled since, 12 are removed and 11 added, so written is 11 and
  // removed is 1.
  for (const auto& entry : removed)
    step.removed += std::find(added.begin(), added.end(), entry) == added.end();
  if (doc == settings.doc)
    return step;
  auto written = agent_tools::write_hook_file(settings_path(env), backup_path(env), settings, doc);
  if (!written) {
    const auto chain = written.error().chain();
    return Failure{.path = chain.front(), .detail = chain.back(), .kind = Failure::WriteSettings};
  }
  step.backup = *written;
  return step;
}

// ---- CLAUDE.md ----

// Byte ranges of complete old snapshot blocks: from the line holding the start marker through
// the next line holding the end marker, line breaks included.
std::vector<std::pair<size_t, size_t>> snapshot_blocks(std::string_view text) {
  // For "a", the start marker, "x", the end marker and "b" on lines of their own, the first line
  // ends at 2, the start line at 26, "x" at 28 and the end line at 53, so the block is 2 to 53. A
  // start without a later end line gives no block, which leaves the user's text alone, and a
  // second start inside an open block is ignored.
  std::vector<std::pair<size_t, size_t>> blocks;
  constexpr size_t kNone = std::string_view::npos;
  size_t start = kNone;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == kNone ? text.size() : end + 1;
    const std::string_view line = text.substr(pos, end - pos);
    if (start == kNone && line.find(kBlockStart) != kNone)
      start = pos;
    else if (start != kNone && line.find(kBlockEnd) != kNone) {
      blocks.emplace_back(start, end);
      start = kNone;
    }
    pos = end;
  }
  return blocks;
}

// Removes the old blocks; true when there were any.
Result<bool> remove_snapshot_blocks(const fs::path& file) {
  if (!path_exists(file))
    return false;
  auto text = kelmo_core::fsutil::read_file(file);
  if (!text)
    return Error(text.error().root_message());
  const auto blocks = snapshot_blocks(*text);
  if (blocks.empty())
    return false;
  // Copies the text between the blocks, then the tail after the last one. This relies on the
  // ranges being in ascending order without overlap, as snapshot_blocks builds them.
  std::string out;
  size_t pos = 0;
  for (const auto& [from, to] : blocks) {
    out.append(*text, pos, from - pos);
    pos = to;
  }
  out.append(*text, pos, std::string::npos);
  // Writes to the resolved target, so a CLAUDE.md that is a symbolic link stays a link.
  if (auto written = kelmo_core::fsutil::write_atomic(resolve_links(file), out); !written)
    return Error(written.error().root_message());
  return true;
}

// ---- the claude program ----

std::string not_found_command(const Env& env, bool add) {
  // The command for the user to run by hand when claude cannot be found. The launcher path is
  // quoted for the shell, since a home directory may contain spaces.
  if (!add)
    return "claude mcp remove --scope user kelmo";
  return "claude mcp add --scope user kelmo -- " + kelmo_core::mr::sh_quote(env.launcher_cmd()) +
         " mcp";
}

// Every `claude mcp` call ends a Claude Code session of its own, whose SessionEnd hooks run
// kelmo again. Marked as a fork, such a call leaves nothing in the ledger or the agent states:
// the hook handlers ignore forks.
Result<process::Output> run_claude(const std::string& program, std::vector<std::string> args) {
  return agent_tools::run_tool(program, std::move(args), kClaudeLimit, {{"KELMO_FORK", "1"}});
}

// Whether Claude Code answered that no server of kelmo's name exists: "No MCP server named
// "kelmo" in user scope" from `mcp remove`, "No MCP server named "kelmo". …" from `mcp get`.
bool no_such_server(const process::Output& ran) {
  const std::string answer = fmt::format("No MCP server named \"{}\"", kServerName);
  // Looks at both streams and wants the answer at the start of a line, so the same words quoted
  // further along do not count. The quotes around the name keep a longer name such as "kelmo2"
  // from matching.
  for (const std::string* stream : {&ran.err, &ran.out})
    for (const std::string_view line : keel::text::lines(*stream))
      if (keel::text::trim(line).starts_with(answer))
        return true;
  return false;
}

std::string failure_reason(const Result<process::Output>& ran) {
  return agent_tools::failure_reason(ran, kClaudeLimit);
}

// Removes an existing entry of the same name first, so that one with an outdated command is
// replaced. That result is ignored, because on a first registration there is nothing to remove;
// the add alone decides the step.
Step register_mcp(const Env& env) {
  const auto claude = kelmo_net::ask::find_claude();
  if (!claude || claude->empty())
    return {.kind = Step::ClaudeNotFound, .text = not_found_command(env, true)};
  (void)run_claude(*claude, {"mcp", "remove", "--scope", "user", std::string(kServerName)});
  const auto ran = run_claude(*claude, {"mcp", "add", "--scope", "user", std::string(kServerName),
                                        "--", env.launcher_cmd(), "mcp"});
  if (ran && ran->success())
    return {.kind = Step::McpRegistered};
  return {.kind = Step::McpFailed, .text = failure_reason(ran)};
}

Step unregister_mcp(const Env& env) {
  const auto claude = kelmo_net::ask::find_claude();
  if (!claude || claude->empty())
    return {.kind = Step::ClaudeNotFound, .text = not_found_command(env, false)};
  const auto ran =
      run_claude(*claude, {"mcp", "remove", "--scope", "user", std::string(kServerName)});
  // A server that was not registered is as removed as one that was; any other failure (an
  // unreadable or locked configuration) left the registration in place.
  if (ran && (ran->success() || (ran->exit_code > 0 && no_such_server(*ran))))
    return {.kind = Step::McpRemoved};
  return {.kind = Step::McpFailed, .text = failure_reason(ran)};
}

// ---- shared steps ----

std::vector<fs::path> known_dirs(const Env& env, const Record& rec, const fs::path& also) {
  // The recorded directory, the earlier ones and, if given, one more. Repeats do no harm, since
  // kelmo_commands collects into a set.
  std::vector<fs::path> dirs{record_dir(env, rec)};
  for (const auto& d : rec.prev_dirs)
    dirs.emplace_back(d);
  if (!also.empty())
    dirs.push_back(also);
  return dirs;
}

// Logs a failure and the two kinds of MCP step that did not succeed; steps that went well are left
// out.
void log_report(std::string_view what, const Report& report) {
  if (report.failure)
    spdlog::warn("{}: {}", what, describe_failure(*report.failure));
  for (const auto& step : report.steps)
    if (step.kind == Step::McpFailed || step.kind == Step::ClaudeNotFound)
      spdlog::warn("{}: {}", what, describe_step(step));
}

} // namespace

// ---- Env ----

std::optional<Env> Env::current() {
  // An unset or empty HOME gives none, because the launcher and the default configuration
  // directory are built from it. When the link to the running program cannot be read, the plain
  // name "kelmo" is used, which the launcher's exec looks up on PATH.
  const char* home = std::getenv("HOME");
  if (!home || !*home)
    return std::nullopt;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return Env{.home = home, .exe = ec ? std::string("kelmo") : exe.string()};
}

fs::path Env::launcher() const {
  // The hook scripts and the MCP registration name this fixed path instead of the program itself,
  // so when kelmo moves, rewriting the launcher is enough to keep them working.
  return home / ".kelmo" / "bin" / "kelmo";
}

std::string Env::launcher_cmd() const {
  return launcher().string();
}

fs::path config_dir(const Env& env) {
  // An empty variable counts as unset.
  if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR"); dir && *dir)
    return dir;
  return env.home / ".claude";
}

fs::path default_dir(const Env& env) {
  return config_dir(env) / "kelmo";
}

std::string_view script_file(Script script) {
  switch (script) {
  case Script::SessionContext:
    return "session-context.sh";
  case Script::EditGuard:
    return "edit-guard.sh";
  default:
    return "agent-hook.sh";
  }
}

std::string script_text(const Env& env, Script script, std::string_view agent) {
  std::string subcommand;
  switch (script) {
  case Script::SessionContext:
    subcommand = "session-context";
    break;
  case Script::EditGuard:
    subcommand = "edit-guard";
    break;
  default:
    subcommand = fmt::format("agent-event --agent {}", agent);
  }
  // The version in the second line makes the text differ between versions, which is how status
  // finds scripts left by another one. For EditGuard and a home of /home/u the last line is exec
  // "/home/u/.kelmo/bin/kelmo" edit-guard.
  return fmt::format("#!/bin/sh\n# kelmo hook script {}\nexec \"{}\" {}\n", KELMO_VERSION,
                     env.launcher_cmd(), subcommand);
}

// None means written. The directory has to exist before the file goes into it, and the two
// failures carry different kinds so that the message names the step that failed.
std::optional<Failure> write_launcher(const Env& env) {
  const fs::path launcher = env.launcher();
  if (auto made = make_private_dir(launcher.parent_path()); !made)
    return Failure{.path = launcher.parent_path().string(),
                   .detail = made.error().to_string(),
                   .kind = Failure::Create};
  if (auto written = write_executable(launcher, launcher_text(env)); !written)
    return Failure{.path = launcher.string(),
                   .detail = written.error().root_message(),
                   .kind = Failure::WriteFile};
  return std::nullopt;
}

bool remove_scripts(const fs::path& dir) {
  bool any = false;
  for (const Script s : kScripts) {
    std::error_code ec;
    // The removal stands left of ||, so it still runs for the remaining scripts once any is true.
    any = fs::remove(dir / script_file(s), ec) || any;
  }
  std::error_code ec;
  // The directory goes only when nothing else is in it, so a user's own files there are kept.
  if (fs::is_empty(dir, ec) && !ec)
    fs::remove(dir, ec);
  return any;
}

// Stops at the first failure and leaves the scripts written so far in place; running it again
// overwrites them.
std::optional<Failure> write_scripts(const Env& env, const fs::path& dir, std::string_view agent) {
  if (auto made = make_private_dir(dir); !made)
    return Failure{
        .path = dir.string(), .detail = made.error().to_string(), .kind = Failure::Create};
  for (const Script s : kScripts) {
    const fs::path script = dir / script_file(s);
    if (auto written = write_executable(script, script_text(env, s, agent)); !written)
      return Failure{.path = script.string(),
                     .detail = written.error().root_message(),
                     .kind = Failure::WriteScript};
  }
  return std::nullopt;
}

// ---- status ----

Status status(const Env& env) {
  // Gathers everything by reading and changes nothing, so it can be called whether or not the
  // integration is installed. Problems about scripts and entries are reported for an installed
  // one; an unreadable settings file is reported either way.
  const Record rec = load_record();
  Status st;
  st.dir = record_dir(env, rec);
  st.default_dir = st.dir == default_dir(env);
  st.settings_path = settings_path(env);
  for (const auto& d : rec.prev_dirs)
    st.prev_dirs.emplace_back(d);
  st.program = env.launcher_cmd();
  st.installed = rec.installed;
  if (path_exists(backup_path(env)))
    st.backup = backup_path(env);

  std::vector<Problem> found;
  const auto settings = agent_tools::read_hook_file(st.settings_path);
  if (!settings)
    found.push_back({Problem::SettingsUnreadable, settings.error().to_string()});
  // Stands in for unreadable settings, so the loop can still report on the scripts. Hooks then
  // count as not present, and the check of settings further down keeps that from being reported as
  // removed entries.
  const Json empty = Json::object();
  const Json& doc = settings ? settings->doc : empty;

  for (const auto& spec : kHooks) {
    HookStatus hs;
    const fs::path script = st.dir / script_file(spec.script);
    hs.command = quoted(script);
    hs.key = spec.key;
    hs.event = spec.event;
    hs.matcher = spec.matcher;
    hs.script = spec.script;
    hs.enabled = !contains(rec.disabled, spec.key);
    hs.present = has_entry(doc, spec.event, spec.matcher, hs.command);
    const auto text = kelmo_core::fsutil::read_file(script);
    if (text)
      hs.script_program = exec_program(*text);
    hs.script_ok = hs.script_program.has_value();
    // Compares the program the script starts with the launcher path; a script without a program is
    // not equal to it.
    hs.script_current = hs.script_program == st.program;
    if (rec.installed && hs.enabled) {
      // Reports at most one script problem per hook. The last branch may read text, because
      // script_ok is true only when the script was read.
      if (!hs.script_ok)
        found.push_back({Problem::ScriptMissing});
      else if (!hs.script_current)
        found.push_back({Problem::OtherKelmo, *hs.script_program});
      else if (*text != script_text(env, spec.script, kAgent))
        found.push_back({Problem::OtherVersion});
      if (!hs.present && settings) {
        // A record without the list counts each hook as known. Otherwise a key absent from the
        // list belongs to a hook added to the table after the install: with "Stop" recorded but
        // not "Stop.guard", an absent Stop.guard entry is NewerHookMissing, not EntriesRemoved.
        const bool known = !rec.keys || contains(*rec.keys, spec.key);
        found.push_back({known ? Problem::EntriesRemoved : Problem::NewerHookMissing});
      }
    } else if (rec.installed && hs.present) {
      found.push_back({Problem::DisabledPresent});
    }
    st.hooks.push_back(std::move(hs));
  }
  if (rec.installed && !st.prev_dirs.empty()) {
    // Entries still pointing at an earlier directory are found by their full command, whatever
    // event they are under.
    const auto old = kelmo_commands(st.prev_dirs);
    bool previous = false;
    for_each_command(doc, [&](const std::string&, const std::string&, const std::string& c) {
      previous = previous || old.count(c);
    });
    if (previous)
      found.push_back({Problem::PreviousLocation});
  }
  // One problem of each kind, in the kinds' order.
  std::stable_sort(found.begin(), found.end(),
                   [](const Problem& a, const Problem& b) { return a.kind < b.kind; });
  // After the sort equal kinds stand next to each other, so comparing with the last one kept is
  // enough. The stable sort keeps the detail found first: several hooks with absent scripts give a
  // single ScriptMissing.
  for (auto& p : found)
    if (st.problems.empty() || st.problems.back().kind != p.kind)
      st.problems.push_back(std::move(p));

  if (const auto text = kelmo_core::fsutil::read_file(config_dir(env) / "CLAUDE.md"))
    st.snapshot_block = !snapshot_blocks(*text).empty();
  return st;
}

McpStatus mcp_status(std::string_view launcher_cmd) {
  const auto claude = kelmo_net::ask::find_claude();
  if (!claude || claude->empty())
    return McpStatus::ClaudeNotFound;
  const auto ran = run_claude(*claude, {"mcp", "get", std::string(kServerName)});
  // A run that timed out tells nothing about the registration, and this answer keeps repair from
  // registering again.
  if (!ran || ran->timed_out)
    return McpStatus::ClaudeNotFound;
  // Only Claude Code's own "no such server" means not registered; a claude that fails
  // otherwise could not tell.
  if (!ran->success())
    return ran->exit_code > 0 && no_such_server(*ran) ? McpStatus::NotRegistered
                                                      : McpStatus::ClaudeNotFound;
  // Reads the lines "Command: /home/u/.kelmo/bin/kelmo" and "Args: mcp", cutting 8 and 5
  // characters for the labels. A label that does not appear leaves its value empty, which matches
  // nothing and so gives OtherCommand. The views point into ran->out, which lives until the
  // return.
  std::optional<std::string_view> command, args;
  for (const std::string_view line : keel::text::lines(ran->out)) {
    const std::string_view t = keel::text::trim(line);
    if (t.starts_with("Command:"))
      command = keel::text::trim(t.substr(8));
    else if (t.starts_with("Args:"))
      args = keel::text::trim(t.substr(5));
  }
  return command == launcher_cmd && args == "mcp" ? McpStatus::Registered : McpStatus::OtherCommand;
}

// ---- texts ----

std::string describe_problem(const Problem& p) {
  const auto& t = i18n::messages().claude;
  // Without a default case the compiler can warn when a kind is added but has no text here; the
  // empty string after the switch covers such a value at run time.
  switch (p.kind) {
  case Problem::OtherKelmo:
    return t.problem_other_kelmo(p.detail);
  case Problem::ScriptMissing:
    return std::string(t.problem_script_missing);
  case Problem::OtherVersion:
    return std::string(t.problem_other_version);
  case Problem::EntriesRemoved:
    return std::string(t.problem_entries_removed);
  case Problem::DisabledPresent:
    return std::string(t.problem_disabled_present);
  case Problem::PreviousLocation:
    return std::string(t.problem_previous_location);
  case Problem::SettingsUnreadable:
    return t.problem_settings_unreadable(p.detail);
  case Problem::NewerHookMissing:
    return std::string(t.problem_newer_hook);
  }
  return {};
}

std::string describe_step(const Step& s) {
  const auto& t = i18n::messages().claude;
  switch (s.kind) {
  case Step::Scripts:
    return t.step_scripts(s.text);
  case Step::Settings:
    return t.step_settings(s.text, s.written, s.removed, s.backup);
  case Step::RemovedScripts:
    return t.step_removed_scripts(s.text);
  case Step::RemovedBlock:
    return t.step_removed_block(s.text);
  case Step::McpRegistered:
    return std::string(t.step_mcp_registered);
  case Step::McpRemoved:
    return std::string(t.step_mcp_removed);
  case Step::ClaudeNotFound:
    return t.step_claude_not_found(s.text);
  case Step::McpFailed:
    return t.step_mcp_failed(s.text);
  }
  return {};
}

std::string describe_failure(const Failure& f) {
  const auto& t = i18n::messages().claude;
  switch (f.kind) {
  case Failure::UnsupportedPath:
    return t.unsupported_path(f.path);
  case Failure::Create:
    return t.create_failed(f.path, f.detail);
  case Failure::WriteScript:
    return t.write_script_failed(f.path, f.detail);
  case Failure::InvalidJson:
    return t.invalid_json(f.path, f.detail);
  case Failure::WriteSettings:
    return t.write_settings_failed(f.path, f.detail);
  case Failure::WriteFile:
    return t.write_file_failed(f.path, f.detail);
  }
  return {};
}

// ---- operations ----

InstallOpts InstallOpts::from_record(const Env& env, bool mcp) {
  // Takes over the recorded directory and disabled hooks, so installing again with these options
  // repairs files without changing the user's choices.
  const Record rec = load_record();
  return {.dir = record_dir(env, rec), .disabled = rec.disabled, .mcp = mcp};
}

// The order limits the damage of a failure. Paths and settings.json are checked before the first
// write, the scripts exist before settings.json names them, and the old scripts go after it has
// stopped naming them. The record is saved once the files are done. A failure part way returns the
// steps already taken and undoes none of them.
Report install(const Env& env, const InstallOpts& opts) {
  Report report;
  const fs::path dir = opts.dir.empty() ? default_dir(env) : opts.dir;
  // These three end up inside quoted shell text or hook commands, so an unsuitable path is refused
  // before anything is written.
  for (const std::string& path : {dir.string(), env.launcher_cmd(), env.exe})
    if (!path_ok(path)) {
      report.failure = Failure{.path = path, .detail = {}, .kind = Failure::UnsupportedPath};
      return report;
    }
  const auto settings = agent_tools::read_hook_file(settings_path(env));
  if (!settings) {
    report.failure = Failure{.path = settings_path(env).string(),
                             .detail = settings.error().to_string(),
                             .kind = Failure::InvalidJson};
    return report;
  }
  if (auto failed = write_launcher(env)) {
    report.failure = std::move(failed);
    return report;
  }
  if ((report.failure = write_scripts(env, dir, kAgent)))
    return report;
  report.steps.push_back({.kind = Step::Scripts, .text = dir.string()});

  Record rec = load_record();
  const fs::path old_dir = record_dir(env, rec);
  // The new directory is among the known ones, so entries already pointing there are replaced
  // instead of doubled.
  auto updated = update_settings(env, *settings, known_dirs(env, rec, dir), dir, opts.disabled);
  if (auto* failure = std::get_if<Failure>(&updated)) {
    report.failure = std::move(*failure);
    return report;
  }
  report.steps.push_back(std::get<Step>(std::move(updated)));

  if (old_dir != dir && remove_scripts(old_dir))
    report.steps.push_back({.kind = Step::RemovedScripts, .text = old_dir.string()});

  const fs::path memory = config_dir(env) / "CLAUDE.md";
  auto removed_block = remove_snapshot_blocks(memory);
  if (!removed_block) {
    report.failure = Failure{.path = memory.string(),
                             .detail = removed_block.error().to_string(),
                             .kind = Failure::WriteFile};
    return report;
  }
  if (*removed_block)
    report.steps.push_back({.kind = Step::RemovedBlock, .text = memory.string()});

  // Moving from /a to /b records /a. Moving back then adds /b and erases /a, so the current
  // directory does not stay in the list of earlier ones.
  if (old_dir != dir && !contains(rec.prev_dirs, old_dir.string()))
    rec.prev_dirs.push_back(old_dir.string());
  std::erase(rec.prev_dirs, dir.string());
  rec.installed = true;
  rec.dir = dir == default_dir(env) ? std::nullopt : std::optional(dir.string());
  rec.disabled = opts.disabled;
  // Lists the whole table, disabled hooks included, so that status can later tell an entry that
  // was removed from a hook that is new.
  rec.keys.emplace();
  for (const auto& spec : kHooks)
    rec.keys->emplace_back(spec.key);
  if ((report.failure = save_record(rec)))
    return report;

  // Comes after the record is saved: a claude that is absent or fails shows up as a step, and the
  // hooks still count as installed.
  if (opts.mcp)
    report.steps.push_back(register_mcp(env));
  return report;
}

// Takes out the entries for the current and earlier directories, then the current scripts, and
// marks the record as not installed. The directory and the disabled hooks stay in the record, so a
// later install from it makes the same choices. The launcher stays too; repair keeps it current
// even without an installation.
Report uninstall(const Env& env, bool remove_mcp) {
  Report report;
  const auto settings = agent_tools::read_hook_file(settings_path(env));
  if (!settings) {
    report.failure = Failure{.path = settings_path(env).string(),
                             .detail = settings.error().to_string(),
                             .kind = Failure::InvalidJson};
    return report;
  }
  Record rec = load_record();
  // The empty directory tells update_settings to add nothing.
  auto updated = update_settings(env, *settings, known_dirs(env, rec, {}), {}, {});
  if (auto* failure = std::get_if<Failure>(&updated)) {
    report.failure = std::move(*failure);
    return report;
  }
  report.steps.push_back(std::get<Step>(std::move(updated)));

  const fs::path dir = record_dir(env, rec);
  if (remove_scripts(dir))
    report.steps.push_back({.kind = Step::RemovedScripts, .text = dir.string()});

  rec.installed = false;
  if ((report.failure = save_record(rec)))
    return report;
  if (remove_mcp)
    report.steps.push_back(unregister_mcp(env));
  return report;
}

Report change_dir(const Env& env, const fs::path& dir) {
  if (!path_ok(dir.string()))
    return {.steps = {},
            .failure =
                Failure{.path = dir.string(), .detail = {}, .kind = Failure::UnsupportedPath}};
  Record rec = load_record();
  if (rec.installed) {
    // The stored record is left as it is here, because install reads the old directory from it to
    // remove the scripts there. Without an installation there are no files to move, and the code
    // below just records the choice.
    InstallOpts opts = InstallOpts::from_record(env, false);
    opts.dir = dir;
    return install(env, opts);
  }
  rec.dir = dir == default_dir(env) ? std::nullopt : std::optional(dir.string());
  return {.steps = {}, .failure = save_record(rec)};
}

Report set_hook_enabled(const Env& env, std::string_view key, bool on) {
  Record rec = load_record();
  // Erasing first keeps a key from being listed twice when a hook is disabled again. A key that is
  // not in the table is erased but not added.
  std::erase(rec.disabled, key);
  const bool in_table = std::any_of(kHooks.begin(), kHooks.end(),
                                    [&](const HookSpec& spec) { return spec.key == key; });
  if (!on && in_table)
    rec.disabled.emplace_back(key);
  // Has to be saved before the install, since from_record loads the list from the preferences
  // again.
  if (auto failed = save_record(rec))
    return {.steps = {}, .failure = std::move(failed)};
  if (!rec.installed)
    return {};
  return install(env, InstallOpts::from_record(env, false));
}

void repair(const Env& env) {
  for (const std::string& path : {env.launcher_cmd(), env.exe})
    if (!path_ok(path)) {
      spdlog::warn(
          "修复 Claude Code 集成: {}",
          describe_failure({.path = path, .detail = {}, .kind = Failure::UnsupportedPath}));
      return;
    }
  // The launcher is brought up to date even without an installation, and an identical one is not
  // rewritten.
  const auto current = kelmo_core::fsutil::read_file(env.launcher());
  if (!current || *current != launcher_text(env))
    if (auto failed = write_launcher(env))
      spdlog::warn("修复 Claude Code 集成: {}", describe_failure(*failed));
  const Status st = status(env);
  if (!st.installed)
    return;
  // These kinds mean that files or entries differ from what an install would write. The remaining
  // kinds do not start an install by themselves.
  const bool stale = std::any_of(st.problems.begin(), st.problems.end(), [](const Problem& p) {
    return p.kind == Problem::ScriptMissing || p.kind == Problem::OtherKelmo ||
           p.kind == Problem::OtherVersion || p.kind == Problem::EntriesRemoved ||
           p.kind == Problem::NewerHookMissing;
  });
  if (stale)
    log_report("修复 Claude Code 集成", install(env, InstallOpts::from_record(env, false)));
  // Registers again just when the name exists with another command. NotRegistered is left alone,
  // so a server the user removed does not come back.
  if (mcp_status(env.launcher_cmd()) == McpStatus::OtherCommand)
    log_report("重新注册 MCP 服务", Report{.steps = {register_mcp(env)}, .failure = {}});
}

void on_launch() {
  // A development build or a translocated copy would write its own passing path into the launcher,
  // so neither repairs anything.
  if (!updater::release_bundle() || updater::is_translocated())
    return;
  if (const auto env = Env::current())
    repair(*env);
}

} // namespace kelmo::claude_integration
