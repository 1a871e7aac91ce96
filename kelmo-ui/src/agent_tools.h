// What the Claude Code and Codex integrations share when they change an agent tool's
// configuration: paths that may stand in a shell command, private script folders, executable
// scripts, the JSON hook file both tools read, and running the tool's own program.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "keel/process.h"
#include "keel/result.h"

namespace kelmo::agent_tools {

using keel::json::Json;

// A path that can stand inside double quotes in a shell command and mean only itself:
// absolute and free of `"`, `$`, `` ` `` and `\`.
bool path_ok(std::string_view path);

// The path in double quotes, as hook commands name a script.
std::string quoted(const std::filesystem::path& path);

// Creates the missing folders of `dir` with mode 0700, then refuses the folder when group or
// others can write it: whoever can change the scripts decides what every session runs.
keel::Result<void> make_private_dir(const std::filesystem::path& dir);

// Replaces `path` with an executable file (mode 0755).
keel::Result<void> write_executable(const std::filesystem::path& path, std::string_view text);

// The file a symbolic link finally names, so that replacing it keeps the link.
std::filesystem::path resolve_links(std::filesystem::path path);

// True when anything, a dangling link included, is at `path`.
bool path_exists(const std::filesystem::path& path);

// The unquoted first word after `exec` in a script; none when there is none.
std::optional<std::string> exec_program(std::string_view text);

// ---- the JSON hook file: {"hooks": {event: [{matcher, hooks: [{type, command, timeout}]}]}}

struct HookFile {
  Json doc = Json::object();
  std::optional<std::string> bytes; // the file as read; none when it does not exist
};

// The file, checked for the shape kelmo edits: an object whose "hooks" is an object of
// arrays. A missing file is the empty object; anything else is an error with the reason.
// Numbers are kept as written (json::parse_keeping_numbers), so that the file comes back
// whole when kelmo writes it.
keel::Result<HookFile> read_hook_file(const std::filesystem::path& path);

// The matcher of a group; empty when it has none.
std::string matcher_of(const Json& group);

// Calls visit(event, matcher, command) for every handler command of the file.
template <typename Visit> void for_each_command(const Json& doc, Visit visit) {
  const auto hooks = doc.find("hooks");
  if (hooks == doc.end() || !hooks->is_object())
    return;
  for (const auto& [event, groups] : hooks->items())
    for (const auto& group : groups) {
      if (!group.is_object())
        continue;
      const auto handlers = group.find("hooks");
      if (handlers == group.end() || !handlers->is_array())
        continue;
      for (const auto& handler : *handlers)
        if (handler.is_object())
          if (const auto c = handler.find("command"); c != handler.end() && c->is_string())
            visit(event, matcher_of(group), c->template get_ref<const std::string&>());
    }
}

// True when a group of `event` with exactly `matcher` runs `command`.
bool has_entry(const Json& doc, std::string_view event, std::string_view matcher,
               std::string_view command);

using Entry = std::tuple<std::string, std::string, std::string>; // event, matcher, command

// Takes the handlers running one of `commands` out of the file; a group left empty by that
// goes, and so does an event (and "hooks") left empty by it. Gives what was removed.
std::vector<Entry> remove_entries(Json& doc, const std::set<std::string>& commands);

// Appends one group with one command handler to `event` (no matcher when it is empty).
void add_entry(Json& doc, std::string_view event, std::string_view matcher,
               const std::string& command, int timeout);

// Writes a changed hook file: the file as it was goes to `backup` first, unless it is
// exactly kelmo's printing of its own content (kelmo wrote it) and a backup is already there; a
// link at `path` stays a link. Gives the backup's path, empty when the file did not exist. The
// error's chain is the path that failed, then the reason.
keel::Result<std::string> write_hook_file(const std::filesystem::path& path,
                                          const std::filesystem::path& backup,
                                          const HookFile& before, const Json& after);

// ---- the agent tool's program

// Runs the tool's program with `args` and the variables `env_set` added to its environment,
// its whole process group killed at `limit`.
keel::Result<keel::process::Output>
run_tool(const std::string& program, std::vector<std::string> args, std::chrono::seconds limit,
         std::vector<std::pair<std::string, std::string>> env_set = {});

// Why a finished run failed, in one line: its last line of standard error, else the
// time-out, signal or exit code.
std::string failure_reason(const keel::Result<keel::process::Output>& ran,
                           std::chrono::seconds limit);

} // namespace kelmo::agent_tools
