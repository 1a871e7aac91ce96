// The diff text pane's hot paths, with the git command that states the same change beside them
// in the same run:
//   (a) build_rows over 1,000 files of 200 changed lines each, and over one file of 200,000
//       lines (a real working-tree diff, shown whole); a memo hit of RootView::diff_rows;
//       `git diff --stat` of the 200,000-line change for scale;
//   (b) the CPU time of one frame of the main window at 1280 x 800 on the diff tab while a
//       diff of 1,000,000 rows scrolls, beside a frame of the framework's example window;
//   (c) copying a selection of 100,000 rows (RootView::copy_diff_selection, clipboard and toast
//       included), beside copying the same bytes.
// Prints the medians, the ratios and the load average. Run: build/bench/diff_view
#include "kelmo/views/diff_view.h"
#include "keel/process.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/diff.h"

#include "example_frame.h"
#include "frame_stats.h"
#include "main_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace dv = kelmo::views::diff_view;
using Clock = std::chrono::steady_clock;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::diff::DiffHunk;
using kelmo_core::diff::FileDiff;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class F> double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(since_ms(start));
  }
  return median_of(std::move(times));
}

std::shared_ptr<const std::string> lines_text(size_t n, const char* pattern) {
  std::string text;
  for (size_t i = 1; i <= n; ++i) {
    text += fmt::format(fmt::runtime(pattern), i);
    text += '\n';
  }
  return std::make_shared<const std::string>(std::move(text));
}

// 1,000 files of 400 lines, each with 200 lines changed in 20 hunks of 10 (5 removed, 5 added).
std::vector<FileDiff> many_files() {
  std::vector<FileDiff> files;
  for (size_t f = 0; f < 1000; ++f) {
    FileDiff d;
    d.path = fmt::format("src/module_{:04}/file.rs", f);
    d.old_text = lines_text(400, "    let value = compute(input, {});");
    for (uint32_t h = 0; h < 20; ++h) {
      DiffHunk hunk{h * 20 + 5, h * 20 + 5, {}, {}};
      for (int i = 0; i < 5; ++i) {
        hunk.removed.push_back(fmt::format("    let old = compute(input, {});", h * 20 + 5 + i));
        hunk.added.push_back(fmt::format("    let new = compute(input, {});", h * 20 + 5 + i));
      }
      d.removed += 5;
      d.added += 5;
      d.hunks.push_back(std::move(hunk));
    }
    files.push_back(std::move(d));
  }
  return files;
}

// Line `i` as four base-36 digits: 200,000 distinct lines stay within the 1 MiB a diff reads
// as text.
std::string short_line(int i) {
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out(4, '0');
  for (int k = 3; k >= 0; --k, i /= 36)
    out[size_t(k)] = digits[i % 36];
  return out;
}

// A repository whose one file of 200,000 lines has every 100th line changed in the working tree.
fs::path big_file_repo(const fs::path& dir) {
  fs::create_directories(dir);
  auto git = [&](std::vector<std::string> args) {
    keel::process::Command cmd{.program = "git", .args = {"-C", dir.string()}};
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    (void)keel::process::run(cmd);
  };
  git({"init", "-q", "-b", "main"});
  {
    std::ofstream out(dir / "big.txt");
    for (int i = 1; i <= 200000; ++i)
      out << short_line(i) << '\n';
  }
  git({"add", "big.txt"});
  git({"-c", "user.name=b", "-c", "user.email=b@example.com", "commit", "-q", "-m", "big"});
  std::ofstream out(dir / "big.txt");
  for (int i = 1; i <= 200000; ++i)
    out << (i % 100 == 0 ? "ZZZZ" : short_line(i)) << '\n';
  return dir;
}

// One file of `n` old lines with a change every 1,000 lines, shown whole: n rows and more.
std::vector<FileDiff> long_file(size_t n) {
  FileDiff d;
  d.path = "huge.log";
  d.old_text = lines_text(n, "ln {}");
  for (uint32_t at = 500; at < n; at += 1000) {
    d.hunks.push_back(DiffHunk{at, at, {fmt::format("ln {}", at + 1)}, {"changed"}});
    ++d.added, ++d.removed;
  }
  return {std::move(d)};
}

struct Window : bench_window::MainWindow {
  explicit Window(std::vector<FileDiff> files)
      : MainWindow("diff_view", kSize, [&](WorkspaceState& s) {
          s.root = "/home/dev/code/big";
          s.worktrees = {{.name = "big", .path = "/home/dev/code/big", .branch = "main"}};
          s.current = 0;
          s.diff_left_ref = "main";
          s.diff_right_ref = "feature";
          s.diff_files = std::move(files);
        }) {
    update([](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
      v.projects.projects.push_back(*v.projects.ws); // the project frame, not the welcome page
      v.repo.diff_expanded.insert("huge.log");
      v.set_tab(kelmo::views::root::tab::kDiff, c);
    });
  }
  template <class F> void update(F f) { on_root(f); }
  uint64_t frames_drawn() {
    return window->update([](uifw::Window& win, uifw::App&) { return win.frames_drawn(); });
  }
  std::vector<FileDiff> files() { return state().diff_files; }
};

} // namespace

int main(int argc, char** argv) {
  // "frame" runs the scroll frames alone (for a profiler).
  const bool frame_only = argc > 1 && std::string(argv[1]) == "frame";
  const fs::path tmp = bench_window::private_home("diff-view");

  if (frame_only) {
    Window w(long_file(argc > 2 ? size_t(std::atol(argv[2])) : 999000));
    w.window->draw();
    for (int i = 0; i < (argc > 3 ? 2000 : 0); ++i) {
      w.window->simulate_scroll_wheel(
          {uifw::px(760), uifw::px(400)},
          uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(i % 100 == 99 ? 9e6f : -240)}));
      w.window->draw();
    }
    std::vector<double> frames;
    for (int i = 0; i < 200; ++i) {
      const double before = thread_cpu_ms();
      w.window->simulate_scroll_wheel(
          {uifw::px(760), uifw::px(400)},
          uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(i % 100 == 99 ? 9e6f : -240)}));
      frames.push_back(thread_cpu_ms() - before);
    }
    std::printf("frame median %.3f ms\n", median_of(frames));
    frames.clear();
    for (int i = 0; i < 200; ++i) {
      const double before = thread_cpu_ms();
      w.update([](RootView&, uifw::Window&, uifw::Context<RootView>& c) { c.notify(); });
      frames.push_back(thread_cpu_ms() - before);
    }
    std::printf("still frame median %.3f ms\n", median_of(frames));
    return 0;
  }
  // (a) Building rows.
  const std::vector<FileDiff> many = many_files();
  size_t many_rows = 0;
  const double build_many = median_ms(9, [&] { many_rows = dv::build_rows(many, {}, {}).size(); });
  const fs::path repo = big_file_repo(tmp / "big");
  auto big = kelmo_core::diff::compute_worktree_diff(repo);
  if (!big || big->files.size() != 1) {
    std::fprintf(stderr, "diff_view: the 200,000-line diff did not compute\n");
    return 1;
  }
  const dv::PathSet whole = {big->files[0].path};
  size_t big_rows = 0;
  const double build_big =
      median_ms(9, [&] { big_rows = dv::build_rows(big->files, whole, {}).size(); });
  const double build_big_changes = median_ms(9, [&] { (void)dv::build_rows(big->files, {}, {}); });
  const double git_stat = median_ms(5, [&] {
    keel::process::Command cmd{.program = "git", .args = {"-C", repo.string(), "diff", "--stat"}};
    (void)keel::process::run(cmd);
  });

  // (b) and the memo: the main window on the diff tab over 1,000,000 rows.
  Window w(long_file(999000));
  const std::vector<FileDiff> shown = w.files();
  size_t rows = 0;
  std::vector<double> hits;
  w.update([&](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
    rows = v.diff_rows(shown, std::nullopt, c).size();
    for (int i = 0; i < 2000; ++i) {
      const auto start = Clock::now();
      const dv::DiffRows again = v.diff_rows(shown, std::nullopt, c);
      hits.push_back(since_ms(start) * 1000.0);
      if (again.size() != rows)
        std::fprintf(stderr, "diff_view: the memo missed\n");
    }
  });
  const double hit_us = median_of(hits);
  w.window->draw();
  // Each wheel step is dispatched and draws the one frame it causes (the test platform draws a
  // window left dirty); the time is divided by the frames drawn.
  std::vector<double> frames;
  const uifw::Point<uifw::Pixels> middle{uifw::px(760), uifw::px(400)};
  uint64_t drawn = 0;
  for (int i = 0; i < 400; ++i) {
    const uint64_t before_frames = w.frames_drawn();
    const double before = thread_cpu_ms();
    w.window->simulate_scroll_wheel(
        middle, uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(i % 100 == 99 ? 9e6f : -240)}));
    const uint64_t n = w.frames_drawn() - before_frames;
    drawn += n;
    frames.push_back((thread_cpu_ms() - before) / double(std::max<uint64_t>(n, 1)));
  }
  const double frame = median_of(frames);
  const double example = example_frame_cpu_ms(kSize);
  // The same window on the diff tab without rows: what the frame costs besides the list.
  Window empty({});
  empty.window->draw();
  std::vector<double> bare;
  for (int i = 0; i < 200; ++i) {
    const double before = thread_cpu_ms();
    empty.update([](RootView&, uifw::Window&, uifw::Context<RootView>& c) { c.notify(); });
    bare.push_back(thread_cpu_ms() - before);
  }
  const double bare_frame = median_of(bare);

  // (c) Copying 100,000 rows.
  size_t copied = 0;
  std::vector<double> copies;
  for (int i = 0; i < 5; ++i)
    w.update([&](RootView& v, uifw::Window& win, uifw::Context<RootView>& c) {
      v.repo.diff_sel_anchor = dv::SelPos{2, 1};
      v.repo.diff_sel_head = dv::SelPos{100002, 2};
      const auto start = Clock::now();
      v.copy_diff_selection(win, c);
      copies.push_back(since_ms(start));
    });
  w.window->update([&](uifw::Window&, uifw::App& cx) {
    const auto item = uifw::platform(cx).read_from_clipboard();
    copied = item ? item->text.size() : 0;
  });
  const double copy = median_of(copies);
  const std::string bytes(copied, 'x');
  const double memcpy_ms = median_ms(5, [&] {
    std::string c = bytes;
    if (c.size() != copied)
      std::abort();
  });

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("diff text pane (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
  std::printf("  build_rows 1,000 files x 200 changes  %8.2f ms  (%zu rows)\n", build_many,
              many_rows);
  std::printf("  build_rows 200,000-line file whole    %8.2f ms  (%zu rows)\n", build_big,
              big_rows);
  std::printf("  build_rows the same, changes only     %8.2f ms\n", build_big_changes);
  std::printf("  git diff --stat of that change        %8.2f ms  (build / git %.2fx)\n", git_stat,
              build_big / git_stat);
  std::printf("  memo hit                              %8.3f us\n", hit_us);
  std::printf("  scroll frame, %zu rows, CPU          %8.3f ms  median, worst %.3f ms (%llu "
              "frames for 400 wheel steps)\n",
              rows, frame, *std::max_element(frames.begin(), frames.end()),
              static_cast<unsigned long long>(drawn));
  std::printf("  the same window without rows, CPU     %8.3f ms  (frame / without rows %.2fx)\n",
              bare_frame, frame / bare_frame);
  std::printf("  uifw example window frame, CPU        %8.3f ms  (frame / example %.2fx)\n",
              example, frame / example);
  std::printf("  copy of 100,000 rows (%zu bytes)   %8.2f ms  (copy / bare copy of the bytes "
              "%.1fx)\n",
              copied, copy, copy / memcpy_ms);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
