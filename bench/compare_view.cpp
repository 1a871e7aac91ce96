// The compare tab's hot paths, with git doing the same in the same run:
//   (a) the pair picker's branch filter over 10,000 branches, one keystroke at a time ("f",
//       "fe", … "feature/area-12", then back), beside `git for-each-ref | grep -i` over the
//       same 10,000 branches of a real repository;
//   (b) the CPU time of one frame of the main window at 1280 x 800 on the compare tab showing a
//       diff of 1,000 files with the file column in tree form (still frames, and frames
//       scrolling the column), beside a frame of the framework's example window; the picker's
//       second step over the 10,000 branches with a query typed.
// Prints the medians, the ratios and the load average. Run: build/bench/compare_view
#include "kelmo/views/compare_view.h"
#include "keel/process.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "kelmo_core/diff.h"
#include "plume_base/input/state.h"

#include "example_frame.h"
#include "frame_stats.h"
#include "main_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
using kelmo_core::branch::BranchInfo;
using kelmo_core::diff::DiffHunk;
using kelmo_core::diff::FileDiff;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr size_t kBranches = 10000;

double since_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Branch i: a mix of the names teams use, one in ten of them holding "feat" in some case.
std::string branch_name(size_t i) {
  switch (i % 10) {
  case 0:
    return fmt::format("feature/area-{}", i);
  case 1:
    return fmt::format("fix/issue-{}", i);
  case 2:
    return fmt::format("release/{}.{}", i / 100, i % 100);
  case 3:
    return fmt::format("user{}/spike-{}", i % 37, i);
  default:
    return fmt::format("topic-{}-work", i);
  }
}

std::vector<BranchInfo> branches() {
  std::vector<BranchInfo> out;
  for (size_t i = 0; i < kBranches; ++i)
    out.push_back({.name = branch_name(i)});
  return out;
}

// A repository with one commit and the 10,000 branches on it (written as packed references).
fs::path branch_repo(const fs::path& dir) {
  fs::create_directories(dir);
  auto git = [&](std::vector<std::string> args) {
    keel::process::Command cmd{.program = "git", .args = {"-C", dir.string()}};
    cmd.args.insert(cmd.args.end(), args.begin(), args.end());
    auto out = keel::process::run(cmd);
    return out ? out->out : std::string();
  };
  git({"init", "-q", "-b", "main"});
  git({"-c", "user.name=b", "-c", "user.email=b@example.com", "commit", "-q", "--allow-empty", "-m",
       "one"});
  std::string head = git({"rev-parse", "HEAD"});
  while (!head.empty() && head.back() == '\n')
    head.pop_back();
  std::ofstream packed(dir / ".git" / "packed-refs");
  packed << "# pack-refs with: peeled fully-peeled sorted \n";
  std::vector<std::string> refs;
  for (size_t i = 0; i < kBranches; ++i)
    refs.push_back("refs/heads/" + branch_name(i));
  std::sort(refs.begin(), refs.end());
  for (const std::string& r : refs)
    packed << head << ' ' << r << '\n';
  return dir;
}

// 1,000 files in nested folders (ten areas of ten modules of ten files), 12 changed lines each.
std::vector<FileDiff> thousand_files() {
  std::vector<FileDiff> files;
  for (size_t f = 0; f < 1000; ++f) {
    FileDiff d;
    d.path = fmt::format("src/area_{}/module_{}/file_{}.rs", f / 100, (f / 10) % 10, f % 10);
    std::string old;
    for (int i = 0; i < 40; ++i)
      old += fmt::format("    let value = compute(input, {});\n", i);
    d.old_text = std::make_shared<const std::string>(std::move(old));
    DiffHunk hunk{10, 10, {}, {}};
    for (int i = 0; i < 6; ++i) {
      hunk.removed.push_back(fmt::format("    let old = compute(input, {});", 10 + i));
      hunk.added.push_back(fmt::format("    let new = compute(input, {});", 10 + i));
    }
    d.added = d.removed = 6;
    d.hunks.push_back(std::move(hunk));
    d.status = f % 7 == 0 ? kelmo_core::diff::ChangeStatus::Added
                          : kelmo_core::diff::ChangeStatus::Modified;
    files.push_back(std::move(d));
  }
  return files;
}

// The main window on the compare tab over a project of three worktrees, the branches and the
// 1,000-file diff.
struct Window : bench_window::MainWindow {
  Window()
      : MainWindow("compare_view", kSize, [](WorkspaceState& s) {
          s.root = "/home/dev/code/big";
          s.worktrees = {{.name = "big", .path = "/home/dev/code/big", .branch = "main"},
                         {.name = "big-a", .path = "/home/dev/code/big-a", .branch = "fix/a"},
                         {.name = "big-b", .path = "/home/dev/code/big-b", .branch = "x"}};
          s.current = 0;
          s.branches = branches();
          ++s.branches_version;
          s.diff_left_ref = s.diff_left = "main";
          s.diff_right_ref = s.diff_right = "feature/area-10";
          s.diff_files = thousand_files();
        }) {
    update([](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
      v.projects.projects.push_back(*v.projects.ws); // the project frame, not the welcome page
      v.set_tab(kelmo::views::root::tab::kDiff, c);
    });
  }
  template <class F> void update(F f) { on_root(f); }
  // Median CPU of `n` frames, each asked for by a notify.
  double still_frames(int n) {
    std::vector<double> times;
    for (int i = 0; i < n; ++i) {
      const double before = thread_cpu_ms();
      update([](RootView&, uifw::Window&, uifw::Context<RootView>& c) { c.notify(); });
      times.push_back(thread_cpu_ms() - before);
    }
    return median_of(std::move(times));
  }
};

} // namespace

int main() {
  const fs::path tmp = bench_window::private_home("compare-view");

  // (a) The filter, one keystroke at a time: typing "feature/area-12" and deleting it again.
  const std::vector<BranchInfo> list = branches();
  const std::string word = "feature/area-12";
  std::vector<std::string> queries;
  for (size_t n = 1; n <= word.size(); ++n)
    queries.push_back(word.substr(0, n));
  for (size_t n = word.size() - 1; n >= 1; --n)
    queries.push_back(word.substr(0, n));
  dv::BranchFilter filter;
  const auto first = Clock::now();
  (void)filter.matches(list, 1, "");
  const double lowering = since_ms(first);
  std::vector<double> keys;
  size_t feat_matches = 0;
  for (int round = 0; round < 20; ++round)
    for (const std::string& q : queries) {
      const auto start = Clock::now();
      const size_t n = filter.matches(list, 1, q).size();
      keys.push_back(since_ms(start));
      if (q == "feat")
        feat_matches = n;
    }
  const double per_key = median_of(keys);
  const fs::path repo = branch_repo(tmp / "refs");
  std::vector<double> greps;
  size_t git_matches = 0;
  for (int i = 0; i < 9; ++i) {
    keel::process::Command cmd{
        .program = "sh",
        .args = {"-c", "git -C '" + repo.string() +
                           "' for-each-ref --format='%(refname:short)' refs/heads | grep -i feat"}};
    const auto start = Clock::now();
    auto out = keel::process::run(cmd);
    greps.push_back(since_ms(start));
    git_matches = out ? size_t(std::count(out->out.begin(), out->out.end(), '\n')) : 0;
  }
  const double grep = median_of(greps);

  // What the column computes on every frame from the 1,000 files: the entries and the tree.
  const std::vector<FileDiff> thousand = thousand_files();
  size_t tree_rows = 0;
  std::vector<double> trees;
  for (int i = 0; i < 50; ++i) {
    const auto start = Clock::now();
    tree_rows = dv::build_diff_tree(dv::changed_files(thousand, std::nullopt), {}).size();
    trees.push_back(since_ms(start));
  }
  const double tree_build = median_of(trees);

  // (b) The tab's frames.
  Window w;
  w.update([](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
    v.repo.diff_tree = true;
    c.notify();
  });
  const double tree_frame = w.still_frames(200);
  std::vector<double> scrolls;
  const uifw::Point<uifw::Pixels> column{uifw::px(390), uifw::px(500)};
  for (int i = 0; i < 200; ++i) {
    const double before = thread_cpu_ms();
    w.window->simulate_scroll_wheel(
        column, uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(i % 50 == 49 ? 9e5f : -84)}));
    scrolls.push_back(thread_cpu_ms() - before);
  }
  const double scroll_frame = median_of(scrolls);
  w.update([](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
    v.repo.diff_tree = false;
    c.notify();
  });
  const double flat_frame = w.still_frames(200);
  // The picker's second step over the 10,000 branches, "feat" typed.
  w.update([](RootView& v, uifw::Window& win, uifw::Context<RootView>& c) {
    v.repo.diff_picker_step = dv::kPickTo;
    v.repo.diff_pick_worktree = 1;
    using State = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
    v.fields.diff_branch_input->update(
        c, [&](State& f, uifw::Context<State>& fc) { f.set_value(std::string("feat"), win, fc); });
  });
  const double picker_frame = w.still_frames(200);
  const double example = example_frame_cpu_ms(kSize);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("compare tab (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
  std::printf("  branch filter, 10,000 branches, per keystroke %8.4f ms  median (worst %.4f ms; "
              "the names lowered once %.2f ms)\n",
              per_key, *std::max_element(keys.begin(), keys.end()), lowering);
  std::printf("  git for-each-ref | grep -i feat               %8.2f ms  (%zu matches; ours %zu; "
              "git / keystroke %.0fx)\n",
              grep, git_matches, feat_matches, grep / per_key);
  std::printf("  entries and tree of 1,000 files           %8.3f ms  median (%zu rows)\n",
              tree_build, tree_rows);
  std::printf("  frame, 1,000 files, tree form, CPU            %8.3f ms  median\n", tree_frame);
  std::printf("  frame scrolling the tree, CPU                 %8.3f ms  median\n", scroll_frame);
  std::printf("  frame, 1,000 files, list form, CPU            %8.3f ms  median\n", flat_frame);
  std::printf("  frame, picker step 2 over 10,000 branches     %8.3f ms  median\n", picker_frame);
  std::printf("  uifw example window frame, CPU                %8.3f ms  (tree frame / example "
              "%.1fx)\n",
              example, tree_frame / example);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
