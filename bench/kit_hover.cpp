// The pointer moving across a grid of 200 kit buttons (20 x 10, each with a hover background) in
// a kit window on the test platform, one move from a button's centre to the next's, each move
// dispatched and the window redrawn. The buttons carry managed tooltips, beside the same grid
// without them (the peer): "waiting", the clock held so every tooltip waits for its delay (a
// show task started and cancelled per move); "shown", a tooltip showing first, so every move
// switches it over at once and draws it. The three take their moves in turns. Prints each
// median per move with its spread and the ratio to the peer.
// Run: build/bench/kit_hover
#include "kelmo_test/input_harness.h"
#include "plume_base/button.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "plume_component/tooltip.h"
#include "uifw/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using Clock = std::chrono::steady_clock;
using plume_base::button::Button;
using plume_component::theme::Theme;
using plume_component::tooltip::Tooltip;

constexpr int kColumns = 20;
constexpr int kRows = 10;
constexpr float kCell = 48; // a 40 x 24 button and the gap after it

Point<Pixels> centre(int i) {
  const int column = i % kColumns, row = i / kColumns;
  return {px(8 + column * kCell + 20), px(8 + row * 32 + 12)};
}

struct Grid {
  TestApp t;
  std::optional<TestWindow> window;

  explicit Grid(bool tooltips) {
    install_platform(t.app(), std::make_shared<RecordingPlatform>());
    plume_component::init(t.app());
    WindowHandle handle = plume_base::root::open_window(
        t.app(), WindowOptions{{px(1000), px(340)}, "hover"}, [tooltips](Window&, App& cx) {
          return AnyView(cx.new_entity<input_test::Scene>(
              input_test::Scene{[tooltips](Window&, App& app) -> AnyElement {
                const Theme& theme = Theme::global(app);
                Div grid = div()
                               .size_full()
                               .flex_row()
                               .flex_wrap()
                               .content_start()
                               .gap_x(px(kCell - 40))
                               .gap_y(px(8))
                               .p(px(8));
                for (int i = 0; i < kColumns * kRows; ++i) {
                  Button button = Button(ElementId("button", i))
                                      .w(px(40))
                                      .h(px(24))
                                      .bg(theme.colors.secondary_background)
                                      .hover([&](StyleBuilder s) {
                                        return s.bg(theme.colors.secondary_hover_background);
                                      });
                  if (tooltips)
                    grid.child(plume_component::tooltip::managed_tooltip(
                        std::move(button), [i](Window& w, App& c) {
                          return Tooltip::build(Tooltip("Button " + std::to_string(i)), w, c);
                        }));
                  else
                    grid.child(std::move(button));
                }
                return grid;
              }}));
        });
    window.emplace(t, handle);
    window->run_until_parked();
  }
};

// A grid's pointer, moved on to the next button's centre each time.
struct Walk {
  Grid grid;
  int next = 0;
  std::vector<double> ms;

  Walk(bool tooltips, bool shown) : grid(tooltips) {
    grid.window->simulate_mouse_move(centre(next++));
    if (shown) {
      grid.t.advance_clock(std::chrono::seconds(1));
      grid.window->run_until_parked();
    }
  }
  void step() {
    const Point<Pixels> at = centre(next++ % (kColumns * kRows));
    const auto start = Clock::now();
    grid.window->simulate_mouse_move(at);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  double percentile(std::size_t p) const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() * p / 100];
  }
};

} // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  constexpr int kMoves = 600;
  struct Case {
    const char* name;
    Walk walk;
  };
  Case cases[] = {{"plain_200", Walk(false, false)},
                  {"tooltips_200_waiting", Walk(true, false)},
                  {"tooltips_200_shown", Walk(true, true)}};
  // In turns, so a change of the machine's load weighs on every case alike.
  for (int i = 0; i < kMoves; ++i)
    for (Case& c : cases)
      c.walk.step();

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("median per move, %d moves each (load average %.2f %.2f %.2f)\n", kMoves, load[0],
              load[1], load[2]);
  const double plain = cases[0].walk.percentile(50);
  for (const Case& c : cases)
    std::printf("  %-22s %7.3f ms (p10 %.3f, p90 %.3f)  %5.2fx the plain grid\n", c.name,
                c.walk.percentile(50), c.walk.percentile(10), c.walk.percentile(90),
                c.walk.percentile(50) / plain);
  return 0;
}
