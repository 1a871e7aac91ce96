/*
 * Changes an agent tool's configuration on disk and runs its program. A hook file is read and
 * checked by read_hook_file, its document is edited by remove_entries and add_entry, and
 * write_hook_file then takes both the state as read and the new document, since the old bytes
 * decide what happens to the backup. The two edit functions do not check the shape of "hooks"
 * themselves, so the document must have passed the read first. System failures come back as error
 * values holding the reason as text.
 */
#include "agent_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/json_strict.h"

namespace kelmo::agent_tools {
namespace {

namespace fs = std::filesystem;
using keel::Error;
using keel::Result;

std::string errno_text(int err) {
  return std::strerror(err);
}

// The text kelmo writes for a hook file.
std::string hook_file_text(const Json& doc) {
  return keel::json::pretty(doc) + "\n";
}

} // namespace

bool path_ok(std::string_view path) {
  return !path.empty() && path.front() == '/' &&
         path.find_first_of("\"$`\\") == std::string_view::npos;
}

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

Result<void> make_private_dir(const fs::path& dir) {
  std::vector<fs::path> missing;
  // Collects the missing folders from the deepest up and stops at the first one that exists. With
  // only /a present, /a/b/c gives /a/b/c, then /a/b. A relative path ends the walk when its parent
  // becomes empty.
  for (fs::path p = dir; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0)
      break;
    missing.push_back(p);
  }
  // Goes backwards so that each parent is made before its child. EEXIST is no failure, as another
  // process may have made the folder since the walk; the checks below judge what is there.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
      return Error(errno_text(errno));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    return Error(errno_text(errno));
  if (!S_ISDIR(st.st_mode))
    return Error(errno_text(ENOTDIR));
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return Error("other users can write to this folder");
  return keel::ok();
}

Result<void> write_executable(const fs::path& path, std::string_view text) {
  // The mode is set on the temporary file before it is committed, so the script is already
  // executable when it takes its place at `path`. Parent folders are not created here.
  auto temp = kelmo_core::fsutil::write_temp(path, text, {.create_parents = false});
  if (!temp)
    return std::move(temp).error();
  if (::chmod(temp->c_str(), 0755) != 0) {
    // Saved first, because removing the file can overwrite errno.
    const int err = errno;
    std::error_code ec;
    fs::remove(*temp, ec);
    return Error(errno_text(err));
  }
  return kelmo_core::fsutil::commit_temp(*temp, path);
}

fs::path resolve_links(fs::path path) {
  // The limit ends a ring of links, which would otherwise loop for ever. A dangling link still
  // resolves to the path it names, since a missing target is not a link and stops the loop.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec)))
      break;
    fs::path target = fs::read_symlink(path, ec);
    if (ec)
      break;
    // A relative target counts from the link's own folder: /a/x pointing to ../b/y becomes
    // /a/../b/y.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::optional<std::string> exec_program(std::string_view text) {
  for (std::string_view line : keel::text::lines(text)) {
    line = keel::text::trim_start(line);
    // Both forms are five characters long, which the substr(5) below relies on. The first such
    // line decides: `exec "/opt/a b/tool" "$@"` gives /opt/a b/tool.
    if (!line.starts_with("exec ") && !line.starts_with("exec\t"))
      continue;
    line = keel::text::trim_start(line.substr(5));
    if (line.empty())
      return std::nullopt;
    if (line.front() == '"') {
      const size_t end = line.find('"', 1);
      if (end == std::string_view::npos || end == 1)
        return std::nullopt;
      return std::string(line.substr(1, end - 1));
    }
    return std::string(line.substr(0, line.find_first_of(" \t")));
  }
  return std::nullopt;
}

// ---- the JSON hook file ----

Result<HookFile> read_hook_file(const fs::path& path) {
  HookFile file;
  // No bytes in the result tells write_hook_file that there is nothing to back up.
  if (!path_exists(path))
    return file;
  auto bytes = kelmo_core::fsutil::read_file(path);
  if (!bytes)
    return Error(bytes.error().root_message());
  auto doc = keel::json::parse_keeping_numbers(*bytes);
  if (!doc)
    return Error(doc.error().root_message());
  if (!doc->is_object())
    return Error("not a JSON object");
  if (const auto hooks = doc->find("hooks"); hooks != doc->end()) {
    if (!hooks->is_object())
      return Error("\"hooks\" is not an object");
    // add_entry appends to these arrays, and push_back throws on a JSON value that is neither an
    // array nor null.
    for (const auto& [event, groups] : hooks->items())
      if (!groups.is_array())
        return Error(fmt::format("\"hooks.{}\" is not an array", event));
  }
  file.doc = std::move(*doc);
  file.bytes = std::move(*bytes);
  return file;
}

std::string matcher_of(const Json& group) {
  return kelmo_core::json_strict::string_or_empty(group, "matcher");
}

bool has_entry(const Json& doc, std::string_view event, std::string_view matcher,
               std::string_view command) {
  bool found = false;
  for_each_command(doc, [&](const std::string& e, const std::string& m, const std::string& c) {
    found = found || (e == event && m == matcher && c == command);
  });
  return found;
}

std::vector<Entry> remove_entries(Json& doc, const std::set<std::string>& commands) {
  std::vector<Entry> removed;
  const auto hooks = doc.find("hooks");
  if (hooks == doc.end())
    return removed;
  // Names are kept for later, as erasing an event inside the loop would disturb the iteration over
  // it.
  std::vector<std::string> emptied;
  for (auto& [event, groups] : hooks->items()) {
    Json kept = Json::array();
    for (auto& group : groups) {
      const auto handlers = group.is_object() ? group.find("hooks") : group.end();
      // A group of another shape is not kelmo's to judge and is kept as it is.
      if (!group.is_object() || handlers == group.end() || !handlers->is_array()) {
        kept.push_back(std::move(group));
        continue;
      }
      Json left = Json::array();
      for (auto& handler : *handlers) {
        const auto c = handler.is_object() ? handler.find("command") : handler.end();
        if (handler.is_object() && c != handler.end() && c->is_string() &&
            commands.count(c->get<std::string>())) {
          removed.emplace_back(event, matcher_of(group), c->get<std::string>());
          continue;
        }
        left.push_back(std::move(handler));
      }
      // Moving handlers out leaves their slots behind, so `*handlers` still has its old count
      // here. A group that was empty from the start therefore stays, while one that held only
      // removed commands goes.
      const bool emptied_here = left.empty() && !handlers->empty();
      *handlers = std::move(left);
      if (!emptied_here)
        kept.push_back(std::move(group));
    }
    if (kept.empty() && !groups.empty())
      emptied.push_back(event);
    groups = std::move(kept);
  }
  for (const auto& event : emptied)
    hooks->erase(event);
  // A "hooks" object that was already empty stays.
  if (hooks->empty() && !emptied.empty())
    doc.erase("hooks");
  return removed;
}

void add_entry(Json& doc, std::string_view event, std::string_view matcher,
               const std::string& command, int timeout) {
  Json group = Json::object();
  if (!matcher.empty())
    group["matcher"] = matcher;
  Json handler = Json::object();
  handler["type"] = "command";
  handler["command"] = command;
  handler["timeout"] = timeout;
  group["hooks"] = Json::array({handler});
  // Indexing creates a missing "hooks" or event as null, and push_back turns null into an array,
  // so an empty document works too. Nothing looks for an equal entry: calling twice adds two
  // groups.
  doc["hooks"][std::string(event)].push_back(std::move(group));
}

Result<std::string> write_hook_file(const fs::path& path, const fs::path& backup,
                                    const HookFile& before, const Json& after) {
  // A file exactly as kelmo prints its content is taken for kelmo's own writing, which must
  // not replace the user's bytes kept from an earlier change.
  const bool written_by_kelmo = before.bytes && *before.bytes == hook_file_text(before.doc);
  // The backup comes first, so a failure here leaves the hook file untouched. Bytes that differ
  // from kelmo's printing replace an older backup.
  if (before.bytes && !(written_by_kelmo && path_exists(backup)))
    if (auto saved = kelmo_core::fsutil::write_atomic(backup, *before.bytes); !saved)
      return Error(saved.error().root_message()).context(backup.string());
  if (auto written = kelmo_core::fsutil::write_atomic(resolve_links(path), hook_file_text(after));
      !written)
    return Error(written.error().root_message()).context(path.string());
  return before.bytes ? backup.string() : std::string();
}

// ---- the agent tool's program ----

Result<keel::process::Output> run_tool(const std::string& program, std::vector<std::string> args,
                                       std::chrono::seconds limit,
                                       std::vector<std::pair<std::string, std::string>> env_set) {
  return keel::process::run(
      {.program = program,
       .args = std::move(args),
       .env_set = std::move(env_set),
       .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(limit)});
}

std::string failure_reason(const Result<keel::process::Output>& ran, std::chrono::seconds limit) {
  if (!ran)
    return ran.error().to_string();
  // Tested before standard error, so a run stopped at the limit reports the limit even if it had
  // printed something.
  if (ran->timed_out)
    return fmt::format("no answer within {} seconds", limit.count());
  // Trimming first keeps a trailing blank line from being taken as the last: "a\nb\n\n" gives "b".
  const auto err = keel::text::trim(ran->err);
  if (!err.empty())
    return std::string(keel::text::lines(err).back());
  if (ran->signal)
    return fmt::format("ended by signal {}", ran->signal);
  return fmt::format("exit code {}", ran->exit_code);
}

} // namespace kelmo::agent_tools
