// What the benchmarks of the main window share: a run in a private home and ledger, and kelmo's
// main window opened on a repository through the framework's test platform, with a wait that
// turns the test clock until a condition holds and the processor time of one draw.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "example_frame.h"
#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/state/workspace.h"
#include "kelmo/views/root.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"

namespace bench_window {

// Prints "`bench`: `what`" and ends the run.
[[noreturn]] inline void fail(const char* bench, const char* what) {
  std::fprintf(stderr, "%s: %s\n", bench, what);
  std::exit(1);
}

// The folder a run keeps its home and ledger in: made fresh under /tmp, HOME (with an empty
// .kelmo) and KELMO_DB pointed into it; offscreen, in English, without update checks.
inline std::filesystem::path private_home(const char* bench) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("KELMO_NO_UPDATE", "1", 1);
  kelmo::i18n::set_language(kelmo::Lang::En);
  std::string pattern = std::string("/tmp/kelmo-") + bench + "-XXXXXX";
  if (!mkdtemp(pattern.data()))
    fail(bench, "mkdtemp");
  const std::filesystem::path folder = pattern;
  std::filesystem::create_directories(folder / "home" / ".kelmo");
  setenv("HOME", (folder / "home").c_str(), 1);
  setenv("KELMO_DB", (folder / "kelmo.db").c_str(), 1);
  return folder;
}

// One part of the root view shown alone as the window's view: `part(view, window, cx)` is
// rendered in place of the whole window, so that its cost shows without the rest.
using RootPart = std::function<uifw::AnyElement(kelmo::views::root::RootView&, uifw::Window&,
                                                uifw::Context<kelmo::views::root::RootView>&)>;

struct PartView {
  uifw::Entity<kelmo::views::root::RootView> root;
  RootPart part;
  uifw::AnyElement render(uifw::Window& w, uifw::Context<PartView>& c) {
    return root.update(c, [&](kelmo::views::root::RootView& v,
                              uifw::Context<kelmo::views::root::RootView>& rc) {
      return part(v, w, rc);
    });
  }
};

// kelmo's main window at a size: on a repository, its project loaded, or over a state set in
// memory; optionally showing only a part of its root view.
struct MainWindow {
  using RootView = kelmo::views::root::RootView;
  using WorkspaceState = kelmo::state::workspace::WorkspaceState;
  using Cx = uifw::Context<RootView>;

  uifw::TestApp app;
  std::optional<uifw::Entity<WorkspaceState>> ws;
  std::optional<uifw::Entity<RootView>> root;
  std::optional<uifw::TestWindow> window;

  MainWindow(const char* bench, const std::filesystem::path& repo, uifw::Size<uifw::Pixels> size,
             RootPart part = {})
      : bench_(bench), part_(std::move(part)) {
    open(
        size, [&](uifw::Context<WorkspaceState>& c) { return WorkspaceState(repo, c); },
        [](WorkspaceState&) {});
    wait([&] { return !state().loading; }, "the project never loaded");
  }

  // The main window at `size` over a project that `fill(state)` sets in memory: no repository
  // is read, so the view's own cost shows alone.
  template <class Fill>
  MainWindow(const char* bench, uifw::Size<uifw::Pixels> size, Fill fill) : bench_(bench) {
    open(
        size, [](uifw::Context<WorkspaceState>& c) { return WorkspaceState({}, c); }, fill);
    window->run_until_parked();
  }

  uifw::App& cx() { return app.app(); }
  const WorkspaceState& state() { return ws->read(cx()); }

  // Runs `f(view, window, cx)` in an update of the root view, then lets the window settle.
  template <class F> void on_root(F f) {
    window->update([&](uifw::Window& w, uifw::App& c) {
      root->update(c, [&](RootView& v, Cx& rc) { f(v, w, rc); });
    });
    window->run_until_parked();
  }

  // Turns the test clock a frame at a time until `done()`; after `limit` the run ends with
  // `what`.
  template <class F>
  void wait(F done, const char* what, std::chrono::seconds limit = std::chrono::seconds(300)) {
    for (auto give_up = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() > give_up)
        fail(bench_, what);
      app.advance_clock(uifw::kFrameInterval);
      window->run_until_parked();
    }
  }

  double draw() { return draw_cpu_ms(*window); }

private:
  template <class Make, class Fill>
  void open(uifw::Size<uifw::Pixels> size, Make make, Fill&& fill) {
    uifw::install_platform(cx(), std::make_shared<uifw::RecordingPlatform>());
    plume_component::init(cx());
    uifw::set_asset_source(cx(), std::make_shared<kelmo::app::KelmoAssets>());
    ws = cx().new_entity<WorkspaceState>(make);
    ws->update(cx(), [&](WorkspaceState& s, uifw::Context<WorkspaceState>&) { fill(s); });
    uifw::WindowHandle handle = plume_base::root::open_window(
        cx(), uifw::WindowOptions{size, "kelmo"},
        [&](uifw::Window& w, uifw::App& c) -> uifw::AnyView {
          root = c.new_entity<RootView>([&](Cx& rc) { return RootView(*ws, w, rc); });
          if (part_)
            return c.new_entity<PartView>(PartView{*root, part_});
          return *root;
        });
    window.emplace(app, handle);
  }

  const char* bench_;
  RootPart part_;
};

} // namespace bench_window
