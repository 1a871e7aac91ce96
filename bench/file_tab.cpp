// The file tab's hot paths in the main window at 1280 x 800, on the test platform with real fonts:
//   (a) the files panel over a tree of 100,000 nodes with half of its folders folded: the CPU
//       time of a still frame of the file tab (no file open, the panel showing the tree), of a
//       frame scrolling the tree, and of the frame after a folder is folded (its rows rebuilt),
//       beside the same window over a tree of no rows (the tree's share is the difference) and a
//       frame of the framework's example window;
//   (b) a 2 MiB Rust file (the largest text the tab opens) opened from disk until the first
//       frame that shows it highlighted (wall time, the test clock turned a frame at a time), then
//       200 characters typed into it, each keystroke followed by the frames it asks for (median
//       CPU per keystroke), beside the bare code editor element holding the same text, also
//       highlighted, in a window of its own, typed the same way; and a still frame of the tab
//       holding the file.
// Prints the medians, the ratios and the load average. Run: build/bench/file_tab
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "plume_base/input/state.h"
#include "plume_component/input/editor.h"
#include "uifw/scene.h"
#include "uifw/test_window.h"

#include "bare_editor.h"
#include "frame_stats.h"
#include "main_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_editor::EditorState;
using kelmo::state::workspace::WorkspaceState;
using kelmo::views::root::RootView;
using kelmo_core::filetree::FileNode;

constexpr uifw::Size<uifw::Pixels> kSize{uifw::px(1280), uifw::px(800)};
constexpr int kTyped = 200;

// 100,000 nodes: 100 top folders of 10 modules (each module folder holding 99 files), every
// other module folded.
std::vector<FileNode> big_tree(std::set<std::string>& folded) {
  std::vector<FileNode> out;
  for (int a = 0; a < 100; ++a) {
    const std::string top = fmt::format("area_{:02}", a);
    out.push_back({.path = top, .name = top, .depth = 0, .is_dir = true});
    for (int m = 0; m < 10; ++m) {
      const std::string mod = fmt::format("module_{}", m);
      const std::string dir = top + "/" + mod;
      out.push_back({.path = dir, .name = mod, .depth = 1, .is_dir = true});
      if (m % 2 == 1)
        folded.insert(dir);
      for (int f = 0; f < 99; ++f) {
        const std::string name = fmt::format("file_{:02}.rs", f);
        out.push_back({.path = dir + "/" + name,
                       .name = name,
                       .depth = 2,
                       .status = f % 17 == 0 ? kelmo_core::filetree::FileGitStatus::Modified
                                             : kelmo_core::filetree::FileGitStatus::Clean});
      }
    }
  }
  return out;
}

// About 2 MiB of Rust: functions of a dozen lines.
std::string two_mib_of_rust() {
  std::string out;
  for (int i = 0; out.size() < 2 * 1024 * 1024 - 400; ++i)
    out += fmt::format("/// Step {0} of the plan.\npub fn step_{0}(input: &[u32]) -> u32 {{\n"
                       "    let mut total: u32 = 0;\n    for value in input {{\n"
                       "        total = total.wrapping_add(*value * {0});\n    }}\n"
                       "    if total > 1000 {{\n        return total - 1000;\n    }}\n"
                       "    total\n}}\n\n",
                       i);
  return out;
}

// Distinct glyph colours the last frame painted inside `box`.
size_t colours_in(uifw::Window& w, uifw::Bounds<uifw::Pixels> box) {
  std::vector<uifw::Hsla> seen;
  for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
    if (box.contains(run->origin) && std::find(seen.begin(), seen.end(), run->color) == seen.end())
      seen.push_back(run->color);
  return seen.size();
}

void type_char(uifw::TestWindow& window, char c) {
  (void)window.simulate_input_method(uifw::InputMethodEvent{
      .commit = std::u16string(1, c), .preedit = {}, .preedit_selection = {}});
}

// The main window on the file tab over a project set in memory whose worktree is `folder`,
// the right-hand panel showing the file tree.
struct Window : bench_window::MainWindow {
  explicit Window(const fs::path& folder)
      : MainWindow("file_tab", kSize, [&](WorkspaceState& s) {
          s.root = folder;
          s.worktrees = {{.name = "big", .path = folder, .branch = "main"}};
          s.current = 0;
          s.current_path = folder;
        }) {
    on_root([](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
      v.projects.projects.push_back(*v.projects.ws); // the project frame, not the welcome page
      v.set_tab(kelmo::views::root::tab::kFile, c);
      v.show_right_tab(false, c);
    });
  }
  template <class F> void workspace(F f) {
    on_root([&](RootView& v, uifw::Window&, uifw::Context<RootView>& c) {
      v.projects.ws->update(
          c, [&](WorkspaceState& s, uifw::Context<WorkspaceState>& sc) { f(s, sc); });
    });
  }
};

// Median CPU per keystroke, each followed by the frame it asks for (the test window draws it
// once the input is handled), typing at the start of the text.
struct Typing {
  double median_ms = 0;
  double frames = 0; // drawn per keystroke
};
Typing typing(uifw::TestWindow& window) {
  auto drawn = [&] {
    return window.update([](uifw::Window& w, uifw::App&) { return w.frames_drawn(); });
  };
  const uint64_t frames_before = drawn();
  std::vector<double> times;
  for (int i = 0; i < kTyped; ++i) {
    const double before = thread_cpu_ms();
    type_char(window, static_cast<char>('a' + i % 26));
    times.push_back(thread_cpu_ms() - before);
  }
  return {median_of(std::move(times)), static_cast<double>(drawn() - frames_before) / kTyped};
}

} // namespace

int main() {
  const fs::path tmp = bench_window::private_home("file_tab");
  const std::string text = two_mib_of_rust();
  std::ofstream(tmp / "big.rs", std::ios::binary) << text;
  Window w(tmp);

  // (a) The tree.
  std::set<std::string> folded;
  std::vector<FileNode> nodes = big_tree(folded);
  const size_t node_count = nodes.size();
  w.workspace([&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) {
    s.file_tree = std::move(nodes);
    s.folded_dirs = folded;
    s.file_tree_loaded = true;
    ++s.file_tree_version;
    ++s.folded_version;
    c.notify();
  });
  (void)w.draw();
  const size_t visible = w.root->read(w.cx()).file_tab.tree.rows.size();
  std::vector<double> still, scrolled, refolded;
  for (int i = 0; i < 200; ++i)
    still.push_back(w.draw());
  const uifw::Point<uifw::Pixels> tree_at{uifw::px(1150), uifw::px(400)};
  for (int i = 0; i < 200; ++i) {
    const double before = thread_cpu_ms();
    w.window->simulate_scroll_wheel(
        tree_at, uifw::ScrollDelta::of_pixels({uifw::px(0), uifw::px(i % 50 == 49 ? 9e5f : -88)}));
    w.window->update([](uifw::Window& win, uifw::App& cx) { win.draw(cx); });
    scrolled.push_back(thread_cpu_ms() - before);
  }
  for (int i = 0; i < 40; ++i) {
    w.workspace([&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) {
      s.toggle_dir(fmt::format("area_{:02}", i), c);
    });
    refolded.push_back(w.draw());
  }

  // The same window over a tree without rows: what the rest of the window costs.
  w.workspace([&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) {
    s.file_tree.clear();
    ++s.file_tree_version;
    c.notify();
  });
  std::vector<double> rowless;
  for (int i = 0; i < 200; ++i)
    rowless.push_back(w.draw());

  // (b) The 2 MiB file, opened from disk until it shows highlighted, then typed into.
  w.workspace([&](WorkspaceState& s, uifw::Context<WorkspaceState>& c) {
    s.file_tree.clear();
    ++s.file_tree_version;
    s.open_file_as("big.rs", true, c);
  });
  // The file is read and highlighted in the background, and the highlighter waits for the
  // clock: the test clock turns a frame at a time until a frame shows the file in colour.
  const auto opened = Clock::now();
  w.wait(
      [&] {
        return w.window->update([&](uifw::Window& win, uifw::App& cx) {
          win.refresh();
          win.draw(cx);
          const auto box = win.element_bounds_by_id("file-view-editor");
          return box && colours_in(win, *box) >= 3;
        });
      },
      "the 2 MiB file never showed highlighted", std::chrono::seconds(60));
  const double first_frame =
      std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
  std::vector<double> open_frames;
  for (int i = 0; i < 200; ++i)
    open_frames.push_back(w.draw());
  w.on_root([](RootView& v, uifw::Window& win, uifw::Context<RootView>& c) {
    v.fields.file_editor->update(c, [&](EditorState& s, uifw::Context<EditorState>& fc) {
      s.focus(win, fc);
      s.set_selected_range({0, 0}, fc);
    });
  });
  const Typing tab_key = typing(*w.window);
  const bool dirty = w.root->read(w.cx()).repo.file_dirty;

  // The peer: the bare editor over the same text with the same highlighter.
  uifw::WindowHandle bare_handle = bench_editor::open_bare_editor(
      w.cx(), kSize, [&](EditorState& s, uifw::Window& win, uifw::Context<EditorState>& c) {
        s.soft_wrap = false;
        s.set_highlighter("rust", c);
        s.set_value(text, win, c);
        s.focus(win, c);
        s.set_selected_range({0, 0}, c);
      });
  uifw::TestWindow bare_window(w.app, bare_handle);
  // Highlighted too before it is typed into: the parse of a text this long waits for the clock.
  for (auto give_up = Clock::now() + std::chrono::seconds(60);;) {
    w.app.advance_clock(uifw::kFrameInterval);
    bare_window.run_until_parked();
    const bool shown = bare_window.update([](uifw::Window& win, uifw::App& cx) {
      win.refresh();
      win.draw(cx);
      return colours_in(win, uifw::bounds({uifw::px(0), uifw::px(0)}, kSize)) >= 3;
    });
    if (shown)
      break;
    if (Clock::now() > give_up)
      bench_window::fail("file_tab", "the bare editor never showed the text highlighted");
  }
  const Typing bare_key = typing(bare_window);
  const double example = example_frame_cpu_ms(kSize);

  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  const double still_ms = median_of(still);
  std::printf("file tab at 1280x800 (load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
  std::printf("  tree of %zu nodes, half the modules folded: %zu rows shown\n", node_count,
              visible);
  std::printf("  frame with the tree, CPU                    %8.3f ms  median (target 2 ms)\n",
              still_ms);
  std::printf("  frame with a tree of no rows, CPU           %8.3f ms  median (the tree's share "
              "%.3f ms)\n",
              median_of(rowless), still_ms - median_of(rowless));
  std::printf("  frame scrolling the tree, CPU               %8.3f ms  median\n",
              median_of(scrolled));
  std::printf("  frame after a fold (rows rebuilt), CPU      %8.3f ms  median\n",
              median_of(refolded));
  std::printf(
      "  uifw example window frame, CPU              %8.3f ms  (tree frame / example %.1fx)\n",
      example, still_ms / example);
  std::printf("  2 MiB file opened to its first highlighted frame %8.1f ms  wall\n", first_frame);
  std::printf("  frame of the tab holding it, CPU            %8.3f ms  median\n",
              median_of(open_frames));
  std::printf("  keystroke + frame in the file tab, CPU      %8.3f ms  median of %d, %.2f frames a "
              "keystroke (target 2 ms; unsaved %s)\n",
              tab_key.median_ms, kTyped, tab_key.frames, dirty ? "yes" : "NO");
  std::printf("  keystroke + frame, the bare editor, CPU     %8.3f ms  median, %.2f frames a "
              "keystroke (file tab / bare %.2fx)\n",
              bare_key.median_ms, bare_key.frames, tab_key.median_ms / bare_key.median_ms);
  std::error_code ec;
  fs::remove_all(tmp, ec);
  return 0;
}
