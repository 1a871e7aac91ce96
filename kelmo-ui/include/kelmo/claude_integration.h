// kelmo's connection to Claude Code: the launcher ~/.kelmo/bin/kelmo, three hook scripts,
// twelve hook entries in Claude Code's settings.json and the MCP server registration, with
// a status read that finds drift and operations that install, move, switch and remove them.
//
// Every path that ends up inside a script or a settings command (the script folder, the
// launcher, the executable) must be absolute and free of `"`, `$`, `` ` `` and `\`, because
// the commands quote it in double quotes for a shell. The user's own entries in
// settings.json are never changed; kelmo's are recognised by their command alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelmo::claude_integration {

// The integration environment of one user.
struct Env {
  std::filesystem::path home;
  std::string exe; // the running kelmo executable, or "kelmo" when unknown

  // From HOME and /proc/self/exe; none when HOME is not set or empty.
  static std::optional<Env> current();

  // The fixed launcher ~/.kelmo/bin/kelmo, which hooks and the MCP registration call.
  std::filesystem::path launcher() const;
  // The launcher's path as the scripts and the registration name it.
  std::string launcher_cmd() const;
};

// Claude Code's configuration folder: CLAUDE_CONFIG_DIR when set and not empty, else
// ~/.claude.
std::filesystem::path config_dir(const Env& env);
// The script folder used when the record names none: "kelmo" in the configuration folder.
std::filesystem::path default_dir(const Env& env);

enum class Script : uint8_t { AgentHook, SessionContext, EditGuard };

// The three hook scripts, in the order they are written.
inline constexpr std::array<Script, 3> kScripts = {Script::AgentHook, Script::SessionContext,
                                                   Script::EditGuard};

// The script's file name ("agent-hook.sh", ...).
std::string_view script_file(Script script);

// One hook entry kelmo keeps in settings.json.
struct HookSpec {
  std::string_view key;
  std::string_view event;
  std::string_view matcher; // empty: the entry has no matcher
  int timeout;              // seconds
  Script script;
};

// The hook table, in the order the entries are written.
extern const std::array<HookSpec, 12> kHooks;

// The state of one row of the hook table.
struct HookStatus {
  std::string command; // what the settings entry runs: the script path in double quotes
  std::optional<std::string> script_program; // what the installed script execs, if any
  std::string key, event, matcher;
  Script script = Script::AgentHook;
  bool enabled = true;         // not turned off by the user
  bool present = false;        // settings.json has this command for the event and matcher
  bool script_ok = false;      // the script exists and names a program
  bool script_current = false; // that program is the current launcher
};

struct Problem {
  enum Kind : uint8_t {
    OtherKelmo, // detail: the program the scripts call
    ScriptMissing,
    OtherVersion,
    EntriesRemoved,
    DisabledPresent,
    PreviousLocation,
    SettingsUnreadable, // detail: the reading error
    NewerHookMissing,
  };
  Kind kind;
  std::string detail{};

  bool operator==(const Problem&) const = default;
};

// The problem's text in the current language.
std::string describe_problem(const Problem& problem);

struct Status {
  std::filesystem::path dir;
  std::filesystem::path settings_path;
  std::vector<HookStatus> hooks; // in table order
  std::vector<std::filesystem::path> prev_dirs;
  std::vector<Problem> problems; // in the order of Problem::Kind, each kind once
  std::string program;           // the launcher as the scripts should call it
  std::optional<std::filesystem::path> backup;
  bool default_dir = true;
  bool installed = false;
  bool snapshot_block = false; // the old kelmo-snapshot block is still in CLAUDE.md
};

// Reads the record, settings.json and the scripts. Never fails: what cannot be read
// becomes a problem.
Status status(const Env& env);

// The registration of the MCP server "kelmo" with Claude Code (codes 0 to 3).
enum class McpStatus : uint8_t { OtherCommand, Registered, NotRegistered, ClaudeNotFound };

// Asks `claude mcp get kelmo` whether the server runs `launcher_cmd` with the argument "mcp".
// NotRegistered only when Claude Code answers that no such server exists; a program that
// cannot be started, does not answer within the limit or fails otherwise is ClaudeNotFound.
McpStatus mcp_status(std::string_view launcher_cmd);

struct InstallOpts {
  std::filesystem::path dir;
  std::vector<std::string> disabled; // hook keys turned off
  bool mcp = true;                   // register the MCP server

  // The stored script folder (else the default one) and turned-off hooks.
  static InstallOpts from_record(const Env& env, bool mcp);
};

struct Step {
  enum Kind : uint8_t {
    Scripts,        // path: the script folder
    Settings,       // path: settings.json; written, removed; backup (empty: none made)
    RemovedScripts, // path: the folder
    RemovedBlock,   // path: the CLAUDE.md file
    McpRegistered,
    McpRemoved,
    ClaudeNotFound, // text: the command to run by hand
    McpFailed,      // text: the reason
  };
  Kind kind;
  std::string text{};
  size_t written = 0;
  size_t removed = 0;
  std::string backup{};
};

struct Failure {
  enum Kind : uint8_t {
    UnsupportedPath,
    Create,
    WriteScript,
    InvalidJson,
    WriteSettings,
    WriteFile, // the launcher or the integration record
  };
  std::string path;
  std::string detail;
  Kind kind;
};

// What an operation did, in order, and what stopped it.
struct Report {
  std::vector<Step> steps;
  std::optional<Failure> failure;
};

std::string describe_step(const Step& step);
std::string describe_failure(const Failure& failure);

// The hook script that runs the launcher with the script's subcommand; the agent-hook script
// names `agent` ("claude" or "codex") as the event's source.
std::string script_text(const Env& env, Script script, std::string_view agent);

// Writes the launcher ~/.kelmo/bin/kelmo, which execs the running executable.
std::optional<Failure> write_launcher(const Env& env);

// Writes the three hook scripts for `agent` into `dir`, a private folder made when missing.
std::optional<Failure> write_scripts(const Env& env, const std::filesystem::path& dir,
                                     std::string_view agent);

// Removes kelmo's scripts from `dir`, and the folder when that empties it; true when any
// script was there.
bool remove_scripts(const std::filesystem::path& dir);

// Writes the launcher, the scripts and the settings entries, removes those of a previous
// folder and the old CLAUDE.md block, stores the record and, when asked, registers the MCP
// server. Stops at the first failure; a bad path or an unreadable settings.json stops it
// before anything is written.
Report install(const Env& env, const InstallOpts& opts);

// Removes kelmo's settings entries and scripts (and the MCP registration when asked). The
// launcher stays, and the record keeps the folder and the turned-off hooks.
Report uninstall(const Env& env, bool remove_mcp);

// Moves the scripts to `dir`: installs again there when installed, else only records it.
Report change_dir(const Env& env, const std::filesystem::path& dir);

// Turns one hook on or off and, when installed, installs again without touching the MCP
// registration. A key outside the table is only taken off the turned-off list.
Report set_hook_enabled(const Env& env, std::string_view key, bool on);

// At GUI start: repairs a drifted integration, but only from a release install that is not
// a translocated copy. Failures are logged.
void on_launch();

// The repair itself: rewrites a changed launcher, installs again when an enabled hook is out
// of date, and registers the MCP server again when it names another command.
void repair(const Env& env);

} // namespace kelmo::claude_integration
