/*
 * Reads the session state files of a repository, weeds out dead sessions and picks the one that
 * stands for a worktree. `load_sessions` does the main work, and listing is not read-only: it
 * deletes files that fail `is_live` and rewrites a Codex state whose log shows the turn is over.
 * `by_worktree` and `representative` then reduce the list by rank, and `sessions_for` and
 * `load_for` do so for one folder. `mark_seen` and `forget_tab` change files by tab id. Sessions
 * live on disk; the one thing held in memory is the counter for new tab ids.
 */
#include "kelmo_core/agent/sessions.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/clock.h"
#include "kelmo_core/dotgit.h"
#include "kelmo_core/git_ops.h"
#include "keel/text.h"

namespace kelmo_core::agent {
namespace text = keel::text;
namespace json = keel::json;

namespace fs = std::filesystem;

namespace {
constexpr int64_t kMaxAge = 86400;      // seconds without an update before a state is dead
constexpr int64_t kStaleWork = 600;     // "working" longer than this ranks as idle
constexpr int64_t kCodexTurnCheck = 15; // seconds before a Codex turn's log is looked at
constexpr off_t kCodexLogTail = 65536;  // bytes read from the end of a Codex log
constexpr std::string_view kClaudeWaiting = "Claude is waiting for your input";

std::atomic<uint64_t> g_next_tab{0};

// now - then, without overflow for any pair of times.
__int128 age(int64_t then, int64_t now) {
  return static_cast<__int128>(now) - then;
}

// A process exists when signal 0 reaches it or is refused for lack of rights. An id that
// is no positive pid_t is never sent: kill would address a process group, or every process.
bool process_exists(uint64_t pid) {
  if (pid == 0 || pid > static_cast<uint64_t>(INT_MAX))
    return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The number before a tab id's first "-": the app process that issued the tab.
std::optional<uint32_t> tab_number(std::string_view tab) {
  // "4321-7" is parsed as "4321". Without a dash `find` gives npos and the whole id is parsed.
  return git_ops::parse_count(tab.substr(0, tab.find('-')));
}

// The tab's issuer when it is a process id that kill may be given (a positive pid_t).
std::optional<uint32_t> tab_owner(std::string_view tab) {
  const auto n = tab_number(tab);
  if (!n || *n == 0 || *n > static_cast<uint32_t>(INT_MAX))
    return std::nullopt;
  return n;
}

// The lower number wins: 0 needs the user, 1 is at work, 2 is idle. A "working" state last updated
// 600 seconds ago still ranks 1; at 601 it ranks 2.
int rank(const AgentState& st, int64_t now) {
  switch (st.phase) {
  case AgentPhase::Waiting:
  case AgentPhase::Error:
    return 0;
  case AgentPhase::Working:
  case AgentPhase::Tool:
    return age(st.updated_at, now) > kStaleWork ? 2 : 1;
  case AgentPhase::Idle:
    break;
  }
  return 2;
}

// Calls `fn(path)` for each state file in the folder, in listing order.
template <typename Fn> void each_state_file(const fs::path& dir, Fn&& fn) {
  // A folder that cannot be opened gives no calls, and an error on the way ends the walk quietly.
  // The path passed to `fn` belongs to the current entry, so `fn` must not keep a reference to it.
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (is_state_file_name(name.native()) && text::is_valid_utf8(name.native()))
      fn(it->path());
  }
}

// The git common directory and work folder of the repository at exactly `folder`.
std::optional<std::pair<fs::path, fs::path>> open_at(const fs::path& folder) {
  auto repo = dotgit::open_exact(folder);
  if (!repo || !repo->workdir)
    return std::nullopt;
  return std::make_pair(std::move(repo->commondir), std::move(*repo->workdir));
}
} // namespace

// Every test must pass: the agent's process exists, the work folder exists, the last update is at
// most a day old, and the app that issued the tab still runs. A pid of 0 means unknown and skips
// the first test.
bool is_live(const AgentState& st, int64_t now) {
  if (st.pid != 0 && !process_exists(st.pid))
    return false;
  std::error_code ec;
  if (!fs::is_directory(st.workdir, ec))
    return false;
  if (age(st.updated_at, now) > kMaxAge)
    return false;
  const auto owner = tab_owner(st.tab);
  // A tab without a usable issuer does not count against the session, and this process's own tabs
  // need no signal.
  return !owner || *owner == static_cast<uint32_t>(::getpid()) || process_exists(*owner);
}

// Keeps the log from being read on each listing: an update 15 seconds old is not due yet, one 16
// seconds old is.
bool turn_check_due(const AgentState& st, int64_t now) {
  return st.agent == "codex" && (st.phase == AgentPhase::Working || st.phase == AgentPhase::Tool) &&
         age(st.updated_at, now) > kCodexTurnCheck;
}

std::vector<AgentState> load_sessions(const fs::path& common) {
  const int64_t now = clock::now_secs();
  std::vector<AgentState> live;
  each_state_file(state_dir(common), [&](const fs::path& file) {
    auto st = load_at(file);
    // A file that does not load is skipped, not deleted.
    if (!st)
      return;
    if (!is_live(*st, now)) {
      std::error_code ec;
      fs::remove(file, ec);
      return;
    }
    // The log is opened only when the check is due. Once the idle phase is saved, the check is no
    // longer due, so the log is not read again for this turn.
    if (turn_check_due(*st, now) && codex_turn_ended(st->transcript)) {
      st->phase = AgentPhase::Idle;
      st->detail.clear();
      st->updated_at = now;
      (void)save_at(file, *st); // the next listing tries again
    }
    live.push_back(std::move(*st));
  });
  return live;
}

// Tells from the end of the log whether the latest turn is over. Any failure or doubt gives false,
// which leaves the session shown as working.
bool codex_turn_ended(const fs::path& log) {
  const int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  std::string bytes;
  bool ok = true;
  struct stat st {};
  // A log of 100000 bytes is read from offset 34464; one of up to 65536 bytes is read from its
  // start.
  if (::fstat(fd, &st) == 0 && st.st_size > kCodexLogTail)
    ok = ::lseek(fd, st.st_size - kCodexLogTail, SEEK_SET) >= 0;
  char buf[16384];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0)
      bytes.append(buf, static_cast<size_t>(n));
    else if (n == 0)
      break;
    else if (errno != EINTR)
      ok = false;
  }
  ::close(fd);
  if (!ok)
    return false;

  // The tail may start in the middle of a multi-byte character, so the bytes are repaired before
  // they are split and parsed.
  const std::string text = text::utf8_lossy(bytes);
  const auto lines = text::lines(text);
  // Goes from the newest line back, so the last start or end marker decides: a start after an
  // earlier completion means that a turn is running.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    // The first line may begin before the part read and then does not parse.
    auto v = json::parse(*it);
    if (!v || !v->is_object())
      continue;
    const auto type = v->find("type");
    if (type == v->end() || *type != "event_msg")
      continue;
    const auto payload = v->find("payload");
    if (payload == v->end() || !payload->is_object())
      continue;
    const auto kind = payload->find("type");
    if (kind == payload->end())
      continue;
    if (*kind == "task_complete" || *kind == "turn_aborted")
      return true;
    if (*kind == "task_started")
      return false;
  }
  return false;
}

// The lowest rank wins, then the latest update; on a full tie the earlier element stays. Gives
// nothing for an empty list.
std::optional<AgentState> representative(const std::vector<AgentState>& states, int64_t now) {
  const AgentState* best = nullptr;
  int best_rank = 0;
  for (const auto& st : states) {
    const int r = rank(st, now);
    if (!best || r < best_rank || (r == best_rank && st.updated_at > best->updated_at)) {
      best = &st;
      best_rank = r;
    }
  }
  if (!best)
    return std::nullopt;
  return *best;
}

WorktreeStates by_worktree(const std::vector<AgentState>& states) {
  const int64_t now = clock::now_secs();
  std::map<fs::path, std::vector<AgentState>, paths::Less> groups;
  for (const auto& st : states)
    groups[st.workdir].push_back(st);
  WorktreeStates out;
  // A group exists only because a state was pushed into it, so `representative` always has a value
  // to dereference here.
  for (const auto& [path, group] : groups)
    out.emplace(path, *representative(group, now));
  return out;
}

// Loads the sessions of the whole repository before filtering, so dead files of its other
// worktrees are cleaned up too.
std::vector<AgentState> sessions_for(const fs::path& folder) {
  const auto repo = open_at(folder);
  if (!repo)
    return {};
  std::vector<AgentState> mine;
  for (auto& st : load_sessions(repo->first))
    if (paths::equal(st.workdir, repo->second))
      mine.push_back(std::move(st));
  return mine;
}

WorktreeStates load_all(const fs::path& common) {
  return by_worktree(load_sessions(common));
}

std::optional<AgentState> load_for(const fs::path& folder) {
  return representative(sessions_for(folder), clock::now_secs());
}

// Sums the modification times in milliseconds, which makes the listing order irrelevant. A file
// changed at 1700000000 s and 250000000 ns adds 1700000000250. A folder that cannot be opened
// gives 0.
Signature signature(const fs::path& common) {
  const fs::path dir = state_dir(common);
  DIR* d = ::opendir(dir.c_str());
  if (!d)
    return 0;
  Signature sum = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with("agent-") || !text::is_valid_utf8(name))
      continue;
    struct stat st {};
    // A file that vanishes between listing and this call is skipped. A symbolic link counts with
    // its own time, not its target's.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_mtim.tv_sec < 0)
      continue;
    sum += static_cast<Signature>(st.st_mtim.tv_sec) * 1000 +
           static_cast<Signature>(st.st_mtim.tv_nsec / 1000000);
  }
  ::closedir(d);
  return sum;
}

bool mark_seen(const fs::path& folder, std::string_view tab) {
  // An empty id would match the sessions that have no tab.
  if (tab.empty())
    return false;
  const auto repo = open_at(folder);
  if (!repo)
    return false;
  bool saved = false;
  each_state_file(state_dir(repo->first), [&](const fs::path& file) {
    auto st = load_at(file);
    // Only the plain "waiting for input" notice is cleared by looking at the tab; a permission
    // request stays waiting. The text is compared exactly, which works because its 32 characters
    // fit the 60 that `phase_of` keeps.
    if (!st || st->tab != tab || st->phase != AgentPhase::Waiting || st->detail != kClaudeWaiting)
      return;
    // `updated_at` is left alone, so the age limit still runs from the last recorded update.
    st->phase = AgentPhase::Idle;
    st->detail.clear();
    saved |= save_at(file, *st).ok();
  });
  return saved;
}

// In process 4321 the first two ids are "4321-0" and "4321-1". The leading pid is what
// `tab_number` reads back, so the format must keep it before the first dash.
std::string new_tab_id() {
  return fmt::format("{}-{}", ::getpid(), g_next_tab.fetch_add(1));
}

bool in_this_process(const AgentState& state) {
  const auto n = tab_number(state.tab);
  return n && *n == static_cast<uint32_t>(::getpid());
}

void forget_tab(const fs::path& folder, std::string_view tab) {
  // Without this test an empty id would delete the state of each session that has no tab.
  if (tab.empty())
    return;
  const auto repo = open_at(folder);
  if (!repo)
    return;
  each_state_file(state_dir(repo->first), [&](const fs::path& file) {
    const auto st = load_at(file);
    std::error_code ec;
    if (st && st->tab == tab)
      fs::remove(file, ec);
  });
}

} // namespace kelmo_core::agent
