#include "kelmo_net/guard.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/agent/event.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/dotgit.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/number.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/process.h"
#include "kelmo_core/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/session_name.h"

namespace kelmo_net::guard {
namespace {

namespace paths = kelmo_core::paths;
namespace text = kelmo_core::text;
using kelmo_core::json::Json;

constexpr int64_t kWindowSecs = 1800;        // how far back another session's edit counts
constexpr int64_t kMarkerLifeMs = 1'799'999; // another session's command counts this long
constexpr size_t kDoingChars = 40;
constexpr size_t kStopFiles = 8;

bool is_auto(std::string_view question) {
  return question.starts_with("[auto]") || question.starts_with("[自动]");
}

std::string join(const std::vector<std::string>& items, size_t count, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < count; ++i) {
    if (i)
      out += sep;
    out += items[i];
  }
  return out;
}

int64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : static_cast<int64_t>(ms);
}

// A marker's start time (its first line) and working folder (its second line, when any).
struct Marker {
  std::optional<int64_t> start{};
  std::optional<fs::path> cwd{};
};

std::optional<Marker> read_marker(const fs::path& path) {
  auto content = kelmo_core::fsutil::read_file(path);
  if (!content)
    return std::nullopt;
  const std::string body = text::utf8_lossy(*content);
  const auto lines = text::lines(body);
  Marker m;
  if (!lines.empty())
    m.start = kelmo_core::number::parse_i64(text::trim(lines[0]));
  if (lines.size() > 1)
    m.cwd = fs::path(std::string(lines[1]));
  return m;
}

// True when a live shell command of another session runs in the worktree at `root`.
bool other_command_running(const fs::path& folder, std::string_view session, const fs::path& root,
                           int64_t now) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == session)
      continue;
    const auto m = read_marker(it->path());
    if (!m || !m->cwd || now - m->start.value_or(0) > kMarkerLifeMs)
      continue;
    if (paths::starts_with(*m->cwd, root))
      return true;
  }
  return false;
}

// The worktree-relative paths `git status` reports as changed files: no deletions, no
// untracked folders, and for a rename or copy only its new path.
std::vector<std::string> changed_paths(const fs::path& root) {
  auto out = kelmo_core::process::run(
      {.program = "git",
       .args = {"-C", root.string(), "status", "--porcelain=v1", "-z"},
       // A hook must never take the index lock from under the user's own git command.
       .env_set = {{"GIT_OPTIONAL_LOCKS", "0"}}});
  if (!out || !out->success())
    return {};
  const std::string listing = text::utf8_lossy(out->out);
  std::vector<std::string_view> records;
  for (size_t at = 0; at <= listing.size();) {
    const size_t end = std::min(listing.find('\0', at), listing.size());
    records.push_back(std::string_view(listing).substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> changed;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string_view r = records[i];
    if (r.size() < 4)
      continue;
    const char x = r[0], y = r[1];
    if (x == 'R' || x == 'C' || y == 'R' || y == 'C')
      ++i; // the next record is the source of the rename or copy
    if (x == 'D' || y == 'D' || r.ends_with('/'))
      continue;
    changed.emplace_back(r.substr(3));
  }
  return changed;
}

// The modification time in whole milliseconds; none when unreadable or before the epoch.
std::optional<int64_t> mtime_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  const int64_t ms =
      static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  if (ms < 0)
    return std::nullopt;
  return ms;
}

// Writes the session's marker before a shell command runs.
void write_marker(std::string_view session, const std::string& cwd) {
  const auto path = bash_marker(session);
  if (!path)
    return;
  std::error_code ec;
  fs::create_directories(path->parent_path().parent_path(), ec);
  // The markers show which folders the user's agents work in: the folder is the user's own.
  fs::create_directory(path->parent_path(), ec);
  fs::permissions(path->parent_path(), fs::perms::owner_all, ec);
  (void)kelmo_core::fsutil::write_atomic(*path, fmt::format("{}\n{}", now_ms(), cwd),
                                         {.create_parents = false, .sync = false});
}

std::optional<fs::path> resolved(const fs::path& p) {
  auto c = paths::canonical(p);
  return c ? std::optional(std::move(*c)) : std::nullopt;
}

std::optional<EditedFile> locate(const fs::path& cwd, const std::string& raw) {
  if (raw.empty())
    return std::nullopt;
  const fs::path abs = fs::path(raw).is_absolute() ? fs::path(raw) : cwd / raw;
  const fs::path dir = abs.has_parent_path() ? abs.parent_path() : abs;
  auto root = look::workdir_of(dir);
  if (!root)
    return std::nullopt;
  const fs::path croot = resolved(*root).value_or(*root);
  auto cfile = resolved(abs);
  if (!cfile) {
    // A file about to be written may not exist yet: its folder does.
    const auto cdir = resolved(dir);
    if (!cdir || abs.filename().empty())
      return std::nullopt;
    cfile = *cdir / abs.filename();
  }
  const auto rel = paths::strip_prefix(*cfile, croot);
  if (!rel || rel->empty())
    return std::nullopt;
  return EditedFile{*root, paths::to_text(*rel)};
}

} // namespace

std::vector<EditedFile> edited_files(std::string_view tool, const Json& input,
                                     const fs::path& cwd) {
  std::vector<std::string> raw;
  if (tool == "Edit" || tool == "Write" || tool == "MultiEdit" || tool == "NotebookEdit") {
    if (input.is_object()) {
      auto it = input.find("file_path");
      if (it == input.end())
        it = input.find("notebook_path");
      if (it != input.end() && it->is_string())
        raw.push_back(it->get<std::string>());
    }
  } else if (tool == "apply_patch") {
    if (input.is_object()) {
      const auto it = input.find("command");
      if (it != input.end() && it->is_string())
        raw = kelmo_core::agent::patch_files(it->get_ref<const std::string&>());
    }
  }
  std::vector<EditedFile> files;
  for (const std::string& r : raw)
    if (auto f = locate(cwd, r))
      files.push_back(std::move(*f));
  return files;
}

std::vector<AgentState> live_sessions(const fs::path& root) {
  const auto repo = kelmo_core::dotgit::open_exact(root);
  if (!repo)
    return {};
  std::vector<AgentState> mine;
  for (auto& st : kelmo_core::agent::load_sessions(repo->commondir))
    if (look::same_path(st.workdir, root))
      mine.push_back(std::move(st));
  return mine;
}

std::string doing_of(std::string_view prompt) {
  const std::string valid = text::utf8_lossy(prompt);
  for (std::string_view line : text::lines(valid)) {
    line = text::trim(line);
    if (line.empty())
      continue;
    const std::string_view head = text::first_chars(line, kDoingChars);
    return head.size() < line.size() ? std::string(head) + "…" : std::string(line);
  }
  return {};
}

std::string short_id(std::string_view session) {
  size_t n = std::min<size_t>(session.size(), 8);
  // Back off to the start of a character rather than split one.
  while (n < session.size() && n > 0 && (static_cast<unsigned char>(session[n]) & 0xC0) == 0x80)
    --n;
  return std::string(session.substr(0, n));
}

void record_and_notify(ledger::Ledger& db, std::string_view session, const fs::path& root,
                       const std::vector<std::string>& files, int64_t now) {
  if (session.empty() || files.empty())
    return;
  for (const std::string& path : files)
    (void)db.record_edit(now, session, root, path);

  const auto live = live_sessions(root);
  std::string doing;
  for (const AgentState& st : live)
    if (st.session == session) {
      doing = doing_of(st.prompt);
      break;
    }
  auto is_live = [&](const std::string& s) {
    return std::any_of(live.begin(), live.end(),
                       [&](const AgentState& st) { return st.session == s; });
  };

  std::vector<std::pair<std::string, std::vector<std::string>>> peers;
  if (!live.empty())
    for (const std::string& path : files)
      for (const auto& other :
           db.recent_edits_by_others(root, path, session, now - kWindowSecs).value_or({})) {
        if (!is_live(other.session))
          continue;
        auto it = std::find_if(peers.begin(), peers.end(),
                               [&](const auto& p) { return p.first == other.session; });
        if (it == peers.end())
          it = peers.insert(peers.end(), {other.session, {}});
        it->second.push_back(path);
      }

  for (auto& [peer, paths] : peers) {
    const auto pending = db.pending_tells(peer).value_or({});
    std::erase_if(paths, [&](const std::string& path) {
      return std::any_of(pending.begin(), pending.end(), [&](const ledger::Link& l) {
        return l.from_session == session && is_auto(l.question) &&
               l.question.find(path) != std::string::npos;
      });
    });
    if (paths.empty())
      continue;
    const std::string named = join(paths, paths.size(), tr("、", ", "));
    const std::string doing_text =
        doing.empty()
            ? std::string()
            : fmt::format(fmt::runtime(tr("(我在做「{}」)", " (I'm working on \"{}\")")), doing);
    const std::string question = fmt::format(
        fmt::runtime(tr("{} 我刚改了你也改过的 {}{}。文件里不是你改的那部分是我的,别当成意外改回去;"
                        "你手上的内容可能已经过期,再动它之前先重读。",
                        "{} I just edited {}, which you also edited{}. The parts of the file you "
                        "didn't write are mine — don't revert them as if they were accidental; "
                        "what you have in context may be stale, so re-read before touching it "
                        "again.")),
        tr("[自动]", "[auto]"), named, doing_text);
    (void)db.start_link({.from_session = std::string(session),
                         .from_workdir = root,
                         .action = ledger::LinkAction::Tell,
                         .to_session = peer,
                         .to_workdir = root,
                         .question = question,
                         .status = ledger::LinkStatus::Pending});
  }
}

std::optional<fs::path> bash_marker(std::string_view session) {
  if (!safe_session_component(session))
    return std::nullopt;
  const auto db = ledger::default_path();
  if (!db || !db->has_parent_path())
    return std::nullopt;
  return db->parent_path() / "bash" / std::string(session);
}

void record_bash_edits(ledger::Ledger& db, std::string_view session, const fs::path& root,
                       int64_t now) {
  const auto path = bash_marker(session);
  if (!path)
    return;
  const auto marker = read_marker(*path);
  if (!marker || !marker->start)
    return; // an unreadable start stays for the user to see
  const int64_t t0 = *marker->start;
  std::error_code ec;
  fs::remove(*path, ec);
  if (other_command_running(path->parent_path(), session, root, now_ms()))
    return;

  std::vector<std::string> taken;
  for (auto& e : db.recent_edits(root, t0 / 1000 - 1).value_or({}))
    if (e.session != session)
      taken.push_back(std::move(e.path));

  std::vector<std::string> kept;
  for (std::string& rel : changed_paths(root)) {
    if (std::find(taken.begin(), taken.end(), rel) != taken.end())
      continue;
    const auto mtime = mtime_ms(root / rel);
    if (!mtime)
      continue;
    // File systems that keep whole seconds round the time down: allow that second.
    if (*mtime >= t0 || (*mtime % 1000 == 0 && *mtime >= t0 - 1000))
      kept.push_back(std::move(rel));
  }
  record_and_notify(db, session, root, kept, now);
}

void record_event(const HookEvent& event, int64_t now) {
  if (event.hook_event_name != "PreToolUse")
    return;
  if (event.tool_name == "Bash") {
    write_marker(event.session_id, event.cwd);
    return;
  }
  const auto files = edited_files(event.tool_name, event.input(), event.cwd);
  if (files.empty())
    return;
  auto db = ledger::Ledger::open_default();
  if (!db)
    return;
  std::vector<std::pair<fs::path, std::vector<std::string>>> groups;
  for (const EditedFile& f : files) {
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto& g) { return paths::equal(g.first, f.root); });
    if (it == groups.end())
      it = groups.insert(groups.end(), {f.root, {}});
    it->second.push_back(f.path);
  }
  for (const auto& [root, group] : groups)
    record_and_notify(*db, event.session_id, root, group, now);
}

void on_stop(const HookEvent& event, int64_t now) {
  if (event.hook_event_name != "Stop" || event.session_id.empty() ||
      std::getenv("KELMO_FORK") != nullptr)
    return;
  auto db = ledger::Ledger::open_default();
  const auto root = look::workdir_of(event.cwd);
  if (!db || !root)
    return;
  const auto peers = db->tell_peers(event.session_id, now - kWindowSecs).value_or({});
  if (peers.empty())
    return;
  const auto live = live_sessions(*root);
  const auto files = db->files_edited_by(event.session_id, *root, now - kWindowSecs).value_or({});
  std::string what;
  if (files.empty()) {
    what = tr("没改文件", "no files changed");
  } else {
    what = fmt::format(fmt::runtime(tr("改过 {}", "edited {}")),
                       join(files, kStopFiles, tr("、", ", ")));
    if (files.size() > kStopFiles)
      what += " …";
  }
  const std::string question = fmt::format(
      fmt::runtime(tr("{} 我这一轮做完了,{}。在等我的话,可以接着做了。",
                      "{} I've finished this turn ({}). If you were waiting on me, you can go "
                      "ahead.")),
      tr("[自动]", "[auto]"), what);
  for (const std::string& peer : peers) {
    const bool peer_live = std::any_of(live.begin(), live.end(),
                                       [&](const AgentState& st) { return st.session == peer; });
    if (!peer_live)
      continue;
    (void)db->start_link({.from_session = event.session_id,
                          .from_workdir = *root,
                          .action = ledger::LinkAction::Tell,
                          .to_session = peer,
                          .to_workdir = *root,
                          .question = question,
                          .status = ledger::LinkStatus::Pending});
  }
}

} // namespace kelmo_net::guard
