// The main window's picture at 1280 x 800, as the desktop window brings it up to each frame
// (the framework's frame painter), beside a bare fill of a picture of the same size and its copy
// into another (what showing a whole picture copies into the backing store) as the peer:
// - "whole": the project frame of a repository with 20 linked worktrees painted all again (the
//   first frame, a language or theme switch);
// - "fade": each frame of the quit question fading in over that window (its backdrop and panel
//   change every frame, over the whole window), and the frames after it is cancelled, four
//   times, each over a window of its own;
// - "blink": a frame in which only the sidebar's hovered row changes (a partial repaint).
// Each case's median milliseconds of the calling thread's processor time, and its ratio to the
// peer, with the load average. Run: build/bench/window_picture [CASE...] (all by default);
// under callgrind, --toggle-collect='uifw::qt::FramePainter::paint*' counts the painting alone.
#include "kelmo/app/assets.h"
#include "kelmo/app/main_window.h"
#include "kelmo/app/startup.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

#include "frame_stats.h"
#include "rasterise.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 40;
constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};

void sh(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "window_picture: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// Milliseconds of processor time f() takes on this thread.
template <class F> double cpu_ms(F&& f) {
  const double start = thread_cpu_ms();
  f();
  return thread_cpu_ms() - start;
}

// The peer: a picture filled with one colour and copied whole into another, as a window shows a
// whole picture.
double peer_ms() {
  QImage picture(1280, 800, QImage::Format_ARGB32_Premultiplied);
  QImage shown(1280, 800, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i)
    runs.push_back(cpu_ms([&] {
      picture.fill(QColor(250, 250, 250 - i % 2));
      QPainter p(&shown);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QPointF(0, 0), picture);
    }));
  return median_of(std::move(runs));
}

// The main window as `kelmo` opens it over a repository with 20 linked worktrees, loaded and
// settled.
struct MainWindow {
  uifw::TestApp app;
  std::optional<uifw::TestWindow> window;

  explicit MainWindow(const fs::path& repo) {
    uifw::App& cx = app.app();
    uifw::install_platform(cx, std::make_shared<uifw::RecordingPlatform>());
    uifw::set_asset_source(cx, std::make_shared<kelmo::app::KelmoAssets>());
    kelmo::app::start_up(cx, {"kelmo", "--repo", repo.string()});
    app.run_until_parked();
    if (cx.windows().size() != 1) {
      std::fprintf(stderr, "window_picture: the main window did not open\n");
      std::exit(1);
    }
    window.emplace(app, cx.windows().front());
    for (auto give_up = Clock::now() + std::chrono::seconds(60); !loaded();) {
      if (Clock::now() > give_up) {
        std::fprintf(stderr, "window_picture: the project never loaded\n");
        std::exit(1);
      }
      app.advance_clock(std::chrono::milliseconds(100));
      window->run_until_parked();
    }
    settle();
  }
  bool loaded() {
    uifw::App& cx = app.app();
    const kelmo::app::KelmoRoot* root = cx.try_global<kelmo::app::KelmoRoot>();
    if (!root || root->view.read(cx).projects.projects.empty())
      return false;
    const kelmo::state::workspace::WorkspaceState& s =
        root->view.read(cx).projects.projects.front().read(cx);
    return s.worktrees.size() == 21 && !s.loading;
  }
  uint64_t frames() {
    return window->update([](uifw::Window& w, uifw::App&) { return w.frames_drawn(); });
  }
  // Runs the frames the window asks for, `each` after every one, until it asks for none.
  void settle(const std::function<void()>& each = {}) {
    const uint64_t start = frames();
    window->run_until_parked();
    if (each && frames() != start)
      each();
    for (int i = 0; i < 200; ++i) {
      if (!window->update([](uifw::Window& w, uifw::App&) { return w.needs_frame(); }))
        break;
      const uint64_t before = frames();
      app.advance_clock(uifw::kFrameInterval);
      window->run_until_parked();
      if (each && frames() != before)
        each();
    }
  }
  // Brings the picture up to the last frame; the processor milliseconds it took.
  double paint(bool all) {
    return window->update([all](uifw::Window& w, uifw::App& cx) {
      return cpu_ms([&] { all ? rasterise_all(w, cx) : rasterise(w, cx); });
    });
  }
};

void report(const std::string& name, std::vector<double> ms, double peer) {
  if (ms.empty()) {
    std::fprintf(stderr, "window_picture: %s: no frame\n", name.c_str());
    std::exit(1);
  }
  const double median = median_of(ms);
  fmt::print("{:<34} {:>6} {:>9.3f} {:>9.3f} {:>8.2f}x\n", name, ms.size(), median,
             *std::max_element(ms.begin(), ms.end()), median / peer);
}

bool wanted(const std::vector<std::string>& cases, const std::string& name) {
  return cases.empty() || std::find(cases.begin(), cases.end(), name) != cases.end();
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> cases(argv + 1, argv + argc);
  const fs::path dir = fs::temp_directory_path() / fmt::format("window-picture-{}", getpid());
  const fs::path repo = dir / "main";
  sh(fmt::format("set -e; mkdir -p '{0}/src'; cd '{0}'; git init -q -b main; "
                 "for i in $(seq 1 40); do echo \"line $i\" > src/f$i.txt; done; "
                 "git add -A; git commit -q -m 'first'; "
                 "for i in $(seq -w 1 20); do git worktree add -q -b wt-$i '{1}/wt-'$i; done",
                 repo.string(), dir.string()));
  setenv("HOME", dir.string().c_str(), 1);
  {
    MainWindow main(repo);
    main.paint(true);
    const double peer = peer_ms();
    double loadavg[1] = {0};
    getloadavg(loadavg, 1);
    fmt::print("load {:.2f}; processor ms of the calling thread\n", loadavg[0]);
    fmt::print("{:<34} {:>6} {:>9} {:>9} {:>9}\n", "case", "frames", "median", "worst", "/ peer");
    fmt::print("{:<34} {:>6} {:>9.3f}\n", "peer: fill + copy 1280x800", kRuns, peer);
    if (wanted(cases, "whole")) {
      std::vector<double> ms;
      for (int i = 0; i < kRuns; ++i)
        ms.push_back(main.paint(true));
      report("whole: project frame", ms, peer);
    }
    if (wanted(cases, "fade")) {
      // Each fade over a window of its own, as the day's first quit question comes.
      std::vector<double> fade, after;
      for (int i = 0; i < 4; ++i) {
        MainWindow fresh(repo);
        fresh.paint(true);
        fresh.window->update(
            [](uifw::Window& w, uifw::App& cx) { kelmo::app::confirm_quit(1, w, cx); });
        fresh.settle([&] { fade.push_back(fresh.paint(false)); });
        // Cancelled as a user does, with a click on its button.
        const auto cancel = fresh.window->update([](uifw::Window& w, uifw::App&) {
          return w.element_bounds_by_id(uifw::ElementId("alert-cancel"));
        });
        if (!cancel) {
          std::fprintf(stderr, "window_picture: the quit question shows no cancel button\n");
          std::exit(1);
        }
        fresh.window->simulate_click(cancel->center()); // draws the frame without it
        after.push_back(fresh.paint(false));
        fresh.settle([&] { after.push_back(fresh.paint(false)); });
      }
      report("fade: the quit question's frames", fade, peer);
      report("fade: the frames after it closes", after, peer);
    }
    if (wanted(cases, "blink")) {
      std::vector<double> ms;
      for (int i = 0; i < kRuns; ++i) {
        main.window->simulate_mouse_move({uifw::px(100), uifw::px(float(200 + 28 * (i % 2)))});
        ms.push_back(main.paint(false));
      }
      report("partial: a hover in the sidebar", ms, peer);
    }
  }
  fs::remove_all(dir);
  return 0;
}
