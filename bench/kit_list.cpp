// The kit's searchable list, headless on the test platform (a frame is render, layout, prepaint
// and paint into the scene; no rasterisation):
// - the gallery page "list" at 1280 x 800 (two lists over 100,000 rows, one with its search bar)
//   scrolled by 500 wheel steps of 37 px over its first list, each step dispatched and the
//   window redrawn, beside the framework's bare uniform_list of the same rows in the same two
//   boxes, the two windows stepped in turns; the per-frame processor time (this thread's) and
//   wall time, their medians and worst frames, and the ratio;
// - Down through a focused one-section list of 10,000 items: the key dispatched through the
//   "List" bindings, the selection moved and scrolled to the top, the window redrawn, per step;
// - the rows cache's preparation over 100,000 items when nothing changed (one pass over the
//   counts) and after a count change (every row rebuilt);
// and the load average before and after.
// Run: build/bench/kit_list  (build it with cmake --build build --target kit_list)
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "kelmo_gallery/runner.h"
#include "plume_base/styled.h"
#include "plume_component/list/cache.h"
#include "plume_component/list/list.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/elements/uniform_list.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace uifw;
using plume_base::index_path::IndexPath;
using plume_base::styled::h_flex;
using plume_component::list::list::List;
using KitList = plume_component::list::list::ListState;
using plume_component::theme::Theme;
using Clock = std::chrono::steady_clock;

constexpr size_t kPageRows = 100'000;
constexpr size_t kDownItems = 10'000;
constexpr int kFrames = 500;
constexpr int kSteps = 500;
constexpr float kStep = 37;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Series {
  std::vector<double> cpu, wall;
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  static double max(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
  }
  void time(const std::function<void()>& step) {
    const double c0 = thread_cpu_ms();
    const auto w0 = Clock::now();
    step();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - w0).count());
    cpu.push_back(thread_cpu_ms() - c0);
  }
  void print(const char* name) const {
    std::printf("%-34s cpu median %7.3f ms (max %7.3f)   wall median %7.3f ms (max %7.3f)\n", name,
                median(cpu), max(cpu), median(wall), max(wall));
  }
};

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

std::vector<std::string> menu_labels() {
  const kelmo::i18n::Messages& m = kelmo::i18n::EN;
  std::vector<std::string> labels;
#define KELMO_BENCH_LABEL(name) labels.emplace_back(m.menu.name);
#define KELMO_BENCH_SKIP(name, params)
  KELMO_I18N_MENU(KELMO_BENCH_LABEL, KELMO_BENCH_SKIP)
#undef KELMO_BENCH_LABEL
#undef KELMO_BENCH_SKIP
  return labels;
}

// The page's row, as its delegate draws it: the label, truncated, and the number.
AnyElement row_of(size_t row, const std::vector<std::string>& labels, const Theme& theme) {
  return h_flex()
      .w_full()
      .justify_between()
      .gap(px(12))
      .px(rems(0.5f))
      .py(rems(0.25f))
      .rounded(px(4))
      .border_1()
      .border_color(Hsla{})
      .child(div().flex_1().min_w(px(0)).truncate().child(
          text(fmt::format("{} {}", labels[row % labels.size()], row + 1))))
      .child(div()
                 .flex_none()
                 .text_color(theme.colors.muted_foreground)
                 .child(text(fmt::format("#{}", row + 1))));
}

// The peer: the page's two boxes, each a bare uniform_list of the same rows.
struct PeerPage {
  std::vector<std::string> labels = menu_labels();
  AnyElement render(Window&, Context<PeerPage>& cx) {
    const Theme& theme = Theme::global(cx);
    auto box = [&](const char* id) {
      return div()
          .id(id)
          .w(px(290))
          .h(px(560))
          .p(px(4))
          .border_1()
          .border_color(theme.colors.border)
          .overflow_hidden()
          .child(uniform_list(std::string(id) + "-rows", kPageRows,
                              [this](ItemRange range, Window&, App& app) {
                                const Theme& t = Theme::global(app);
                                std::vector<AnyElement> out;
                                for (size_t i = range.start; i < range.end; ++i)
                                  out.push_back(row_of(i, labels, t));
                                return out;
                              })
                     .size_full());
    };
    return div()
        .size_full()
        .p(px(24))
        .gap(px(24))
        .flex_row()
        .items_start()
        .bg(theme.colors.background)
        .text_color(theme.colors.foreground)
        .font_family(theme.font_family)
        .text_size(px(13))
        .child(box("plain-frame"))
        .child(box("search-frame"));
  }
};

// One section of `count` plain rows, for the Down steps.
struct CountDelegate : plume_component::list::delegate::ListDelegate {
  size_t count;
  explicit CountDelegate(size_t n) : count(n) {}
  size_t items_count(size_t, const App&) const override { return count; }
  std::optional<AnyElement> render_item(const IndexPath& path, bool selected, Window&,
                                        Cx& cx) override {
    if (path.row >= count)
      return std::nullopt;
    const Theme& theme = Theme::global(cx);
    Div row = h_flex().w_full().px(px(8)).py(px(4)).child(text(fmt::format("Item {}", path.row)));
    if (selected)
      std::move(row).bg(theme.colors.list_even_background);
    return AnyElement(std::move(row));
  }
  void set_selected_index(std::optional<IndexPath>, Window&, Cx& cx) override { cx.notify(); }
};

struct DownPage {
  Entity<KitList> list;
  AnyElement render(Window&, Context<DownPage>&) { return div().size_full().child(List(list)); }
};

} // namespace

int main() {
  print_load("before");
  const kelmo_gallery::Page* page = kelmo_gallery::find_page("list");
  if (!page) {
    std::fprintf(stderr, "no gallery page \"list\"\n");
    return 1;
  }
  kelmo_gallery::HeadlessPage kit(*page, {});
  TestApp& t = kit.app();
  TestWindow peer(
      t, t.app().open_window(WindowOptions{{px(1280), px(800)}, "peer"}, [](Window&, App& cx) {
        return AnyView(cx.new_entity<PeerPage>(PeerPage{}));
      }));
  peer.run_until_parked();

  auto centre = [](TestWindow& w) {
    return w.update([](Window& win, App&) { return win.element_bounds_by_id("plain-frame"); });
  };
  const std::optional<Bounds<Pixels>> kit_box = centre(kit.window());
  const std::optional<Bounds<Pixels>> peer_box = centre(peer);
  if (!kit_box || !peer_box) {
    std::fprintf(stderr, "the page's first list was not drawn\n");
    return 1;
  }
  Series kit_scroll, peer_scroll;
  const ScrollDelta step = ScrollDelta::of_pixels({px(0), px(-kStep)});
  for (int f = 0; f < kFrames; ++f) {
    kit_scroll.time([&] { kit.window().simulate_scroll_wheel(kit_box->center(), step); });
    peer_scroll.time([&] { peer.simulate_scroll_wheel(peer_box->center(), step); });
  }

  // Down through 10,000 items.
  std::optional<Entity<KitList>> down_list;
  TestWindow down(
      t, t.app().open_window(WindowOptions{{px(1280), px(800)}, "down"}, [&](Window& w, App& cx) {
        down_list = cx.new_entity<KitList>([&](KitList::Cx& lcx) {
          return KitList(std::make_unique<CountDelegate>(kDownItems), w, lcx);
        });
        return AnyView(cx.new_entity<DownPage>(DownPage{*down_list}));
      }));
  down.run_until_parked();
  down.update([&](Window& w, App& cx) { down_list->read(cx).focus(w); });
  down.run_until_parked();
  Series down_steps;
  const uint64_t frames_before = down.update([](Window& w, App&) { return w.frames_drawn(); });
  for (int s = 0; s < kSteps; ++s)
    down_steps.time([&] { down.simulate_keystrokes("down"); });
  const uint64_t down_frames =
      down.update([](Window& w, App&) { return w.frames_drawn(); }) - frames_before;
  const size_t reached =
      down.update([&](Window&, App& cx) { return down_list->read(cx).selected_index()->row; });

  // The rows cache over 100,000 items.
  using plume_component::list::cache::MeasuredEntrySize;
  using plume_component::list::cache::RowsCache;
  MeasuredEntrySize measured;
  measured.item_size = {px(282), px(25)};
  RowsCache cache;
  size_t count = kPageRows;
  auto items = [&](size_t) { return count; };
  cache.prepare_if_needed(1, measured, items);
  Series unchanged, changed;
  for (int i = 0; i < 1000; ++i)
    unchanged.time([&] { cache.prepare_if_needed(1, measured, items); });
  for (int i = 0; i < 100; ++i) {
    count = i % 2 ? kPageRows : kPageRows - 1;
    changed.time([&] { cache.prepare_if_needed(1, measured, items); });
  }

  std::printf("gallery page \"list\" (100,000 rows) at 1280x800, %d wheel steps of %g px, "
              "headless, no rasterisation\n",
              kFrames, kStep);
  kit_scroll.print("kit List page, scroll frame");
  peer_scroll.print("bare uniform_list, scroll frame");
  std::printf("kit / uniform_list: cpu %.2fx, wall %.2fx; kit frames over 16 ms: %zu\n",
              Series::median(kit_scroll.cpu) / Series::median(peer_scroll.cpu),
              Series::median(kit_scroll.wall) / Series::median(peer_scroll.wall),
              static_cast<size_t>(std::count_if(kit_scroll.wall.begin(), kit_scroll.wall.end(),
                                                [](double ms) { return ms > 16; })));
  down_steps.print("Down step, 10,000 items");
  std::printf("(Down reached row %zu in %llu frames)\n", reached,
              static_cast<unsigned long long>(down_frames));
  unchanged.print("rows cache, unchanged");
  changed.print("rows cache, count changed");
  print_load("after");
  return 0;
}
