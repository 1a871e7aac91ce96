// The main window's agent tab on the test platform with eight terminal tabs of one worktree in
// its title bar (seven agents showing their titles, the eighth shown), the shown tab's child
// printing full screens in a loop (`cat` of 16 prepared screens, again and again). Each frame
// lets at least 4 ms of the child's output arrive, until the terminal's text changed, without
// drawing, then draws the window (render, layout, prepaint, paint into the scene) and takes the
// UI thread's CPU time and the wall time of it: a frame with a new screen. At once after it the
// window is drawn again, nothing new in it (what a frame costs when something else asked for
// it, the cursor or the tab strip). Cases: the window at 1280 x 800, and a window as large as
// makes the shown terminal 200 x 50; beside them in the same run, the terminal view alone in a
// window of that 200 x 50 grid with the same child, as the terminal's own benchmark draws it.
// Prints the medians, the frame rates they allow, the ratio to the terminal alone and the load
// average.
// Run: build/bench/agent_pane
#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "plume_term/terminal.h"
#include "plume_term/terminal_view.h"
#include "plume_term/vt/term.h"
#include "uifw/assets.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include "frame_stats.h"

#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using plume_term::terminal::Terminal;
using plume_term::terminal_view::TerminalView;

constexpr int kFrames = 300;
constexpr uint32_t kColumns = 200;
constexpr uint32_t kLines = 50;

struct Result {
  std::string name;
  double cpu_ms = 0, wall_ms = 0;   // frames with a new screen
  double redraw_cpu_ms = 0;         // the same frame drawn again
  uint32_t columns = 0, lines = 0;
};

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "agent_pane: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// 16 full screens of 200 x 50 in files 0 … 15 of `dir`, each drawn from the top-left corner,
// coloured words on some lines; every screen differs from the one before.
void write_screens(const fs::path& dir) {
  const char* words[] = {"alpha", "beta", "gamma", "delta", "kelmo", "commit", "branch", "diff"};
  fs::create_directories(dir);
  for (int frame = 0; frame < 16; ++frame) {
    std::string out = "\x1b[H";
    for (uint32_t line = 0; line < kLines; ++line) {
      uint32_t col = 0;
      int w = int(line) + frame;
      while (col + 10 < kColumns) {
        const std::string word = fmt::format("{}{}", words[w % 8], (w * 7 + frame) % 100);
        if (line % 3 == 0)
          out += fmt::format("\x1b[{}m{}\x1b[0m ", 31 + w % 7, word);
        else
          out += word + ' ';
        col += uint32_t(word.size()) + 1;
        ++w;
      }
      out += "\x1b[K";
      if (line + 1 < kLines)
        out += "\r\n";
    }
    std::ofstream(dir / fmt::format("{:02}", frame), std::ios::binary) << out;
  }
}

// A full screen every 5 ms or so, for ever: a child that never pauses would leave the window's
// queue never empty.
std::vector<std::string> flood_args(const fs::path& screens) {
  return {"-c", "cd '" + screens.string() +
                    "'; while :; do for f in *; do cat \"$f\"; sleep 0.005; done; done"};
}

// The cells of the terminal's top line: each screen of the child's starts with its own.
std::vector<plume_term::vt::Cell> top_line(const Terminal& terminal) {
  return terminal.with_term([](const plume_term::vt::Term& t) {
    const auto cells = t.renderable_content().row(0).cells();
    return std::vector<plume_term::vt::Cell>(cells.begin(), cells.end());
  });
}

// `kFrames` frames of `window`, each after at least 4 ms of the child's output and once the
// terminal `shown` holds shows a screen it did not at the frame before; the app's work runs in
// between, the window is not drawn.
Result frames(const std::string& name, uifw::TestApp& app, uifw::TestWindow& window,
              const std::function<const Terminal&()>& shown) {
  std::vector<double> cpu, wall, redraw;
  const auto draw = [&] {
    return window.update([&](uifw::Window& w, uifw::App& cx) {
      const double cpu_start = thread_cpu_ms();
      const auto start = Clock::now();
      w.refresh();
      w.draw(cx);
      return std::pair{thread_cpu_ms() - cpu_start,
                       std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
    });
  };
  std::vector<plume_term::vt::Cell> seen = top_line(shown());
  for (int i = 0; i < kFrames; ++i) {
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    for (auto until = Clock::now() + std::chrono::milliseconds(4);
         Clock::now() < until || top_line(shown()) == seen;) {
      if (Clock::now() > give_up) {
        std::fprintf(stderr, "agent_pane: %s: the child stopped printing\n", name.c_str());
        std::exit(1);
      }
      app.run_until_parked();
    }
    seen = top_line(shown());
    const auto [frame_cpu, frame_wall] = draw();
    cpu.push_back(frame_cpu);
    wall.push_back(frame_wall);
    redraw.push_back(draw().first);
  }
  const plume_term::terminal::TermSize& size = shown().size();
  return Result{name, median_of(cpu), median_of(wall), median_of(redraw), size.columns,
                size.screen_lines};
}

// Lets the window run (real time passing) until `ready` holds; ends the process after 60 s.
void wait_for(const std::string& name, uifw::TestWindow& window,
              const std::function<bool()>& ready) {
  for (auto give_up = Clock::now() + std::chrono::seconds(60); !ready();) {
    if (Clock::now() > give_up) {
      std::fprintf(stderr, "agent_pane: %s never got ready\n", name.c_str());
      std::exit(1);
    }
    window.run_until_parked();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void start_kit(uifw::TestApp& app) {
  uifw::install_platform(app.app(), std::make_shared<uifw::RecordingPlatform>());
  uifw::set_asset_source(app.app(), std::make_shared<kelmo::app::KelmoAssets>());
  plume_component::init(app.app());
}

// The main window on `repo`'s agent tab with the eight tabs, the last shown.
Result window_case(const std::string& name, const fs::path& repo, const fs::path& screens,
                   uifw::Size<uifw::Pixels> size) {
  uifw::TestApp app;
  start_kit(app);
  std::optional<uifw::Entity<RootView>> root;
  uifw::WindowHandle handle = plume_base::root::open_window(
      app.app(), uifw::WindowOptions{size, "kelmo"},
      [&](uifw::Window& w, uifw::App& cx) -> uifw::AnyView {
        uifw::Entity<WorkspaceState> ws = cx.new_entity<WorkspaceState>(
            [&](uifw::Context<WorkspaceState>& c) { return WorkspaceState(repo, c); });
        root =
            cx.new_entity<RootView>([&](uifw::Context<RootView>& c) { return RootView(ws, w, c); });
        return *root;
      });
  uifw::TestWindow window(app, handle);
  wait_for(name, window,
           [&] { return !root->read(app.app()).projects.ws->read(app.app()).worktrees.empty(); });
  window.update([&](uifw::Window& w, uifw::App& cx) {
    root->update(cx, [&](RootView& v, uifw::Context<RootView>& c) {
      const char* titles[] = {"\\342\\234\\263 Fix the build", "\\342\\240\\202 Add retries",
                              "\\342\\234\\263 Claude Code", "\\342\\240\\202 Port the parser"};
      for (int i = 0; i < 7; ++i)
        v.push_terminal(
            repo, repo, "/bin/sh",
            {"-c", fmt::format("printf '\\033]0;{}\\007'; exec sleep 600", titles[i % 4])}, true,
            i == 5 ? "codex" : "claude", w, c);
      v.push_terminal(repo, repo, "/bin/sh", flood_args(screens), true, "claude", w, c);
    });
  });
  const auto shown = [&]() -> const Terminal& {
    const auto& wt = root->read(app.app()).agents.terminals.at(repo);
    return wt.tabs.at(wt.active).view->read(app.app()).terminal().read(app.app());
  };
  // The first frames lay the terminal out at its size.
  for (auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;)
    window.run_until_parked();
  return frames(name, app, window, shown);
}

// The terminal view alone at 200 x 50 cells with the same child.
Result terminal_alone(const fs::path& screens) {
  uifw::TestApp app;
  start_kit(app);
  uifw::Font font;
  font.family = "JetBrains Mono";
  font.ligatures = false;
  uifw::TextSystem& text = app.app().text_system();
  const float cell = text.advance(text.font_id(font), uifw::px(13), U'm').value;
  std::optional<uifw::Entity<TerminalView>> view;
  uifw::WindowHandle handle = app.app().open_window(
      uifw::WindowOptions{{uifw::px(cell * kColumns + 1), uifw::px(16.0f * kLines + 1)}, "term"},
      [&](uifw::Window& w, uifw::App& cx) -> uifw::AnyView {
        plume_term::terminal::TerminalOptions options;
        options.program = "/bin/sh";
        options.args = flood_args(screens);
        keel::Result<uifw::Entity<Terminal>> term =
            Terminal::spawn(std::move(options), RootView::ai_terminal_theme(cx), cx);
        if (!term) {
          std::fprintf(stderr, "agent_pane: %s\n", term.error().message().c_str());
          std::exit(1);
        }
        view = TerminalView::create(*term, w, cx);
        return *view;
      });
  uifw::TestWindow window(app, handle);
  for (auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;)
    window.run_until_parked();
  return frames("terminal view alone", app, window, [&]() -> const Terminal& {
    return view->read(app.app()).terminal().read(app.app());
  });
}

} // namespace

int main() {
  kelmo::i18n::set_language(kelmo::Lang::En);
  std::string pattern = (fs::temp_directory_path() / "kelmo-agent-pane-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    return 1;
  const fs::path dir = pattern;
  const fs::path home = dir / "home";
  fs::create_directories(home / ".kelmo");
  setenv("HOME", home.c_str(), 1);
  setenv("KELMO_DB", (dir / "kelmo.db").c_str(), 1);
  const fs::path repo = dir / "repo";
  sh(fmt::format("set -e; mkdir -p '{0}'; cd '{0}'; git init -q -b main; echo a > a.txt; "
                 "git add -A; git -c user.name=b -c user.email=b@b commit -q -m first",
                 repo.string()));
  const fs::path screens = dir / "screens";
  write_screens(screens);

  std::vector<Result> results;
  results.push_back(terminal_alone(screens));
  results.push_back(
      window_case("agent tab, 1280x800", repo, screens, {uifw::px(1280), uifw::px(800)}));
  // Wide and tall enough that the shown terminal is 200 x 50 beside the sidebar and the panel.
  results.push_back(
      window_case("agent tab, 200x50 terminal", repo, screens, {uifw::px(2112), uifw::px(884)}));

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("median of %d frames, each with a new screen of a child printing full screens, "
              "and of the same frames drawn again (load average %.2f %.2f %.2f)\n",
              kFrames, load[0], load[1], load[2]);
  const double alone = results[0].cpu_ms, alone_redraw = results[0].redraw_cpu_ms;
  for (const Result& r : results)
    std::printf("  %-28s grid %3ux%-3u  cpu %7.3f ms  wall %7.3f ms  (%6.1f frames/s)  "
                "%5.2fx the terminal alone | drawn again: cpu %7.3f ms  %5.2fx\n",
                r.name.c_str(), r.columns, r.lines, r.cpu_ms, r.wall_ms, 1000.0 / r.wall_ms,
                r.cpu_ms / alone, r.redraw_cpu_ms, r.redraw_cpu_ms / alone_redraw);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
