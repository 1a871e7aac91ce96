#include "kelmo/hooks.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "keel/json.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo_core/agent/event.h"
#include "kelmo_core/dotgit.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ask.h"
#include "kelmo_net/guard.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/look.h"
#include "kelmo_net/memory.h"
#include "kelmo_net/team/collisions.h"
#include "kelmo_net/team/live.h"
#include "kelmo_net/team/texts.h"

namespace kelmo {
namespace {

namespace agent = kelmo_core::agent;
namespace dotgit = kelmo_core::dotgit;
namespace fs = std::filesystem;
namespace json = keel::json;
namespace ledger = kelmo_net::ledger;
namespace look = kelmo_net::look;
namespace text = keel::text;

constexpr size_t kReplyChars = 4000; // characters of the agent's last message kept for a turn

// Standard input to its end; none after a read error.
std::optional<std::string> read_stdin() {
  std::string data;
  if (kelmo_core::fsutil::read_to_end(STDIN_FILENO, data) != 0)
    return std::nullopt;
  return data;
}

// The value after the first `name`; empty when absent or last.
std::string option(Args args, std::string_view name) {
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i] == name)
      return i + 1 < args.size() ? args[i + 1] : std::string();
  return {};
}

std::string tab_from_env() {
  const char* tab = std::getenv("KELMO_TAB");
  return tab && text::is_valid_utf8(tab) ? std::string(tab) : std::string();
}

// The folder of the worktree that contains `cwd`, or `cwd` itself.
fs::path workdir_or_cwd(const std::string& cwd) {
  return look::workdir_of(cwd).value_or(fs::path(cwd));
}

// Registers the repository of `folder` as a ledger project.
void register_project(ledger::Ledger& db, const fs::path& folder) {
  if (auto root = kelmo_core::worktree::discover_workspace_root(folder))
    (void)db.upsert_project(*root);
}

// `repo` is the repository found from the event's folder, `workdir` its worktree.
void record_event(ledger::Ledger& db, const agent::HookEvent& event,
                  const std::optional<dotgit::Location>& repo, const fs::path& workdir,
                  const agent::PhaseChange* change, int64_t now) {
  if (repo)
    (void)db.upsert_project(dotgit::main_folder(*repo));
  (void)db.record_event(
      {.ts = now,
       .session = event.session_id,
       .workdir = workdir,
       .kind = event.hook_event_name,
       .detail = change ? change->detail : std::string(),
       .prompt = event.hook_event_name == "UserPromptSubmit" ? event.prompt : std::string()});
}

// The text of a string member of the payload object; empty otherwise.
std::string string_member(const json::Json& payload, const char* key) {
  if (!payload.is_object())
    return {};
  const auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void answer(const std::optional<std::string>& context) {
  std::string line = "{}";
  if (context) {
    json::Json out = json::Json::object();
    out["hookSpecificOutput"]["hookEventName"] = "SessionStart";
    out["hookSpecificOutput"]["additionalContext"] = *context;
    line = json::compact(out);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The team network's texts for the person who confirms a step of an agent, in the interface
// language of the moment.
void install_team_texts() {
  kelmo_net::team::set_human_text([](std::string_view name, std::string_view file,
                                     const std::vector<kelmo_net::team::LineRange>& ranges) {
    const auto& network = i18n::messages().network;
    return network.collision_notice(name, file, network.line_ranges(ranges));
  });
  kelmo_net::team::set_preview_text(
      [](std::string_view name, std::string_view email, size_t count, std::string_view preview) {
        return i18n::messages().network.message_preview(name, email, count, preview);
      });
}

std::optional<std::string> session_context(const std::string& payload) {
  auto event = agent::parse_hook_payload(payload);
  if (!event)
    return std::nullopt;
  auto db = ledger::Ledger::open_default();
  if (!db)
    return std::nullopt;
  register_project(*db, event->cwd);
  auto all = db->projects();
  if (!all)
    return std::nullopt;
  std::vector<ledger::Project> projects;
  for (ledger::Project& p : *all) {
    std::error_code ec;
    if (fs::exists(p.root, ec))
      projects.push_back(std::move(p));
  }
  const auto edges = db->deps().value_or({});
  const int64_t now = ledger::now_secs();
  const fs::path workdir = workdir_or_cwd(event->cwd);

  std::vector<std::string> parts;
  if (auto context = look::session_context(
          projects, edges, event->cwd, event->session_id, now,
          kelmo_net::memory::last_progress(*db, workdir, event->session_id, now)))
    parts.push_back(std::move(*context));
  if (auto summary = kelmo_net::team::session_summary(workdir, now))
    parts.push_back(std::move(*summary));
  if (auto note = look::reusable_note(event->cwd))
    parts.push_back(std::move(*note));
  if (parts.empty())
    return std::nullopt;
  std::string joined = parts.front();
  for (size_t i = 1; i < parts.size(); ++i)
    joined += "\n\n" + parts[i];
  return joined;
}

} // namespace

int run_agent_event(Args args) {
  const auto payload = read_stdin();
  if (!payload || kelmo_net::ask::inside_fork())
    return 0;
  // Read once (a blank payload is no JSON either): the Stop's checkpoint needs a member the
  // event does not keep.
  auto raw = json::parse(*payload);
  if (!raw)
    return 0;
  agent::HookEvent event = agent::hook_event_from(*raw);
  event.tab = tab_from_env();
  event.agent = option(args, "--agent");
  const int64_t now = ledger::now_secs();

  const auto change = agent::phase_of(event);
  // One connection serves every write of the event: each opening reads the ledger's schema
  // and, as the first connection of its process, its write-ahead log. The events that change
  // no phase (PostToolUse, say) write nothing and open nothing.
  std::optional<ledger::Ledger> db;
  if (change || event.hook_event_name == "SessionEnd")
    if (auto opened = ledger::Ledger::open_default())
      db.emplace(std::move(opened).value());
  const bool stop = event.hook_event_name == "Stop" && !event.session_id.empty();
  // The repository is found once for the project, the state file and the checkpoint: each
  // look-up reads several files. Agents mostly run at a worktree's top, where the exact
  // look-up that the state file needs is also the one a search upwards would find first.
  const auto exact = dotgit::open_exact(event.cwd);
  const auto repo = exact || !(db || stop) ? exact : dotgit::discover(event.cwd);
  const auto workdir = repo ? repo->workdir : std::nullopt;
  if (db)
    record_event(*db, event, repo, workdir.value_or(fs::path(event.cwd)),
                 change ? &*change : nullptr, now);
  kelmo_net::guard::record_event(db ? &*db : nullptr, event, now);
  if (db)
    kelmo_net::guard::on_stop(*db, event, now);
  db.reset(); // closed before a checkpoint child, which opens its own, is started

  if (stop && workdir) {
    const std::string reply = string_member(*raw, "last_assistant_message");
    spawn_checkpoint(*workdir, event.session_id, event.transcript_path,
                     std::string(text::first_chars(text::utf8_lossy(reply), kReplyChars)));
  }
  (void)agent::apply_event_at(event, now, exact);
  return 0;
}

void spawn_checkpoint(const fs::path& workdir, const std::string& session,
                      const std::string& transcript, const std::string& reply) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    return;
  // The hook ends right after: its child passes to init without a second fork, and the agent
  // waits for neither.
  (void)keel::process::spawn_and_leave(
      {.program = exe.string(),
       .args = {"checkpoint", "--session", session, "--transcript", transcript, "--reply", reply,
                "--workdir", workdir.string()}});
}

int run_checkpoint(Args args) {
  const std::string session = option(args, "--session");
  const fs::path workdir = option(args, "--workdir");
  std::error_code ec;
  if (session.empty() || !fs::is_directory(workdir, ec))
    return 0;
  const std::string transcript = option(args, "--transcript");
  // The turn's prompt is the session's last one in this worktree, however many tool calls
  // followed it.
  std::string prompt;
  if (auto db = ledger::Ledger::open_default())
    prompt = db->last_prompt(session, workdir).value_or(std::nullopt).value_or("");
  (void)kelmo_net::memory::record_turn(workdir, session, prompt,
                                       transcript.empty() ? std::nullopt
                                                          : std::optional<fs::path>(transcript),
                                       option(args, "--reply"));
  // Teammates see the turn's work at once rather than at the next refresh of a window.
  (void)kelmo_net::team::publish(workdir);
  kelmo_net::memory::prune(30);
  return 0;
}

int run_edit_guard(Args) {
  std::string payload;
  (void)kelmo_core::fsutil::read_to_end(STDIN_FILENO, payload); // on error, what came before
  install_team_texts();
  if (!text::is_valid_utf8(payload))
    payload.clear(); // read as no payload at all, which the guard answers with "{}"
  const std::string line = kelmo_net::guard::run(payload, ledger::now_secs()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return 0;
}

int run_session_context(Args) {
  // The payload is read also when it is not used, so the agent writing it never meets a
  // closed pipe.
  const auto payload = read_stdin();
  answer(payload && !kelmo_net::ask::inside_fork() ? session_context(*payload) : std::nullopt);
  return 0;
}

} // namespace kelmo
