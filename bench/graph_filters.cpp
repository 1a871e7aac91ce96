// The graph tab's filters, search steps and drawer on a 100,000-commit repository of
// bench/make_graph_repo.py --people (authors ann, bob, cleo, dev and eli in turn, a commit every
// 30 s up to now, every 20th subject a "Fix …": 5,000 matches for "fix"), all of it loaded, each
// case beside a peer in the same run:
//   filter   the commit list's cache brought from the search "fix" with tags hidden to the same
//            with the author "ann" and the last 7 days, and back (the matches found again over
//            100,000 commits), with the items of the 27 rows a screen shows; beside `git log
//            --all --author=ann --since=7.days.ago -i --grep=fix`, git's own filter of the
//            same commits.
//   step     one step to the next of the 5,000 matches (graph_nav_match) and the frame that
//            shows it, the thread's processor time; beside the same window's frame without a
//            step.
//   frames   the main window at 1280 x 800 on the graph tab with the commit drawer open (a
//            commit's 200 changed files in tree form), the list scrolled 600 px a frame; per
//            frame the thread's processor time of one draw; beside the framework's example
//            window drawn as often.
// Prints the load average before and after.
// Usage: bench/graph_filters.sh, or graph_filters REPO
#include "example_frame.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/graph_view.h"
#include "kelmo/views/root.h"
#include "kelmo_core/clock.h"
#include "main_window.h"
#include "paired.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace gv = kelmo::views::graph_view;
using Clock = std::chrono::steady_clock;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using Cx = uifw::Context<RootView>;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr size_t kCommits = 100'000;

void fail(const char* what) {
  bench_window::fail("graph_filters", what);
}

std::string median_line(const std::vector<double>& v) {
  return fmt::format("median {:.3f} ms, worst {:.3f} ms ({} samples)", median_of(v),
                     *std::max_element(v.begin(), v.end()), v.size());
}

// The graph tab with every commit of `repo` loaded.
struct Window : bench_window::MainWindow {
  explicit Window(const fs::path& repo) : MainWindow("graph_filters", repo, kSize) {
    wait([&] { return !state().worktrees.empty() && !state().loading; }, "the graph never loaded");
    on_root([](RootView& v, uifw::Window&, Cx& c) {
      v.set_tab(kelmo::views::root::tab::kGraph, c);
      v.projects.ws->update(c, [](WorkspaceState& s, uifw::Context<WorkspaceState>& sc) {
        s.graph_limit = kCommits;
        s.reload_graph(sc);
      });
    });
    wait([&] { return state().commits.size() == kCommits && !state().loading; },
         "the graph never loaded");
    draw();
  }
  void type(const std::string& text, bool author) {
    on_root([&](RootView& v, uifw::Window& w, Cx& c) {
      auto& field = author ? *v.fields.author_input : *v.fields.graph_search_input;
      field.update(c, [&](auto& f, auto& fc) { f.set_value(text, w, fc); });
    });
  }
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    fail("usage: graph_filters REPO");
  const fs::path repo = fs::canonical(argv[1]);
  bench_window::private_home("graph-filters");
  std::printf("load average before: %s\n", paired::load_average().c_str());

  Window win(repo);
  const WorkspaceState& ws = win.state();

  // ---- filter: the cache from one filter context to the other and back, with a screen's rows.
  gv::FilterContext wide;
  wide.query = "fix";
  wide.show_tags = false;
  gv::FilterContext narrow = wide;
  narrow.author = "ann";
  narrow.window = gv::time_window(2);
  narrow.now = kelmo_core::clock::now_secs();
  gv::ListCache cache;
  cache.refresh(1, ws.graph_version, ws.commits, ws.graph_rows, wide); // texts lowered once
  const size_t wide_matches = cache.matches.size();
  paired::Times to_narrow, to_wide, git_filter;
  size_t narrow_matches = 0;
  for (int run = 0; run < 20; ++run) {
    const gv::FilterContext& to = run % 2 ? wide : narrow;
    const auto start = Clock::now();
    const double cpu = thread_cpu_ms();
    cache.refresh(1, ws.graph_version, ws.commits, ws.graph_rows, to);
    for (size_t i = 0; i < 27; ++i)
      cache.items.emplace(i, std::make_shared<const gv::GraphRowItem>(
                                    gv::row_item(ws.commits[i], &ws.graph_rows[i], cache.ctx)));
    (run % 2 ? to_wide : to_narrow).add({paired::ms_since(start), thread_cpu_ms() - cpu});
    if (!(run % 2))
      narrow_matches = cache.matches.size();
    if (run < 6)
      git_filter.add(paired::command({"git", "-C", repo.string(), "log", "--all", "--author=ann",
                                      "--since=7.days.ago", "-i", "--grep=fix", "--format=%H"}));
  }
  // Another repository, or one made more than a week ago, finds nothing: its figures would time
  // an empty search, so say so instead.
  if (wide_matches == 0 || narrow_matches == 0)
    fail(fmt::format("{} matches for \"fix\", {} with the author ann and the last 7 days: make the "
                     "repository again with bench/make_graph_repo.py DIR 100000 --people",
                     wide_matches, narrow_matches)
             .c_str());
  std::printf("matches: %zu for \"fix\", %zu with the author ann and the last 7 days\n",
              wide_matches, narrow_matches);
  paired::print_pair("filter on: ann, 7 days", to_narrow, "git log --author --since --grep",
                     git_filter);
  paired::print_pair("filter off: the search alone", to_wide, "git log --author --since --grep",
                     git_filter);

  // ---- step: graph_nav_match over the 5,000 matches and its frame, beside a frame alone.
  win.type("fix", false);
  win.draw();
  std::vector<double> calls, steps, plain;
  for (int i = 0; i < 300; ++i) {
    const double start = thread_cpu_ms();
    win.window->update([&](uifw::Window&, uifw::App& c) {
      win.root->update(c, [](RootView& v, Cx& rc) { v.graph_nav_match(false, rc); });
    });
    calls.push_back(thread_cpu_ms() - start);
    steps.push_back(calls.back() + win.draw());
    plain.push_back(win.draw());
  }
  std::printf("match step, the call alone: %s\n", median_line(calls).c_str());
  std::printf("match step with the frame that shows it: %s | the same frame without a step: "
              "median %.3f ms | %.2fx\n",
              median_line(steps).c_str(), median_of(plain), median_of(steps) / median_of(plain));

  // ---- frames with the drawer open on 200 files in tree form.
  win.type("", false);
  win.on_root([](RootView& v, uifw::Window&, Cx& c) {
    v.repo.graph_flags.drawer_file_tree = true;
    v.toggle_commit_expand(3, c);
  });
  win.wait([&] { return win.state().commit_files_loading == false; }, "the drawer never loaded");
  win.on_root([](RootView& v, uifw::Window&, Cx& c) {
    v.panels.commit_drawer = {1.0f, 1.0f, false};
    v.projects.ws->update(c, [](WorkspaceState& s, uifw::Context<WorkspaceState>&) {
      s.commit_files.clear();
      for (int i = 0; i < 200; ++i) {
        kelmo_core::diff::FileDiff f;
        f.path = fmt::format("src/module{}/part{}/file{}.rs", i % 7, i % 3, i);
        f.added = uint32_t(i % 40);
        f.removed = uint32_t(i % 9);
        s.commit_files.push_back(std::move(f));
      }
    });
  });
  win.draw();
  if (!win.window->update([](uifw::Window& w, uifw::App&) {
        return w.element_bounds_by_id("graph-drawer-files").has_value();
      }))
    fail("the drawer's files were not drawn");
  const std::optional<uifw::Bounds<uifw::Pixels>> list_box = win.window->update(
      [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("graph-list"); });
  if (!list_box)
    fail("the list was not drawn");
  std::vector<double> frames;
  for (int i = 0; i < 1000; ++i) {
    win.window->simulate_scroll_wheel(list_box->center(),
                                      uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(-600)}));
    frames.push_back(win.draw());
  }
  const std::vector<double> example = example_frames(kSize, frames.size());
  std::printf("graph tab with the drawer open, scrolling: %s | uifw example window median %.3f "
              "ms | %.2fx\n",
              median_line(frames).c_str(), median_of(example),
              median_of(frames) / median_of(example));
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
