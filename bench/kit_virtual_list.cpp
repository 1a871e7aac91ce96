// The kit's virtual list beside the framework's variable-height list, in one run: 100,000 rows
// of three heights (a name line, and for the taller ones a detail line or two) scrolled through
// 500 frames at 1280 x 800 on the desktop platform, headless. Each frame moves both lists 37
// pixels and draws them (render, layout, prepaint, paint, shown through the backing store); the
// two windows draw in turns, so a change of load weighs on both. Prints the median frame and
// prepaint times with their spread and the ratio, then the virtual list's frame with a new size
// vector every frame (summed again) against the same vector (reused) and an equal copy
// (compared), and the load average before and after.
// Run: build/bench/kit_virtual_list
#include "plume_base/virtual_list.h"
#include "uifw/desktop.h"
#include "uifw/elements/div.h"
#include "uifw/elements/list.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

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
using plume_base::virtual_list::ItemSizes;
using plume_base::virtual_list::ListAxis;
using plume_base::virtual_list::VirtualList;
using plume_base::virtual_list::VirtualListScrollHandle;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kRows = 100'000;
constexpr int kFrames = 500;
constexpr float kStep = 37;
constexpr float kHeights[] = {24, 40, 56};

float height_of(std::size_t i) {
  return kHeights[(i * 7 + i / 3) % 3];
}

AnyElement row(std::size_t i) {
  Div r = div()
              .flex_col()
              .w_full()
              .h(px(height_of(i)))
              .px(px(8))
              .py(px(2))
              .child(text("src/module_" + std::to_string(i % 977) + "/file_" + std::to_string(i) +
                          ".cpp"));
  for (float h = 40; h <= height_of(i); h += 16)
    r.child(div()
                .text_size(px(11))
                .text_color(rgb(0x666666))
                .child(text("modified " + std::to_string(i % 60) + " minutes ago · +" +
                            std::to_string(i % 40))));
  return r;
}

ItemSizes sizes(float last_height) {
  auto v = std::make_shared<std::vector<Size<Pixels>>>();
  v->reserve(kRows);
  for (std::size_t i = 0; i < kRows; ++i)
    v->push_back({px(1280), px(height_of(i))});
  v->back().height = px(last_height);
  return v;
}

// Runs the child's phases, adding the time its prepaint took to `*spent`.
struct TimedPrepaint {
  AnyElement child;
  double* spent;

  using RequestLayoutState = NoState;
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, NoState> request_layout(const GlobalElementId*, Window& window, App& cx) {
    return {child.request_layout(window, cx), {}};
  }
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, NoState&, Window& window, App& cx) {
    auto start = Clock::now();
    child.prepaint(window, cx);
    *spent += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {};
  }
  void paint(const GlobalElementId*, Bounds<Pixels>, NoState&, NoState&, Window& window, App& cx) {
    child.paint(window, cx);
  }
};

// What a size vector the kit list gets each frame: the same one, an equal copy, or a changed one.
enum class Sizes { Same, EqualCopy, Changed };

struct KitRows {
  // Made once, so that a frame times only what the list does with them.
  ItemSizes same = ::sizes(height_of(kRows - 1));
  ItemSizes copy = ::sizes(height_of(kRows - 1));
  ItemSizes changed[2] = {::sizes(30), ::sizes(31)};
  Sizes mode = Sizes::Same;
  VirtualListScrollHandle handle;
  double prepaint_ms = 0;
  int frame = 0;
  AnyElement render(Window&, Context<KitRows>&) {
    ItemSizes sizes = mode == Sizes::Same        ? same
                      : mode == Sizes::EqualCopy ? copy
                                                 : changed[frame % 2];
    VirtualList list("rows", ListAxis::Vertical, sizes, [](ItemRange r, Window&, App&) {
      std::vector<AnyElement> out;
      out.reserve(r.size());
      for (std::size_t i = r.start; i < r.end; ++i)
        out.push_back(row(i));
      return out;
    });
    return TimedPrepaint{std::move(list).track_scroll(handle).size_full().overflow_scroll(),
                         &prepaint_ms};
  }
};

struct FrameworkRows {
  ListState state{kRows, ListAlignment::Top, px(0)};
  double prepaint_ms = 0;
  AnyElement render(Window&, Context<FrameworkRows>&) {
    return TimedPrepaint{
        list(state, [](std::size_t i, Window&, App&) { return row(i); }).size_full(), &prepaint_ms};
  }
};

struct Series {
  std::vector<double> frame, prepaint;
  static double at(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
  }
  void print(const char* name) const {
    std::printf("%-28s frame median %6.3f ms (p10 %6.3f, p90 %6.3f)   prepaint median %6.3f ms "
                "(p10 %6.3f, p90 %6.3f)\n",
                name, at(frame, 0.5), at(frame, 0.1), at(frame, 0.9), at(prepaint, 0.5),
                at(prepaint, 0.1), at(prepaint, 0.9));
  }
};

template <class View> struct Opened {
  Entity<View> view;
  WindowHandle window;
};

template <class View> Opened<View> open(DesktopApp& desktop, const char* title) {
  std::optional<Entity<View>> view;
  WindowHandle window =
      desktop.app().open_window(WindowOptions{{px(1280), px(800)}, title}, [&](Window&, App& cx) {
        view = cx.new_entity<View>(View{});
        return *view;
      });
  desktop.run_until_idle();
  return {*view, window};
}

// One frame of `o` after `scroll` moved it; adds its frame and prepaint times to `series`.
template <class View, class Scroll>
void frame(DesktopApp& desktop, Opened<View>& o, Series& series, Scroll scroll) {
  o.view.update(desktop.app(), [](View& v, Context<View>&) { v.prepaint_ms = 0; });
  auto start = Clock::now();
  o.view.update(desktop.app(), [&](View& v, Context<View>& cx) {
    scroll(v);
    cx.notify();
  });
  if (!desktop.draw_window(o.window)) {
    std::fprintf(stderr, "a window drew no frame\n");
    std::exit(1);
  }
  series.frame.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  series.prepaint.push_back(o.view.read(desktop.app()).prepaint_ms);
}

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main() {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  print_load("before");
  DesktopApp desktop;
  auto kit = open<KitRows>(desktop, "kit");
  auto peer = open<FrameworkRows>(desktop, "framework");

  Series kit_series, peer_series;
  for (int f = 1; f <= kFrames; ++f) {
    frame(desktop, kit, kit_series, [&](KitRows& v) {
      v.frame = f;
      v.handle.set_offset({px(0), px(-kStep * static_cast<float>(f))});
    });
    frame(desktop, peer, peer_series, [](FrameworkRows& v) { v.state.scroll_by(px(kStep)); });
  }
  std::printf("100,000 rows of 24/40/56 px, %d frames of %g px at 1280x800, headless\n", kFrames,
              kStep);
  kit_series.print("kit virtual_list");
  peer_series.print("framework uifw::list");
  std::printf("ratio kit / framework: frame %.2f, prepaint %.2f\n",
              Series::at(kit_series.frame, 0.5) / Series::at(peer_series.frame, 0.5),
              Series::at(kit_series.prepaint, 0.5) / Series::at(peer_series.prepaint, 0.5));

  // The size vector: reused, an equal copy compared, a changed one summed again; in turns.
  Series same, equal, changed;
  const std::pair<Sizes, Series*> modes[] = {
      {Sizes::Same, &same}, {Sizes::EqualCopy, &equal}, {Sizes::Changed, &changed}};
  for (int f = 1; f <= 100; ++f) {
    for (auto [mode, series] : modes) {
      frame(desktop, kit, *series, [&](KitRows& v) {
        v.mode = mode;
        v.frame = f;
      });
    }
  }
  same.print("sizes reused");
  equal.print("sizes an equal copy");
  changed.print("sizes changed (rebuilt)");
  std::printf("ratio rebuilt / reused frame: %.2f\n",
              Series::at(changed.frame, 0.5) / Series::at(same.frame, 0.5));
  print_load("after");
  return 0;
}
