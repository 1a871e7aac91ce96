// The settings panel's frames: the CPU time of one frame of the main window at 1280 x 800 with
// the panel open, at the top (General), scrolled through its body, and opened at the removal
// with its confirmation box, beside the framework's example window at the same size. The
// integration section shows a connected Claude Code with "Advanced" open (its twelve hook rows),
// the update row a failed check.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "example_frame.h"
#include "frame_stats.h"
#include "kelmo/claude_integration.h"
#include "kelmo/views/cards.h"
#include "kelmo/views/claude_section.h"
#include "kelmo/views/settings.h"
#include "main_window.h"

namespace {

namespace ci = kelmo::claude_integration;
namespace cs = kelmo::views::claude_section;
namespace cards = kelmo::views::cards;
namespace settings = kelmo::views::settings;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};

// Connected, every hook in place.
ci::Status connected() {
  ci::Status s;
  s.dir = "/home/dev/.claude/kelmo";
  s.settings_path = "/home/dev/.claude/settings.json";
  s.program = "/home/dev/.kelmo/bin/kelmo";
  s.installed = true;
  for (const ci::HookSpec& spec : ci::kHooks)
    s.hooks.push_back(ci::HookStatus{.command = "\"/home/dev/.claude/kelmo/agent-hook.sh\"",
                                     .script_program = "/home/dev/.kelmo/bin/kelmo",
                                     .key = std::string(spec.key),
                                     .event = std::string(spec.event),
                                     .matcher = std::string(spec.matcher),
                                     .script = spec.script,
                                     .enabled = true,
                                     .present = true,
                                     .script_ok = true,
                                     .script_current = true});
  return s;
}

// Opens the panel at `section` with the states the frames show, set once the opening's own
// reads have come back, and lets the scroll retry run.
void open(bench_window::MainWindow& w, size_t section) {
  w.window->update([&](uifw::Window&, uifw::App& cx) { settings::open_at(section, cx); });
  w.window->run_until_parked();
  w.window->update([](uifw::Window&, uifw::App& cx) {
    cx.update_global<cs::ClaudeState>([](cs::ClaudeState& s, uifw::App&) {
      s.status = connected();
      s.details_open = true;
      s.mcp = ci::McpStatus::Registered;
    });
    cx.update_global<cards::UpdateState>([](cards::UpdateState& s, uifw::App&) {
      s.bundle = "/opt/kelmo";
      s.manual = cards::ManualCheck{cards::ManualCheck::Kind::CheckFailed, "Download failed: 404"};
    });
  });
  w.app.advance_clock(std::chrono::milliseconds(settings::kScrollRetryMs));
  w.window->run_until_parked();
}

double still_frames(bench_window::MainWindow& w, int n) {
  std::vector<double> times;
  for (int i = 0; i < n; ++i)
    times.push_back(w.draw());
  return median_of(std::move(times));
}

} // namespace

int main() {
  const std::filesystem::path folder = bench_window::private_home("settings-panel");
  setenv("KELMO_NO_TELEMETRY", "1", 1);
  bench_window::MainWindow w("settings_panel", kSize,
                             [](bench_window::MainWindow::WorkspaceState&) {});

  open(w, settings::kGeneral);
  const double top = still_frames(w, 200);
  std::vector<double> scrolls;
  const uifw::Point<uifw::Pixels> body{uifw::px(640), uifw::px(400)};
  for (int i = 0; i < 200; ++i) {
    const double before = thread_cpu_ms();
    w.window->simulate_scroll_wheel(
        body, uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(i % 20 == 19 ? 9e5f : -60)}));
    scrolls.push_back(thread_cpu_ms() - before);
  }
  const double scroll = median_of(std::move(scrolls));
  open(w, settings::kRemove);
  const double removal = still_frames(w, 200);
  const double example = example_frame_cpu_ms(kSize);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("settings panel at 1280x800 (load average %.2f %.2f %.2f)\n", load[0], load[1],
              load[2]);
  std::printf("  frame, General at the top, CPU              %8.3f ms  median\n", top);
  std::printf("  frame scrolling the body, CPU               %8.3f ms  median\n", scroll);
  std::printf("  frame, removal confirmation open, CPU       %8.3f ms  median\n", removal);
  std::printf("  uifw example window frame, CPU              %8.3f ms  (panel / example %.1fx)\n",
              example, top / example);
  std::filesystem::remove_all(folder);
  return 0;
}
