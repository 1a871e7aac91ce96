// WorkspaceState: one open repository as a live model for the main window.
//
// The entity holds what the views draw of a project: its worktrees (main first, then the
// linked ones by path), which one is current, the branches, the current worktree's status, the
// operation git stopped in the middle of in each worktree, the merge requests, the branches
// already merged, the files changed in more than one worktree and the live agent sessions.
//
// Threads: every operation runs on the UI thread and returns at once. The slow work (git, the
// disk, the ledger) runs on the framework's background executor in tasks owned by the entity;
// the result comes back through the entity's weak handle, is applied on the UI thread and the
// observers are notified. A task of a released entity ends without applying anything.
//
// Loaders and generations: each kind of load (full reload, status, merge requests, merge
// state, agents) counts its requests. A result is applied only when it answers the latest
// request of its kind, so a slow reload never overwrites the answer to a newer one. A full
// reload also answers the status: a status reload asked after it started wins over it.
//
// Full reload (`reload_inner`): in the background the worktrees, the operation in progress in
// each, the branches and the current worktree's status; on the UI thread these replace the
// model, the current worktree is settled (a waiting `pending_worktree` first, else the
// remembered folder), and the commit graph, the file tree, the merge requests, the merge state
// (merged branches, overlaps) and the agents are loaded next, each applied when it arrives.
//
// Following the disk: an opened state watches its repository while it lives. Every 1.5 s it
// compares what `stat` sees of the git folders (HEAD, index, references, logs, operations in
// progress) and reloads quietly on a change; the same tick re-reads the agent list when an
// agent state file changed or 10 s passed. File changes in a worktree's folder reload that
// worktree's status. Every 180 s, and when the project becomes active, it fetches from its
// remotes, one fetch at a time, each ended after 120 s. Every 30 s, and after each fetch, it
// refreshes the teammates view (team.h). While nothing changes and nobody else works on the
// repository, all this costs the `stat` calls of the tick and, every 30 s, the three git
// commands that find the sharing switch off and nobody else committing.
//
// Readers: `current` may be out of range (nothing loaded yet, or the current worktree's folder
// disappeared); every reader checks it, or uses `current_worktree()`. Views write the model
// only through the setters below, which notify.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelmo/state/team.h"
#include "kelmo_core/agent/state.h"
#include "kelmo_core/branch.h"
#include "kelmo_core/diff.h"
#include "kelmo_core/filetree.h"
#include "kelmo_core/git_op.h"
#include "kelmo_core/git_ops/history.h"
#include "kelmo_core/git_ops/status.h"
#include "kelmo_core/graph.h"
#include "kelmo_core/mr.h"
#include "kelmo_core/overlap.h"
#include "kelmo_core/snapshot.h"
#include "kelmo_core/worktree.h"
#include "kelmo_net/ledger.h"
#include "uifw/app.h"

namespace kelmo::state::workspace_watch {
class Watch;
} // namespace kelmo::state::workspace_watch

namespace kelmo::state::timeline {
class Timeline;
} // namespace kelmo::state::timeline

namespace kelmo::state::workspace {

namespace load {
struct FullLoad;
struct GraphLoad;
} // namespace load

using kelmo_core::GitOp;
using kelmo_core::agent::AgentState;
using kelmo_core::branch::BranchInfo;
using kelmo_core::diff::FileDiff;
using kelmo_core::filetree::FileNode;
using kelmo_core::git_ops::FileCommit;
using kelmo_core::git_ops::PendingState;
using kelmo_core::git_ops::StashEntry;
using kelmo_core::git_ops::StatusEntry;
using kelmo_core::graph::CommitNode;
using kelmo_core::graph::GraphRow;
using kelmo_core::mr::MrInfo;
using kelmo_core::overlap::OverlapEntry;
using kelmo_core::snapshot::Snapshot;
using kelmo_core::worktree::WorktreeInfo;
using kelmo_net::ledger::Turn;
using team::TeamView;

// The index that stands for "no worktree is current".
inline constexpr size_t kNoWorktree = std::numeric_limits<size_t>::max();

// What `agent_of` gives when no live agent works in the worktree.
inline constexpr uint8_t kNoAgent = 255;

// A working or tool phase not updated for longer than this counts as idle: the agent died
// without saying so, or waits on something that never reports.
inline constexpr int64_t kStaleAgentSecs = 600;

// Commits the graph loads at first and adds with each load-more.
inline constexpr size_t kGraphPage = 200;

// Agent turns the timeline lists at most.
inline constexpr int64_t kTurnLimit = 500;

// One side of a comparison: a revision and the text shown for it.
struct DiffSide {
  std::string reference{};
  std::string label{};
};

// The commits that touched one file, newest first, and the file they were loaded for.
struct FileHistory {
  std::string path{};
  std::vector<FileCommit> commits{};
};

// The live agent of one worktree as the views show it.
struct AgentOf {
  uint8_t phase = kNoAgent; // 0 idle, 1 working, 2 tool, 3 waiting, 4 error; kNoAgent for none
  std::optional<AgentState> agent{};
};

class WorkspaceState {
public:
  // Opens the repository that contains `path`, resolved to its main worktree, and starts the
  // first full reload; in the background adds it to the recent list and registers it as a
  // ledger project (taking over the name it has there). A path in no repository, an empty
  // path or a bare repository logs "could not open repo at {}: {}" and leaves the state empty.
  WorkspaceState(const std::filesystem::path& path, uifw::Context<WorkspaceState>& cx);
  ~WorkspaceState();

  // ---- The model (read by the views; written only through the operations below)

  std::filesystem::path root{};             // main worktree folder; empty when nothing opened
  std::optional<std::string> custom_name{}; // set by a rename; none shows the folder name
  bool active = false;                      // the project is the one the window shows
  std::vector<WorktreeInfo> worktrees{};    // main first, then the linked ones by path
  // One entry per worktree: the merge, rebase or cherry-pick git stopped in, if any.
  std::vector<std::optional<PendingState>> pending_ops{};
  size_t current = kNoWorktree; // index into `worktrees`; may be out of range
  // The current worktree's folder, remembered across reloads (and used while the list is
  // still empty); `current` follows it when the list changes.
  std::filesystem::path current_path{};
  // A worktree to make current at the next full reload, compared as paths component by
  // component; one that matches no worktree changes nothing. Taken by that reload.
  std::optional<std::filesystem::path> pending_worktree{};
  bool loading = false;                      // a full reload that is not quiet runs
  bool fetching = false;                     // a fetch from the remotes runs
  std::optional<int64_t> last_update{};      // when a fetch last succeeded (Unix seconds)
  std::vector<BranchInfo> branches{};        // local, then remote-tracking, newest first
  std::vector<StatusEntry> status_entries{}; // the current worktree's status, in git's order
  uint64_t status_version = 0; // counts the changes of `status_entries`, for views that keep work
  bool status_refreshing = false;                 // a status reload runs
  std::optional<std::string> error_message{};     // last failed operation, in the current language
  std::map<std::string, MrInfo> merge_requests{}; // by local branch name
  std::set<std::string> merged_branches{};        // merged into the main branch
  std::vector<OverlapEntry> overlaps{};           // the overlap report, in its order
  uint64_t overlaps_version = 0;    // counts the changes of `overlaps`, for views that keep work
  uint64_t branches_version = 0;    // counts the changes of `branches`, for views that keep work
  std::vector<AgentState> agents{}; // live agent sessions, one per session
  std::optional<size_t> selected_turn{};     // the timeline's chosen agent turn
  std::optional<size_t> selected_snapshot{}; // the legacy view's chosen snapshot round
  bool file_history_open = false;            // the file tab's history panel is open
  bool show_ai_turns = false;                // the graph labels the agent turns' checkpoints
  TeamView team{};                           // the teammates view (team.h), rebuilt by refresh_team

  // ---- Commit graph, stashes and the commit drawer (workspace_graph.cpp)
  // The graph is the current worktree's: with no branch filter it starts at every branch and
  // HEAD (and, with `show_ai_turns`, at the agent checkpoints of the last three days).

  std::vector<CommitNode> commits{};              // newest first
  std::vector<GraphRow> graph_rows{};             // one lane row per commit, same order
  std::vector<std::string> graph_branch_filter{}; // branches whose history is shown; empty: all
  size_t graph_limit = kGraphPage;                // commits the graph loads
  bool graph_has_more = false;                    // the last load gave `graph_limit` commits
  bool graph_loading_more = false;                // a load-more runs
  uint64_t graph_version = 0;                     // counts the changes of `commits`
  std::vector<StashEntry> stashes{};              // the current worktree's, newest first
  bool stash_loading = false;
  std::vector<FileDiff> commit_files{}; // the changed files of the commit in the drawer
  bool commit_files_loading = false;

  // ---- The comparison (workspace_diff.cpp)
  // A side's reference is a revision; the right one may instead be a worktree's absolute
  // folder, which stands for its working tree against its HEAD. The pair picker writes the
  // references and display texts and then calls `recompute_diff`; "Custom comparison" clears
  // `diff_locked`; entering the diff tab clears `diff_one_off`.

  std::string diff_left_ref{}, diff_right_ref{}; // the revisions compared; empty: not chosen
  std::string diff_left{}, diff_right{};         // display texts of the two sides
  // The sides' labels from the last computation; the right one is a core text ("工作区").
  std::optional<std::string> diff_left_label{}, diff_right_label{};
  std::vector<FileDiff> diff_files{}; // in the order the computation gave them
  bool diff_truncated = false;        // the computation stopped at 1,000 files
  bool diff_computing = false;
  bool diff_locked = false;  // the pair was set by a view for a purpose; the picker is hidden
  bool diff_one_off = false; // the pair was set by a show_*_diff call
  std::optional<size_t> diff_selected_file{}; // index into `diff_files` to bring into view
  // Why the last computation failed (the core's message in the current language); cleared by
  // the next computation that succeeds.
  std::optional<std::string> diff_error{};

  // ---- File tree and the open file (workspace_file.cpp)

  std::vector<FileNode> file_tree{};   // the current worktree's, in tree order
  std::set<std::string> folded_dirs{}; // folder paths folded in the tree
  // Counted up whenever `file_tree`, or `folded_dirs`, is replaced or changed: the tree's view
  // keeps its visible rows until either moves.
  uint64_t file_tree_version = 0, folded_version = 0;
  bool file_tree_loaded = false;                     // the tree was delivered at least once
  std::optional<std::string> open_file{};            // relative to the current worktree
  std::optional<std::string> open_error{};           // why it cannot be shown (current language)
  std::optional<std::filesystem::path> open_image{}; // absolute, when shown as an image
  bool open_preview = true;                          // `open_file_as`'s preview flag for it
  std::string file_text{};                           // the text as last read
  std::filesystem::path file_text_root{};            // the worktree folder it was read from
  // The file `file_text` was read for; none from the opening of another file (or the same one
  // again) until its read is applied.
  std::optional<std::string> file_text_path{};
  bool file_text_utf8 = true;                // the bytes were valid UTF-8 (else a lossy conversion)
  uint64_t file_loads = 0;                   // reads of the open file applied so far
  std::optional<FileHistory> file_history{}; // the last loaded history of a file

  // ---- The timeline: agent turns, snapshot rounds and what one of them changed (timeline.cpp)
  // `selected_turn` indexes `turns`, `selected_snapshot` indexes `snapshots`; the inspected
  // changes are the selected turn's (checkpoint against its parent) or, in legacy mode, the
  // chosen round's (against the round before it, or against the working tree).

  std::vector<Turn> turns{};    // the current worktree's, newest first, at most kTurnLimit
  bool turns_loading = false;   // a worktree switch cleared the turns; set until its turns arrive
  bool timeline_legacy = false; // the timeline shows the snapshot rounds
  std::optional<int64_t> restore_armed{};    // id of the turn whose restore awaits a second call
  std::optional<std::string> turn_message{}; // why the selected turn's changes are not shown
  std::vector<Snapshot> snapshots{};         // the current worktree's rounds, oldest first
  bool snapshot_vs_current = false;          // the chosen round is compared with the working tree
  // The outcome of the last restore or rollback, or why the rounds cannot be used (current
  // language); the timeline views show it.
  std::optional<std::string> timeline_notice{};
  std::vector<FileDiff> inspected_files{}; // by path
  std::optional<size_t> inspected_file{};  // the file chosen among them
  bool inspected_computing = false;

  // ---- Reading

  // The last component of `root` as text (lossy); a project's default display name.
  static std::string folder_name(const std::filesystem::path& root);
  // The custom name, else the folder name.
  std::string display_name() const;
  // The current worktree; null when `current` is out of range.
  const WorktreeInfo* current_worktree() const;
  // The live agent working in the worktree at `path` (paths compared by components): the one
  // updated last, its phase as a number; a working or tool phase older than kStaleAgentSecs
  // counts as idle. kNoAgent and no record when none works there.
  AgentOf agent_of(const std::filesystem::path& path) const;

  // ---- Operations

  // Full reload; `quiet` (the periodic reloads) leaves `loading` alone.
  void reload_inner(bool quiet, uifw::Context<WorkspaceState>& cx);
  // Makes the worktree at `index` current and reloads its status and graph; clears the turn and
  // snapshot selections. Nothing, not even a notification, for the current index or one out of
  // range.
  void switch_worktree(size_t index, uifw::Context<WorkspaceState>& cx);
  // Reloads the current worktree's status (`status_refreshing` meanwhile), then the file tree.
  void reload_status(uifw::Context<WorkspaceState>& cx);
  // Stages or unstages one path of the current worktree; a failure sets `error_message`
  // ("Stage failed: …", "Unstage failed: …"); the status is reloaded either way.
  void toggle_stage(std::string path, bool stage, uifw::Context<WorkspaceState>& cx);
  // Stages everything (`git add -A`) or unstages everything in the current worktree; a failure
  // sets `error_message` ("Stage all failed: …", "Unstage all failed: …"); the status is
  // reloaded either way.
  void stage_all(bool stage, uifw::Context<WorkspaceState>& cx);
  // Fetches from every remote in the main worktree unless a fetch runs already; then records
  // the time (or the failure, in the current language, in `error_message`), reloads quietly
  // (the merge requests of the fetched branches with it) and refreshes the team. A fetch still
  // running after 120 s is ended and counts as failed.
  void auto_fetch_now(uifw::Context<WorkspaceState>& cx);
  // A fetch starts (the automatic one or one the user asked for): marks `fetching`, so that
  // the fetch buttons and the automatic fetch wait for it; false, changing nothing, while a
  // fetch runs already.
  bool begin_fetch(uifw::Context<WorkspaceState>& cx);
  // The fetch ended: `fetching` cleared and, when it succeeded, its time recorded.
  void end_fetch(bool ok, uifw::Context<WorkspaceState>& cx);
  // Shows the trimmed text as the project's name at once; an empty result or the folder name
  // clears the custom name. The ledger learns the name in the background (failures logged).
  void rename(std::string_view text, uifw::Context<WorkspaceState>& cx);

  // ---- Teammates (workspace_team.cpp)
  // One refresh of `team` runs at a time: one asked for meanwhile (the 30 s loop, a fetch, a
  // git operation) runs once after it. Failures are logged; the next refresh retries.

  // Rebuilds `team` in the background.
  void refresh_team(uifw::Context<WorkspaceState>& cx);
  // Turns sharing with teammates on or off in the background, then refreshes.
  void set_team_sharing(bool on, uifw::Context<WorkspaceState>& cx);
  // Drops every pending change of the identity's handle from `team` at once, trusts the
  // identity in the background, then refreshes.
  void accept_teammate_identity(const team::PublicIdentity& identity,
                                uifw::Context<WorkspaceState>& cx);
  // Drops the message from `team`'s unread list at once, then records `stage` ("delivered",
  // "dismissed") for it and deletes it in the background; a refresh that read the inbox before
  // that does not bring it back.
  void finish_team_message(const std::string& id, const std::string& stage,
                           uifw::Context<WorkspaceState>& cx);

  // ---- Graph, stashes and the commit drawer

  // Reloads the graph with the filter and page size (`loading` meanwhile).
  void reload_graph(uifw::Context<WorkspaceState>& cx);
  // Loads `kGraphPage` more commits, walking on from where the last load stopped; nothing
  // while one runs, while a reload runs, or when the graph has no more. A page that fails
  // ends the loading of more until the next reload.
  void load_more_graph(uifw::Context<WorkspaceState>& cx);
  // Adds the branch to the filter or takes it out, back to the first page, and reloads.
  void toggle_graph_branch_filter(const std::string& branch, uifw::Context<WorkspaceState>& cx);
  // Reloads the current worktree's stashes (`stash_loading` meanwhile).
  void reload_stashes(uifw::Context<WorkspaceState>& cx);
  // The changed files of commit `id` against its first parent (none: a root commit).
  void load_commit_files(const std::string& id, const std::optional<std::string>& parent,
                         uifw::Context<WorkspaceState>& cx);
  // Forgets the drawer's commit: its files, and a load still running for it.
  void clear_commit_files(uifw::Context<WorkspaceState>& cx);

  // ---- The comparison
  // Each show_* call locks the pair, marks it one-off and computes it; the newest request wins.
  // A `path` becomes `diff_selected_file` when the computed diff holds that file. A pair that
  // cannot be computed (a side no longer resolves) gives no files and sets `error_message`.

  // The current worktree's uncommitted changes: "HEAD" against its working tree.
  void show_working_diff(std::optional<std::string> path, uifw::Context<WorkspaceState>& cx);
  // The changes of commit `id` against its first parent `parent` (none: a root commit, shown
  // as "(root commit)", else "Parent"); the right side reads "commit {7 digits}", or `title`.
  void show_commit_diff(const std::string& id, std::optional<std::string> parent,
                        std::optional<std::string> path, std::optional<std::string> title,
                        uifw::Context<WorkspaceState>& cx);
  // Any pair; a `title` replaces the right side's display text, its reference stays as given.
  void show_pair_diff(DiffSide left, DiffSide right, std::optional<std::string> title,
                      std::optional<std::string> path, uifw::Context<WorkspaceState>& cx);
  // A worktree as a side: its branch, or its head commit when detached; "{name}  ⎇ {branch}".
  static DiffSide worktree_target(const WorktreeInfo& worktree);
  // Computes `diff_left_ref` → `diff_right_ref` again; forgets the selected file. When the pair
  // cannot be computed the files shown before stay, under `diff_error`.
  void recompute_diff(uifw::Context<WorkspaceState>& cx);
  // Without a pair, pairs the default base branch with the current worktree; then computes
  // the pair when it has no files yet and no computation runs.
  void ensure_diff(uifw::Context<WorkspaceState>& cx);

  // ---- File tree and the open file

  // Rebuilds the file tree with the status marks and the overlap flags. The first tree
  // delivered folds every folder below the top level.
  void reload_file_tree(uifw::Context<WorkspaceState>& cx);
  // Whether `file_text` is the open file's text as read from the current worktree.
  bool open_file_text_ready() const;
  // Folds or unfolds a folder of the tree.
  void toggle_dir(const std::string& path, uifw::Context<WorkspaceState>& cx);
  // Opens `path` (relative to the current worktree) in the file tab and unfolds its folders.
  // With `preview`, a png, jpg, jpeg, gif, webp, svg, bmp, ico, tif or tiff file is shown as an
  // image (gifs up to 8 MiB, others up to 30 MiB); any other file is read as text (up to 2 MiB,
  // no NUL byte). A path with "..", an absolute path or one leading outside the worktree
  // through a symbolic link is never read. A read is applied only while the same file of the
  // same worktree is open. Loads the history when `file_history_open` is set.
  void open_file_as(std::string path, bool preview, uifw::Context<WorkspaceState>& cx);
  // Loads the commits that touched the open file (at most 200) into `file_history`.
  void load_file_history(uifw::Context<WorkspaceState>& cx);

  // ---- The timeline

  // The timeline came on screen or left it: on screen, the turns (or in legacy mode the rounds)
  // load at once, and the turns again every 3 s while the project is active. Nothing when
  // unchanged.
  void set_timeline_active(bool on, uifw::Context<WorkspaceState>& cx);
  // Switches between the agent turns and the legacy rounds (nothing when unchanged): the rounds
  // are cleared, then loaded (legacy) or the selected turn is selected again (turns).
  void set_timeline_legacy(bool on, uifw::Context<WorkspaceState>& cx);
  // Selects the turn at `index` (nothing beyond the list), clears the restore confirmation,
  // the turn message, `timeline_notice` and the inspected changes, and computes the turn's changes
  // unless its checkpoint is empty. A checkpoint commit that no longer exists gives the turn
  // message "This turn's checkpoint has been cleaned up…"; any other failure the core's message.
  void select_turn(size_t index, uifw::Context<WorkspaceState>& cx);
  // First call: arms the restore of the turn at `index` for 4 s. A second call for the same
  // turn while armed puts the turn's files back from its checkpoint, reports the count or the
  // error in `timeline_notice` and reloads. Nothing for a turn without checkpoint or files.
  void restore_turn(size_t index, uifw::Context<WorkspaceState>& cx);
  // Chooses the round at `index` and computes its changes since the round before it. Nothing
  // for an index beyond the rounds.
  void inspect_snapshot(size_t index, uifw::Context<WorkspaceState>& cx);
  // Compares the chosen round with the working tree. Nothing while no round is chosen.
  void inspect_current(uifw::Context<WorkspaceState>& cx);
  // Puts the working tree back to the round at `index`, reports it in `timeline_notice`,
  // reloads and computes the comparison again. Nothing for an index beyond the rounds; a store
  // of another worktree restores nothing.
  void rollback_snapshot(size_t index, uifw::Context<WorkspaceState>& cx);
  // The same for one file (relative to the worktree).
  void rollback_snapshot_file(size_t index, std::string path, uifw::Context<WorkspaceState>& cx);
  // Chooses a file among the inspected changes (none: no file).
  void set_inspected_file(std::optional<size_t> index, uifw::Context<WorkspaceState>& cx);

  // ---- Setters of the fields the views write
  // Each notifies when, and only when, the value changed, and says whether it did: a view
  // reloads what depends on the flag only then.

  bool set_active(bool on, uifw::Context<WorkspaceState>& cx);
  bool set_file_history_open(bool on, uifw::Context<WorkspaceState>& cx);
  bool set_show_ai_turns(bool on, uifw::Context<WorkspaceState>& cx);

private:
  friend struct WorkspaceProbe; // tests and benchmarks reach the load steps
  friend class workspace_watch::Watch;
  friend class timeline::Timeline;

  struct Generations {
    uint64_t full = 0, status = 0, merge_requests = 0, merge_state = 0, agents = 0, name = 0;
  };

  void apply_full(load::FullLoad loaded, uint64_t full_gen, uint64_t status_gen,
                  uifw::Context<WorkspaceState>& cx);
  // The loads that follow a full reload, over the worktrees and branches it delivered.
  void reload_merge_requests(uifw::Context<WorkspaceState>& cx);
  void reload_merge_state(uifw::Context<WorkspaceState>& cx);
  void reload_agents(uifw::Context<WorkspaceState>& cx);
  // Runs a git operation on the current worktree, then reloads the status.
  void run_staging(bool all, bool stage, std::string path, uifw::Context<WorkspaceState>& cx);
  void take_ledger_name(uifw::Context<WorkspaceState>& cx);
  static bool set_flag(bool& flag, bool on, uifw::Context<WorkspaceState>& cx);

  // Graph, stash, drawer, comparison, tree, file and history requests, counted like gen_.
  struct ViewGenerations {
    uint64_t graph = 0, stashes = 0, commit_files = 0, diff = 0, tree = 0, file = 0, history = 0;
  };
  // Reloads the graph without showing `loading` (the full reload shows its own).
  void start_graph_reload(uifw::Context<WorkspaceState>& cx);
  // A reload's answer replaces the graph; a load-more's is appended to it. Either is dropped
  // when a reload started after it (`gen`).
  void apply_graph(load::GraphLoad loaded, uint64_t gen, size_t limit,
                   uifw::Context<WorkspaceState>& cx);
  void apply_graph_page(load::GraphLoad page, uint64_t gen, size_t limit,
                        uifw::Context<WorkspaceState>& cx);
  // Locks the pair set by a show_* call and computes it, selecting `path` when it arrives.
  void show_pair(std::optional<std::string> path, uifw::Context<WorkspaceState>& cx);
  void compute_diff(bool keep_on_failure, uifw::Context<WorkspaceState>& cx);

  std::filesystem::path common_dir_{}; // the git folder shared by the worktrees
  Generations gen_{};
  struct NameWrites;
  std::shared_ptr<NameWrites> name_writes_;       // shared with the background writes of the name
  std::unique_ptr<workspace_watch::Watch> watch_; // the loops and watchers; none when unopened
  ViewGenerations view_gen_{};
  // The walk of the graph shown, which load-more goes on with; none while a reload runs.
  std::shared_ptr<kelmo_core::graph::GraphPages> graph_pages_{};
  bool graph_marked_ = false; // a graph reload that set `loading` has not answered
  std::optional<std::string> diff_select_path_{}; // the file to select when the diff arrives

  bool team_running_ = false, team_again_ = false; // a team refresh runs; another was asked for
  uint64_t team_refreshes_ = 0;                    // team refreshes begun
  // Messages being finished: 0 while the finish runs, then the refreshes begun by its end.
  std::map<std::string, uint64_t> team_finishing_{};
  std::unique_ptr<timeline::Timeline> timeline_;
};

} // namespace kelmo::state::workspace
