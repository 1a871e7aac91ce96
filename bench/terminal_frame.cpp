// The frame of a terminal view on the test platform: a 200 x 50 screen (13 px JetBrains Mono,
// 16 px lines) fully rewritten between frames, once with SGR-heavy content (every word in its
// own colour, bold, italic, underline or inverse, on coloured backgrounds) and once with plain
// text; the frame (render, layout, prepaint with the walk over the cells and the shaping, paint
// into the scene) is timed, the rewrite is not. Beside them, the same view redrawn with
// unchanged content (the shaped lines come from the window's cache), and the budgets the view
// is held to: 8 ms per SGR-heavy frame, 4 ms per plain one.
// Run: build/bench/terminal_frame
#include "kelmo_test/input_harness.h"
#include "plume_term/terminal.h"
#include "plume_term/terminal_view.h"
#include "uifw/elements/div.h"
#include "uifw/test_window.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace plume_term;
using terminal::Terminal;
using terminal_view::TerminalView;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kColumns = 200;
constexpr uint32_t kLines = 50;

theme::TerminalTheme bench_theme() {
  theme::TerminalTheme t;
  for (uint8_t i = 0; i < 16; ++i)
    t.ansi[i] = vt::Rgb{uint8_t(40 + i * 13), uint8_t(200 - i * 9), uint8_t(90 + i * 7)};
  t.background = {30, 30, 30};
  t.foreground = {212, 212, 212};
  t.cursor = {174, 175, 173};
  return t;
}

// One full screen: `frame` varies the text so that every frame shapes anew.
std::string screen(bool sgr, int frame) {
  std::string out = "\x1b[H";
  const char* words[] = {"alpha", "beta", "gamma", "delta", "kelmo", "commit", "branch", "diff"};
  for (uint32_t line = 0; line < kLines; ++line) {
    uint32_t col = 0;
    int w = int(line) + frame;
    while (col + 10 < kColumns) {
      const std::string word = fmt::format("{}{}", words[w % 8], (w * 7 + frame) % 100);
      if (sgr)
        out += fmt::format("\x1b[{};{};{}m", 30 + w % 8, 40 + (w / 8) % 8,
                           std::array{1, 3, 4, 7, 22}[w % 5]);
      out += word;
      if (sgr)
        out += "\x1b[0m";
      out += ' ';
      col += uint32_t(word.size()) + 1;
      ++w;
    }
    out += "\x1b[K";
    if (line + 1 < kLines)
      out += "\r\n";
  }
  return out;
}

struct Bench {
  std::optional<uifw::Entity<Terminal>> term;
  std::optional<uifw::Entity<TerminalView>> view;
  std::optional<input_test::Harness> h;

  Bench() {
    // The window is as large as 200 x 50 cells of the view's font.
    uifw::TestApp probe;
    uifw::Font font;
    font.family = "JetBrains Mono";
    font.ligatures = false;
    uifw::TextSystem& text = probe.app().text_system();
    const float cell = text.advance(text.font_id(font), uifw::px(13), U'm').value;
    h.emplace(
        [this](uifw::Window& window, uifw::App& cx) -> uifw::AnyElement {
          if (!term)
            term = Terminal::display(bench_theme(), 0, cx);
          if (!view)
            view = TerminalView::create(*term, window, cx);
          return uifw::div().size_full().child(*view);
        },
        uifw::Size<uifw::Pixels>{uifw::px(cell * kColumns + 1), uifw::px(16.0f * kLines + 1)});
  }
  void feed(const std::string& bytes) {
    term->update(h->cx(), [&](Terminal& t, auto& cx) { t.feed(bytes, cx); });
  }
};

std::map<std::string, double>& medians() {
  static std::map<std::string, double> m;
  return m;
}

void frame(benchmark::State& state, const char* name, bool sgr, bool rewrite) {
  Bench b;
  const auto size = b.term->read(b.h->cx()).size();
  if (size.columns != kColumns || size.screen_lines != kLines)
    state.SkipWithError(fmt::format("grid is {}x{}", size.columns, size.screen_lines).c_str());
  std::vector<std::string> screens;
  for (int i = 0; i < 16; ++i)
    screens.push_back(screen(sgr, i));
  b.feed(screens[0]);
  b.h->window.draw();
  std::vector<double> ms;
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (rewrite)
      b.feed(screens[size_t(++i) % screens.size()]);
    else
      b.h->window.update([](uifw::Window& w, uifw::App&) { w.refresh(); });
    state.ResumeTiming();
    const auto start = Clock::now();
    b.h->window.draw();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  state.counters["median_ms"] = median;
  state.counters["p10_ms"] = ms[ms.size() / 10];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  medians()[name] = median;
}

void BM_SgrRewrite(benchmark::State& s) { frame(s, "sgr", true, true); }
void BM_PlainRewrite(benchmark::State& s) { frame(s, "plain", false, true); }
void BM_Unchanged(benchmark::State& s) { frame(s, "unchanged", true, false); }
BENCHMARK(BM_SgrRewrite)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRewrite)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unchanged)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& m = medians();
  std::printf("\nterminal frame, 200x50, median ms (budget, ratio to budget):\n");
  if (m.count("sgr"))
    std::printf("  SGR-heavy rewrite  %.2f (8 ms, %.2f)\n", m["sgr"], m["sgr"] / 8.0);
  if (m.count("plain"))
    std::printf("  plain rewrite      %.2f (4 ms, %.2f)\n", m["plain"], m["plain"] / 4.0);
  if (m.count("unchanged") && m.count("sgr"))
    std::printf("  unchanged redraw   %.2f (SGR rewrite / unchanged: %.2f)\n", m["unchanged"],
                m["sgr"] / m["unchanged"]);
  return 0;
}
