// A window of the test platform whose root view renders what the test gives, driven through
// TestWindow.
#pragma once

#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

#include <functional>
#include <optional>

namespace input_test {

struct Scene {
  std::function<uifw::AnyElement(uifw::Window&, uifw::App&)> build;
  uifw::AnyElement render(uifw::Window& window, uifw::Context<Scene>& cx) {
    return build(window, cx);
  }
};

struct Harness {
  uifw::TestApp t;
  std::optional<uifw::Entity<Scene>> scene;
  uifw::TestWindow window;

  explicit Harness(std::function<uifw::AnyElement(uifw::Window&, uifw::App&)> build,
                   uifw::Size<uifw::Pixels> size = {uifw::px(400), uifw::px(300)})
      : window(t, t.app().open_window(uifw::WindowOptions{size, "test"},
                                      [&](uifw::Window&, uifw::App& cx) {
                                        scene = cx.new_entity<Scene>(Scene{std::move(build)});
                                        return *scene;
                                      })) {
    window.run_until_parked();
  }

  uifw::App& cx() { return t.app(); }
  // Renders the scene again (as a notify of its view would).
  void redraw() {
    scene->update(cx(), [](Scene&, uifw::Context<Scene>& c) { c.notify(); });
    window.run_until_parked();
  }
};

inline uifw::Point<uifw::Pixels> pt(float x, float y) {
  return {uifw::px(x), uifw::px(y)};
}

inline uifw::Bounds<uifw::Pixels> rect(float x, float y, float w, float h) {
  return {{uifw::px(x), uifw::px(y)}, {uifw::px(w), uifw::px(h)}};
}

} // namespace input_test
