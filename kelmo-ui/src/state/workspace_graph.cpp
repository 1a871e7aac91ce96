// The workspace state's commit graph, stashes and the commit drawer's files.
#include "state/workspace_graph.h"

#include <algorithm>
#include <iterator>
#include <memory>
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

namespace {

GraphLoad page_of(kelmo_core::graph::GraphPages& pages, size_t limit) {
  GraphLoad out;
  auto page = pages.extend(limit);
  if (!page) {
    out.error = page.error().to_string();
    return out;
  }
  out.ok = true;
  out.commits = std::move(page->commits);
  out.rows = std::move(page->rows);
  return out;
}

} // namespace

GraphLoad graph(const fs::path& folder, size_t limit, const std::vector<std::string>& branches,
                bool agents, int64_t since) {
  auto pages = kelmo_core::graph::GraphPages::open(folder, branches, std::nullopt, agents, since);
  if (!pages) {
    GraphLoad out;
    out.error = pages.error().to_string();
    return out;
  }
  auto shared = std::make_shared<kelmo_core::graph::GraphPages>(std::move(*pages));
  GraphLoad out = page_of(*shared, limit);
  if (out.ok)
    out.pages = std::move(shared);
  return out;
}

GraphLoad more(std::shared_ptr<kelmo_core::graph::GraphPages> pages, size_t limit) {
  return page_of(*pages, limit);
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

// Frees a graph's lists and its walk on the background executor: a long history has tens of
// thousands of rows, and freeing them (a string and a vector or two per commit) costs more
// than a whole UI step.
void free_later(Cx& cx, std::vector<CommitNode> commits, std::vector<GraphRow> rows,
                std::shared_ptr<kelmo_core::graph::GraphPages> pages) {
  if (commits.empty() && rows.empty() && !pages)
    return;
  cx.background_executor()
      .spawn([commits = std::move(commits), rows = std::move(rows),
              pages = std::move(pages)]() mutable {
        std::vector<CommitNode>().swap(commits);
        std::vector<GraphRow>().swap(rows);
        pages.reset();
      })
      .detach();
}

} // namespace

void WorkspaceState::reload_graph(Cx& cx) {
  if (root.empty())
    return;
  loading = true;
  graph_marked_ = true;
  cx.notify();
  start_graph_reload(cx);
}

void WorkspaceState::start_graph_reload(Cx& cx) {
  if (root.empty())
    return;
  const uint64_t gen = ++view_gen_.graph;
  // The walk of the graph being replaced takes no more pages.
  free_later(cx, {}, {}, std::exchange(graph_pages_, nullptr));
  run_load(
      cx,
      [folder = graph_folder(*this), limit = graph_limit, branches = graph_branch_filter,
       agents = show_ai_turns] {
        return load::graph(folder, limit, branches, agents,
                           kelmo_core::clock::now_secs() - load::kAgentTurnSecs);
      },
      [gen, limit = graph_limit](WorkspaceState& s, load::GraphLoad loaded, Cx& c) {
        s.apply_graph(std::move(loaded), gen, limit, c);
      });
}

void WorkspaceState::load_more_graph(Cx& cx) {
  if (graph_loading_more || !graph_has_more || !graph_pages_)
    return;
  graph_loading_more = true;
  cx.notify();
  const size_t limit = graph_limit + kGraphPage;
  run_load(
      cx, [pages = graph_pages_, limit] { return load::more(pages, limit); },
      [gen = view_gen_.graph, limit](WorkspaceState& s, load::GraphLoad page, Cx& c) {
        s.apply_graph_page(std::move(page), gen, limit, c);
      });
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

void WorkspaceState::apply_graph(load::GraphLoad loaded, uint64_t gen, size_t limit, Cx& cx) {
  // The newest reload answers every one before it.
  if (gen != view_gen_.graph)
    return;
  // It answers for the reload that showed `loading` too, when it overtook one.
  if (std::exchange(graph_marked_, false))
    loading = false;
  if (!loaded.ok)
    // A history that cannot be walked shows as an empty graph.
    spdlog::warn("could not load the commit graph of {}: {}", root.string(), loaded.error);
  graph_has_more = loaded.ok && loaded.commits.size() >= limit;
  free_later(cx, std::exchange(commits, std::move(loaded.commits)),
             std::exchange(graph_rows, std::move(loaded.rows)),
             std::exchange(graph_pages_, std::move(loaded.pages)));
  ++graph_version;
  cx.notify();
}

void WorkspaceState::apply_graph_page(load::GraphLoad page, uint64_t gen, size_t limit, Cx& cx) {
  // Only one load-more runs at a time: its answer ends it even when a reload overtook it.
  graph_loading_more = false;
  if (gen != view_gen_.graph) {
    cx.notify();
    return;
  }
  if (!page.ok) {
    // The walk broke off: asking again would fail again, until a reload starts a new one.
    spdlog::warn("could not load more of the commit graph of {}: {}", root.string(), page.error);
    graph_has_more = false;
    cx.notify();
    return;
  }
  commits.insert(commits.end(), std::make_move_iterator(page.commits.begin()),
                 std::make_move_iterator(page.commits.end()));
  graph_rows.insert(graph_rows.end(), std::make_move_iterator(page.rows.begin()),
                    std::make_move_iterator(page.rows.end()));
  graph_limit = limit;
  graph_has_more = commits.size() >= limit;
  ++graph_version;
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
