// The turn timeline's heaviest paths, with git doing the same in the same run, over a real
// repository and a real ledger of 500 turns of one worktree (20 files each, a new session
// every 5 turns, every turn's checkpoint a real commit changing its 20 files):
//   (a) the CPU time of one frame of the main window at 1280 x 800 on the agent tab with the
//       right-hand panel's turn list open (still frames, and frames scrolling the list), the
//       same with the list folded to its header (the difference is the list's own share), and
//       of the agent tab showing a turn's detail with its diff, beside a frame of the
//       framework's example window;
//   (b) selecting a turn until its diff is drawn (the wall time from the click to the frame
//       showing the computed changes), beside `git diff --stat <checkpoint>^ <checkpoint>`.
// Prints the medians, the ratios and the load average. Run: build/bench/timeline_view
#include "keel/process.h"
#include "kelmo_net/ledger.h"

#include "example_frame.h"
#include "frame_stats.h"
#include "main_window.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_window::MainWindow;
using RootView = MainWindow::RootView;
using WorkspaceState = MainWindow::WorkspaceState;

constexpr const char* kBench = "timeline_view";
constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr int kTurns = 500;
constexpr int kFiles = 20;

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string git(const fs::path& dir, std::vector<std::string> args) {
  keel::process::Command cmd{
      .program = "git",
      .args = {"-C", dir.string(), "-c", "user.name=b", "-c", "user.email=b@example.com"}};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  auto out = keel::process::run(cmd);
  if (!out || !out->success())
    bench_window::fail(kBench, "a git command failed");
  std::string text = out->out;
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  return text;
}

std::string file_path(int f) {
  return fmt::format("src/area_{}/file_{}.rs", f % 4, f);
}

void write_files(const fs::path& repo, const char* what) {
  for (int f = 0; f < kFiles; ++f) {
    const fs::path p = repo / file_path(f);
    fs::create_directories(p.parent_path());
    std::ofstream out(p);
    for (int line = 0; line < 200; ++line)
      out << fmt::format("    let v{} = {}({});\n", line, line % 20 == 7 ? what : "base", line);
  }
}

// The repository and its checkpoint: one commit changing 20 files, 10 lines each.
std::pair<fs::path, std::string> make_repo(const fs::path& dir) {
  const fs::path repo = dir / "repo";
  fs::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  write_files(repo, "base");
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "base"});
  write_files(repo, "agent");
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "checkpoint"});
  return {fs::canonical(repo), git(repo, {"rev-parse", "HEAD"})};
}

// 500 turns of the worktree through the ledger's own API, a new session every 5 turns.
void record_turns(const fs::path& db, const fs::path& repo, const std::string& checkpoint) {
  auto ledger = kelmo_net::ledger::Ledger::open(db);
  if (!ledger)
    bench_window::fail(kBench, "the ledger cannot be opened");
  std::vector<std::string> files;
  for (int f = 0; f < kFiles; ++f)
    files.push_back(file_path(f));
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  for (int i = 0; i < kTurns; ++i) {
    const kelmo_net::ledger::Turn turn{
        .ts = now - (kTurns - i) * 60,
        .session = fmt::format("session-{}", i / 5),
        .workdir = repo,
        .branch = "main",
        .prompt = fmt::format("Change number {} of the area files, keeping the tests green", i),
        .summary = "Done: the area files changed.",
        .checkpoint = checkpoint,
        .files = files};
    if (!ledger->record_turn(turn))
      bench_window::fail(kBench, "a turn cannot be recorded");
  }
}

double median_draws(MainWindow& w, int n) {
  std::vector<double> times;
  for (int i = 0; i < n; ++i)
    times.push_back(w.draw());
  return median_of(std::move(times));
}

} // namespace

int main() {
  const fs::path folder = bench_window::private_home(kBench);
  const auto [repo, checkpoint] = make_repo(folder);
  record_turns(folder / "kelmo.db", repo, checkpoint);

  MainWindow w(kBench, repo, kSize);
  w.on_root([](RootView& v, uifw::Window&, MainWindow::Cx& c) {
    v.set_tab(kelmo::views::root::tab::kAi, c);
    v.show_right_tab(true, c);
  });
  w.wait([&] { return w.state().turns.size() == size_t(kTurns); }, "the turns never loaded");
  w.on_root([](RootView&, uifw::Window&, MainWindow::Cx& c) { c.notify(); });
  const auto list = w.window->update(
      [](uifw::Window& win, uifw::App&) { return win.element_bounds_by_id("timeline-turns"); });
  if (!list)
    bench_window::fail(kBench, "the turn list is not drawn");

  // (a) Frames with the list open, still and scrolling.
  const double still = median_draws(w, 200);
  std::vector<double> scrolls;
  const uifw::Point<uifw::Pixels> inside{list->origin.x + uifw::px(40),
                                         list->origin.y + uifw::px(40)};
  for (int i = 0; i < 200; ++i) {
    const double before = thread_cpu_ms();
    w.window->simulate_scroll_wheel(
        inside, uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(i % 50 == 49 ? 9e5f : -96)}));
    scrolls.push_back(thread_cpu_ms() - before);
  }
  const double scroll = median_of(scrolls);

  // The same tab with the list folded to its header: what the list itself costs is the rest.
  const auto fold = [&](bool folded) {
    w.on_root([folded](RootView& v, uifw::Window&, MainWindow::Cx& c) {
      v.panels.turns_collapsed = folded;
      const float at = folded ? 0.0f : 1.0f;
      v.panels.turn_list = kelmo::views::slide::Slide{at, at, !folded, false};
      c.notify();
    });
  };
  fold(true);
  const double folded = median_draws(w, 200);
  fold(false);

  // (b) A click on a turn until the frame shows its diff, alternating two turns.
  std::vector<double> selects;
  for (int i = 0; i < 30; ++i) {
    const size_t index = size_t(i % 2);
    const auto start = Clock::now();
    w.on_root([&](RootView& v, uifw::Window&, MainWindow::Cx& c) {
      v.projects.ws->update(c, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& sc) {
        s.select_turn(index, sc);
      });
      v.open_turn(c);
    });
    w.wait([&] { return !w.state().inspected_computing && !w.state().inspected_files.empty(); },
           "the turn's diff never came");
    (void)w.draw();
    selects.push_back(since_ms(start));
  }
  const double select = median_of(selects);
  const size_t shown_files = w.state().inspected_files.size();
  const double detail = median_draws(w, 100);

  std::vector<double> stats;
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    (void)git(repo, {"diff", "--stat", checkpoint + "^", checkpoint});
    stats.push_back(since_ms(start));
  }
  const double stat = median_of(stats);
  const double example = example_frame_cpu_ms(kSize);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("turn timeline, %d turns x %d files (load average %.2f %.2f %.2f)\n", kTurns, kFiles,
              load[0], load[1], load[2]);
  std::printf("  frame, agent tab with the turn list, CPU      %8.3f ms  median\n", still);
  std::printf("  frame scrolling the turn list, CPU            %8.3f ms  median\n", scroll);
  std::printf("  frame, the list folded to its header, CPU     %8.3f ms  median (the list's "
              "own share %.3f ms)\n",
              folded, still - folded);
  std::printf("  frame, the turn's detail with its diff, CPU   %8.3f ms  median\n", detail);
  std::printf("  uifw example window frame, CPU                %8.3f ms  (list frame / example "
              "%.1fx)\n",
              example, still / example);
  std::printf("  select a turn until its diff is drawn, wall   %8.2f ms  median (%zu files)\n",
              select, shown_files);
  std::printf("  git diff --stat <checkpoint>^ <checkpoint>    %8.2f ms  (select / git %.2fx)\n",
              stat, select / stat);
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
