// The workspace state's commit graph on a long history (bench/make_history_repo.py with 200,000
// commits), each case beside git listing the same number of commits in the same run:
//   reload      the background half of reload_graph: 200 commits with their texts and labels,
//               laid out in lanes
//   load_more   the background half of one load_more_graph with 10,000 commits already loaded:
//               the walk goes on for the 200 more, their texts read and their rows laid out
// against `git log --all --date-order -n <count> --format=%H`; each case runs in a child forked
// after libgit2 has started, as git starts cold. Then the UI-thread step that puts a loaded
// 10,200-row graph into the model, timed in this process.
//
// Usage: bench/gui_state_graph.sh, or gui_state_graph REPO [runs=7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kelmo/state/workspace.h"
#include "kelmo_core/clock.h"
#include "paired.h"
#include "state/workspace_graph.h"
#include "uifw/headless.h"

namespace kelmo::state::workspace {
// Reaches the UI-thread step of a graph load.
struct WorkspaceProbe {
  static void apply_graph(WorkspaceState& s, load::GraphLoad loaded, size_t limit,
                          uifw::Context<WorkspaceState>& cx) {
    s.apply_graph(std::move(loaded), s.view_gen_.graph, limit, cx);
  }
};
} // namespace kelmo::state::workspace

namespace {

namespace fs = std::filesystem;
namespace ws = kelmo::state::workspace;
using WorkspaceState = ws::WorkspaceState;

fs::path g_repo;

ws::load::GraphLoad load(size_t limit) {
  auto loaded = ws::load::graph(g_repo, limit, {}, false,
                                kelmo_core::clock::now_secs() - ws::load::kAgentTurnSecs);
  if (!loaded.ok || loaded.commits.size() != limit) {
    std::fprintf(stderr, "gui_state_graph: the load gave %zu commits: %s\n", loaded.commits.size(),
                 loaded.error.c_str());
    std::exit(1);
  }
  return loaded;
}

std::vector<std::string> git_log(size_t count) {
  return {"git",          "-C", g_repo.string(),       "log",        "--all",
          "--date-order", "-n", std::to_string(count), "--format=%H"};
}

// The UI-thread step applying a 10,200-row graph, in milliseconds per run.
paired::Times apply_times(int runs) {
  auto dispatcher = std::make_shared<uifw::HeadlessDispatcher>();
  uifw::Application application{dispatcher};
  uifw::App& cx = application.app();
  // An empty state: only the step under test touches it.
  auto state = cx.new_entity<WorkspaceState>(
      [](uifw::Context<WorkspaceState>& wcx) { return WorkspaceState(fs::path(), wcx); });
  const size_t limit = 10'000 + ws::kGraphPage;
  const ws::load::GraphLoad loaded = load(limit);
  paired::Times times;
  for (int i = 0; i < runs; ++i) {
    ws::load::GraphLoad copy = loaded;
    const auto start = std::chrono::steady_clock::now();
    state.update(cx, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& wcx) {
      ws::WorkspaceProbe::apply_graph(s, std::move(copy), limit, wcx);
    });
    times.add({paired::ms_since(start), 0});
    if (state.read(cx).graph_rows.size() != limit)
      std::exit(1);
  }
  return times;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gui_state_graph REPO [runs=7]\n");
    return 2;
  }
  g_repo = fs::canonical(argv[1]);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  // libgit2 starts once per process, as in the application before its first graph.
  load(1);

  std::printf("load average before: %s\n", paired::load_average().c_str());
  const size_t more = 10'000 + ws::kGraphPage;
  paired::Times reload, git_reload, load_more, git_more;
  for (int i = 0; i < runs; ++i) {
    reload.add(paired::in_child([] { load(ws::kGraphPage); }));
    git_reload.add(paired::command(git_log(ws::kGraphPage)));
    std::optional<kelmo_core::graph::GraphPages> pages;
    load_more.add(paired::in_child_after(
        [&] {
          auto opened = kelmo_core::graph::GraphPages::open(g_repo, {}, std::nullopt, false, 0);
          if (!opened || !opened->extend(more - ws::kGraphPage))
            std::exit(1);
          pages.emplace(std::move(*opened));
        },
        [&] {
          if (!pages->extend(more) || pages->size() != more)
            std::exit(1);
        }));
    git_more.add(paired::command(git_log(more)));
  }
  paired::print_pair("reload_graph, 200 commits", reload, "git log -n 200", git_reload);
  paired::print_pair("load_more_graph, 200 after 10,000", load_more, "git log -n 10200", git_more);

  const paired::Times apply = apply_times(std::max(runs, 20));
  std::printf("apply of 10,200 rows on the UI thread: median %.3f ms (%.3f-%.3f)\n",
              apply.median(&paired::Sample::wall), apply.min(&paired::Sample::wall),
              apply.max(&paired::Sample::wall));
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
