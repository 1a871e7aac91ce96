// The git prompt's branch list over a project of 10,000 branches (9,000 local, 1,000 remote) at
// 1280 x 800 on the test platform: one frame per keystroke while a filter is typed and erased
// ("feature/1" and back, remote branches shown), each keystroke a real key into the prompt's
// field followed by the frame it causes. Beside it in the same run: the filter alone (lower-
// casing and searching the 10,000 names, what any list must do per keystroke) and a frame of
// the framework's example window. Prints the medians, the ratios and the load average.
// Run: build/bench/app_branch_list
#include "keel/text.h"
#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "overlay_demo.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include "frame_stats.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::GitPrompt;
using kelmo::views::root::RootView;

// One round is 18 keys, nine typed and nine erased, so 20 rounds give 360 timed keystrokes.
constexpr int kRounds = 20;
constexpr size_t kBranches = 10000;
// Shared by the prompt's window and the example window, so the ratio between their frames compares
// equal areas.
constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The index decides the kind: 100 gives "feature/100-Topic-3" (100 % 97 = 3), 9000 gives
// "origin/release/9000". The split at 9000 must agree with `is_remote` in branch_list_frames,
// which goes by the same index.
std::vector<std::string> branch_names() {
  std::vector<std::string> out;
  for (size_t i = 0; i < kBranches; ++i)
    out.push_back(i < 9000 ? fmt::format("feature/{}-Topic-{}", i, i % 97)
                           : fmt::format("origin/release/{}", i));
  return out;
}

// The keystrokes of one round: the filter typed, then erased.
std::vector<std::string> round_keys() {
  std::vector<std::string> keys;
  for (char c : std::string("feature/1"))
    keys.push_back(c == '/' ? "/" : std::string(1, c));
  // One backspace for each of the nine characters of "feature/1", so the field is empty again and
  // the next round starts from the same state. Change the count along with the text.
  for (size_t i = 0; i < 9; ++i)
    keys.push_back("backspace");
  return keys;
}

// The filter the list applies, without drawing anything: the peer of a keystroke's frame.
double filter_alone(const std::vector<std::string>& names) {
  std::vector<double> times;
  const std::string typed = "feature/1";
  // Summed over all prefixes and rounds and tested at the end, so the search has a result that is
  // used. The prefix "f" keeps the 9,000 local names, the full "feature/1" keeps 1,111 (indices 1,
  // 10-19, 100-199 and 1000-1999).
  size_t kept = 0;
  for (int r = 0; r < kRounds; ++r)
    for (size_t n = 1; n <= typed.size(); ++n) {
      const auto start = Clock::now();
      // Only the growing prefixes are timed, "f" up to "feature/1", which makes 9 samples a round.
      // Lowering the filter is part of the measured time, as is lowering each name.
      const std::string filter = keel::text::to_lower(typed.substr(0, n));
      for (const std::string& name : names)
        kept += keel::text::to_lower(name).find(filter) != std::string::npos;
      times.push_back(since(start));
    }
  if (kept == 0)
    std::fprintf(stderr, "app_branch_list: the filter kept nothing\n");
  return median_of(std::move(times));
}

double example_frame() {
  uifw::TestApp app;
  uifw::TestWindow window(app, uifw_example::open_overlay_demo(app.app(), kSize));
  // Work left from opening the window runs here, outside the timed frames.
  window.run_until_parked();
  std::vector<double> times;
  for (int i = 0; i < 200; ++i)
    window.update([&](uifw::Window& w, uifw::App& cx) {
      // The clock runs inside the callback, so what `update` itself does around it is not counted.
      const auto start = Clock::now();
      w.refresh();
      w.draw(cx);
      times.push_back(since(start));
    });
  return median_of(std::move(times));
}

// Times are in milliseconds. `median` and `worst` cover every keystroke of all rounds, typed and
// erased alike.
struct Frames {
  double median = 0;
  double worst = 0;
  size_t rows_built = 0;
  double frames_per_key = 0;
  std::array<double, 4> phases{}; // of the last frame of each keystroke: render and request
                                  // layout, layout, prepaint, paint
};

Frames branch_list_frames(const std::vector<std::string>& names) {
  uifw::TestApp app;
  uifw::App& cx = app.app();
  uifw::install_platform(cx, std::make_shared<uifw::RecordingPlatform>());
  plume_component::init(cx);
  uifw::set_asset_source(cx, std::make_shared<kelmo::app::KelmoAssets>());
  // Declared outside the window callback, which fills it, because the steps below reach into the
  // view to open the prompt and read its scroll range.
  std::optional<uifw::Entity<RootView>> root;
  uifw::WindowHandle handle = plume_base::root::open_window(
      cx, uifw::WindowOptions{kSize, "kelmo"}, [&](uifw::Window& w, uifw::App& c) -> uifw::AnyView {
        uifw::Entity<WorkspaceState> ws = c.new_entity<WorkspaceState>(
            [](uifw::Context<WorkspaceState>& s) { return WorkspaceState({}, s); });
        // The project is filled in by hand instead of being loaded from a repository. The branch
        // list is written straight into the state, so its version is raised here too, after the
        // last branch is in.
        ws.update(c, [&](WorkspaceState& s, uifw::Context<WorkspaceState>&) {
          s.root = "/home/dev/code/big";
          s.worktrees = {{.name = "big", .path = "/home/dev/code/big", .branch = "main"}};
          s.current = 0;
          for (size_t i = 0; i < names.size(); ++i)
            s.branches.push_back({.name = names[i], .time = 0, .is_remote = i >= 9000});
          ++s.branches_version;
        });
        root = c.new_entity<RootView>(
            [&](uifw::Context<RootView>& rc) { return RootView(ws, w, rc); });
        return *root;
      });
  uifw::TestWindow window(app, handle);
  window.run_until_parked();
  window.update([&](uifw::Window& w, uifw::App& c) {
    root->update(c, [&](RootView& v, uifw::Context<RootView>& rc) {
      v.projects.projects.push_back(*v.projects.ws); // the project frame, not the welcome page
      // Brings the 1,000 remote branches into the list, so it covers the same 10,000 names as
      // filter_alone.
      v.overlays.branch_list_remote = true;
      v.open_git_op(0, kelmo_core::GitOp::BranchSwitch, std::nullopt, w, rc);
      using Line = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;
      // Simulated keys go to whatever has the focus, so without this they would not reach the
      // filter field.
      v.fields.git_prompt_input->update(rc,
                                        [&](Line& s, uifw::Context<Line>& sc) { s.focus(w, sc); });
    });
  });
  window.run_until_parked();

  Frames out;
  std::vector<double> times;
  std::array<std::vector<double>, 4> phases;
  const auto frames_drawn = [&] {
    return window.update([](uifw::Window& w, uifw::App&) { return w.frames_drawn(); });
  };
  // Read after the prompt has settled, so the frames that opened it do not count towards
  // `frames_per_key`.
  const uint64_t frames_before = frames_drawn();
  const std::vector<std::string> keys = round_keys();
  for (int r = 0; r < kRounds; ++r)
    for (const std::string& key : keys) {
      const auto start = Clock::now();
      window.simulate_keystrokes(key); // the key, then the frame it causes
      // Taken before the timings are read below, which keeps that bookkeeping out of the sample.
      const double t = since(start);
      times.push_back(t);
      out.worst = std::max(out.worst, t);
      window.update([&](uifw::Window& w, uifw::App&) {
        const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        // Holds one frame only. If a key causes two, the phases describe the second while `t`
        // covers both, so the phases need not add up to the keystroke's time.
        const auto& f = w.last_frame_timings();
        phases[0].push_back(ms(f.request_layout));
        phases[1].push_back(ms(f.layout));
        phases[2].push_back(ms(f.prepaint));
        phases[3].push_back(ms(f.paint));
      });
    }
  // Divides by 20 * 18 = 360 keystrokes: 720 frames drawn would give 2.00.
  out.frames_per_key = static_cast<double>(frames_drawn() - frames_before) /
                       static_cast<double>(kRounds * keys.size());
  for (size_t i = 0; i < phases.size(); ++i)
    out.phases[i] = median_of(std::move(phases[i]));
  // Read once, after the last backspace, so this is the visible range of the unfiltered list.
  out.rows_built = window.update([&](uifw::Window&, uifw::App& c) {
    const auto range = root->read(c).scrolls.branch_list.visible_range();
    return range.end - range.start;
  });
  out.median = median_of(std::move(times));
  return out;
}

} // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("KELMO_NO_UPDATE", "1", 1);
  // mkdtemp writes the final name over the X's, so this must be a writable array. From then on it
  // holds the folder's path.
  char pattern[] = "/tmp/kelmo-branch-list-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("app_branch_list: mkdtemp");
    return 1;
  }
  // Home and ledger point into the temporary folder before any window is created, so the run does
  // not use the user's own.
  setenv("HOME", pattern, 1);
  setenv("KELMO_DB", (std::string(pattern) + "/kelmo.db").c_str(), 1);
  kelmo::i18n::set_language(kelmo::Lang::En);

  const std::vector<std::string> names = branch_names();
  const Frames list = branch_list_frames(names);
  const double filter = filter_alone(names);
  const double example = example_frame();

  double load[3] = {0, 0, 0};
  // Sampled after the three measurements. If the call fails, the zeros set above are printed.
  getloadavg(load, 3);
  std::printf("git prompt branch list, %zu branches, %d rounds of \"feature/1\" typed and erased "
              "(load average %.2f %.2f %.2f)\n",
              kBranches, kRounds, load[0], load[1], load[2]);
  std::printf("  keystroke + frame    median %7.3f ms  worst %7.3f ms  (%zu rows built)\n",
              list.median, list.worst, list.rows_built);
  std::printf("  per keystroke        %.2f frames; last frame: render+request %.3f, layout %.3f, "
              "prepaint %.3f, paint %.3f ms\n",
              list.frames_per_key, list.phases[0], list.phases[1], list.phases[2], list.phases[3]);
  // Above 1 the frame costs more than the bare search: 6 ms against 2 ms prints 3.00x.
  std::printf("  filter alone         median %7.3f ms  (frame / filter %.2fx)\n", filter,
              list.median / filter);
  std::printf("  uifw example window  median %7.3f ms  (frame / example %.2fx)\n", example,
              list.median / example);
  // With an error code the removal does not throw on a file system error, so a leftover folder
  // does not fail the run.
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return 0;
}
