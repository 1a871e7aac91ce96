/*
 * Keeps agent sessions that share one git worktree aware of each other's edits, using hook events
 * and a common ledger. Edit tools name their files up front, so those are recorded before the tool
 * runs; a shell command leaves a marker with its start time instead, and when it ends the files
 * git reports as changed are checked against that time. Recording an edit also queues a message
 * for live sessions that recently edited the same file. Answering a payload gathers warnings for
 * the event, appends queued messages and marks them done. Ledger times are in seconds, marker and
 * file times in milliseconds, so convert before comparing them.
 */
#include "kelmo_net/guard.h"

#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/agent/event.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/dotgit.h"
#include "kelmo_core/fsutil.h"
#include "kelmo_core/git_ops.h"
#include "keel/number.h"
#include "kelmo_core/paths.h"
#include "keel/process.h"
#include "keel/text.h"
#include "kelmo_net/ask.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/look.h"
#include "kelmo_net/session_name.h"
#include "kelmo_net/team/text_clean.h"

namespace kelmo_net::guard {
namespace {

namespace paths = kelmo_core::paths;
namespace text = keel::text;
using keel::json::Json;

constexpr int64_t kWindowSecs = 1800;        // how far back another session's edit counts
// An age equal to this still counts, so a marker is live for just under 30 minutes: 1,799,999 ms
// is in, 1,800,000 ms is out. After that, a marker whose command never reported its end no longer
// holds back the other sessions.
constexpr int64_t kMarkerLifeMs = 1'799'999; // another session's command counts this long
constexpr size_t kDoingChars = 40;
constexpr size_t kStopFiles = 8;

// Automatic messages are recognised only by their leading tag. Both languages are checked, so a
// message written under one language setting is still recognised under the other. The tags must
// stay the same as those put in front of the messages queued below.
bool is_auto(std::string_view question) {
  return question.starts_with("[auto]") || question.starts_with("[自动]");
}

// The live state of `session`; null when it is not among `live`.
const AgentState* live_state(const std::vector<AgentState>& live, std::string_view session) {
  const auto it = std::find_if(live.begin(), live.end(),
                               [&](const AgentState& st) { return st.session == session; });
  // The pointer refers to an element of `live`, so that vector must outlive it and must not be
  // changed while it is in use.
  return it == live.end() ? nullptr : &*it;
}

// Joins at most `count` items with no trailing separator: a, b and c with a count of 2 and ", "
// give "a, b". Callers that want everything pass the size of the list.
std::string join(const std::vector<std::string>& items, size_t count, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < count; ++i) {
    if (i)
      out += sep;
    out += items[i];
  }
  return out;
}

// Uses wall-clock time, because the value is stored in markers and later compared with file
// modification times. A clock set before the epoch gives 0.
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

// None means the file could not be read. A marker that was read can still lack its start, when the
// first line is not a number, or its folder, when there is no second line, so callers check each
// part.
std::optional<Marker> read_marker(const fs::path& path) {
  auto content = kelmo_core::fsutil::read_file(path);
  if (!content)
    return std::nullopt;
  const std::string body = text::utf8_lossy(*content);
  const auto lines = text::lines(body);
  Marker m;
  if (!lines.empty())
    m.start = keel::number::parse_i64(text::trim(lines[0]));
  if (lines.size() > 1)
    m.cwd = fs::path(std::string(lines[1]));
  return m;
}

// True when a live shell command of another session runs in the worktree at `root`.
bool other_command_running(const fs::path& folder, std::string_view session, const fs::path& root,
                           int64_t now) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Marker files are named after their session, so the name alone tells which one is this
    // session's own.
    if (it->path().filename() == session)
      continue;
    const auto m = read_marker(it->path());
    // A marker without a start is treated as starting at 0, which makes it far older than the
    // limit and so ignored. One without a folder cannot be tied to a worktree and is ignored too.
    if (!m || !m->cwd || now - m->start.value_or(0) > kMarkerLifeMs)
      continue;
    // The command may have started in a subfolder, so any folder at or below the root counts.
    if (paths::starts_with(*m->cwd, root))
      return true;
  }
  // A marker folder that cannot be opened sets `ec` and ends the loop before it starts, which
  // reads as no other command running.
  return false;
}

// The worktree-relative paths `git status` reports as changed files: no deletions, no
// untracked folders, and for a rename or copy only its new path.
std::vector<std::string> changed_paths(const fs::path& root) {
  auto out = keel::process::run(
      {.program = "git",
       .args =
           kelmo_core::git_ops::plumbing_args(root.string(), {"status", "--porcelain=v1", "-z"}),
       // A hook must never take the index lock from under the user's own git command.
       .env_set = {{"GIT_OPTIONAL_LOCKS", "0"}}});
  // A git that fails to start or exits with an error gives no paths, the same as a worktree
  // without changes.
  if (!out || !out->success())
    return {};
  const std::string listing = text::utf8_lossy(out->out);
  std::vector<std::string_view> records;
  // With -z, git ends each record with a NUL and does not quote the paths, so spaces and non-ASCII
  // names arrive as they are. The loop also yields an empty record after the last NUL, which the
  // length test below drops.
  for (size_t at = 0; at <= listing.size();) {
    const size_t end = std::min(listing.find('\0', at), listing.size());
    records.push_back(std::string_view(listing).substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> changed;
  for (size_t i = 0; i < records.size(); ++i) {
    // A record is two status letters, a space and the path, as in " M src/a.cpp". Four bytes is
    // therefore the shortest that can hold a path, and the path starts at offset 3.
    const std::string_view r = records[i];
    if (r.size() < 4)
      continue;
    const char x = r[0], y = r[1];
    // This comes before the filter below so that the source record is stepped over even when the
    // entry itself is dropped. Otherwise the bare source path would be read as a status record,
    // losing its first three characters.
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
  // Nanoseconds are cut down to whole milliseconds, so 12 s and 345,678,901 ns become 12345.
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
  // Only the parents are made here; the marker folder itself is made next, on its own, and then
  // limited to its owner. The permissions are set on each call, so a folder that already existed
  // is narrowed as well.
  fs::create_directories(path->parent_path().parent_path(), ec);
  // The markers show which folders the user's agents work in: the folder is the user's own.
  fs::create_directory(path->parent_path(), ec);
  fs::permissions(path->parent_path(), fs::perms::owner_all, ec);
  (void)kelmo_core::fsutil::write_atomic(*path, fmt::format("{}\n{}", now_ms(), cwd),
                                         {.create_parents = false, .sync = false});
}

// Turns a path that cannot be resolved into an empty optional, so callers can fall back with
// value_or or try another path.
std::optional<fs::path> resolved(const fs::path& p) {
  auto c = paths::canonical(p);
  return c ? std::optional(std::move(*c)) : std::nullopt;
}

// Resolves one path named by a tool to its worktree and the path inside it. Relative paths are
// taken from `cwd`. None is returned for an empty path, a path outside a worktree, or the worktree
// root itself.
std::optional<EditedFile> locate(const fs::path& cwd, const std::string& raw) {
  if (raw.empty())
    return std::nullopt;
  const fs::path abs = fs::path(raw).is_absolute() ? fs::path(raw) : cwd / raw;
  const fs::path dir = abs.has_parent_path() ? abs.parent_path() : abs;
  auto root = look::workdir_of(dir);
  if (!root)
    return std::nullopt;
  // Root and file must both have their symbolic links resolved before the prefix is stripped. If
  // /work links to /data/work, the file resolves to /data/work/a.cpp, which does not start with
  // /work.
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
  // The root is returned as the look-up gave it, not in its resolved form. The shell and stop
  // paths take their root from the same look-up, so ledger rows for one worktree are written and
  // queried with the same kind of value.
  return EditedFile{*root, paths::to_text(*rel)};
}

} // namespace

// Finds the files a tool call is about to change, from the tool's name and input. Other tools, or
// input of an unexpected shape, give an empty list, and paths that cannot be placed in a worktree
// are left out.
std::vector<EditedFile> edited_files(std::string_view tool, const Json& input,
                                     const fs::path& cwd) {
  std::vector<std::string> raw;
  if (tool == "Edit" || tool == "Write" || tool == "MultiEdit" || tool == "NotebookEdit") {
    if (input.is_object()) {
      // notebook_path is looked at only when file_path is absent; a file_path that is not a string
      // gives no file.
      auto it = input.find("file_path");
      if (it == input.end())
        it = input.find("notebook_path");
      if (it != input.end() && it->is_string())
        raw.push_back(it->get<std::string>());
    }
  } else if (tool == "apply_patch") {
    if (input.is_object()) {
      const auto it = input.find("command");
      // A patch can touch several files, so this branch can yield more than one path, while the
      // edit tools yield at most one.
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

// Sessions are loaded from the repository's common git folder, which its linked worktrees share,
// so they are narrowed to those working in `root`. A root that cannot be opened as a repository
// gives an empty list.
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

// Takes the first line of the prompt that is not blank as a short label for the task, trimmed and
// cut to 40 characters with an ellipsis added. "\n  fix the parser\nthen test" gives "fix the
// parser"; a blank prompt gives an empty string, which callers use to leave the label out.
std::string doing_of(std::string_view prompt) {
  // The lines are views into this copy, so it has to stay alive until the result is built.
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

// Cuts the id to at most 8 bytes without leaving a broken UTF-8 character at the end. With seven
// ASCII letters followed by a three-byte character, byte 8 is a continuation byte, so the cut
// moves back to 7 and the character is dropped whole.
std::string short_id(std::string_view session) {
  size_t n = std::min<size_t>(session.size(), 8);
  // Back off to the start of a character rather than split one.
  while (n < session.size() && n > 0 && (static_cast<unsigned char>(session[n]) & 0xC0) == 0x80)
    --n;
  return std::string(session.substr(0, n));
}

namespace {

// record_and_notify with the worktree's live sessions already known.
void record_and_tell(ledger::Ledger& db, std::string_view session, const fs::path& root,
                     const std::vector<std::string>& files, const std::vector<AgentState>& live,
                     int64_t now) {
  if (session.empty() || files.empty())
    return;
  // Edits are recorded whether or not there is anyone to tell, because later warnings and look-ups
  // read them from the ledger.
  for (const std::string& path : files)
    (void)db.record_edit(now, session, root, path);

  const AgentState* me = live_state(live, session);
  const std::string doing = me ? doing_of(me->prompt) : std::string();

  // Paths are collected by peer, in the order the peers are met, so that a peer gets one message
  // naming all shared files instead of one message per file.
  std::vector<std::pair<std::string, std::vector<std::string>>> peers;
  if (!live.empty())
    for (const std::string& path : files)
      for (const auto& other :
           db.recent_edits_by_others(root, path, session, now - kWindowSecs).value_or({})) {
        // A session that edited the file but is no longer live in this worktree gets no message.
        if (!live_state(live, other.session))
          continue;
        auto it = std::find_if(peers.begin(), peers.end(),
                               [&](const auto& p) { return p.first == other.session; });
        if (it == peers.end())
          it = peers.insert(peers.end(), {other.session, {}});
        it->second.push_back(path);
      }

  for (auto& [peer, paths] : peers) {
    // Drops the paths that an automatic message from this session, still waiting for the peer,
    // already names. Repeated edits of one file thus leave a single message until the peer has
    // read it; a peer with no paths left is skipped.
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

} // namespace

// Loads the live sessions itself, for callers that do not have them. The test comes first so that
// an event without a session or files costs no look-up.
void record_and_notify(ledger::Ledger& db, std::string_view session, const fs::path& root,
                       const std::vector<std::string>& files, int64_t now) {
  if (!session.empty() && !files.empty())
    record_and_tell(db, session, root, files, live_sessions(root), now);
}

// The marker lives in a "bash" folder beside the ledger. The session id becomes a file name here,
// so it must first pass as a single path component; when it does not, or the ledger has no default
// path, the session gets no marker.
std::optional<fs::path> bash_marker(std::string_view session) {
  if (!safe_session_component(session))
    return std::nullopt;
  const auto db = ledger::default_path();
  if (!db || !db->has_parent_path())
    return std::nullopt;
  return db->parent_path() / "bash" / std::string(session);
}

// Works out which files a finished shell command wrote: those git reports as changed, minus those
// other sessions recorded since the start, keeping only files modified since the start. It needs
// the marker written before the command ran; without one, nothing is recorded.
void record_bash_edits(ledger::Ledger& db, std::string_view session, const fs::path& root,
                       const std::vector<AgentState>& live, int64_t now) {
  const auto path = bash_marker(session);
  if (!path)
    return;
  const auto marker = read_marker(*path);
  if (!marker || !marker->start)
    return; // an unreadable start stays for the user to see
  const int64_t t0 = *marker->start;
  std::error_code ec;
  // The marker goes before the checks that can return early, so a finished command does not go on
  // counting as running for the other sessions.
  fs::remove(*path, ec);
  // While another session's command runs in the same worktree, a changed file could belong to
  // either, so nothing is attributed. The age check needs milliseconds, hence now_ms() and not
  // `now`, which is in seconds.
  if (other_command_running(path->parent_path(), session, root, now_ms()))
    return;

  std::vector<std::string> taken;
  // The start is converted to ledger seconds and moved back by one more, so an edit recorded just
  // around the start is included: 12,345,678 ms becomes 12,345 and then 12,344.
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
  record_and_tell(db, session, root, kept, live, now);
}

// Handles the moment before a tool runs. Edit tools are recorded right here from their input; what
// a shell command changes is not known yet, so only its start is noted.
void record_event(ledger::Ledger* db, const HookEvent& event, int64_t now) {
  if (event.hook_event_name != "PreToolUse")
    return;
  // This branch comes before the ledger test because a marker needs only the file system, so it is
  // written even when `db` is null.
  if (event.tool_name == "Bash") {
    write_marker(event.session_id, event.cwd);
    return;
  }
  if (!db)
    return;
  const auto files = edited_files(event.tool_name, event.input(), event.cwd);
  if (files.empty())
    return;
  // One patch may reach into several worktrees. Files are grouped by root because live sessions
  // and messages belong to one worktree, and a group leads to a single message per peer.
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

// Tells the sessions this one has lately exchanged messages with that its turn is over, naming the
// files it edited in the last 30 minutes. Forked sessions are left out, as are peers no longer
// live in this worktree.
void on_stop(ledger::Ledger& db, const HookEvent& event, int64_t now) {
  if (event.hook_event_name != "Stop" || event.session_id.empty() || ask::inside_fork())
    return;
  // Most sessions have told no one: the indexed look-up of peers comes before finding the
  // worktree, which reads several files.
  const auto peers = db.tell_peers(event.session_id, now - kWindowSecs).value_or({});
  if (peers.empty())
    return;
  const auto root = look::workdir_of(event.cwd);
  if (!root)
    return;
  const auto live = live_sessions(*root);
  const auto files = db.files_edited_by(event.session_id, *root, now - kWindowSecs).value_or({});
  std::string what;
  if (files.empty()) {
    what = tr("没改文件", "no files changed");
  } else {
    what = fmt::format(fmt::runtime(tr("改过 {}", "edited {}")),
                       join(files, kStopFiles, tr("、", ", ")));
    // Ten edited files show the first eight names followed by the ellipsis; exactly eight show no
    // ellipsis.
    if (files.size() > kStopFiles)
      what += " …";
  }
  const std::string question = fmt::format(
      fmt::runtime(tr("{} 我这一轮做完了,{}。在等我的话,可以接着做了。",
                      "{} I've finished this turn ({}). If you were waiting on me, you can go "
                      "ahead.")),
      tr("[自动]", "[auto]"), what);
  for (const std::string& peer : peers) {
    if (!live_state(live, peer))
      continue;
    (void)db.start_link({.from_session = event.session_id,
                         .from_workdir = *root,
                         .action = ledger::LinkAction::Tell,
                         .to_session = peer,
                         .to_workdir = *root,
                         .question = question,
                         .status = ledger::LinkStatus::Pending});
  }
}

namespace {

// Messages from the team network carry one of these prefixes where other messages carry a session
// id.
bool is_team(std::string_view from_session) {
  return from_session.starts_with("team:") || from_session.starts_with("team-notice:");
}

// Builds the optional remark about a peer's current task. An empty task gives an empty string, so
// the sentence around it reads on without empty quotes.
std::string doing_note(std::string_view doing, std::string_view zh, std::string_view en) {
  return doing.empty() ? std::string() : fmt::format(fmt::runtime(tr(zh, en)), doing);
}

// The live sessions of each worktree root met in one run, each asked for once.
class LiveCache {
public:
  // The reference points into a vector that may move its elements when a new root is added, so do
  // not hold it across a call for another root. A root with no live sessions is stored as well and
  // is not looked up again.
  const std::vector<AgentState>& of(const fs::path& root) {
    auto it = std::find_if(roots_.begin(), roots_.end(),
                           [&](const auto& r) { return kelmo_core::paths::equal(r.first, root); });
    if (it == roots_.end())
      it = roots_.insert(roots_.end(), {root, live_sessions(root)});
    return it->second;
  }

private:
  std::vector<std::pair<fs::path, std::vector<AgentState>>> roots_;
};

// Warns about `file` when live sessions other than `session` edited it since now - 1800 and
// after this session's own last edit of it before now; the newest of them is named.
std::optional<std::string> same_file_warning(ledger::Ledger& db, std::string_view session,
                                             const EditedFile& file, LiveCache& lives,
                                             int64_t now) {
  auto others = db.recent_edits_by_others(file.root, file.path, session, now - kWindowSecs);
  if (!others || others->empty())
    return std::nullopt;
  // With no earlier edit of its own, the session's time is 0 and every recent edit by others
  // counts. If it last edited at 100, another's edit at 90 is ignored and one at 300 leads to the
  // warning.
  const int64_t mine =
      db.last_edit_by(session, file.root, file.path, now).value_or(std::nullopt).value_or(0);
  const auto& live = lives.of(file.root);
  const ledger::OtherEdit* first = nullptr;
  const AgentState* first_state = nullptr;
  size_t kept = 0;
  for (const ledger::OtherEdit& other : *others) {
    const AgentState* st = live_state(live, other.session);
    if (other.ts <= mine || !st)
      continue;
    // The first entry that passes supplies the time, session and task shown; later ones only raise
    // the count.
    if (!first) {
      first = &other;
      first_state = st;
    }
    ++kept;
  }
  if (!first)
    return std::nullopt;

  // Whole minutes are rounded down: 59 seconds reads "just now" and 125 seconds "2 min ago".
  const int64_t d = now - first->ts;
  const std::string ago = d >= 60 ? fmt::format(fmt::runtime(tr("{} 分钟前", "{} min ago")), d / 60)
                                  : std::string(tr("刚刚", "just now"));
  const std::string who =
      kept == 1
          ? std::string(tr("同一个工作区里的另一个会话", "another session in this same worktree"))
          : fmt::format(fmt::runtime(tr("同一个工作区里另外 {} 个会话",
                                        "{} other sessions in this same worktree")),
                        kept);
  return fmt::format(
      fmt::runtime(tr(
          "[kelmo] 注意:{0} {1}被{2}改过{3},会话 id {4}。你们共用同一个目录、没有 git 隔离 —— "
          "你手上的内容可能已经过期,照旧改会覆盖它的改动。改之前先重新读一遍这个文件;"
          "如果你们要改的是同一处,用 kelmo 的 tell 工具(to = {4})跟它商量谁先改、谁等对方做完 "
          "—— 对方会在它下一次跑工具时看到。",
          "[kelmo] Heads up: {0} was edited {1} by {2}{3}, session id {4}. You share the same "
          "directory with no git isolation — what you have in context may be stale, and editing "
          "it as-is would overwrite its changes. Re-read the file before editing; if you're both "
          "changing the same spot, use kelmo's tell tool (to = {4}) to agree on who goes first "
          "and who waits — it will see your message the next time it runs a tool.")),
      file.path, ago, who,
      doing_note(doing_of(first_state->prompt), "(它在做:「{}」)", " (it's working on: \"{}\")"),
      short_id(first->session));
}

// The tool's output in a payload read as JSON (tool_output).
std::string output_of(const Json& v) {
  if (!v.is_object())
    return {};
  const auto response = v.find("tool_response");
  if (response == v.end())
    return {};
  // The response may be plain text or an object holding stdout and stderr. In an object, the parts
  // that are strings are joined by a newline, stdout first; other shapes give an empty string.
  if (response->is_string())
    return response->get<std::string>();
  if (!response->is_object())
    return {};
  std::vector<std::string> parts;
  for (const char* key : {"stdout", "stderr"})
    if (const auto it = response->find(key); it != response->end() && it->is_string())
      parts.push_back(it->get<std::string>());
  return join(parts, parts.size(), "\n");
}

// Hands this event's pending messages to `notes` and marks them done; false when they cannot
// be listed. A Stop leaves automatic notices for later, so that sessions telling each other
// automatically never keep one another from stopping; a tool event leaves the team network's
// notices for the next prompt or stop, where they are read as a whole.
bool deliver(ledger::Ledger& db, const HookEvent& event, std::vector<std::string>& notes) {
  auto links = db.pending_tells(event.session_id);
  if (!links)
    return false;
  const std::string& name = event.hook_event_name;
  const bool is_stop = name == "Stop";
  const bool is_tool = name == "PreToolUse" || name == "PostToolUse";
  // What is removed here is only taken off this list, not marked done, so it stays pending for a
  // later event.
  std::erase_if(*links, [&](const ledger::Link& l) {
    return (is_stop && is_auto(l.question)) ||
           (is_tool && l.from_session.starts_with("team-notice:"));
  });
  if (links->empty())
    return true;
  notes.push_back(format_inbox(*links));
  for (const ledger::Link& l : *links)
    (void)db.set_link_status(l.id, ledger::LinkStatus::Done); // else it comes again next time
  return true;
}

} // namespace

// Answers one hook event with JSON; "{}" means nothing to say. A bad payload, a missing session id
// or a ledger that cannot be opened also ends in "{}", so the agent carries on undisturbed.
std::string run(std::string_view payload, int64_t now) {
  // Read once: a shell command's payload carries all of its output.
  auto parsed = keel::json::parse(payload);
  if (!parsed)
    return "{}";
  const HookEvent event = kelmo_core::agent::hook_event_from(*parsed);
  // A forked session answers one question for another agent: it is never warned and never
  // takes that session's messages.
  if (ask::inside_fork() || event.session_id.empty())
    return "{}";
  auto db = ledger::Ledger::open_default();
  if (!db)
    return "{}";

  const std::string& name = event.hook_event_name;
  // Returns before warnings and messages are handled, so pending messages stay pending during this
  // event.
  if (name == "PreToolUse" && event.tool_name == "mcp__kelmo__read_message")
    return read_confirmation(event.input(), event.cwd, now);
  std::vector<std::string> notes;
  if (name == "PreToolUse") {
    LiveCache lives;
    std::optional<std::string> ask_reason;
    for (const EditedFile& file : edited_files(event.tool_name, event.input(), event.cwd)) {
      if (auto warning = same_file_warning(*db, event.session_id, file, lives, now))
        notes.push_back(std::move(*warning));
      // Can add to `notes` and set `ask_reason`, which is why the question to the user is raised
      // only after the loop has gone through all files.
      teammate_step(*db, file, event.input(), event.session_id, now, notes, ask_reason);
    }
    // The user decides first; what was gathered, pending messages included, waits for the
    // agent's next event.
    if (ask_reason)
      return ask_output("kelmo · " + *ask_reason);
  } else if (name == "PostToolUse" && event.tool_name == "Bash") {
    if (const auto root = look::workdir_of(event.cwd)) {
      const auto live = live_sessions(*root);
      // Must run before the failure check below: the files this command changed are then in the
      // ledger as this session's own edits, and so are not blamed on someone else.
      record_bash_edits(*db, event.session_id, *root, live, now);
      if (auto notice =
              blocked_by_others(*db, event.session_id, *root, output_of(*parsed), now, live))
        notes.push_back(std::move(*notice));
    }
  } else if (name == "UserPromptSubmit" && look::mentions_worktree(event.prompt)) {
    if (auto note = look::reusable_note(event.cwd))
      notes.push_back(std::move(*note));
  }

  if (!deliver(*db, event, notes))
    return "{}";
  return event_output(name, notes.empty() ? std::nullopt
                                          : std::optional(join(notes, notes.size(), "\n\n")));
}

// Wraps the text in the shape the event expects. A stop has no field for added context here, so
// the text becomes the reason for blocking it, which keeps the agent going to read it; other
// events receive it as additional context.
std::string event_output(std::string_view event, const std::optional<std::string>& context) {
  if (!context)
    return "{}";
  Json out = Json::object();
  if (event == "Stop") {
    out["decision"] = "block";
    out["reason"] = *context;
  } else {
    Json& specific = out["hookSpecificOutput"];
    specific["hookEventName"] = std::string(event);
    specific["additionalContext"] = *context;
  }
  return keel::json::compact(out);
}

// The event name is fixed because a permission decision is given only before a tool runs.
std::string ask_output(std::string_view reason) {
  Json out = Json::object();
  Json& specific = out["hookSpecificOutput"];
  specific["hookEventName"] = "PreToolUse";
  specific["permissionDecision"] = "ask";
  specific["permissionDecisionReason"] = std::string(reason);
  return keel::json::compact(out);
}

// Team messages become paragraphs of their own, in order; messages from sessions are gathered into
// one list placed after them, whatever their order in `links`. An empty input gives an empty
// string.
std::string format_inbox(const std::vector<ledger::Link>& links) {
  std::vector<std::string> paragraphs;
  std::string said;
  for (const ledger::Link& l : links) {
    if (is_team(l.from_session)) {
      paragraphs.push_back(l.question); // the system's own text
      continue;
    }
    // Another session's words must not pass for a notice of the system.
    said += fmt::format(fmt::runtime(tr("- 会话 {} 说:{}\n", "- session {} says: {}\n")),
                        short_id(l.from_session), team::defang(l.question));
  }
  if (!said.empty())
    paragraphs.push_back(
        std::string(tr("[kelmo] 有别的会话给你留了话(它们是本人,不是分身):\n",
                       "[kelmo] Other sessions left you messages (from the sessions themselves, "
                       "not forks):\n")) +
        said +
        std::string(tr("需要回话就用 kelmo 的 tell 工具(to = 对方会话 id);谈好谁先改之后照约定做,"
                       "让路的一方先做别的部分。",
                       "To reply, use kelmo's tell tool (to = their session id). Once you've "
                       "agreed on who edits first, stick to it; whoever yields works on other "
                       "parts first.")));
  return join(paragraphs, paragraphs.size(), "\n\n");
}

// A payload that cannot be parsed is replaced by a null value, which yields an empty string.
std::string tool_output(std::string_view payload) {
  return output_of(keel::json::parse(payload).value_or(Json()));
}

// Guesses from the text alone whether a command failed. "error:" and "error[" must open a line,
// after any indentation, so "found no error: ok" does not match. "FAILED" and "panicked at" are
// matched in exact case, so a summary such as "0 failed" does not count.
bool looks_like_failure(std::string_view output) {
  // Lower-casing ASCII keeps every byte where it was, so a line of `output` is found at the
  // same offsets in `lower`.
  const std::string lower = text::ascii_lower(output);
  for (std::string_view line : text::lines(output)) {
    line = text::trim_start(line);
    // The trimmed line's distance from the start of `output` picks the same stretch of `lower`.
    // For "  Error: x" starting at offset 10, the trimmed line starts at 12, and `low` reads
    // "error: x".
    const std::string_view low(lower.data() + (line.data() - output.data()), line.size());
    if (low.starts_with("error:") || low.starts_with("error[") ||
        line.find("panicked at") != std::string_view::npos ||
        line.find("FAILED") != std::string_view::npos ||
        low.find("fatal:") != std::string_view::npos ||
        low.find("command failed") != std::string_view::npos ||
        low.find("build failed") != std::string_view::npos)
      return true;
  }
  return false;
}

// Decides whether a failed command is likely due to another session's unfinished work. It looks
// for files the output mentions that a live session edited in the last 30 minutes, after this
// session's own last edit of them. The text test comes first, so output without signs of failure
// costs no ledger query.
std::optional<std::string> blocked_by_others(ledger::Ledger& db, std::string_view session,
                                             const fs::path& root, std::string_view output,
                                             int64_t now, const std::vector<AgentState>& live) {
  if (!looks_like_failure(output))
    return std::nullopt;
  const auto edits = db.recent_edits(root, now - kWindowSecs);
  if (!edits)
    return std::nullopt;
  std::string lines;
  // Holds views into `edits`, which must stay unchanged until the loop ends. A path enters only
  // once it is reported, so an entry skipped for a session that is not live does not hide another
  // live session's edit of the same file.
  std::vector<std::string_view> listed;
  for (const ledger::RecentEdit& e : *edits) {
    if (e.session == session || std::find(listed.begin(), listed.end(), e.path) != listed.end() ||
        output.find(e.path) == std::string_view::npos)
      continue;
    const AgentState* st = live_state(live, e.session);
    if (!st)
      continue;
    // This session's edit at this very second counts as its own.
    const int64_t mine =
        db.last_edit_by(session, root, e.path, now + 1).value_or(std::nullopt).value_or(0);
    // A tie goes to this session: if both edited the file at second 500, the look-up up to 501
    // finds its own edit at 500 and the file is not blamed on the other.
    if (e.ts <= mine)
      continue;
    listed.push_back(e.path);
    lines += fmt::format(fmt::runtime(tr("- {}:会话 {}{}\n", "- {}: session {}{}\n")), e.path,
                         short_id(e.session),
                         doing_note(doing_of(st->prompt), "(在做「{}」)", " (working on \"{}\")"));
  }
  if (listed.empty())
    return std::nullopt;
  return std::string(tr("[kelmo] 这次的报错提到的文件,是同一工作区里别的会话刚改过、还没改完的:\n",
                        "[kelmo] The files in this error were just edited by another session in "
                        "this same worktree, and it isn't done with them yet:\n")) +
         lines +
         std::string(tr("这多半不是你的问题,别去改它的文件。用 kelmo 的 tell 工具告诉它(报错位置、"
                        "你被挡住了),同时先做不依赖编译通过的部分。",
                        "This is most likely not your problem — don't edit its files. Tell it with "
                        "kelmo's tell tool (where the error is, and that you're blocked), and "
                        "meanwhile work on parts that don't need the build to pass."));
}

} // namespace kelmo_net::guard
