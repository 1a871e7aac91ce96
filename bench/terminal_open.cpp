// A new terminal's first screen in a new application, on the test platform with real fonts
// (13 px JetBrains Mono): a made-up welcome screen like those of the coding agents the app runs
// (a picture of Braille dots and a logo of block elements, each cell in a colour of its own,
// and a line under a star), fed to a new display terminal, and the processor time of the
// frame that first shows it. Two arms, each in a process of its own as fonts are the
// process's: "prepared", where the window was still first and the terminal views' faces were
// laid out in its still turns, as the main window does; and its peer "cold", where they were
// not. Each process starts the same way (an empty terminal drawn, the same test clock turned).
// Prints the medians of the alternated runs, their ratio and the load average.
// Run: build/bench/terminal_open
//   TERMINAL_OPEN_ARM=prepared valgrind --tool=callgrind --toggle-collect='*first_screen_frame*'
//     build/bench/terminal_open   (one process's frame, for a profiler)
#include "frame_stats.h"
#include "kelmo_test/input_harness.h"
#include "plume_term/terminal.h"
#include "plume_term/terminal_view.h"
#include "uifw/elements/div.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plume_term;
using terminal::Terminal;
using terminal_view::TerminalView;

constexpr int kRuns = 8; // processes per arm

// The welcome screen: 8 rows of a 48-cell picture in Braille dots and a 5-row logo of block
// elements, each cell in its own colour of a gradient, then a line of text under a star.
std::string welcome_screen() {
  std::string out = "\x1b[2J\x1b[H";
  for (int row = 0; row < 8; ++row) {
    out += "  ";
    for (int col = 0; col < 48; ++col) {
      const int dots = (row * 37 + col * 11) % 255 + 1;
      std::string cell;
      const char32_t c = U'\u2800' + char32_t(dots);
      cell += char(0xE0 | (c >> 12));
      cell += char(0x80 | ((c >> 6) & 0x3F));
      cell += char(0x80 | (c & 0x3F));
      out += fmt::format("\x1b[38;2;{};{};{}m{}", 80 + col * 3, 120 + row * 10, 220 - col * 2,
                         cell);
    }
    out += "\x1b[0m\r\n";
  }
  const char* logo[] = {"\u2588\u2588\u2588\u2593\u2591  \u2588\u2588\u2593\u2591\u2591",
                        "\u2588\u2584\u2588\u2588\u2588\u2584\u2588  \u2592\u2592\u2588\u2588",
                        "\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588 \u2592\u2591",
                        "\u2591\u2591\u2591\u2591\u2591\u2591 \u2588\u2588\u2593\u2591",
                        "\u2580\u2580\u2580 \u2580\u2580\u2580 \u2580"};
  for (int row = 0; row < 5; ++row)
    out += fmt::format("  \x1b[38;5;{}m{}\x1b[0m\r\n", 160 + row * 6, logo[row]);
  out += "\r\n  \x1b[38;5;208m\u273b\x1b[0m Welcome: type a question, or /help for the commands\r\n";
  return out;
}

struct Window {
  std::optional<uifw::Entity<Terminal>> term;
  std::optional<uifw::Entity<TerminalView>> view;
  std::optional<input_test::Harness> h;

  Window() {
    h.emplace(
        [this](uifw::Window& window, uifw::App& cx) -> uifw::AnyElement {
          if (!term)
            term = Terminal::display(theme::TerminalTheme{}, 0, cx);
          if (!view)
            view = TerminalView::create(*term, window, cx);
          return uifw::div().size_full().child(*view);
        },
        uifw::Size<uifw::Pixels>{uifw::px(1300), uifw::px(820)});
  }
};

// Not inlined: a profiler collects inside it alone.
[[gnu::noinline]] double first_screen_frame(Window& w) {
  w.term->update(w.h->cx(), [&](Terminal& t, auto& cx) { t.feed(welcome_screen(), cx); });
  return w.h->window.update([](uifw::Window& win, uifw::App& cx) {
    const double start = thread_cpu_ms();
    win.draw(cx);
    return thread_cpu_ms() - start;
  });
}

// One process's arm: the frame's CPU ms.
double run_arm(bool prepared) {
  Window w;
  if (prepared)
    w.h->window.update([](uifw::Window& win, uifw::App& cx) {
      TerminalView::prepare_fonts_when_still(win, cx);
    });
  // Two seconds of the test clock, long enough for every still turn.
  for (int i = 0; i < 2000 / 16; ++i) {
    w.h->t.advance_clock(uifw::kFrameInterval);
    w.h->window.run_until_parked();
  }
  return first_screen_frame(w);
}

} // namespace

int main(int, char** argv) {
  if (const char* arm = std::getenv("TERMINAL_OPEN_ARM")) {
    std::printf("%.4f\n", run_arm(std::strcmp(arm, "prepared") == 0));
    return 0;
  }
  std::vector<double> arms[2];
  const char* names[2] = {"prepared", "cold"};
  for (int i = 0; i < kRuns; ++i)
    for (int a = 0; a < 2; ++a) {
      const std::string cmd =
          fmt::format("TERMINAL_OPEN_ARM={} '{}' 2>/dev/null", names[a], argv[0]);
      FILE* child = popen(cmd.c_str(), "r");
      // The figure is the last line: the libraries may log before it.
      double ms = -1;
      char line[512];
      while (child && std::fgets(line, sizeof line, child))
        (void)std::sscanf(line, "%lf", &ms);
      if (!child || ms < 0) {
        std::fprintf(stderr, "terminal_open: the %s arm gave no figure\n", names[a]);
        return 1;
      }
      pclose(child);
      arms[a].push_back(ms);
    }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const double prepared = median_of(arms[0]), cold = median_of(arms[1]);
  std::printf("a new terminal's first frame over a welcome screen of Braille dots and blocks, "
              "1300x820 (load average %.2f %.2f %.2f), median of %d processes each\n",
              load[0], load[1], load[2], kRuns);
  std::printf("  faces laid out in the window's still turns first, CPU  %8.3f ms\n", prepared);
  std::printf("  cold (the peer), CPU                                    %8.3f ms  (cold / "
              "prepared %.2fx)\n",
              cold, cold / prepared);
  return 0;
}
