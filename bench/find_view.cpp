// Quick open in the main window at 1280 x 800, on the test platform with real fonts, each part
// named on the command line (all without one):
//   (b) over 100,000 file paths held in memory: the ranking of queries of 1 to 10 characters,
//       each typed letter by letter (the kept ranking narrowed to what the shorter text
//       matched), each ranked from scratch, and each asked again unchanged (the kept ranking
//       returned), beside a plain substring filter over the same paths; then the processor time
//       from a keystroke in the quick-open field to its frame drawn, and of a still frame with
//       the overlay open, beside a frame of the framework's example window.
// Prints the medians, the worst cases, the ratios and the load average. Run: build/bench/find_view
// [b]
#include "kelmo/views/quick_open.h"
#include "kelmo/views/root.h"
#include "plume_base/input/state.h"

#include "frame_stats.h"
#include "main_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::filetree::FileNode;
namespace qo = kelmo::views::quick_open;
using LineState = plume_base::input::state::InputBaseState<plume_base::input::mode::InputMode>;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr int kRuns = 15;

// 100,000 files of a workspace of crates: 50 crates of 20 modules of 100 files, named from a
// few words so that short queries match most paths and longer ones few; with their folders.
std::vector<FileNode> big_tree() {
  const std::array<std::string_view, 15> words = {"core",  "net",   "ui",    "view",  "render",
                                                  "store", "query", "parse", "index", "cache",
                                                  "sync",  "auth",  "log",   "main",  "test"};
  const std::array<std::string_view, 5> kinds = {".rs", ".rs", ".md", ".toml", ".json"};
  std::vector<FileNode> out;
  for (size_t c = 0; c < 50; ++c) {
    const std::string krate = fmt::format("crates/{}_{}", words[c % 15], c);
    out.push_back({.path = krate, .name = "", .depth = 1, .is_dir = true});
    for (size_t m = 0; m < 20; ++m) {
      const std::string module = fmt::format("{}/src/{}{}", krate, words[(m * 4 + c) % 15], m);
      out.push_back({.path = module, .name = "", .depth = 3, .is_dir = true});
      for (size_t f = 0; f < 100; ++f) {
        std::string name =
            fmt::format("{}_{}{}", words[(f * 7 + m) % 15], f, kinds[(f + c) % kinds.size()]);
        out.push_back({.path = module + "/" + name, .name = std::move(name), .depth = 4});
      }
    }
  }
  return out;
}

double elapsed_ms(double since) {
  return thread_cpu_ms() - since;
}

// The peer: the paths holding the query as it is, byte for byte.
size_t substring_filter(const std::vector<std::string_view>& paths, std::string_view query) {
  size_t kept = 0;
  for (std::string_view p : paths)
    kept += p.find(query) != std::string_view::npos ? 1 : 0;
  return kept;
}

void type_char(uifw::TestWindow& window, char c) {
  (void)window.simulate_input_method(
      uifw::InputMethodEvent{.commit = std::u16string(1, static_cast<char16_t>(c)),
                             .preedit = {},
                             .preedit_selection = {}});
}

void part_b() {
  (void)bench_window::private_home("find_view");
  const std::vector<FileNode> tree = big_tree();
  std::vector<std::string_view> paths;
  for (const FileNode& n : tree)
    if (!n.is_dir)
      paths.push_back(n.path);
  // Typed letter by letter: a folder and a name, and a name alone.
  const std::array<std::string, 2> typed = {"coreview12", "parse_3rs."};

  std::printf("quick open over %zu files\n", paths.size());
  std::printf("  chars  hits      from scratch   typed (kept, narrowed)   unchanged   substring\n");
  double worst_typed = 0, worst_scratch = 0, worst_kept = 0;
  for (size_t len = 1; len <= 10; ++len) {
    std::vector<double> scratch, narrowed, kept, peer;
    size_t hits = 0;
    for (int run = 0; run < kRuns; ++run) {
      const std::string& text = typed[static_cast<size_t>(run) % typed.size()];
      const std::string query = text.substr(0, len);
      {
        qo::Ranking fresh;
        const double t = thread_cpu_ms();
        hits = fresh.hits({uifw::EntityId{1}, 1}, tree, query)->hits.size();
        scratch.push_back(elapsed_ms(t));
      }
      qo::Ranking ranking;
      for (size_t n = 1; n < len; ++n)
        (void)ranking.hits({uifw::EntityId{1}, 1}, tree, text.substr(0, n));
      double t = thread_cpu_ms();
      (void)ranking.hits({uifw::EntityId{1}, 1}, tree, query);
      narrowed.push_back(elapsed_ms(t));
      t = thread_cpu_ms();
      (void)ranking.hits({uifw::EntityId{1}, 1}, tree, query);
      kept.push_back(elapsed_ms(t));
      t = thread_cpu_ms();
      volatile size_t sink = substring_filter(paths, query);
      (void)sink;
      peer.push_back(elapsed_ms(t));
    }
    const double s = median_of(scratch), n = median_of(narrowed), k = median_of(kept),
                 p = median_of(peer);
    worst_scratch = std::max(worst_scratch, s);
    worst_typed = std::max(worst_typed, n);
    worst_kept = std::max(worst_kept, k);
    std::printf("  %5zu  %4zu  %9.3f ms (%4.1fx) %12.3f ms (%4.1fx) %8.4f ms %8.3f ms\n", len, hits,
                s, s / p, n, n / p, k, p);
  }
  std::printf("  worst median: from scratch %.3f ms, typed %.3f ms, unchanged %.4f ms "
              "(target: rank <= 4 ms or a kept ranking)\n",
              worst_scratch, worst_typed, worst_kept);

  // The main window with the overlay open over the same tree, typed into.
  bench_window::MainWindow w("find_view", kSize, [&](WorkspaceState& s) {
    s.root = "/nonexistent/big";
    s.worktrees = {{.name = "big", .path = "/nonexistent/big", .branch = "main"}};
    s.current = 0;
    s.file_tree = tree;
    s.file_tree_loaded = true;
    ++s.file_tree_version;
  });
  w.on_root([](RootView& v, uifw::Window& win, uifw::Context<RootView>& c) {
    v.projects.projects.push_back(*v.projects.ws); // the project frame, not the welcome page
    v.toggle_quick_open(win, c);
  });
  (void)w.draw();
  std::vector<double> keys, still;
  for (int round = 0; round < 20; ++round) {
    const std::string& text = typed[static_cast<size_t>(round) % typed.size()];
    for (char c : text) {
      const double t = thread_cpu_ms();
      type_char(*w.window, c);
      w.window->run_until_parked();
      w.window->update([](uifw::Window& win, uifw::App& cx) { win.draw(cx); });
      keys.push_back(elapsed_ms(t));
    }
    for (int i = 0; i < 5; ++i)
      still.push_back(w.draw());
    w.on_root([](RootView& v, uifw::Window& win, uifw::Context<RootView>& c) {
      v.fields.quick_open_input->update(c, [&](LineState& s, uifw::Context<LineState>& fc) {
        s.set_value(std::string(), win, fc);
      });
    });
  }
  const auto& view = w.root->read(w.cx());
  if (!view.overlays.quick_open_open || view.fields.quick_open_input->read(w.cx()).value() != "")
    bench_window::fail("find_view", "the overlay did not take the keys");
  const double example = example_frame_cpu_ms(kSize);
  const double key_ms = median_of(keys), still_ms = median_of(still);
  std::printf("quick open in the main window at 1280x800\n");
  std::printf("  keystroke to its frame, CPU   %8.3f ms median, %.3f ms worst of %zu "
              "(target 16 ms)\n",
              key_ms, *std::max_element(keys.begin(), keys.end()), keys.size());
  std::printf("  still frame with the overlay  %8.3f ms median\n", still_ms);
  std::printf("  uifw example window frame     %8.3f ms  (keystroke / example %.1fx, "
              "still / example %.1fx)\n",
              example, key_ms / example, still_ms / example);
}

void print_load() {
  std::ifstream load("/proc/loadavg");
  std::string one, five, fifteen;
  load >> one >> five >> fifteen;
  std::printf("load average %s %s %s\n", one.c_str(), five.c_str(), fifteen.c_str());
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool all = args.empty();
  print_load();
  if (all || args[0] == "b")
    part_b();
  print_load();
  return 0;
}
