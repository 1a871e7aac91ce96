// The commit graph tab on a 100,000-commit repository of bench/make_graph_repo.py (30 % merges,
// 40 branches, 200 tags), each case beside a peer in the same run:
//   frames  the main window at 1280 x 800 on the graph tab, scrolled from the first commit to
//           the last, 1,500 px a frame, the list asking for the next page of 200 as it nears
//           its end; the pages load between frames and are not timed. Per frame the thread's
//           processor time of one draw (render, layout, prepaint, paint) of the rows shown, and
//           of the wheel step itself (its event and the draw it causes, every row in it new,
//           its texts shaped for the first time; not the page it asks for, which the app
//           walks on a background thread): median, worst and the frames over 16 ms;
//           beside the framework's example window drawn as often.
//   paging  the background half of every load-more from the first page to the last
//           (kelmo_core::graph::GraphPages, 200 commits a page, texts and lane rows): the total
//           and the slowest page, beside one load_graph_filtered of 100,000 commits with its
//           layout, and `git log --all --date-order -n 100000 --format=%H`.
// Prints the load average before and after.
// Usage: bench/graph_view.sh, or graph_view REPO
#include "example_frame.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/graph.h"
#include "main_window.h"
#include "paired.h"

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
using Clock = std::chrono::steady_clock;
using kelmo::views::root::RootView;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr size_t kCommits = 100'000;

struct Frames {
  std::vector<double> cpu;
  double median() const { return cpu.empty() ? 0 : median_of(cpu); }
  double worst() const { return cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()); }
  size_t over(double ms) const {
    return size_t(std::count_if(cpu.begin(), cpu.end(), [&](double c) { return c > ms; }));
  }
};

// The frames of the rows shown and those of the wheel steps that brought them.
struct Scroll {
  Frames drawn, wheel;
};

void fail(const char* what) {
  bench_window::fail("graph_view", what);
}

// The graph tab scrolled from top to bottom; the number of frames drawn and the commits shown.
Scroll graph_frames(const fs::path& repo, size_t& shown) {
  bench_window::MainWindow win("graph_view", repo, kSize);
  const auto loaded = [&] { return !win.state().worktrees.empty() && !win.state().loading; };
  win.wait(loaded, "the graph never loaded", std::chrono::seconds(120));
  win.on_root([](RootView& v, uifw::Window&, bench_window::MainWindow::Cx& rc) {
    v.set_tab(kelmo::views::root::tab::kGraph, rc);
  });
  win.wait([&] { return !win.state().commits.empty() && !win.state().loading; },
           "the graph never loaded", std::chrono::seconds(120));
  win.draw();

  Scroll frames;
  const std::optional<uifw::Bounds<uifw::Pixels>> list_box = win.window->update(
      [](uifw::Window& w, uifw::App&) { return w.element_bounds_by_id("graph-list"); });
  if (!list_box)
    fail("the list was not drawn");
  const uifw::Point<uifw::Pixels> list = list_box->center();
  const uifw::UniformListScrollHandle handle_of = win.root->read(win.cx()).scrolls.graph_rows;
  for (;;) {
    // The step's event and the frame it causes. The test platform runs background work on
    // this thread when it runs queued work, so that is left out: the page the list asks for in
    // this frame is walked off the UI thread in the app.
    const double event_ms = win.window->update([&](uifw::Window& w, uifw::App& cx) {
      const double start = thread_cpu_ms();
      w.dispatch_input(uifw::ScrollWheelEvent{
                           list, uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(-1500)}), {},
                           uifw::TouchPhase::None},
                       cx);
      return thread_cpu_ms() - start;
    });
    frames.wheel.cpu.push_back(event_ms + win.draw());
    frames.drawn.cpu.push_back(win.draw());
    // The page the list asked for, untimed.
    win.wait([&] { return !win.state().graph_loading_more; }, "the graph never loaded",
             std::chrono::seconds(120));
    const uifw::ItemRange seen = handle_of.visible_range();
    if (!win.state().graph_has_more && seen.end >= win.state().commits.size())
      break;
  }
  shown = win.state().commits.size();
  return frames;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    fail("usage: graph_view REPO");
  const fs::path repo = fs::canonical(argv[1]);
  bench_window::private_home("graph-view");
  std::printf("load average before: %s\n", paired::load_average().c_str());

  // ---- paging
  paired::Times pages_total, one_load, git_log;
  double slowest_page = 0;
  size_t page_count = 0;
  for (int run = 0; run < 3; ++run) {
    pages_total.add(paired::in_child([&] {
      auto pages = kelmo_core::graph::GraphPages::open(repo, {}, std::nullopt, false, 0);
      if (!pages)
        fail("the pages did not open");
      for (size_t limit = kelmo::state::workspace::kGraphPage;; limit += 200) {
        auto page = pages->extend(limit);
        if (!page)
          fail("a page failed");
        if (pages->size() < limit)
          break;
      }
      if (pages->size() != kCommits)
        fail("the pages did not reach the last commit");
    }));
    one_load.add(paired::in_child([&] {
      auto nodes =
          kelmo_core::graph::load_graph_filtered(repo, kCommits, {}, std::nullopt, false, 0);
      if (!nodes || nodes->size() != kCommits)
        fail("the load did not give every commit");
      const auto rows = kelmo_core::graph::layout(*nodes);
      if (rows.size() != kCommits)
        fail("the layout lost rows");
    }));
    git_log.add(paired::command({"git", "-C", repo.string(), "log", "--all", "--date-order", "-n",
                                 std::to_string(kCommits), "--format=%H"}));
  }
  // The slowest page, timed in this process.
  {
    auto pages = kelmo_core::graph::GraphPages::open(repo, {}, std::nullopt, false, 0);
    if (!pages)
      fail("the pages did not open");
    for (size_t limit = 200;; limit += 200) {
      const auto start = Clock::now();
      auto page = pages->extend(limit);
      slowest_page = std::max(slowest_page, paired::ms_since(start));
      ++page_count;
      if (!page)
        fail("a page failed");
      if (pages->size() < limit)
        break;
    }
  }
  paired::print_pair("paging 200 a page to 100,000", pages_total, "one load of 100,000", one_load);
  paired::print_pair("paging 200 a page to 100,000", pages_total, "git log -n 100000", git_log);
  std::printf("pages: %zu, the slowest %.2f ms\n", page_count, slowest_page);

  // ---- frames
  size_t shown = 0;
  const Scroll scroll = graph_frames(repo, shown);
  const Frames example{example_frames(kSize, scroll.drawn.cpu.size())};
  for (const auto& [what, graph] : {std::pair<const char*, const Frames&>{"a draw", scroll.drawn},
                                    {"a wheel step", scroll.wheel}})
    std::printf("graph tab scrolled to commit %zu, %s: %zu frames, cpu median %.3f ms, worst "
                "%.3f ms, %zu over 16 ms | uifw example window median %.3f ms, worst %.3f ms | "
                "%.2fx\n",
                shown, what, graph.cpu.size(), graph.median(), graph.worst(), graph.over(16.0),
                example.median(), example.worst(),
                example.median() > 0 ? graph.median() / example.median() : 0.0);
  std::printf("load average after: %s\n", paired::load_average().c_str());
  return 0;
}
