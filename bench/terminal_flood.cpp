// A live terminal view flooded by `cat`: a window of the desktop platform (offscreen) shows a
// 200 x 50 terminal view whose child cats FILE, drawn at 60 frames a second (frames on a fixed
// 16.7 ms clock, each drawn only when something changed, rasterised and shown as the window
// would be). Timed from the spawn until the frame after the child's end. Meanwhile Ctrl+G is
// pressed every 200 ms: the terminal's line discipline echoes it (-echoctl: as the BEL byte
// itself, behind whatever output is still queued), and the echo time is from the key press until
// the first frame drawn after the terminal has parsed that echo (its bell reached the UI).
// Usage: terminal_flood FILE [RUNS]   (bench/terminal_flood.sh runs tmux beside it)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plume_component/theme/mono_font.h"
#include "plume_term/terminal.h"
#include "plume_term/terminal_view.h"
#include "uifw/desktop.h"
#include "uifw/elements/div.h"
#include "uifw/text.h"
#include "uifw/window.h"

namespace {

using namespace plume_term;
using terminal::Terminal;
using terminal::TerminalEvent;
using terminal_view::TerminalView;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr uint32_t kColumns = 200;
constexpr uint32_t kLines = 50;
constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr auto kProbeEvery = std::chrono::milliseconds(200);

// xterm's palette: the colours of the SGR-heavy input are what they would be there.
theme::TerminalTheme xterm_theme() {
  theme::TerminalTheme t;
  for (uint8_t i = 0; i < 16; ++i) {
    const uint8_t on = i < 8 ? 205 : 255;
    t.ansi[i] = vt::Rgb{uint8_t(i & 1 ? on : 0), uint8_t(i & 2 ? on : 0), uint8_t(i & 4 ? on : 0)};
  }
  t.foreground = t.cursor = {229, 229, 229};
  return t;
}

struct FloodRoot {
  uifw::Entity<TerminalView> view;
  uifw::AnyElement render(uifw::Window&, uifw::Context<FloodRoot>&) {
    return uifw::div().size_full().child(view);
  }
};

struct Run {
  double seconds = 0;
  uint64_t frames = 0;
  std::vector<double> frame_ms;    // drawing and showing one frame
  std::vector<double> prepaint_ms; // of which the cells walked and shaped under the lock
  std::vector<double> echo_ms;
  uint32_t columns = 0, lines = 0;
};

Run run_once(const std::string& file) {
  uifw::DesktopApp desktop;
  uifw::App& cx = desktop.app();
  uifw::Font font;
  font.family = plume_component::theme::mono_font::installed_default_mono_font_family(cx);
  font.ligatures = false;
  uifw::TextSystem& text = cx.text_system();
  const float cell = text.advance(text.font_id(font), uifw::px(13), U'm').value;

  Run run;
  const auto start = Clock::now();
  auto spawned = Terminal::spawn(
      {.program = "sh", .args = {"-c", "stty -echoctl; exec cat \"$0\"", file}}, xterm_theme(), cx);
  if (!spawned) {
    std::fprintf(stderr, "spawn: %s\n", spawned.error().message().c_str());
    std::exit(1);
  }
  const uifw::Entity<Terminal> term = *spawned;
  const uifw::WindowHandle window = cx.open_window(
      uifw::WindowOptions{{uifw::px(cell * kColumns + 1), uifw::px(16.0f * kLines + 1)}, "flood"},
      [&](uifw::Window& w, uifw::App& acx) {
        auto view = TerminalView::create(term, w, acx);
        w.focus(view.read(acx).focus_handle());
        return acx.new_entity<FloodRoot>(FloodRoot{view});
      });

  std::optional<Clock::time_point> pressed, echoed, exited;
  uifw::Subscription events = cx.subscribe<TerminalEvent>(
      term, [&](uifw::Entity<Terminal>, const TerminalEvent& e, uifw::App&) {
        if (std::holds_alternative<terminal::event::Bell>(e) && pressed && !echoed)
          echoed = Clock::now();
        if (std::holds_alternative<terminal::event::Exited>(e) && !exited)
          exited = Clock::now();
      });
  const auto ctrl_g = *uifw::Keystroke::parse("ctrl-g");

  uifw::Task<void> frames = cx.spawn([&](uifw::AsyncApp acx) -> uifw::Async<void> {
    auto next = Clock::now();
    auto next_probe = next + kProbeEvery;
    for (;;) {
      next += kFrame;
      const auto now = Clock::now();
      if (next < now) // a frame overran: wait for the next tick of the clock
        next += (now - next) / kFrame * kFrame + kFrame;
      co_await acx.foreground_executor().timer(next - now);
      const auto before = Clock::now();
      const bool drawn = desktop.draw_window(window);
      const auto after = Clock::now();
      if (drawn) {
        run.frame_ms.push_back(Ms(after - before).count());
        window.update(acx, [&](uifw::Window& w, uifw::App&) {
          run.prepaint_ms.push_back(Ms(w.last_frame_timings().prepaint).count());
        });
        if (echoed) {
          run.echo_ms.push_back(Ms(after - *pressed).count());
          pressed.reset();
          echoed.reset();
        }
        if (exited)
          break;
      }
      if (!pressed && !exited && after >= next_probe) {
        next_probe = after + kProbeEvery;
        pressed = Clock::now();
        window.update(acx, [&](uifw::Window& w, uifw::App& wcx) {
          w.dispatch_input(uifw::KeyDownEvent{ctrl_g}, wcx);
          w.dispatch_input(uifw::KeyUpEvent{ctrl_g}, wcx);
        });
      }
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto size = term.read(acx).size();
    run.columns = size.columns;
    run.lines = size.screen_lines;
    run.frames = run.frame_ms.size();
    desktop.quit();
  });
  desktop.run();
  return run;
}

double at(std::vector<double> v, double p) {
  if (v.empty())
    return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
  std::error_code error;
  const uintmax_t bytes = argc < 2 ? 0 : std::filesystem::file_size(argv[1], error);
  if (argc < 2 || error || bytes == 0) {
    std::fprintf(stderr, "usage: %s FILE [RUNS] (FILE not empty)\n", argv[0]);
    return 2;
  }
  // Frames come from the bench's own 60 Hz clock, not from the platform's update requests.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QT_QPA_UPDATE_IDLE_TIME", "1000000", 1);
  const double megabytes = double(bytes) / 1e6;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::vector<double> rates, frame_ms, prepaint_ms, echo_ms, fps;
  Run last;
  for (int i = 0; i < runs; ++i) {
    last = run_once(argv[1]);
    rates.push_back(megabytes / last.seconds);
    fps.push_back(double(last.frames) / last.seconds);
    frame_ms.insert(frame_ms.end(), last.frame_ms.begin(), last.frame_ms.end());
    prepaint_ms.insert(prepaint_ms.end(), last.prepaint_ms.begin(), last.prepaint_ms.end());
    echo_ms.insert(echo_ms.end(), last.echo_ms.begin(), last.echo_ms.end());
  }
  if (last.columns != kColumns || last.lines != kLines)
    std::fprintf(stderr, "warning: the view's grid was %ux%u, not %ux%u\n", last.columns,
                 last.lines, kColumns, kLines);
  std::printf("%s: %.1f MB, %d runs, median %.1f MB/s (min %.1f, max %.1f); %.0f frames/s; "
              "frame p50 %.2f ms, p90 %.2f ms (prepaint p50 %.2f ms); echo of a key during the flood: %zu presses, "
              "p50 %.1f ms, p90 %.1f ms, max %.1f ms\n",
              argv[1], megabytes, runs, at(rates, 0.5), at(rates, 0), at(rates, 1.0), at(fps, 0.5),
              at(frame_ms, 0.5), at(frame_ms, 0.9), at(prepaint_ms, 0.5), echo_ms.size(), at(echo_ms, 0.5),
              at(echo_ms, 0.9), at(echo_ms, 1.0));
  return 0;
}
