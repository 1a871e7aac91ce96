/*
 * Keeps the state of one open project: it finds the main worktree from the given path, reads the
 * worktrees, branches and status, and offers the operations that change them. A full reload is the
 * centre: reload_inner starts it, apply_full stores the result and then starts the reloads that
 * depend on it. Reloads copy what they need, run in the background and carry a number from gen_,
 * so that an answer overtaken by a newer request is dropped. A full reload also takes a status
 * number, because it reads the status itself. When no repository could be opened, root stays empty
 * and reload_inner does nothing.
 */
#include "kelmo/state/workspace.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include <spdlog/spdlog.h>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/i18n/translate.h"
#include "kelmo/recent.h"
#include "kelmo_core/clock.h"
#include "kelmo_core/git_ops/catalogue.h"
#include "kelmo_core/paths.h"
#include "kelmo_core/repo.h"
#include "kelmo_net/ledger.h"
#include "state/background.h"
#include "state/timeline.h"
#include "state/workspace_load.h"
#include "state/workspace_watch.h"

namespace kelmo::state::workspace {
namespace fs = std::filesystem;
namespace git_ops = kelmo_core::git_ops;
using uifw::Context;
using Cx = Context<WorkspaceState>;

// A project's names reach the ledger in the order they were given: each write happens under
// the lock and only while it is still the latest, so an older name never lands after a newer
// one.
struct WorkspaceState::NameWrites {
  std::mutex mu;
  // The number of the newest rename; a write carrying a smaller one has been overtaken.
  uint64_t latest = 0;
};

WorkspaceState::WorkspaceState(const fs::path& path, Cx& cx)
    : name_writes_(std::make_shared<NameWrites>()),
      timeline_(std::make_unique<timeline::Timeline>()) {
  // The git library would take an empty path for the current folder.
  auto opened = path.empty()
                    ? keel::Result<kelmo_core::repo::Repository>(keel::Error("the path is empty"))
                    : kelmo_core::repo::Repository::open(path);
  auto main = opened ? kelmo_core::worktree::discover_workspace_root(opened->root)
                     : keel::Result<fs::path>(std::move(opened).error());
  if (!main) {
    // Leaving here keeps root empty, which the reloads and the ledger write of rename test before
    // they do anything.
    spdlog::warn("could not open repo at {}: {}", path.string(), main.error().to_string());
    return;
  }
  root = std::move(*main);
  current_path = root;
  common_dir_ = kelmo_core::repo::common_dir_of(root).value_or(fs::path());
  take_ledger_name(cx);
  // Created before the first reload is started, as apply_full reports each applied reload to it.
  watch_ = std::make_unique<workspace_watch::Watch>(*this, cx);
  reload_inner(false, cx);
}

// Defined here because deleting the timeline and the watch needs their complete types, which this
// file includes.
WorkspaceState::~WorkspaceState() = default;

// ---- Reading

std::string WorkspaceState::folder_name(const fs::path& root) {
  fs::path last;
  // Takes the last real part: "/work/app/" ends in an empty part and still gives "app". For "/" no
  // part is left, and the path itself is the name.
  for (const fs::path& part : root)
    if (!part.empty() && part != "/" && part != ".")
      last = part;
  return kelmo_core::paths::to_text(last.empty() ? root : last);
}

std::string WorkspaceState::display_name() const {
  return custom_name ? *custom_name : folder_name(root);
}

const WorktreeInfo* WorkspaceState::current_worktree() const {
  // Gives null when current lies outside the list, so callers test the pointer and not the index.
  // It points into worktrees and is invalid once a reload replaces them.
  return current < worktrees.size() ? &worktrees[current] : nullptr;
}

AgentOf WorkspaceState::agent_of(const fs::path& path) const {
  const AgentState* newest = nullptr;
  for (const AgentState& a : agents)
    if (kelmo_core::paths::equal(a.workdir, path) && (!newest || a.updated_at > newest->updated_at))
      newest = &a;
  if (!newest)
    return {};
  using kelmo_core::agent::AgentPhase;
  AgentPhase phase = newest->phase;
  const bool busy = phase == AgentPhase::Working || phase == AgentPhase::Tool;
  // An agent that stopped without reporting would look busy for ever, so after kStaleAgentSecs
  // without an update it is given as idle. The phase recorded in the returned agent itself is left
  // as it was.
  if (busy && kelmo_core::clock::now_secs() - newest->updated_at > kStaleAgentSecs)
    phase = AgentPhase::Idle;
  return {static_cast<uint8_t>(phase), *newest};
}

// ---- Full reload

void WorkspaceState::reload_inner(bool quiet, Cx& cx) {
  if (root.empty())
    return;
  const uint64_t full_gen = ++gen_.full;
  // Taking a status number as well drops the answers of status reloads already running, which
  // would be older than the status this reload reads.
  const uint64_t status_gen = ++gen_.status;
  if (!quiet) {
    // A quiet reload leaves the loading flag alone, so the view does not show it as loading.
    loading = true;
    cx.notify();
  }
  run_load(
      cx,
      [root = root, pending = pending_worktree, remembered = current_path] {
        return load::full(root, pending, remembered);
      },
      [full_gen, status_gen](WorkspaceState& s, load::FullLoad loaded, Cx& c) {
        s.apply_full(std::move(loaded), full_gen, status_gen, c);
      });
}

void WorkspaceState::apply_full(load::FullLoad loaded, uint64_t full_gen, uint64_t status_gen,
                                Cx& cx) {
  if (full_gen != gen_.full)
    return; // a newer full reload was asked for; its answer will come
  loading = false;
  // This reload answers every status reload asked before it began, whose own answers were
  // dropped: unless a newer one runs, nothing is refreshing any more.
  const bool answers_status = status_gen == gen_.status;
  if (answers_status)
    status_refreshing = false;
  if (!loaded.listed) {
    spdlog::warn("could not read the worktrees of {}: {}", root.string(), loaded.error);
    // The lists from the last good reload stay in place; the watch is still told that this reload
    // has ended.
    cx.notify();
    if (watch_)
      watch_->reload_applied(*this, cx);
    return;
  }
  // Has to be noted before the new list is stored, which would hide that there was none.
  const bool first = worktrees.empty();
  worktrees = std::move(loaded.worktrees);
  pending_ops = std::move(loaded.pending_ops);
  branches = std::move(loaded.branches);
  ++branches_version;

  // Taken and cleared in one step, so a requested worktree steers a single applied reload and
  // later ones keep the current folder.
  const std::optional<fs::path> pending = std::exchange(pending_worktree, std::nullopt);
  current = load::pick_current(worktrees, pending, current_path);
  // The folder the project was opened with names the main worktree, however it was spelt.
  if (current == kNoWorktree && first && !worktrees.empty())
    current = 0;
  // Without a match current_path keeps the remembered folder, so a later reload can find it again.
  if (current != kNoWorktree)
    current_path = worktrees[current].path;

  // The status read with the list answers for the current worktree unless the current one
  // changed meanwhile or a status reload was asked for after this reload began.
  if (answers_status) {
    if (current == kNoWorktree) {
      status_entries.clear();
      ++status_version;
    } else if (loaded.status_of && kelmo_core::paths::equal(*loaded.status_of, current_path)) {
      status_entries = std::move(loaded.status);
      ++status_version;
    } else {
      reload_status(cx);
    }
  }
  cx.notify();

  // These come after the new lists are stored, because the merge request and merge state loads
  // copy branches and worktrees from the state.
  start_graph_reload(cx);
  reload_file_tree(cx);
  reload_merge_requests(cx);
  reload_merge_state(cx);
  reload_agents(cx);
  if (watch_)
    watch_->reload_applied(*this, cx);
}

void WorkspaceState::reload_merge_requests(Cx& cx) {
  const uint64_t gen = ++gen_.merge_requests;
  run_load(
      cx, [root = root, branches = branches] { return load::merge_requests(root, branches); },
      [gen](WorkspaceState& s, std::map<std::string, MrInfo> found, Cx& c) {
        if (gen != s.gen_.merge_requests)
          return;
        s.merge_requests = std::move(found);
        c.notify();
      });
}

void WorkspaceState::reload_merge_state(Cx& cx) {
  const uint64_t gen = ++gen_.merge_state;
  run_load(
      cx, [root = root, worktrees = worktrees] { return load::merge_state(root, worktrees); },
      [gen](WorkspaceState& s, load::MergeState found, Cx& c) {
        if (gen != s.gen_.merge_state)
          return;
        s.merged_branches = std::move(found.merged);
        // Compared before the new list is moved in. Differing lengths, paths or order count as a
        // change; other differences in an entry do not, so they cause no reload of the file tree.
        const bool flags_changed = !std::equal(
            s.overlaps.begin(), s.overlaps.end(), found.overlaps.begin(), found.overlaps.end(),
            [](const OverlapEntry& a, const OverlapEntry& b) { return a.path == b.path; });
        s.overlaps = std::move(found.overlaps);
        ++s.overlaps_version;
        c.notify();
        if (flags_changed)
          s.reload_file_tree(c); // the tree's overlap flags
      });
}

void WorkspaceState::reload_agents(Cx& cx) {
  const uint64_t gen = ++gen_.agents;
  run_load(
      cx, [common = common_dir_] { return load::agents(common); },
      [gen](WorkspaceState& s, std::vector<AgentState> found, Cx& c) {
        if (gen != s.gen_.agents)
          return;
        s.agents = std::move(found);
        c.notify();
      });
}

// ---- Current worktree and its status

void WorkspaceState::switch_worktree(size_t index, Cx& cx) {
  if (index == current || index >= worktrees.size())
    return;
  // The folder is changed before the reloads below, which take it from the current worktree. The
  // selections are dropped before the timeline loads: indices of the old lists would point at
  // unrelated turns and rounds, and a kept round would stop the newest from being chosen.
  current = index;
  current_path = worktrees[index].path;
  selected_turn.reset();
  selected_snapshot.reset();
  timeline_->worktree_switched(*this, cx);
  reload_status(cx);
  reload_graph(cx);
}

void WorkspaceState::reload_status(Cx& cx) {
  const uint64_t gen = ++gen_.status;
  status_refreshing = true;
  cx.notify();
  // The path is copied, since the worktree list may be replaced while git runs. Without a current
  // worktree the load answers with an empty list, which clears the old entries in the usual way.
  std::optional<fs::path> dir;
  if (const WorktreeInfo* wt = current_worktree())
    dir = wt->path;
  run_load(
      cx,
      [dir] { return dir ? git_ops::status_entries(dir->string()) : std::vector<StatusEntry>(); },
      [gen](WorkspaceState& s, std::vector<StatusEntry> entries, Cx& c) {
        if (gen != s.gen_.status)
          return;
        s.status_entries = std::move(entries);
        ++s.status_version;
        // Cleared by the newest request alone; a dropped answer returns above and leaves the flag
        // to the request that replaced it.
        s.status_refreshing = false;
        c.notify();
        s.reload_file_tree(c); // the git marks
      });
}

void WorkspaceState::toggle_stage(std::string path, bool stage, Cx& cx) {
  run_staging(false, stage, std::move(path), cx);
}

void WorkspaceState::stage_all(bool stage, Cx& cx) {
  run_staging(true, stage, {}, cx);
}

// Runs the four staging commands, chosen by two flags: all decides between the whole worktree and
// one file, and with all set the path is not used.
void WorkspaceState::run_staging(bool all, bool stage, std::string path, Cx& cx) {
  const WorktreeInfo* wt = current_worktree();
  if (!wt)
    return;
  run_load(
      cx,
      [dir = wt->path.string(), all, stage, path = std::move(path)] {
        if (all)
          return stage ? git_ops::stage_all(dir) : git_ops::unstage_all(dir);
        return stage ? git_ops::stage_file(dir, path) : git_ops::unstage_file(dir, path);
      },
      [all, stage](WorkspaceState& s, git_ops::OpResult result, Cx& c) {
        if (!result.ok) {
          const auto& texts = i18n::messages().workspace;
          const std::string why = i18n::core_message(result.summary());
          s.error_message =
              all ? (stage ? texts.stage_all_failed(why) : texts.unstage_all_failed(why))
                  : (stage ? texts.stage_failed(why) : texts.unstage_failed(why));
        }
        // Reloaded after a failure as well, since the command may have done part of its work. The
        // reload also notifies, which brings the error message on screen.
        s.reload_status(c);
      });
}

// ---- Remotes

void WorkspaceState::auto_fetch_now(Cx& cx) {
  if (watch_)
    watch_->fetch(*this, cx);
}

bool WorkspaceState::begin_fetch(Cx& cx) {
  // Works as a guard with end_fetch: whoever gets true must call end_fetch afterwards, or no later
  // fetch can begin. False means one is already running.
  if (fetching)
    return false;
  fetching = true;
  cx.notify();
  return true;
}

void WorkspaceState::end_fetch(bool ok, Cx& cx) {
  fetching = false;
  // A failed fetch keeps the time of the last successful one.
  if (ok)
    last_update = kelmo_core::clock::now_secs();
  cx.notify();
}

// ---- Name

void WorkspaceState::rename(std::string_view text, Cx& cx) {
  const std::string trimmed(keel::text::trim(text));
  // An empty text or the folder's own name means no custom name, so display_name falls back to the
  // folder. The ledger is still given the trimmed text below, which replaces a name stored
  // earlier.
  if (trimmed.empty() || trimmed == folder_name(root))
    custom_name.reset();
  else
    custom_name = trimmed;
  // Raised before the check of root, and it also makes a name still being read by take_ledger_name
  // stale.
  const uint64_t gen = ++gen_.name;
  cx.notify();
  if (root.empty())
    return;
  {
    // With names A as 1 and B as 2, a job for A that starts late finds latest at 2 and writes
    // nothing. If A is already being written, this line waits for it, and B is written afterwards.
    std::lock_guard lock(name_writes_->mu);
    name_writes_->latest = gen;
  }
  cx.background_executor()
      .spawn([writes = name_writes_, root = root, trimmed, gen] {
        std::lock_guard lock(writes->mu);
        if (gen != writes->latest)
          return;
        auto ledger = kelmo_net::ledger::Ledger::open_default();
        auto renamed = ledger ? ledger->rename_project(root, trimmed)
                              : keel::Result<void>(std::move(ledger).error());
        if (!renamed)
          spdlog::warn("could not name project {} in the ledger: {}", root.string(),
                       renamed.error().to_string());
      })
      .detach();
}

void WorkspaceState::take_ledger_name(Cx& cx) {
  // Read without raising it: loading the stored name must not overtake a rename, while a rename
  // overtakes this load.
  const uint64_t gen = gen_.name;
  run_load(
      cx,
      [root = root]() -> std::optional<std::string> {
        // Failing to join the recent list is logged and does not stop the name from being read.
        if (auto added = recent::add(root); !added)
          spdlog::warn("could not add {} to the recent list: {}", root.string(),
                       added.error().to_string());
        auto ledger = kelmo_net::ledger::Ledger::open_default();
        if (!ledger) {
          spdlog::warn("could not open the ledger: {}", ledger.error().to_string());
          return std::nullopt;
        }
        // The project is registered before its name is asked for. If that fails, no name is
        // returned and the folder name stays in use.
        if (auto id = ledger->upsert_project(root); !id) {
          spdlog::warn("could not register project {}: {}", root.string(), id.error().to_string());
          return std::nullopt;
        }
        return ledger->project_name(root);
      },
      [gen](WorkspaceState& s, std::optional<std::string> name, Cx& c) {
        // A rename made meanwhile is newer than what the ledger held.
        if (!name || gen != s.gen_.name)
          return;
        // The folder may have been reached through a link: if "/w/link" resolves to "/w/app", a
        // stored "app" is still just a folder name and does not become a custom one.
        const fs::path resolved = kelmo_core::paths::canonical_or_self(s.root);
        if (*name == folder_name(s.root) || *name == folder_name(resolved) || name->empty())
          return;
        s.custom_name = std::move(*name);
        c.notify();
      });
}

// ---- Setters

bool WorkspaceState::set_flag(bool& flag, bool on, Cx& cx) {
  // Setting the value it already has notifies nobody, and the result lets callers tie further work
  // to a real change.
  if (flag == on)
    return false;
  flag = on;
  cx.notify();
  return true;
}

bool WorkspaceState::set_active(bool on, Cx& cx) {
  const bool changed = set_flag(active, on, cx);
  if (changed)
    timeline_->sync_loop(*this, cx); // the turns tick only in the active project
  return changed;
}

bool WorkspaceState::set_file_history_open(bool on, Cx& cx) {
  const bool changed = set_flag(file_history_open, on, cx);
  // Loaded on opening and not on closing; a repeated call with the same value does not load again.
  if (changed && on)
    load_file_history(cx);
  return changed;
}

bool WorkspaceState::set_show_ai_turns(bool on, Cx& cx) {
  return set_flag(show_ai_turns, on, cx);
}

} // namespace kelmo::state::workspace
