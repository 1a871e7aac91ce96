// The settings panel's frames: the CPU time of the main window's frame at 1280 x 800 that opens
// the panel (its first, with the lines it shaped), of one frame with the panel open, at the top
// (General), scrolled through its body, and opened at the removal with its confirmation box, beside
// the framework's example window at the same size. The integration section shows a connected Claude
// Code with "Advanced" open (its twelve hook rows), the update row a failed check. Then the
// language switched from the panel, to Japanese and on to Chinese: the first frame in each language
// (every label new to the window, as the user meets it once a process; behind the panel, the
// project frame of a project with four worktrees) and the frames after it,
// with the lines each shaped. Before the opening and each switch the window waits for input as
// the desktop app's does, which makes the font engines ahead of the frames; `cold` skips that
// wait (the frames as a window meets them that never waited). With `ahead` the panel is first
// laid out ahead, part by part, as the main window does once it is still, so that the opening
// frame finds its lines shaped, and before each switch it is laid out in the new language, as
// the open panel does between frames (run it beside the bench without it: each process opens
// the panel once). `build/bench/settings_panel switch` runs only the opening and the switch (for
// profiling them). Each switch frame is also painted into the window's picture, as the desktop
// window presents it; the wait for input rasterises ahead the glyphs of the lines laid out,
// as the desktop app does, unless `unwarmed` (the switch frame's painting then rasterises
// them). Under callgrind, --toggle-collect='uifw::qt::FramePainter::paint(*' counts that
// painting alone.
#include <algorithm>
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
#include "qt/qt_text_system.h"
#include "rasterise.h"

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

uifw::TextSystem& text_system(bench_window::MainWindow& w) {
  return *w.window->update(
      [](uifw::Window& win, uifw::App&) { return &win.text_system().text_system(); });
}

bool warms = true; // false with `unwarmed`

// The rasterising ahead of the last wait for input: its CPU, its turns and its largest turn.
struct Warming {
  double total = 0, largest = 0;
  int turns = 0;
};
Warming warming;

// What the desktop app does while its windows wait for input, all of it: the text system makes
// the font engines that the next lines may ask for, and rasterises the glyphs of the lines laid
// out since.
void wait_for_input(bench_window::MainWindow& w) {
  auto* qt = dynamic_cast<uifw::qt::QtTextSystem*>(&text_system(w).platform());
  const uifw::Pixels rem =
      w.window->update([](uifw::Window& win, uifw::App&) { return win.rem_size(); });
  while (qt && qt->prepare_next_font(rem)) {
  }
  const float scale =
      w.window->update([](uifw::Window& win, uifw::App&) { return win.scale_factor(); });
  warming = {};
  for (bool more = qt && warms; more; ++warming.turns) {
    const double before = thread_cpu_ms();
    more = qt->warm_next_glyphs({&scale, 1});
    const double took = thread_cpu_ms() - before;
    warming.total += took;
    warming.largest = std::max(warming.largest, took);
  }
}

bool waits = true;  // false with `cold`
bool ahead = false; // true with `ahead`

// The panel's parts laid out ahead in `lang`, as the open panel does between the window's frames
// (this window's loading placeholders never stop moving, so it would not find such a moment).
void lay_out_ahead(bench_window::MainWindow& w, kelmo::Lang lang) {
  w.window->update([&](uifw::Window& win, uifw::App& cx) {
    for (size_t part = 0; settings::lay_out_ahead(part, lang, win, cx); ++part) {
    }
  });
}

// The first frame after switching to `lang`, and the median of the next ten, with the lines the
// text system shaped for each.
struct Switch {
  double first = 0, first_lines = 0, after = 0, after_lines = 0;
  double first_painted = 0; // the first frame's painting into the window's picture
  Warming warmed;           // the glyphs rasterised ahead of it
};

// The CPU time of painting the last frame into the window's picture.
double paint_picture(bench_window::MainWindow& w) {
  const double before = thread_cpu_ms();
  w.window->update([](uifw::Window& win, uifw::App& cx) { (void)rasterise(win, cx); });
  return thread_cpu_ms() - before;
}

Switch switch_to(bench_window::MainWindow& w, kelmo::Lang lang) {
  uifw::TextSystem& text = text_system(w);
  (void)paint_picture(w);
  if (ahead)
    lay_out_ahead(w, lang);
  Switch s;
  if (waits)
    wait_for_input(w);
  s.warmed = warming;
  kelmo::i18n::set_language(lang);
  uint64_t shaped = text.shape_count();
  s.first = w.draw();
  s.first_lines = static_cast<double>(text.shape_count() - shaped);
  s.first_painted = paint_picture(w);
  shaped = text.shape_count();
  std::vector<double> times;
  for (int i = 0; i < 10; ++i)
    times.push_back(w.draw());
  s.after = median_of(std::move(times));
  s.after_lines = static_cast<double>(text.shape_count() - shaped) / 10.0;
  return s;
}

double still_frames(bench_window::MainWindow& w, int n) {
  std::vector<double> times;
  for (int i = 0; i < n; ++i)
    times.push_back(w.draw());
  return median_of(std::move(times));
}

void print_switch(const char* language, const Switch& s) {
  std::printf("  first frame in %-8s CPU                %8.3f ms  (%.0f lines shaped)\n", language,
              s.first, s.first_lines);
  std::printf("  its painting into the picture, CPU          %8.3f ms\n", s.first_painted);
  if (s.warmed.turns > 0)
    std::printf("  its glyphs rasterised ahead, CPU            %8.3f ms  (%d turns, largest %.3f)\n",
                s.warmed.total, s.warmed.turns, s.warmed.largest);
  std::printf("  next frames in %-8s CPU                %8.3f ms  median (%.1f lines shaped)\n",
              language, s.after, s.after_lines);
}

} // namespace

int main(int argc, char** argv) {
  bool switch_only = false;
  for (int i = 1; i < argc; ++i) {
    switch_only = switch_only || std::string(argv[i]) == "switch";
    waits = waits && std::string(argv[i]) != "cold";
    ahead = ahead || std::string(argv[i]) == "ahead";
    warms = warms && std::string(argv[i]) != "unwarmed";
  }
  const std::filesystem::path folder = bench_window::private_home("settings-panel");
  setenv("KELMO_NO_TELEMETRY", "1", 1);
  // Behind the panel, the project frame of a project with four worktrees (in memory: no
  // repository is read), whose sidebar, tab and status bar a switch of language redraws too.
  bench_window::MainWindow w(
      "settings_panel", kSize, [](bench_window::MainWindow::WorkspaceState& s) {
        s.root = "/nonexistent/app";
        s.worktrees = {{.name = "app", .path = "/nonexistent/app", .branch = "main"},
                       {.name = "app-a", .path = "/nonexistent/app-a", .branch = "feature-a"},
                       {.name = "app-b", .path = "/nonexistent/app-b", .branch = "feature-b"},
                       {.name = "app-c", .path = "/nonexistent/app-c", .branch = "fix-c"}};
        s.current = 0;
      });
  w.on_root([](bench_window::MainWindow::RootView& v, uifw::Window&,
               bench_window::MainWindow::Cx&) { v.projects.projects.push_back(*v.projects.ws); });

  still_frames(w, 3);
  // Laid out ahead, part by part, as the application does once the window is still.
  double ahead_total = 0, ahead_worst = 0;
  if (ahead) {
    bool more = true;
    for (size_t part = 0; more; ++part) {
      const double before = thread_cpu_ms();
      more = w.window->update([&](uifw::Window& win, uifw::App& cx) {
        return settings::lay_out_ahead(part, kelmo::i18n::lang(), win, cx);
      });
      const double took = thread_cpu_ms() - before;
      ahead_total += took;
      ahead_worst = std::max(ahead_worst, took);
    }
    still_frames(w, 3);
  }
  uifw::TextSystem& text = text_system(w);
  if (waits)
    wait_for_input(w);
  // The panel's first frame, as the click that opens it draws it.
  const uint64_t shaped = text.shape_count();
  w.window->update(
      [&](uifw::Window&, uifw::App& cx) { settings::open_at(settings::kGeneral, cx); });
  const double opened = w.draw();
  const double opened_lines = static_cast<double>(text.shape_count() - shaped);
  open(w, settings::kGeneral);
  const auto print_opened = [&] {
    std::printf("  first frame of the panel, CPU               %8.3f ms  (%.0f lines shaped)\n",
                opened, opened_lines);
    if (ahead)
      std::printf("  laid out ahead, CPU                         %8.3f ms  (largest part %.3f)\n",
                  ahead_total, ahead_worst);
  };
  if (switch_only) {
    print_opened();
    still_frames(w, 3);
    print_switch("Japanese", switch_to(w, kelmo::Lang::Ja));
    print_switch("Chinese", switch_to(w, kelmo::Lang::Zh));
    std::filesystem::remove_all(folder);
    return 0;
  }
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
  open(w, settings::kGeneral);
  const Switch ja = switch_to(w, kelmo::Lang::Ja);
  const Switch zh = switch_to(w, kelmo::Lang::Zh);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("settings panel at 1280x800 (load average %.2f %.2f %.2f)\n", load[0], load[1],
              load[2]);
  std::printf("  frame, General at the top, CPU              %8.3f ms  median\n", top);
  std::printf("  frame scrolling the body, CPU               %8.3f ms  median\n", scroll);
  std::printf("  frame, removal confirmation open, CPU       %8.3f ms  median\n", removal);
  std::printf("  uifw example window frame, CPU              %8.3f ms  (panel / example %.1fx)\n",
              example, top / example);
  print_opened();
  print_switch("Japanese", ja);
  print_switch("Chinese", zh);
  std::filesystem::remove_all(folder);
  return 0;
}
