// The workspace state's commit graph, stashes and the commit drawer's files.
#include "state/workspace_graph.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <spdlog/spdlog.h>

#include "kelmo_core/clock.h"
#include "state/background.h"

namespace kelmo::state::workspace {
namespace fs = std::filesystem;
namespace git_ops = kelmo_core::git_ops;
using Cx = uifw::Context<WorkspaceState>;

namespace load {

GraphLoad graph(const fs::path& folder, size_t limit, const std::vector<std::string>& branches,
                bool agents, int64_t since) {
  GraphLoad out;
  auto loaded =
      kelmo_core::graph::load_graph_filtered(folder, limit, branches, std::nullopt, agents, since);
  if (!loaded) {
    out.error = loaded.error().to_string();
    return out;
  }
  out.ok = true;
  out.rows = kelmo_core::graph::layout(*loaded);
  out.commits = std::move(*loaded);
  return out;
}

} // namespace load

namespace {

// The folder the current worktree's history is read from; the main worktree's while none is
// current.
fs::path graph_folder(const WorkspaceState& s) {
  if (const WorktreeInfo* wt = s.current_worktree())
    return wt->path;
  return s.root;
}

} // namespace

void WorkspaceState::reload_graph(Cx& cx) {
  if (root.empty())
    return;
  loading = true;
  cx.notify();
  load_graph(graph_limit, false, true, cx);
}

void WorkspaceState::load_more_graph(Cx& cx) {
  if (graph_loading_more || !graph_has_more)
    return;
  graph_loading_more = true;
  cx.notify();
  load_graph(graph_limit + kGraphPage, true, false, cx);
}

void WorkspaceState::toggle_graph_branch_filter(const std::string& branch, Cx& cx) {
  auto at = std::find(graph_branch_filter.begin(), graph_branch_filter.end(), branch);
  if (at != graph_branch_filter.end())
    graph_branch_filter.erase(at);
  else
    graph_branch_filter.push_back(branch);
  graph_limit = kGraphPage;
  reload_graph(cx);
}

void WorkspaceState::load_graph(size_t limit, bool more, bool marked, Cx& cx) {
  if (root.empty())
    return;
  const uint64_t gen = ++view_gen_.graph;
  run_load(
      cx,
      [folder = graph_folder(*this), limit, branches = graph_branch_filter,
       agents = show_ai_turns] {
        return load::graph(folder, limit, branches, agents,
                           kelmo_core::clock::now_secs() - load::kAgentTurnSecs);
      },
      [gen, limit, more, marked](WorkspaceState& s, load::GraphLoad loaded, Cx& c) {
        s.apply_graph(std::move(loaded), gen, limit, more, marked, c);
      });
}

void WorkspaceState::apply_graph(load::GraphLoad loaded, uint64_t gen, size_t limit, bool more,
                                 bool marked, Cx& cx) {
  // Only one load-more runs at a time: its answer ends it even when a newer load overtook it.
  if (more)
    graph_loading_more = false;
  if (gen != view_gen_.graph) {
    if (more)
      cx.notify();
    return;
  }
  // The newest graph load answers every one before it, the reload that showed loading too.
  if (marked || more)
    loading = false;
  if (!loaded.ok) {
    spdlog::warn("could not load the commit graph of {}: {}", root.string(), loaded.error);
    cx.notify();
    return;
  }
  // Moved, not copied: a long history has tens of thousands of rows. Freeing the graph it
  // replaces (a string and a vector or two per commit) costs more than the whole step, so the
  // old one is freed on the background executor.
  graph_has_more = loaded.commits.size() >= limit;
  cx.background_executor()
      .spawn([old_commits = std::exchange(commits, std::move(loaded.commits)),
              old_rows = std::exchange(graph_rows, std::move(loaded.rows))]() mutable {
        std::vector<CommitNode>().swap(old_commits);
        std::vector<GraphRow>().swap(old_rows);
      })
      .detach();
  if (more)
    graph_limit = limit;
  cx.notify();
}

void WorkspaceState::reload_stashes(Cx& cx) {
  if (root.empty())
    return;
  const uint64_t gen = ++view_gen_.stashes;
  stash_loading = true;
  cx.notify();
  run_load(
      cx, [dir = graph_folder(*this).string()] { return git_ops::stash_list(dir); },
      [gen](WorkspaceState& s, std::vector<StashEntry> found, Cx& c) {
        if (gen != s.view_gen_.stashes)
          return;
        s.stashes = std::move(found);
        s.stash_loading = false;
        c.notify();
      });
}

void WorkspaceState::load_commit_files(const std::string& id,
                                       const std::optional<std::string>& parent, Cx& cx) {
  if (root.empty())
    return;
  const uint64_t gen = ++view_gen_.commit_files;
  commit_files.clear();
  commit_files_loading = true;
  cx.notify();
  run_load(
      cx,
      [folder = graph_folder(*this), id, left = parent.value_or("")] {
        auto diff = kelmo_core::diff::compute_ref_diff(folder, left, id);
        if (!diff) {
          spdlog::warn("could not read the changes of commit {}: {}", id, diff.error().to_string());
          return std::vector<FileDiff>();
        }
        return std::move(diff->files);
      },
      [gen](WorkspaceState& s, std::vector<FileDiff> files, Cx& c) {
        if (gen != s.view_gen_.commit_files)
          return;
        s.commit_files = std::move(files);
        s.commit_files_loading = false;
        c.notify();
      });
}

void WorkspaceState::clear_commit_files(Cx& cx) {
  ++view_gen_.commit_files;
  commit_files.clear();
  commit_files_loading = false;
  cx.notify();
}

} // namespace kelmo::state::workspace
