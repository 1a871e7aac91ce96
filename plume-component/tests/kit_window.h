// A window of the test platform with the kit started, its icons installed as the asset source
// and the theme in the mode asked for; its root view renders what the test gives.
#pragma once

#include "kelmo_test/input_harness.h"
#include "plume_base/root.h"
#include "plume_component/plume_component.h"
#include "plume_component/theme.h"
#include "plume_kit_assets/native_assets.h"
#include "uifw/accessibility.h"
#include "uifw/assets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A window whose root view is the kit's Root around `build`'s element, as the application opens
// its windows (it has the component window state once the kit was started), drawn once.
inline uifw::TestWindow
open_root_window(uifw::TestApp& t, std::function<uifw::AnyElement(uifw::Window&, uifw::App&)> build,
                 uifw::Size<uifw::Pixels> size = {uifw::px(400), uifw::px(300)},
                 std::optional<uifw::WindowDecorations> decorations = std::nullopt) {
  uifw::WindowHandle handle = plume_base::root::open_window(
      t.app(), uifw::WindowOptions{size, "kit"},
      [&](uifw::Window& w, uifw::App& cx) -> uifw::AnyView {
        if (decorations)
          w.set_window_decorations(*decorations);
        return cx.new_entity<input_test::Scene>(input_test::Scene{std::move(build)});
      });
  uifw::TestWindow window(t, handle);
  window.run_until_parked();
  return window;
}

// The labelled buttons of the window's last frame, in tree order, with their bounds.
inline std::vector<std::pair<std::string, uifw::Bounds<uifw::Pixels>>>
labelled_buttons(uifw::TestWindow& window) {
  return window.update([](uifw::Window& w, uifw::App&) {
    std::vector<std::pair<std::string, uifw::Bounds<uifw::Pixels>>> found;
    for (const uifw::AccessibilityNode& n : w.accessibility_nodes())
      if (n.role == uifw::Role::Button && n.label)
        found.emplace_back(*n.label, n.bounds);
    return found;
  });
}

struct KitWindow {
  uifw::TestApp t;
  std::optional<uifw::TestWindow> window;

  explicit KitWindow(
      std::function<uifw::AnyElement(uifw::Window&, uifw::App&)> build,
      plume_component::theme::ThemeMode mode = plume_component::theme::ThemeMode::Light,
      uifw::Size<uifw::Pixels> size = {uifw::px(400), uifw::px(300)}) {
    plume_component::init(t.app());
    uifw::set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    plume_component::theme::Theme::change(mode, nullptr, t.app());
    uifw::WindowHandle handle =
        t.app().open_window(uifw::WindowOptions{size, "kit"}, [&](uifw::Window&, uifw::App& cx) {
          return cx.new_entity<input_test::Scene>(input_test::Scene{std::move(build)});
        });
    window.emplace(t, handle);
    window->run_until_parked();
  }
  template <class F> auto update(F&& f) { return window->update(std::forward<F>(f)); }
};
