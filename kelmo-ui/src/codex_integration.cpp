/*
 * Connects kelmo to Codex: it writes scripts and hooks.json entries, has Codex's app server trust
 * those hooks, and registers an MCP server through the codex command. An install runs in that
 * order; a failure up to the trust step puts the saved files back, while a failed MCP registration
 * is only reported. An uninstall asks Codex for the hooks before removing their entries, because
 * the stored trust is found by the keys Codex lists. Where config.toml is edited here, the edit is
 * made on its text and parsed again, and one that changes more than intended is refused.
 */
#include "kelmo/codex_integration.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "agent_tools.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/mr.h"

namespace kelmo::codex_integration {

using claude_integration::HookSpec;
using claude_integration::kScripts;
using claude_integration::Script;

// Several rows share a script, so one command stands under several events: AgentHook has four
// rows, EditGuard five and SessionContext one. A command therefore marks an entry as kelmo's but
// doesn't tell which row it is. The array's size is also the number of hooks Codex must list
// before they count as trusted.
const std::array<HookSpec, 10> kHooks = {{
    {"SessionStart", "SessionStart", "", 10, Script::AgentHook},
    {"SessionStart.context", "SessionStart", "", 10, Script::SessionContext},
    {"UserPromptSubmit", "UserPromptSubmit", "", 10, Script::AgentHook},
    {"PreToolUse", "PreToolUse", "apply_patch|Bash", 10, Script::AgentHook},
    {"PreToolUse.guard", "PreToolUse", "apply_patch", 10, Script::EditGuard},
    {"PreToolUse.message", "PreToolUse", "mcp__kelmo__read_message", 10, Script::EditGuard},
    {"PostToolUse.guard", "PostToolUse", "Bash", 10, Script::EditGuard},
    {"UserPromptSubmit.guard", "UserPromptSubmit", "", 10, Script::EditGuard},
    {"Stop", "Stop", "", 10, Script::AgentHook},
    {"Stop.guard", "Stop", "", 10, Script::EditGuard},
}};

namespace {

namespace fs = std::filesystem;
namespace process = keel::process;
using agent_tools::Json;
using claude_integration::Failure;
using keel::Error;
using keel::Result;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAgent = "codex";
constexpr std::string_view kServerName = "kelmo";
// Limits each `codex mcp` command on its own, but a whole app server session taken together.
constexpr std::chrono::seconds kCodexLimit{30};

fs::path hooks_path(const Env& env) {
  return home(env) / "hooks.json";
}
fs::path hooks_backup_path(const Env& env) {
  return home(env) / "hooks.json.kelmo.bak";
}
fs::path config_path(const Env& env) {
  return home(env) / "config.toml";
}

// A file as it is, to be put back when a later step fails: its bytes and mode, or its absence.
// A file that is there but cannot be read is left alone.
struct SavedFile {
  fs::path path;
  bool exists = false;
  std::optional<std::string> bytes{};
  mode_t mode = 0;

  static SavedFile of(const fs::path& path) {
    // Links are resolved first, so that the file itself is saved and put back, not the link that
    // leads to it.
    SavedFile saved{.path = agent_tools::resolve_links(path)};
    struct stat st {};
    // Only ENOENT counts as absence. After any other stat error the file is taken to exist while
    // st stays zeroed, so the next test returns without bytes and put_back leaves the path alone.
    saved.exists = ::stat(saved.path.c_str(), &st) == 0 || errno != ENOENT;
    if (!saved.exists || st.st_mode == 0)
      return saved;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type, which chmod
    // doesn't take.
    saved.mode = st.st_mode & 07777;
    if (auto text = kelmo_core::fsutil::read_file(saved.path))
      saved.bytes = std::move(*text);
    return saved;
  }

  // Removes a file that was absent before and skips one whose bytes haven't changed. The mode is
  // set only after a successful write. Errors are not passed on, as the caller is already
  // reporting the failure that led here.
  void put_back() const {
    std::error_code ec;
    if (!exists) {
      fs::remove(path, ec);
      return;
    }
    if (!bytes)
      return;
    auto current = kelmo_core::fsutil::read_file(path);
    if (current && *current == *bytes)
      return;
    if (kelmo_core::fsutil::write_atomic(path, *bytes))
      ::chmod(path.c_str(), mode);
  }
};

// The same string is written to hooks.json and later used to recognise kelmo's entries, so both
// sides must get it from here. An entry that spells the path in another way isn't taken for
// kelmo's.
std::string command_of(const Env& env, Script script) {
  return agent_tools::quoted(scripts_dir(env) / claude_integration::script_file(script));
}

// The commands of kelmo's three scripts, which mark its entries.
std::set<std::string> kelmo_commands(const Env& env) {
  std::set<std::string> out;
  for (const Script s : kScripts)
    out.insert(command_of(env, s));
  return out;
}

std::string describe(const Failure& failure) {
  return claude_integration::describe_failure(failure);
}

// ---- Codex's app server: JSON-RPC, one message a line on standard input and output ----

class AppServer {
public:
  // Starts the process and does the handshake: initialize must be answered before the initialized
  // notification goes out, and only then does the caller get the server. The notification carries
  // no id, so no answer to it is awaited. On an error the local object is dropped, and the process
  // with it.
  static Result<AppServer> start(const std::string& program) {
    auto child = process::Stream::start_duplex({.program = program, .args = {"app-server"}});
    if (!child)
      return child.error();
    AppServer server(std::move(*child));
    Json info = {{"name", "kelmo"}, {"title", "kelmo"}, {"version", KELMO_VERSION}};
    if (auto init = server.call("initialize", {{"clientInfo", std::move(info)}}); !init)
      return init.error();
    if (auto sent = server.send({{"jsonrpc", "2.0"}, {"method", "initialized"}}); !sent)
      return sent.error();
    return server;
  }

  // Sends a request and gives its result; notifications and requests of the server that
  // come in between are passed over.
  Result<Json> call(std::string_view method, Json params) {
    // A fresh id for each request tells its answer from one that belongs to an earlier request.
    const int64_t id = next_id_++;
    if (auto sent = send({{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", std::string(method)},
                          {"params", std::move(params)}});
        !sent)
      return sent.error();
    for (;;) {
      auto line = read_line();
      if (!line)
        return line.error();
      if (keel::text::trim(*line).empty())
        continue;
      auto message = keel::json::parse(*line);
      if (!message || !message->is_object())
        return Error("the app server answered with something that is not JSON-RPC");
      const auto got = message->find("id");
      // A message with a method is the server's own request or notification. Its id comes from the
      // server's numbering and could equal ours, so the id alone doesn't prove that this is the
      // answer.
      if (got == message->end() || message->contains("method") || *got != Json(id))
        continue;
      if (const auto error = message->find("error"); error != message->end()) {
        // error->end() stands for "no message" both when the field is missing and when the error
        // isn't an object; the whole error is then given as compact JSON.
        const auto text = error->is_object() ? error->find("message") : error->end();
        return Error(fmt::format("{}: {}", method,
                                 text != error->end() && text->is_string()
                                     ? text->get<std::string>()
                                     : keel::json::compact(*error)));
      }
      if (const auto result = message->find("result"); result != message->end())
        return *result;
      return Error(fmt::format("{}: an answer without a result", method));
    }
  }

private:
  explicit AppServer(process::Stream child) : child_(std::move(child)) {}

  // The protocol here takes one message a line, so the newline added after the compact JSON is
  // what ends the message.
  Result<void> send(const Json& message) {
    if (auto written = child_.write(keel::json::compact(message) + "\n", deadline_); !written)
      return Error(fmt::format("the app server doesn't read its input ({})",
                               written.error().root_message()));
    return keel::ok();
  }

  // Gives one line without its newline and keeps the bytes after it in buffer_ for the next call.
  // If a read brings `{"id":1}` with its newline and then `{"id"`, the first goes out and the
  // second waits for its rest.
  Result<std::string> read_line() {
    for (;;) {
      if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!child_.wait_readable(deadline_))
        return Error(fmt::format("no answer within {} seconds", kCodexLimit.count()));
      char buf[16384];
      auto n = child_.read(buf, sizeof buf);
      if (!n)
        return n.error();
      // Zero bytes mean the end of the output, so no answer can come any more; how the process
      // ended becomes the error text.
      if (*n == 0) {
        const auto ended = child_.finish();
        return Error(fmt::format("the app server ended ({})",
                                 agent_tools::failure_reason(ended, kCodexLimit)));
      }
      buffer_.append(buf, *n);
    }
  }

  // Dropping the stream kills the server's whole process group.
  process::Stream child_;
  // Set once, when the object is made, and kept when it is moved. The handshake and all later
  // calls share these 30 seconds, so a server that keeps sending other messages can't hold a
  // caller for longer.
  Clock::time_point deadline_ = Clock::now() + kCodexLimit;
  std::string buffer_;
  int64_t next_id_ = 1;
};

// The key names the hook under hooks.state in config.toml, and the hash is what trust_hooks stores
// there as trusted_hash.
struct ListedHook {
  std::string key;
  std::string hash;
  bool trusted = false;
};

// kelmo's hooks as Codex lists them, recognised by their command.
Result<std::vector<ListedHook>> list_kelmo_hooks(AppServer& server, const Env& env) {
  auto listed = server.call("hooks/list", {{"cwds", Json::array({home(env).string()})}});
  if (!listed)
    return listed.error();
  const auto data = listed->find("data");
  if (!listed->is_object() || data == listed->end() || !data->is_array())
    return Error("hooks/list: an answer without data");
  const auto commands = kelmo_commands(env);
  std::vector<ListedHook> out;
  for (const auto& entry : *data) {
    const auto hooks = entry.is_object() ? entry.find("hooks") : entry.end();
    if (hooks == entry.end() || !hooks->is_array())
      continue;
    for (const auto& hook : *hooks) {
      if (!hook.is_object())
        continue;
      const auto command = hook.value("command", Json());
      const auto key = hook.value("key", Json());
      const auto hash = hook.value("currentHash", Json());
      // An entry with a foreign command, or without one of the three strings, is skipped and
      // doesn't fail the whole listing.
      if (!command.is_string() || !commands.count(command.get<std::string>()) || !key.is_string() ||
          !hash.is_string())
        continue;
      const std::string k = key.get<std::string>();
      // A key that is listed twice counts once, because callers compare the number of hooks with
      // kHooks.
      if (std::any_of(out.begin(), out.end(), [&](const ListedHook& h) { return h.key == k; }))
        continue;
      out.push_back({k, hash.get<std::string>(), hook.value("trustStatus", "") == "trusted"});
    }
  }
  return out;
}

// The count matters as much as the flags: nine trusted hooks out of ten aren't enough, and for an
// empty list all_of alone would give true.
bool all_trusted(const std::vector<ListedHook>& hooks) {
  return hooks.size() == kHooks.size() &&
         std::all_of(hooks.begin(), hooks.end(), [](const ListedHook& h) { return h.trusted; });
}

// The result holds a value in every case, so uninstall may dereference it at once; the optional
// type lets trust_hooks return it as it stands.
std::optional<Failure> write_failure(const fs::path& file, const Error& error) {
  return Failure{.path = file.string(), .detail = error.to_string(), .kind = Failure::WriteFile};
}

// Declared ahead because trust_hooks takes trust back with it, while its definition needs the TOML
// helpers further down.
Result<void> remove_trust(const Env& env, const std::vector<ListedHook>& hooks);

// Has Codex trust kelmo's hooks with the hashes it computes itself, then checks that it does.
// The failure names hooks.json when Codex won't list the entries as kelmo wrote them, and
// config.toml when it won't keep their trust; trust written before a failure is taken back.
std::optional<Failure> trust_hooks(const std::string& program, const Env& env) {
  auto server = AppServer::start(program);
  if (!server)
    return write_failure(hooks_path(env), server.error());
  auto hooks = list_kelmo_hooks(*server, env);
  if (!hooks)
    return write_failure(hooks_path(env), hooks.error());
  if (hooks->size() != kHooks.size())
    return write_failure(hooks_path(env), Error(fmt::format("Codex lists {} of kelmo's {} hooks",
                                                            hooks->size(), kHooks.size())));
  if (all_trusted(*hooks))
    return std::nullopt;
  // One edit carries the trust of all the hooks, as an object from each hook's key to its hash.
  Json state = Json::object();
  for (const auto& hook : *hooks)
    state[hook.key] = {{"trusted_hash", hook.hash}};
  Json edit = {{"keyPath", "hooks.state"}, {"mergeStrategy", "upsert"}, {"value", state}};
  auto written = server->call("config/batchWrite", {{"edits", Json::array({edit})}});
  // A successful answer to the write isn't taken as proof: the hooks are listed again on the same
  // server and their status decides. When the write failed, its error stands in for the second
  // listing.
  auto again =
      written ? list_kelmo_hooks(*server, env) : Result<std::vector<ListedHook>>(written.error());
  if (again && all_trusted(*again))
    return std::nullopt;
  (void)remove_trust(env, *hooks);
  return write_failure(config_path(env),
                       again ? Error("Codex still doesn't trust kelmo's hooks") : again.error());
}

// kelmo's hooks as Codex lists them now; none when there is no Codex or it doesn't answer.
std::vector<ListedHook> listed_hooks(const Env& env) {
  const auto program = find_codex();
  if (!program)
    return {};
  auto server = AppServer::start(*program);
  if (!server)
    return {};
  // An error becomes an empty list, for which remove_trust does nothing, so uninstall goes on
  // without touching config.toml.
  return list_kelmo_hooks(*server, env).value_or({});
}

// ---- the MCP registration ----

std::string add_command(const Env& env) {
  // This text is meant for a shell, so the launcher path is quoted; register_mcp passes the same
  // arguments as a list and leaves the path unquoted.
  return fmt::format("codex mcp add {} --env KELMO_AGENT=codex -- {} mcp", kServerName,
                     kelmo_core::mr::sh_quote(env.launcher_cmd()));
}

std::string mcp_failed(const Result<process::Output>& ran) {
  return claude_integration::describe_step({.kind = claude_integration::Step::McpFailed,
                                            .text = agent_tools::failure_reason(ran, kCodexLimit)});
}

// An earlier registration is removed first, so that the one added carries the current launcher
// path. The result of the removal is dropped, because there may have been nothing to remove.
void register_mcp(const Env& env, const std::string& program, Report& report) {
  (void)agent_tools::run_tool(program, {"mcp", "remove", std::string(kServerName)}, kCodexLimit);
  const auto ran = agent_tools::run_tool(program,
                                         {"mcp", "add", std::string(kServerName), "--env",
                                          "KELMO_AGENT=codex", "--", env.launcher_cmd(), "mcp"},
                                         kCodexLimit);
  if (ran && ran->success())
    report.mcp = {.kind = Mcp::Registered};
  else
    report.error = mcp_failed(ran);
}

// Any exit of its own accord counts, whatever the code; a timeout, a signal or a command that
// couldn't be run is an error.
void unregister_mcp(const std::string& program, Report& report) {
  const auto ran =
      agent_tools::run_tool(program, {"mcp", "remove", std::string(kServerName)}, kCodexLimit);
  // A server that was not registered is as removed as one that was.
  if (ran && !ran->timed_out && ran->signal == 0)
    report.mcp = {.kind = Mcp::Removed};
  else
    report.error = mcp_failed(ran);
}

// ---- hooks.json ----

// Replaces kelmo's entries by `add` (none when false); writes the file when that changed it.
std::optional<Failure> update_hooks(const Env& env, const agent_tools::HookFile& file, bool add) {
  // The work is done on a copy, to compare it with what was read. Removing kelmo's entries before
  // adding them keeps a repeated install from doubling them, and when the outcome equals the old
  // document nothing is written.
  Json doc = file.doc;
  agent_tools::remove_entries(doc, kelmo_commands(env));
  if (add)
    for (const auto& spec : kHooks)
      agent_tools::add_entry(doc, spec.event, spec.matcher, command_of(env, spec.script),
                             spec.timeout);
  if (doc == file.doc)
    return std::nullopt;
  const fs::path path = hooks_path(env);
  auto written = agent_tools::write_hook_file(path, hooks_backup_path(env), file, doc);
  if (written)
    return std::nullopt;
  // The first link of the error chain is used as the path and the last as the detail, so
  // write_hook_file has to put the path it failed on in front.
  const auto chain = written.error().chain();
  return Failure{.path = chain.front(), .detail = chain.back(), .kind = Failure::WriteSettings};
}

// On failure the report already holds the error, so a caller only has to return it.
Result<agent_tools::HookFile> read_hooks(const Env& env, Report& report) {
  auto file = agent_tools::read_hook_file(hooks_path(env));
  if (!file)
    report.error = describe({.path = hooks_path(env).string(),
                             .detail = file.error().to_string(),
                             .kind = Failure::InvalidJson});
  return file;
}

// ---- config.toml ----

// The byte offset in `text` of a position toml++ reports (lines and columns from 1, columns
// counted in code points).
size_t offset_of(std::string_view text, const toml::source_position& pos) {
  size_t at = 0;
  for (uint32_t line = 1; line < pos.line && at < text.size(); ++line) {
    const size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  for (uint32_t column = 1; column < pos.column && at < text.size(); ++column) {
    ++at;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so they belong to the column just
    // passed. In `é = 1` column 2 is byte 2, because é takes two bytes.
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      ++at;
  }
  return at;
}

Result<toml::table> parse_toml(const std::string& text, const fs::path& path) {
  // toml++ reports a syntax error by throwing; it is turned into a Result here, like the other
  // failures in this code.
  try {
    return toml::parse(text, path.string());
  } catch (const toml::parse_error& e) {
    return Error(fmt::format("{} isn't valid TOML ({})", path.string(), e.description()));
  }
}

// The text with the folder's trust level set: the value replaced in place, a line added under
// the folder's table, or the table appended.
std::string with_trust(const std::string& text, const toml::table& doc, const std::string& key) {
  constexpr std::string_view kLine = "trust_level = \"trusted\"";
  const toml::node* table = doc["projects"][key].node();
  if (const toml::node* level = doc["projects"][key]["trust_level"].node()) {
    // Only the value with its quotes is replaced, so the spacing and a comment on the line stay:
    // `trust_level = "untrusted" # x` becomes `trust_level = "trusted" # x`.
    const size_t from = offset_of(text, level->source().begin);
    const size_t to = offset_of(text, level->source().end);
    return text.substr(0, from) + "\"trusted\"" + text.substr(to);
  }
  if (table) {
    // The new line goes directly under the line where the table begins, ahead of any subtable
    // header that would claim the key for itself. For a table written inline this puts the key in
    // the wrong place; trust_project then sees a different document and refuses it.
    size_t at = offset_of(text, table->source().begin);
    const size_t end = text.find('\n', at);
    at = end == std::string::npos ? text.size() : end + 1;
    std::string line = std::string(kLine) + "\n";
    // When the header is the last line and has no newline, one is needed first, or the key would
    // end up on the header's own line.
    if (at == text.size() && !text.empty() && text.back() != '\n')
      line = "\n" + line;
    return text.substr(0, at) + line + text.substr(at);
  }
  // toml++ formats the new table, so a folder path with dots, spaces or quotes comes out as a
  // valid TOML key.
  toml::table snippet;
  snippet.insert("projects", toml::table{{key, toml::table{{"trust_level", "trusted"}}}});
  std::ostringstream formatted;
  formatted << toml::toml_formatter(snippet, toml::format_flags::none);
  // The table is set apart by a blank line, except in an empty file, where it stands first.
  std::string out = text;
  if (!out.empty() && out.back() != '\n')
    out += '\n';
  if (!out.empty())
    out += '\n';
  return out + formatted.str() + "\n";
}

// The byte offset where line `line` (from 1) of `text` starts.
size_t line_offset(std::string_view text, uint32_t line) {
  return offset_of(text, {line, 1});
}

// The last line the table's header or any of its values stands on.
uint32_t last_line(const toml::node& node) {
  uint32_t last = node.source().end.line;
  if (const auto* table = node.as_table())
    for (const auto& [key, value] : *table)
      last = std::max(last, last_line(value));
  else if (const auto* array = node.as_array())
    for (const auto& value : *array)
      last = std::max(last, last_line(value));
  return last;
}

// From the start of line `first` through line `last` and the blank lines after it.
std::pair<size_t, size_t> lines_span(std::string_view text, uint32_t first, uint32_t last) {
  size_t end = line_offset(text, last + 1);
  while (end < text.size()) {
    const size_t next = text.find('\n', end);
    const std::string_view line =
        text.substr(end, next == std::string_view::npos ? std::string_view::npos : next - end);
    if (!keel::text::trim(line).empty())
      break;
    end = next == std::string_view::npos ? text.size() : next + 1;
  }
  return {line_offset(text, first), end};
}

// The text without the [hooks.state] tables of `keys`, and without the [hooks.state] line when
// nothing but tables is left under it; the blank lines that set a removed end of the file
// apart go too. Fails when toml++ would read the result as more than that change.
Result<std::string> without_trust(const std::string& text, const toml::table& doc,
                                  const std::set<std::string>& keys) {
  const toml::table* state = doc["hooks"]["state"].as_table();
  if (!state)
    return text;
  // This copy gets the same changes as the text, step by step. At the end the new text must parse
  // to exactly this document.
  toml::table expected = doc;
  toml::table& expected_hooks = *expected["hooks"].as_table();
  toml::table& expected_state = *expected_hooks["state"].as_table();
  std::vector<std::pair<size_t, size_t>> spans;
  for (const auto& [key, value] : *state)
    if (keys.count(std::string(key.str())) && value.is_table()) {
      spans.push_back(lines_span(text, value.source().begin.line, last_line(value)));
      expected_state.erase(key.str());
    }
  if (spans.empty())
    return text;
  // Codex writes a [hooks.state] line above the tables; it goes when only tables with headers
  // of their own are left under it.
  const auto& begin = state->source().begin;
  const size_t header = line_offset(text, begin.line);
  // A plain value directly under [hooks.state] would fall to another table if the header went, so
  // a single one keeps the header. With nothing left under it the test holds as well.
  const bool header_only = std::all_of(expected_state.begin(), expected_state.end(),
                                       [](const auto& kv) { return kv.second.is_table(); });
  // The header goes only when its trimmed line is exactly [hooks.state]; one that carries a
  // comment stays.
  if (header_only && begin.line > 0 &&
      keel::text::trim(std::string_view(text).substr(header, line_offset(text, begin.line + 1) -
                                                                 header)) == "[hooks.state]") {
    spans.push_back(lines_span(text, begin.line, begin.line));
    // With the header gone and no hook left, the text has no hooks.state any more, so the expected
    // document must lose it too, and hooks as well when it held nothing else.
    if (expected_state.empty()) {
      expected_hooks.erase("state");
      if (expected_hooks.empty())
        expected.erase("hooks");
    }
  }
  // The header's span was added last although it stands above the tables, and the copying below
  // needs the spans in order of position.
  std::sort(spans.begin(), spans.end());
  std::string out;
  size_t at = 0;
  for (const auto& [from, to] : spans) {
    // Spans may touch, as a header and the first table under it do. A span that starts inside the
    // one before would mean that the values of different tables are mixed in the file, so the edit
    // is given up.
    if (from < at)
      return Error("overlapping tables");
    out.append(text, at, from - at);
    at = to;
  }
  out.append(text, at);
  // Applies only when the cut reached the end of the text: the blank line that stood before the
  // removed tables would otherwise be left there.
  if (at >= text.size())
    while (out.size() >= 2 && out.ends_with("\n\n"))
      out.pop_back();
  auto reread = parse_toml(out, "config.toml");
  if (!reread || *reread != expected)
    return Error("the trust can't be taken out without changing more");
  return out;
}

// Takes the trust Codex stored for `hooks` out of config.toml, leaving every other byte.
Result<void> remove_trust(const Env& env, const std::vector<ListedHook>& hooks) {
  const fs::path path = config_path(env);
  // Without hooks or without a config.toml there is no trust to take out, which counts as success.
  if (hooks.empty() || !agent_tools::path_exists(path))
    return keel::ok();
  auto text = kelmo_core::fsutil::read_file(path);
  if (!text)
    return text.error();
  auto doc = parse_toml(*text, path);
  if (!doc)
    return doc.error();
  std::set<std::string> keys;
  for (const auto& hook : hooks)
    keys.insert(hook.key);
  auto after = without_trust(*text, *doc, keys);
  if (!after)
    return std::move(after).error().context(path.string());
  if (*after == *text)
    return keel::ok();
  // The write goes to the file behind a link, so that the link isn't replaced by a plain file.
  return kelmo_core::fsutil::write_atomic(agent_tools::resolve_links(path), *after);
}

} // namespace

// CODEX_HOME counts only when it is set and not empty. It is read at each call, and the paths of
// hooks.json, config.toml and the scripts all follow from it.
fs::path home(const Env& env) {
  if (const char* dir = std::getenv("CODEX_HOME"); dir && *dir)
    return dir;
  return env.home / ".codex";
}

fs::path scripts_dir(const Env& env) {
  return home(env) / "kelmo";
}

// KELMO_CODEX_BIN settles the search alone: its value is taken without a check that the program
// exists, and an empty value means there is no Codex, even if PATH has one. After PATH come
// ~/.local/bin and /usr/local/bin, so Codex is found there when PATH lacks them.
std::optional<std::string> find_codex() {
  if (const char* bin = std::getenv("KELMO_CODEX_BIN"))
    return *bin ? std::optional<std::string>(bin) : std::nullopt;
  if (const char* path = std::getenv("PATH"))
    if (auto found = process::find_program("codex", path))
      return found;
  std::string fixed = "/usr/local/bin";
  if (const fs::path user = kelmo_core::fsutil::home_dir(); !user.empty())
    fixed = (user / ".local" / "bin").string() + ":" + fixed;
  return process::find_program("codex", fixed);
}

// The app server is started only when the entries, the scripts and the program are all there,
// since it can take up to 30 seconds. Each early return leaves connected as Status sets it by
// default.
Status status(const Env& env) {
  Status st;
  const auto program = find_codex();
  std::error_code ec;
  // A Codex home folder is enough for this, even when the program isn't found.
  st.present = program.has_value() || fs::is_directory(home(env), ec);
  const auto file = agent_tools::read_hook_file(hooks_path(env));
  if (!file) {
    st.read_error = hooks_path(env).string();
    return st;
  }
  const auto commands = kelmo_commands(env);
  agent_tools::for_each_command(file->doc,
                                [&](const std::string&, const std::string&, const std::string& c) {
                                  // One entry is enough here, so what is left of a partial install
                                  // shows up; `entries` below asks for every row of kHooks.
                                  st.has_entries = st.has_entries || commands.count(c);
                                });
  const bool entries = std::all_of(kHooks.begin(), kHooks.end(), [&](const HookSpec& spec) {
    return agent_tools::has_entry(file->doc, spec.event, spec.matcher,
                                  command_of(env, spec.script));
  });
  // The text must match what script_text gives now, so a script written with other content counts
  // as not installed.
  const bool scripts = std::all_of(kScripts.begin(), kScripts.end(), [&](Script s) {
    const auto text =
        kelmo_core::fsutil::read_file(scripts_dir(env) / claude_integration::script_file(s));
    return text && *text == claude_integration::script_text(env, s, kAgent);
  });
  if (!entries || !scripts || !program)
    return st;
  auto server = AppServer::start(*program);
  if (!server)
    return st;
  const auto hooks = list_kelmo_hooks(*server, env);
  st.connected = hooks && all_trusted(*hooks);
  return st;
}

// The order is fixed by Codex, which can list and trust only hooks that already stand in
// hooks.json. `failed` holds the first failure; the later steps test it and are skipped, so
// everything is put back in one place.
Report install_with(const Env& env, bool mcp) {
  Report report;
  const fs::path dir = scripts_dir(env);
  // These paths are checked before anything is written, so a refusal needs no restoring.
  for (const std::string& path : {env.launcher_cmd(), dir.string(), env.exe})
    if (!agent_tools::path_ok(path)) {
      report.error = describe({.path = path, .detail = {}, .kind = Failure::UnsupportedPath});
      return report;
    }
  const auto file = read_hooks(env, report);
  if (!file)
    return report;
  // What the install may write, as it is now.
  std::vector<SavedFile> saved = {SavedFile::of(env.launcher()), SavedFile::of(hooks_path(env)),
                                  SavedFile::of(hooks_backup_path(env))};
  for (const Script s : kScripts)
    saved.push_back(SavedFile::of(dir / claude_integration::script_file(s)));
  // Noted before write_scripts runs, because only a folder that this run created may be removed
  // again.
  const bool had_dir = agent_tools::path_exists(dir);

  auto failed = claude_integration::write_launcher(env);
  if (!failed)
    failed = claude_integration::write_scripts(env, dir, kAgent);
  if (!failed)
    failed = update_hooks(env, *file, true);
  const auto program = failed ? std::nullopt : find_codex();
  if (!failed && program)
    failed = trust_hooks(*program, env);
  if (failed) {
    for (const SavedFile& f : saved)
      f.put_back();
    std::error_code ec;
    // fs::remove takes away only an empty folder, so one that still holds a file stays.
    if (!had_dir)
      fs::remove(dir, ec);
    report.error = describe(*failed);
    return report;
  }
  // A missing Codex isn't a failure: the scripts and entries stay in place, not yet trusted, and
  // the report gives the command to register the server by hand.
  if (!program) {
    if (mcp)
      report.mcp = {.kind = Mcp::NotFound, .command = add_command(env)};
    return report;
  }
  // This comes after the point of restoring, so the hooks stay installed when the registration
  // fails.
  if (mcp)
    register_mcp(env, *program, report);
  return report;
}

// Returns at the first failure, going from the hook entries to the stored trust, the scripts and
// the MCP server. Without Codex the list of hooks is empty, so the trust step does nothing and the
// report gives the removal command instead.
Report uninstall(const Env& env, bool remove_mcp) {
  Report report;
  const auto file = read_hooks(env, report);
  if (!file)
    return report;
  // Codex keys its trust by the entries' places in hooks.json: they are listed before the
  // entries go.
  const auto listed = listed_hooks(env);
  if (auto failed = update_hooks(env, *file, false)) {
    report.error = describe(*failed);
    return report;
  }
  if (auto removed = remove_trust(env, listed); !removed) {
    report.error = describe(*write_failure(config_path(env), removed.error()));
    return report;
  }
  // The entries that call the scripts are gone by now. When they couldn't be removed the function
  // has already returned, so those hooks still find their scripts.
  claude_integration::remove_scripts(scripts_dir(env));
  if (!remove_mcp)
    return report;
  if (const auto program = find_codex())
    unregister_mcp(*program, report);
  else
    report.mcp = {.kind = Mcp::NotFound,
                  .command = fmt::format("codex mcp remove {}", kServerName)};
  return report;
}

// Marks one folder as trusted in config.toml. A missing file is treated as empty text, and for a
// folder that is already trusted neither the file nor a backup is written.
Result<void> trust_project(const Env& env, const fs::path& folder) {
  const fs::path path = config_path(env);
  // The path is used as it is spelled: /a and /a/ are two different keys.
  const std::string key = folder.string();
  std::optional<std::string> before;
  if (agent_tools::path_exists(path)) {
    auto text = kelmo_core::fsutil::read_file(path);
    if (!text)
      return text.error();
    before = std::move(*text);
  }
  auto old_doc = parse_toml(before.value_or(""), path);
  if (!old_doc)
    return old_doc.error();
  if ((*old_doc)["projects"][key]["trust_level"].value<std::string>() == "trusted")
    return keel::ok();

  const std::string after = with_trust(before.value_or(""), *old_doc, key);
  auto new_doc = parse_toml(after, path);
  // What must come out: the old document with exactly that one key set.
  toml::table expected = *old_doc;
  // Missing tables are created here just as with_trust's text would create them; a table that
  // exists keeps its other keys.
  if (!expected["projects"].is_table())
    expected.insert_or_assign("projects", toml::table{});
  toml::table& projects = *expected["projects"].as_table();
  if (!projects[key].is_table())
    projects.insert_or_assign(key, toml::table{});
  projects[key].as_table()->insert_or_assign("trust_level", "trusted");
  if (!new_doc || *new_doc != expected)
    return Error(
        fmt::format("{}: the folder's trust can't be added without changing more", path.string()));

  // The backup is written only after the check, so a refused edit leaves the previous backup
  // alone. If the backup can't be written, config.toml isn't touched.
  if (before)
    if (auto saved = kelmo_core::fsutil::write_atomic(home(env) / "config.toml.kelmo.bak", *before);
        !saved)
      return saved.error();
  return kelmo_core::fsutil::write_atomic(agent_tools::resolve_links(path), after);
}

} // namespace kelmo::codex_integration
