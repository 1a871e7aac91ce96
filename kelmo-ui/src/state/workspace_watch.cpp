/*
 * Turns changes on disk into reloads of a WorkspaceState. Every path follows one pattern: work
 * that may block runs apart from the state, in run_load or on the fetch thread, and its callback
 * looks up s.watch_ again because the Watch may have gone meanwhile. The timer tick compares
 * signatures, the file watchers name touched worktrees, and both give way to a full reload. One is
 * running while state.gen_.full differs from applied_full_; reload_applied closes that gap and
 * then releases the worktrees held in waiting_.
 */
#include "state/workspace_watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "keel/process.h"
#include "kelmo/i18n/translate.h"
#include "kelmo_core/clock.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/worktree.h"
#include "state/background.h"
#include "uifw/channel.h"

namespace kelmo::state::workspace_watch {
namespace fs = std::filesystem;
namespace git_ops = kelmo_core::git_ops;
using kelmo_core::worktree::WorktreeInfo;
using uifw::AsyncApp;
using uifw::WeakEntity;

namespace {

// What each git folder holds of its own worktree: where HEAD points, the staging area, the
// reflog of HEAD and the markers of an operation stopped half-way.
constexpr const char* kOwnEntries[] = {
    "HEAD", "index", "logs/HEAD", "MERGE_HEAD", "CHERRY_PICK_HEAD", "rebase-merge", "rebase-apply"};
// Shared by the worktrees: the references.
constexpr const char* kRefTrees[] = {"refs/heads", "refs/remotes", "refs/tags"};

// FNV-1a over what `stat` says, in a fixed order.
class Fold {
public:
  void bytes(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
      hash_ = (hash_ ^ p[i]) * 1099511628211ull;
  }
  // Hashes the object's bytes as they lie in memory, so pass only types without padding: padding
  // may differ between equal values.
  template <class T> void value(const T& v) { bytes(&v, sizeof v); }
  uint64_t hash() const { return hash_; }

  // Folds the entry at `path`; a missing one folds as absent. False, with the reason in
  // `error`, when it cannot be looked at.
  bool entry(const std::string& path, struct stat* out, std::string& error) {
    struct stat st {};
    // The terminating null is folded too, so neighbouring strings cannot run together: "ab" then
    // "c" differs from "a" then "bc".
    bytes(path.data(), path.size() + 1);
    // lstat describes a symbolic link itself, so tree() does not descend into a linked folder it
    // meets among the names.
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) {
        value(uint8_t{0});
        // A zero mode fails S_ISDIR, so tree() does not descend into a name that vanished after it
        // was listed.
        if (out)
          out->st_mode = 0;
        return true;
      }
      error = fmt::format("{}: {}", path, std::strerror(errno));
      return false;
    }
    value(st.st_mode);
    if (S_ISDIR(st.st_mode)) {
      // A folder counts by what it holds: its times move with every lock file made in it.
      if (out)
        *out = st;
      return true;
    }
    // Git replaces a reference by renaming a lock file over it, and the new content often has the
    // old length. The inode and the nanosecond times still tell two such files apart when size and
    // second agree.
    value(st.st_ino);
    value(st.st_size);
    value(st.st_mtim.tv_sec);
    value(st.st_mtim.tv_nsec);
    value(st.st_ctim.tv_sec);
    value(st.st_ctim.tv_nsec);
    if (out)
      *out = st;
    return true;
  }

  // Folds the files below the folder `dir` by name, in sorted order (a missing folder folds
  // as empty).
  bool tree(const std::string& dir, std::string& error) {
    std::vector<std::string> names;
    if (!list(dir, names, error))
      return false;
    // Depth first: a folder's own entry is folded before its content, and the first failure ends
    // the whole walk.
    for (const std::string& name : names) {
      const std::string path = dir + "/" + name;
      struct stat st {};
      if (!entry(path, &st, error))
        return false;
      if (S_ISDIR(st.st_mode) && !tree(path, error))
        return false;
    }
    return true;
  }

  // The names in the folder `dir` but "." and "..", sorted; none for a folder that is missing.
  static bool list(const std::string& dir, std::vector<std::string>& names, std::string& error) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      if (errno == ENOENT || errno == ENOTDIR)
        return true;
      error = fmt::format("{}: {}", dir, std::strerror(errno));
      return false;
    }
    while (const dirent* e = ::readdir(d)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..")
        names.emplace_back(name);
    }
    ::closedir(d);
    // readdir promises no order; unsorted names could give an unchanged folder a different hash.
    std::sort(names.begin(), names.end());
    return true;
  }

private:
  uint64_t hash_ = 14695981039346656037ull;
};

// Folds the entries of one worktree's git folder.
bool fold_own(Fold& fold, const std::string& git_dir, std::string& error) {
  // The rebase folders count by presence only, since entry() folds just the path and mode of a
  // folder.
  for (const char* name : kOwnEntries)
    if (!fold.entry(git_dir + "/" + name, nullptr, error))
      return false;
  return true;
}

} // namespace

// The steps sit in a lambda so that each failure leaves by the same door: the hash stays 0 and the
// error alone tells the signature apart.
GitSignature git_signature(const fs::path& common_dir) {
  GitSignature out;
  Fold fold;
  const std::string common = common_dir.string();
  auto body = [&]() -> bool {
    struct stat st {};
    // Unlike the entries below it, a missing common folder is an error; otherwise a lost
    // repository would fold like an empty one. stat follows a link here, so the folder itself may
    // be reached through one.
    if (::stat(common.c_str(), &st) != 0) {
      out.error = fmt::format("{}: {}", common, std::strerror(errno));
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      out.error = fmt::format("{}: not a folder", common);
      return false;
    }
    if (!fold_own(fold, common, out.error) ||
        !fold.entry(common + "/packed-refs", nullptr, out.error))
      return false;
    for (const char* tree : kRefTrees)
      if (!fold.tree(common + "/" + tree, out.error))
        return false;
    // Each linked worktree's own folder, by name: worktrees come and go.
    const std::string linked = common + "/worktrees";
    std::vector<std::string> names;
    if (!Fold::list(linked, names, out.error))
      return false;
    for (const std::string& name : names) {
      fold.bytes(name.data(), name.size() + 1);
      if (!fold_own(fold, linked + "/" + name, out.error))
        return false;
    }
    return true;
  };
  // Only a complete look yields a hash; a partial one would depend on where the walk broke off.
  if (body())
    out.hash = fold.hash();
  return out;
}

// Collects the output until the pipe ends, a read fails or the wait after a kill runs out. The
// caller keeps `stop` alive for the whole call; another thread may set it at any time.
git_ops::OpResult fetch_until_stopped(const std::string& dir, const std::atomic<bool>& stop) {
  using clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  auto stream =
      keel::process::Stream::start(git_ops::git_command(dir, {"fetch", "--all", "--prune"}));
  if (!stream)
    return {"无法执行 git: " + stream.error().message(), false};
  std::string out;
  char buf[16384];
  std::optional<clock::time_point> killed_at;
  for (;;) {
    // killed_at makes the kill happen once and starts the two-second wait below.
    if (stop && !killed_at) {
      stream->kill();
      killed_at = clock::now();
    }
    // A process that left the group could hold the pipe open: a killed fetch is not waited
    // on for long.
    if (killed_at && clock::now() - *killed_at > 2s)
      break;
    // The short deadline brings the loop back to the `stop` check even when git prints nothing, so
    // a stop is noticed within about 50 ms.
    if (!stream->wait_readable(clock::now() + 50ms))
      continue;
    auto n = stream->read(buf, sizeof buf);
    if (!n || *n == 0)
      break;
    out.append(buf, *n);
  }
  auto finished = stream->finish();
  // A killed fetch is reported as failed whatever its exit status says, since it may have ended by
  // itself just as the stop came.
  if (killed_at) {
    git_ops::OpResult result = git_ops::assemble(out, finished ? finished->err : "", false);
    if (!result.output.empty())
      result.output += '\n';
    result.output += kFetchTimedOut;
    return result;
  }
  if (!finished)
    return {"无法执行 git: " + finished.error().message(), false};
  return git_ops::assemble(out, finished->err, finished->success());
}

// ---- Watch

// One fetch: its thread, the timer that ends it and the task that takes its result.
struct Watch::FetchRun {
  // Shared with the thread and the limit task, each of which holds its own reference.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  uifw::Task<void> limit;
  uifw::Task<void> result;

  // The flag must be set before the join; otherwise the join would wait for the fetch to end by
  // itself. Whoever destroys a run blocks here until the thread has returned.
  ~FetchRun() {
    *stop = true;
    if (thread.joinable())
      thread.join();
  }
};

Watch::Watch(const WorkspaceState& state, Cx& cx)
    : common_dir_(state.common_dir_), agents_read_at_(cx.foreground_executor().now()) {
  // The first look, queued before the first reload reads the repository.
  run_load(
      cx, [common = common_dir_] { return signatures(common); },
      [](WorkspaceState& s, Signatures first, Cx&) {
        // A tick may have delivered its look first; this older one must not replace it.
        if (s.watch_ && !s.watch_->seen_)
          s.watch_->seen_ = std::move(first);
      });
  loops_.push_back(every(cx, kGitTick, [](WorkspaceState& s, Cx& c) {
    Watch* w = s.watch_.get();
    // ticking_ keeps looks from piling up: if one takes 4 s, the ticks due meanwhile do nothing.
    if (!w || w->ticking_ || w->reload_running(s))
      return;
    w->ticking_ = true;
    run_load(
        c, [common = w->common_dir_] { return signatures(common); },
        [](WorkspaceState& st, Signatures now, Cx& inner) {
          if (st.watch_)
            st.watch_->tick_done(st, std::move(now), inner);
        });
  }));
  loops_.push_back(every(cx, kFetchEvery, [](WorkspaceState& s, Cx& c) { s.auto_fetch_now(c); }));
  loops_.push_back(every(cx, kTeamEvery, [](WorkspaceState& s, Cx& c) { s.refresh_team(c); }));
}

Watch::~Watch() = default;

// With gen_.full at 5 and applied_full_ at 4 a reload is on its way; reload_applied sets the
// latter to 5 and ends that state.
bool Watch::reload_running(const WorkspaceState& state) const {
  return state.gen_.full != applied_full_;
}

Watch::Signatures Watch::signatures(const fs::path& common_dir) {
  return {git_signature(common_dir), kelmo_core::agent::signature(common_dir)};
}

void Watch::tick_done(WorkspaceState& state, Signatures now, Cx& cx) {
  // Cleared before the early returns below, or no later tick would look again.
  ticking_ = false;
  // Without an earlier look there is nothing to compare with, so this one only becomes the
  // baseline.
  if (!seen_) {
    seen_ = std::move(now);
    return;
  }
  const bool git_changed = now.git != seen_->git;
  const bool agents_changed = now.agents != seen_->agents;
  // Warns once per problem: the same error text compares equal at the next tick, so git_changed is
  // then false.
  if (git_changed && !now.git.error.empty())
    spdlog::warn("[workspace] cannot look at the git folder of {}: {}", state.root.string(),
                 now.git.error);
  seen_ = std::move(now);
  if (git_changed) {
    // A reload asked for since the tick began reads what changed; the reload also re-reads
    // the agents.
    if (!reload_running(state))
      state.reload_inner(true, cx);
    return;
  }
  const uifw::Instant at = cx.foreground_executor().now();
  // With looks that return at once, the 1.5 s ticks reach the 10 s limit at the seventh, after
  // 10.5 s.
  if (agents_changed || at - agents_read_at_ >= kAgentRecheck) {
    agents_read_at_ = at;
    state.reload_agents(cx);
  }
}

void Watch::reload_applied(WorkspaceState& state, Cx& cx) {
  // Must come before the loop below: while the two counters differ, refresh_worktree would only
  // put each worktree back into waiting_.
  applied_full_ = state.gen_.full;
  agents_read_at_ = cx.foreground_executor().now();
  follow_worktrees(state, cx);
  // The set is emptied before the loop because refresh_worktree may insert into waiting_, which
  // must not be the set being walked.
  for (const fs::path& worktree : std::exchange(waiting_, {}))
    refresh_worktree(state, worktree, cx);
}

void Watch::follow_worktrees(const WorkspaceState& state, Cx& cx) {
  auto listed = [&](const fs::path& path) {
    return std::any_of(state.worktrees.begin(), state.worktrees.end(), [&](const WorktreeInfo& w) {
      return kelmo_core::paths::equal(w.path, path);
    });
  };
  // Watchers that have stopped are dropped along with those of unlisted worktrees, so the loop
  // below can start new ones for folders still listed.
  std::erase_if(watched_,
                [&](const Watched& w) { return !listed(w.worktree) || !w.watcher.is_watching(); });
  for (const WorktreeInfo& wt : state.worktrees) {
    if (std::any_of(watched_.begin(), watched_.end(), [&](const Watched& w) {
          return kelmo_core::paths::equal(w.worktree, wt.path);
        }))
      continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(wt.path, ec);
    if (ec)
      continue; // gone already: the next reload drops it
    uifw::FsWatcher watcher = uifw::watch_folder(
        cx, wt.path, kFileLatency,
        [self = cx.weak_entity(), path = wt.path](const uifw::FsEvent& event, uifw::App& app) {
          // The event comes in outside the entity, so the state is reached through the weak handle
          // and the Watch is checked again.
          self.update(app, [&](WorkspaceState& s, Cx& c) {
            if (s.watch_)
              s.watch_->files_changed(s, path, event, c);
          });
        });
    // A watcher that did not start is not kept, so the next full reload tries that worktree again.
    if (watcher.is_watching())
      watched_.push_back({wt.path, std::move(canonical), std::move(watcher)});
  }
}

void Watch::files_changed(WorkspaceState& state, const fs::path& worktree,
                          const uifw::FsEvent& event, Cx& cx) {
  if (event.kind == uifw::FsEvent::Kind::RootLost) {
    std::erase_if(watched_, [&](const Watched& w) { return w.worktree == worktree; });
    state.reload_inner(true, cx);
    return;
  }
  // A worktree may lie inside another one's folder: a path belongs to the deepest.
  std::set<fs::path> touched;
  // With worktrees at /p and /p/wt, the path /p/wt/a.txt lies under both; the longer canonical
  // path wins and only /p/wt is refreshed. The set folds many paths of one worktree into one
  // refresh, and a path under no watched worktree is ignored.
  for (const fs::path& path : event.paths) {
    const Watched* owner = nullptr;
    for (const Watched& w : watched_)
      if (kelmo_core::paths::starts_with(path, w.canonical) &&
          (!owner || w.canonical.native().size() > owner->canonical.native().size()))
        owner = &w;
    if (owner)
      touched.insert(owner->worktree);
  }
  for (const fs::path& path : touched)
    refresh_worktree(state, path, cx);
}

// Re-reads the status of one worktree, with at most one read per worktree under way. A request
// that comes too early is parked: in waiting_ during a full reload, in again_ during a read of the
// same worktree.
void Watch::refresh_worktree(WorkspaceState& state, const fs::path& worktree, Cx& cx) {
  if (reload_running(state)) {
    waiting_.insert(worktree);
    return;
  }
  if (refreshing_.count(worktree)) {
    again_.insert(worktree);
    return;
  }
  const auto listed =
      std::find_if(state.worktrees.begin(), state.worktrees.end(), [&](const WorktreeInfo& w) {
        return kelmo_core::paths::equal(w.path, worktree);
      });
  // The worktree left the list after the change was reported, so there is nothing to update.
  if (listed == state.worktrees.end())
    return;
  refreshing_.insert(worktree);
  // Remembered so the callback can tell whether a newer reload of either kind was asked for while
  // the read ran.
  const uint64_t full_gen = state.gen_.full, status_gen = state.gen_.status;
  run_load(
      cx,
      [worktree, is_main = listed->is_main,
       is_locked = listed->is_locked]() -> std::optional<WorktreeInfo> {
        auto info =
            kelmo_core::worktree::worktree_info(worktree, is_main, is_locked, {.entries = true});
        if (!info) {
          spdlog::warn("[workspace] could not read the status of {}: {}", worktree.string(),
                       info.error().to_string());
          return std::nullopt;
        }
        return std::move(*info);
      },
      [worktree, full_gen, status_gen](WorkspaceState& s, std::optional<WorktreeInfo> info, Cx& c) {
        Watch* w = s.watch_.get();
        if (!w)
          return;
        // Done for a failed read as well; a worktree left in refreshing_ would have all its later
        // changes parked in again_.
        w->refreshing_.erase(worktree);
        // A full reload asked for meanwhile reads this worktree after the change too.
        if (info && full_gen == s.gen_.full) {
          // Searched afresh by path, because the list may have changed since the read began and an
          // index from then could point elsewhere.
          for (size_t i = 0; i < s.worktrees.size(); ++i) {
            WorktreeInfo& entry = s.worktrees[i];
            if (!kelmo_core::paths::equal(entry.path, worktree))
              continue;
            // The list's own spelling of path and name is kept, so a mere difference in spelling
            // does not count as a change in the comparison below.
            info->path = entry.path;
            info->name = entry.name;
            bool changed = false;
            if (entry != *info) {
              entry = std::move(*info);
              changed = true;
            }
            bool marks_changed = false;
            // status_entries mirrors the current worktree only. If gen_.status has moved on, a
            // newer status request owns that list and it is left alone.
            if (i == s.current && status_gen == s.gen_.status &&
                s.status_entries != entry.entries) {
              s.status_entries = entry.entries;
              ++s.status_version;
              changed = marks_changed = true;
            }
            if (changed) {
              c.notify();
              s.reload_merge_state(c);
            }
            // The file tree is reloaded only when the current worktree's entries changed, not for
            // a change in another worktree.
            if (marks_changed)
              s.reload_file_tree(c);
            break;
          }
        }
        // However many batches came in during the read, one more read covers them all. It follows
        // a failed or outdated read too.
        if (w->again_.erase(worktree))
          w->refresh_worktree(s, worktree, c);
      });
}

void Watch::fetch(WorkspaceState& state, Cx& cx) {
  // begin_fetch may refuse; once it has agreed, fetch_done must call end_fetch.
  if (!state.begin_fetch(cx))
    return;
  auto run = std::make_unique<FetchRun>();
  uifw::Channel<git_ops::OpResult> done;
  // The thread gets copies of the flag, the folder and the channel and touches neither the Watch
  // nor the state.
  run->thread = std::thread([stop = run->stop, dir = state.root.string(), done] {
    done.send(fetch_until_stopped(dir, *stop));
  });
  // The time limit only sets the flag; the fetch thread does the killing, and its failed result
  // arrives by the same channel as any other.
  run->limit = cx.spawn([stop = run->stop, root = state.root](WeakEntity<WorkspaceState>,
                                                              AsyncApp acx) -> uifw::Async<void> {
    uifw::Timer limit = acx.foreground_executor().timer(kFetchLimit);
    co_await limit;
    spdlog::warn("[workspace] the fetch in {} ran for {} s; ending it", root.string(),
                 kFetchLimit.count());
    *stop = true;
  });
  run->result =
      cx.spawn([done](WeakEntity<WorkspaceState> self, AsyncApp acx) -> uifw::Async<void> {
        auto receive = done.recv();
        std::optional<git_ops::OpResult> result = co_await receive;
        if (!result)
          co_return;
        self.update(acx, [&](WorkspaceState& s, Cx& c) {
          if (s.watch_)
            s.watch_->fetch_done(s, std::move(*result), c);
        });
      });
  fetch_run_ = std::move(run);
}

// Reloads after a failure too: with several remotes, some may have been fetched before another
// failed.
void Watch::fetch_done(WorkspaceState& state, git_ops::OpResult result, Cx& cx) {
  fetch_run_.reset();
  if (!result.ok) {
    spdlog::warn("[workspace] fetch in {} failed: {}", state.root.string(), result.output);
    state.error_message = i18n::core_message(result.summary());
  }
  state.end_fetch(result.ok, cx);
  // The quiet reload reads the fetched branches and then their merge requests.
  state.reload_inner(true, cx);
  state.refresh_team(cx);
}

} // namespace kelmo::state::workspace_watch
