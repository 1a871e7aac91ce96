// How an open project follows the disk: the loops and file watchers a WorkspaceState owns.
//
// The git tick (every 1.5 s) compares what `stat` sees of the repository's git folders with
// the last look and reloads quietly when anything changed; the same tick reloads the agent
// list when an agent state file changed or 10 s passed since it was last read. A tick while a
// full reload runs is skipped: that reload answers for it. An idle project costs the `stat`
// calls of the tick and no child process.
//
// Each worktree's folder has a file watcher; a batch of changes reloads the status of the
// worktree it touched (one reload per batch, however many files). A batch that arrives while a
// full reload runs waits for it: the reload may have read the worktree before the change.
//
// Fetch: every 180 s, and when asked (the project became active), `fetch --all --prune` in the
// main worktree. At most one fetch runs per project; one still running after 120 s has its
// process group ended and counts as failed. The fetch runs on a thread of its own, so a hung
// remote holds no executor thread, and its time limit runs on the framework's clock.
//
// Everything here belongs to the entity's Watch and ends when the entity is released.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/state/workspace.h"
#include "kelmo_core/agent/sessions.h"
#include "kelmo_core/git_ops.h"
#include "uifw/fs_watcher.h"

namespace kelmo::state::workspace_watch {

using workspace::WorkspaceState;
using Cx = uifw::Context<WorkspaceState>;

inline constexpr std::chrono::milliseconds kGitTick{1500};
inline constexpr std::chrono::seconds kAgentRecheck{10};
inline constexpr std::chrono::milliseconds kFileLatency{300};
inline constexpr std::chrono::seconds kFetchEvery{180};
inline constexpr std::chrono::seconds kFetchLimit{120};
inline constexpr std::chrono::seconds kTeamEvery{30};

// A fetch ended at its time limit, in the repository core's wording (translated for display).
inline constexpr std::string_view kFetchTimedOut = "git fetch 超过 120 秒未完成,已停止";

// What `stat` sees of the git folders of a repository: HEAD, the index, packed-refs, the loose
// references under refs/heads, refs/remotes and refs/tags, logs/HEAD and the markers of a
// merge, rebase or cherry-pick in progress, of the common folder and of each linked
// worktree's own folder. Equal signatures: git recorded nothing new. When a folder cannot be
// read the signature is the reason, which compares like any other value.
struct GitSignature {
  uint64_t hash = 0;
  std::string error{};

  bool operator==(const GitSignature&) const = default;
};
GitSignature git_signature(const std::filesystem::path& common_dir);

// Runs `fetch --all --prune` in `dir` as run_env would, and ends the fetch's whole process
// group soon after `stop` is set; the result then fails with kFetchTimedOut as its last line.
kelmo_core::git_ops::OpResult fetch_until_stopped(const std::string& dir,
                                                  const std::atomic<bool>& stop);

class Watch {
public:
  // Starts the git tick and the fetch and team loops for the opened state; the file watchers
  // follow the worktree list from the first full reload on.
  Watch(const WorkspaceState& state, Cx& cx);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // A full reload was applied: watch the worktrees it listed, and reload the statuses that
  // waited for it.
  void reload_applied(WorkspaceState& state, Cx& cx);
  // Starts a fetch unless one runs (WorkspaceState::auto_fetch_now).
  void fetch(WorkspaceState& state, Cx& cx);

private:
  struct Signatures {
    GitSignature git{};
    kelmo_core::agent::Signature agents = 0;
  };
  struct Watched {
    std::filesystem::path worktree;  // as the worktree list names it
    std::filesystem::path canonical; // as the watcher reports paths under it
    uifw::FsWatcher watcher;
  };
  struct FetchRun;

  bool reload_running(const WorkspaceState& state) const;
  static Signatures signatures(const std::filesystem::path& common_dir);
  void tick_done(WorkspaceState& state, Signatures now, Cx& cx);
  void follow_worktrees(const WorkspaceState& state, Cx& cx);
  void files_changed(WorkspaceState& state, const std::filesystem::path& worktree,
                     const uifw::FsEvent& event, Cx& cx);
  void refresh_worktree(WorkspaceState& state, const std::filesystem::path& worktree, Cx& cx);
  void fetch_done(WorkspaceState& state, kelmo_core::git_ops::OpResult result, Cx& cx);

  std::filesystem::path common_dir_;
  uint64_t applied_full_ = 0;        // the full reload whose answer was applied last
  std::optional<Signatures> seen_{}; // the last look; none until the first
  bool ticking_ = false;             // a tick's look runs
  uifw::Instant agents_read_at_{};
  std::vector<Watched> watched_{};
  std::set<std::filesystem::path> refreshing_{}; // worktrees whose status reload runs
  std::set<std::filesystem::path> again_{};      // ... and that changed again meanwhile
  std::set<std::filesystem::path> waiting_{};    // changed while a full reload ran
  std::unique_ptr<FetchRun> fetch_run_;
  std::vector<uifw::Task<void>> loops_{};
};

} // namespace kelmo::state::workspace_watch
