// A short text file opened in a new code editor with soft wrap on, at 1280x800 on the test
// platform with real fonts, as the file tab shows a text file: the processor time of the
// editor's first frame (the text wrapped, which measures the pairs of the characters the
// editor's font meets for the first time, then laid out and painted) and of the frame after it.
// Beside it, in turns in the same run, the peer: a new QPlainTextEdit with the same text, font,
// size and wrapping painting its first frame into an image. Each opening is a new editor in a
// window of its own, as the file tab's editor is when it first shows a text file. What soft wrap
// measures of a font is shared by all the application's fields and editors: an opening measures
// only the characters no editor met before it (after the warm-up's line, the first opening of
// each text its other characters, the later openings none), as the file tab's editor does once
// another editor of the application has shown text in the code font. Two texts: the one line of
// the working day's file, and a note of a few lines of prose.
// Prints the medians, the ratios to the peer and the load average. Run: build/bench/editor_open
//   EDITOR_OPEN_ONLY=1 valgrind --tool=callgrind --toggle-collect='uifw::Window::draw*'
//     build/bench/editor_open   (the second text's openings only, for a profiler)
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_editor.h"
#include "example_frame.h"
#include "frame_stats.h"
#include "main_window.h"
#include "plume_component/theme.h"

namespace {

using bench_editor::EditorState;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr int kOpenings = 60;

struct Opened {
  double first = 0;  // the editor's first frame, CPU ms
  double second = 0; // the frame after it
};

// A new editor over `text` with soft wrap on, in a new window; its first two frames.
Opened open_editor(bench_window::MainWindow& w, const std::string& text) {
  const uifw::WindowHandle handle = bench_editor::open_bare_editor(
      w.cx(), kSize, [&](EditorState& s, uifw::Window& win, uifw::Context<EditorState>& c) {
        s.set_highlighter("text", c);
        s.soft_wrap = true;
        s.set_value(text, win, c);
      });
  uifw::TestWindow window(w.app, handle);
  Opened out;
  out.first = draw_cpu_ms(window);
  out.second = draw_cpu_ms(window);
  window.update([](uifw::Window& win, uifw::App&) { win.remove_window(); });
  w.app.run_until_parked();
  return out;
}

// The peer's first frame: a new QPlainTextEdit holding `text`, painted into an image.
double peer_first_frame(const std::string& text, const QFont& font) {
  QPlainTextEdit edit;
  edit.setFont(font);
  edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit.resize(static_cast<int>(kSize.width.value), static_cast<int>(kSize.height.value));
  edit.setPlainText(QString::fromStdString(text));
  QImage image(edit.size(), QImage::Format_ARGB32_Premultiplied);
  const double start = thread_cpu_ms();
  edit.render(&image);
  return thread_cpu_ms() - start;
}

struct Arm {
  const char* name;
  std::string text;
  std::vector<double> first, second, peer;
};

} // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The widgets' application, which the framework's text system then shares.
  int qargc = 1;
  char name[] = "editor_open";
  char* qargv[] = {name, nullptr};
  QApplication qt(qargc, qargv);
  bench_window::MainWindow w("editor_open", kSize,
                             [](bench_window::MainWindow::WorkspaceState&) {});
  const plume_component::theme::Theme& theme = plume_component::theme::Theme::global(w.cx());
  QFont font(QString::fromStdString(theme.mono_font_family));
  font.setPixelSize(static_cast<int>(theme.mono_font_size));

  Arm arms[] = {
      {"the working day's file (one line)", "first line\n", {}, {}, {}},
      {"a note of five lines of prose",
       "Notes for the release\n"
       "The wrap keeps long lines inside the window; short ones stay whole.\n"
       "Check the settings panel, then the graph (5,000 commits) and the inbox.\n"
       "Open questions: what happens at 200% zoom? Who owns the theme?\n"
       "- Done: the logo, the timeline, the quit question.\n",
       {},
       {},
       {}},
  };
  // Fonts, engines and the window's first frame out of the way.
  open_editor(w, "warm up: the quick brown fox\n");
  (void)peer_first_frame("warm up: the quick brown fox\n", font);
  const char* only = std::getenv("EDITOR_OPEN_ONLY");
  for (int i = 0; i < kOpenings; ++i)
    for (Arm& arm : arms) {
      if (only && &arm - arms != std::atoi(only))
        continue;
      const Opened o = open_editor(w, arm.text);
      arm.first.push_back(o.first);
      arm.second.push_back(o.second);
      arm.peer.push_back(peer_first_frame(arm.text, font));
    }

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("a text file opened in a new code editor, soft wrap on, 1280x800, %s %.0f px "
              "(load average %.2f %.2f %.2f)\n",
              theme.mono_font_family.c_str(), theme.mono_font_size, load[0], load[1], load[2]);
  for (const Arm& arm : arms) {
    if (arm.first.empty())
      continue;
    const double first = median_of(arm.first), peer = median_of(arm.peer);
    std::printf("  %s, median of %d openings:\n", arm.name, kOpenings);
    std::printf("    editor's first frame, CPU                 %8.3f ms  (/ peer %.2fx)\n", first,
                first / peer);
    std::printf("    the frame after it, CPU                   %8.3f ms\n", median_of(arm.second));
    std::printf("    QPlainTextEdit's first frame, CPU         %8.3f ms\n", peer);
  }
  return 0;
}
