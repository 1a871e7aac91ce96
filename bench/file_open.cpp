// The working day's file opened in the file tab of kelmo's main window, at 1280x800 on the test
// platform with real fonts: a repository whose src/main.txt holds one line, the main window on
// it, and the file opened as a click on its row in the files panel opens it. Every frame the
// window draws from the click until the editor shows the text and the window is still again is
// timed (processor time of the draw, and its phases); the heaviest of them is the figure. Each
// opening is a new process, as the day's is the first file its window opens: the fonts
// are made (the code font by a character laid out in it, as the day's terminal has) and the
// window has drawn its project before the click; no editor has measured text in the code font
// yet. Beside it, each in a new process readied the same way, in turns, the peer: the bare
// code editor over the same text with soft wrap on, in a window of its own, its first frame.
// Prints the medians, the ratio to the peer and the load average. Run: build/bench/file_open
//   FILE_OPEN_ARM=tab valgrind --tool=callgrind --toggle-collect='*opening_frames*'
//     build/bench/file_open   (one process's opening, for a profiler)
#include "kelmo/views/root.h"
#include "uifw/test_window.h"

#include "bare_editor.h"
#include "frame_stats.h"
#include "main_window.h"
#include "plume_component/theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench_editor::EditorState;
using kelmo::views::root::RootView;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr int kOpenings = 10; // processes per arm
constexpr const char* kText = "first line\n";

struct Frame {
  double cpu = 0; // ms
  uifw::Window::FrameTimings phases;
};

// A repository in `dir` with src/main.txt committed.
void make_repo(const fs::path& dir) {
  fs::create_directories(dir / "src");
  std::ofstream(dir / "src" / "main.txt", std::ios::binary) << kText;
  const std::string cmd = fmt::format(
      "cd '{}' && git init -q -b main && git add -A && git -c user.name=Day "
      "-c user.email=day@example.com commit -q -m 'Add the main text'",
      dir.string());
  if (std::system(cmd.c_str()) != 0)
    bench_window::fail("file_open", "git could not make the repository");
}

// Runs pending work and draws the window while it is dirty, timing each draw.
void settle_timed(bench_window::MainWindow& w, std::vector<Frame>& frames) {
  for (;;) {
    w.app.run_until_parked();
    if (!w.window->update([](uifw::Window& win, uifw::App&) { return win.is_dirty(); }))
      return;
    frames.push_back(w.window->update([](uifw::Window& win, uifw::App& cx) {
      const double start = thread_cpu_ms();
      win.draw(cx);
      return Frame{thread_cpu_ms() - start, win.last_frame_timings()};
    }));
  }
}

bool shows_editor(bench_window::MainWindow& w) {
  return w.window->update([](uifw::Window& win, uifw::App&) {
    return win.element_bounds_by_id("file-view-editor").has_value();
  });
}

// The frames of one opening, from the click until the window is still with the file shown.
// Not inlined: a profiler collects inside it alone.
[[gnu::noinline]] std::vector<Frame> opening_frames(bench_window::MainWindow& w) {
  std::vector<Frame> frames;
  w.window->update([&](uifw::Window&, uifw::App& c) {
    w.root->update(c, [&](RootView& v, uifw::Context<RootView>& rc) {
      v.projects.ws->update(rc, [](bench_window::MainWindow::WorkspaceState& ws,
                                   uifw::Context<bench_window::MainWindow::WorkspaceState>& wc) {
        ws.open_file_as("src/main.txt", true, wc);
      });
      v.set_tab(kelmo::views::root::tab::kFile, rc);
      rc.notify();
    });
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int still = 0; still < 30;) {
    const size_t before = frames.size();
    settle_timed(w, frames);
    const bool shown = w.root->read(w.cx()).file_tab.doc.has_value() && shows_editor(w);
    still = shown && frames.size() == before ? still + 1 : 0;
    if (std::chrono::steady_clock::now() > give_up)
      bench_window::fail("file_open", "the file never showed");
    w.app.advance_clock(uifw::kFrameInterval);
  }
  return frames;
}

double first_bare_frame(bench_window::MainWindow& w) {
  const uifw::WindowHandle handle = bench_editor::open_bare_editor(
      w.cx(), kSize, [](EditorState& s, uifw::Window& win, uifw::Context<EditorState>& c) {
        s.set_highlighter("text", c);
        s.soft_wrap = true;
        s.set_value(kText, win, c);
      });
  uifw::TestWindow window(w.app, handle);
  const double first = draw_cpu_ms(window);
  window.update([](uifw::Window& win, uifw::App&) { win.remove_window(); });
  w.app.run_until_parked();
  return first;
}

// The code font's engines made, as the day's terminal has made them by then (a character laid
// out in it), without any editor measuring text in it.
void make_code_font(bench_window::MainWindow& w) {
  w.window->update([](uifw::Window& win, uifw::App& cx) {
    const auto& theme = plume_component::theme::Theme::global(cx);
    uifw::TextRun run;
    run.len = 1;
    run.font.family = theme.mono_font_family;
    (void)win.text_system().shape_line("m", uifw::px(theme.mono_font_size), std::span(&run, 1));
  });
}

double ms(uifw::Duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One arm in this process: "tab" prints the heaviest frame's CPU ms, its four phases, all
// frames' CPU ms and their count; "bare" the bare editor's first frame.
int run_arm(bool tab) {
  const fs::path tmp = bench_window::private_home("file_open");
  make_repo(tmp / "app");
  bench_window::MainWindow w("file_open", tmp / "app", kSize);
  w.window->run_until_parked();
  make_code_font(w);
  (void)w.draw();
  if (!tab) {
    std::printf("%.4f\n", first_bare_frame(w));
  } else {
    const std::vector<Frame> frames = opening_frames(w);
    if (frames.empty())
      bench_window::fail("file_open", "the opening drew no frame");
    const Frame& top =
        *std::max_element(frames.begin(), frames.end(),
                          [](const Frame& a, const Frame& b) { return a.cpu < b.cpu; });
    double sum = 0;
    for (const Frame& f : frames)
      sum += f.cpu;
    std::printf("%.4f %.4f %.4f %.4f %.4f %.4f %zu\n", top.cpu, ms(top.phases.request_layout),
                ms(top.phases.layout), ms(top.phases.prepaint), ms(top.phases.paint), sum,
                frames.size());
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}

} // namespace

int main(int, char** argv) {
  if (const char* arm = std::getenv("FILE_OPEN_ARM"))
    return run_arm(std::string_view(arm) == "tab");
  // Each opening and each peer in a process of its own, in turns: the faces' glyphs, once
  // loaded, stay with the process.
  std::vector<double> tab[7], peer;
  for (int i = 0; i < kOpenings; ++i)
    for (const char* arm : {"tab", "bare"}) {
      const std::string cmd = fmt::format("FILE_OPEN_ARM={} '{}' 2>/dev/null", arm, argv[0]);
      FILE* child = popen(cmd.c_str(), "r");
      // The figures are the last line: the libraries may log before it.
      double got[7] = {-1, 0, 0, 0, 0, 0, 0};
      char line[512];
      while (child && std::fgets(line, sizeof line, child))
        (void)std::sscanf(line, "%lf %lf %lf %lf %lf %lf %lf", &got[0], &got[1], &got[2], &got[3],
                          &got[4], &got[5], &got[6]);
      if (!child || got[0] < 0)
        bench_window::fail("file_open", "an opening gave no figure");
      pclose(child);
      if (std::string_view(arm) == "bare") {
        peer.push_back(got[0]);
      } else {
        for (int k = 0; k < 7; ++k)
          tab[k].push_back(got[k]);
      }
    }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const double heaviest = median_of(tab[0]), bare = median_of(peer);
  std::printf("the day's one-line file opened in the file tab, 1280x800 (load average %.2f %.2f "
              "%.2f), median of %d processes each\n",
              load[0], load[1], load[2], kOpenings);
  std::printf("  heaviest frame of the opening, CPU          %8.3f ms  (/ bare editor's first "
              "frame %.2fx)\n",
              heaviest, heaviest / bare);
  std::printf("    its request layout %.3f, layout %.3f, prepaint %.3f, paint %.3f ms\n",
              median_of(tab[1]), median_of(tab[2]), median_of(tab[3]), median_of(tab[4]));
  std::printf("  all frames of the opening, CPU              %8.3f ms  (%.0f frames)\n",
              median_of(tab[5]), median_of(tab[6]));
  std::printf("  bare editor's first frame, CPU              %8.3f ms\n", bare);
  return 0;
}
