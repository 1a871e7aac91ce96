// The GUI tests' main window: a window of the test platform around a RootView, with a home, a
// ledger and git settings of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_home.h"
#include "kelmo/app/assets.h"
#include "kelmo/i18n.h"
#include "kelmo/views/root.h"
#include "kelmo_test/repos.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "uifw/assets.h"
#include "uifw/platform.h"
#include "uifw/test_window.h"
#include "window_probe.h"

namespace kelmo_test {

// A main window of the test platform around a RootView, with a home, a ledger and git settings
// of its own.
class RootWindow : public ::testing::Test {
protected:
  using App = uifw::App;
  using RootView = kelmo::views::root::RootView;
  using WorkspaceState = kelmo::state::workspace::WorkspaceState;
  template <class T> using Context = uifw::Context<T>;
  template <class T> using Entity = uifw::Entity<T>;

  RootWindow() {
    kelmo_test::isolate_git();
    kelmo::i18n::set_language(kelmo::Lang::En);
  }
  ~RootWindow() override { kelmo::i18n::set_language(kelmo::Lang::En); }

  // Opens the window; with `project`, around the state of that repository. `before_open` runs
  // once the kit is started, as the application's installs do before its first window.
  void start(std::optional<std::filesystem::path> project = std::nullopt,
             const std::function<void(App&)>& before_open = {}) {
    uifw::install_platform(t_.app(), platform_);
    plume_component::init(t_.app());
    uifw::set_asset_source(t_.app(), std::make_shared<kelmo::app::KelmoAssets>());
    if (before_open)
      before_open(app());
    std::optional<Entity<WorkspaceState>> initial;
    if (project)
      initial = app().new_entity<WorkspaceState>(
          [&](Context<WorkspaceState>& c) { return WorkspaceState(*project, c); });
    uifw::WindowHandle handle = plume_base::root::open_window(
        app(), uifw::WindowOptions{{uifw::px(1280), uifw::px(800)}, "kelmo"},
        [&](uifw::Window& w, App& cx) -> uifw::AnyView {
          root_ = cx.new_entity<RootView>(
              [&](Context<RootView>& c) { return RootView(initial, w, c); });
          return *root_;
        });
    window_.emplace(t_, handle);
    window_->run_until_parked();
  }

  App& app() { return t_.app(); }
  const RootView& view() { return root_->read(app()); }
  template <class F> void update(F f) {
    window_->update([&](uifw::Window& w, App& cx) {
      root_->update(cx, [&](RootView& v, Context<RootView>& c) { f(v, w, c); });
    });
    window_->run_until_parked();
  }
  void open(const std::filesystem::path& path) {
    update(
        [&](RootView& v, uifw::Window& w, Context<RootView>& c) { v.open_workspace(path, w, c); });
  }
  const WorkspaceState& project(size_t i) { return view().projects.projects.at(i).read(app()); }
  std::vector<std::filesystem::path> roots() {
    std::vector<std::filesystem::path> out;
    for (const Entity<WorkspaceState>& p : view().projects.projects)
      out.push_back(p.read(app()).root);
    return out;
  }

  // Lets asked-for frames and slides run on the test clock.
  void frames(int n = 6) {
    for (int i = 0; i < n; ++i) {
      t_.advance_clock(uifw::kFrameInterval);
      window_->run_until_parked();
    }
  }
  std::optional<uifw::Bounds<uifw::Pixels>> bounds(const uifw::ElementId& id) {
    return window_->update([&](uifw::Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  bool drawn(const uifw::ElementId& id) { return bounds(id).has_value(); }
  // A right press and release at the middle of `id`, then a few frames for the menu it opens.
  void right_click(const uifw::ElementId& id) {
    const uifw::Point<uifw::Pixels> at = window_->center_of(id);
    window_->simulate_mouse_down(at, uifw::MouseButton::Right);
    window_->simulate_mouse_up(at, uifw::MouseButton::Right);
    window_->run_until_parked();
    frames(3);
  }

  // Lets real time pass for the background work until `done` holds (false after 20 s).
  bool until(const std::function<bool()>& done) { return kelmo_test::run_until(*window_, done); }

  // The notifications the window holds, as "title: message".
  std::vector<std::string> notifications() { return kelmo_test::window_notifications(*window_); }

  // A repository with one commit at `dir`.
  std::filesystem::path repo(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::canonical(tmp.path()) / name;
    kelmo_test::init_repo(dir);
    return dir;
  }

  kelmo_test::TempHome home;
  kelmo_test::TempDir tmp;
  kelmo_test::ScopedEnv db{"KELMO_DB", (tmp / "ledger" / "kelmo.db").string()};

  uifw::TestApp t_;
  std::shared_ptr<uifw::RecordingPlatform> platform_ = std::make_shared<uifw::RecordingPlatform>();
  std::optional<Entity<RootView>> root_;
  std::optional<uifw::TestWindow> window_;
};

} // namespace kelmo_test
