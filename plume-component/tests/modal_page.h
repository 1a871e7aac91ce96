// A page under a modal surface (a dialog or a sheet) as a user meets it in a kit window, with
// helpers to focus, click, wait on the fake clock, open dialogs, and read bounds and pixels.
#pragma once

#include "kit_window.h"
#include "plume_component/root.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/div.h"
#include "uifw/renderer.h"

#include <cmath>
#include <functional>
#include <optional>

namespace modal_test {

using namespace uifw;

// Two colours equal within rounding.
inline bool same(const Rgba& a, const Rgba& b) {
  return std::abs(a.r - b.r) < 0.02f && std::abs(a.g - b.g) < 0.02f &&
         std::abs(a.b - b.b) < 0.02f && std::abs(a.a - b.a) < 0.02f;
}

// A page with one focusable button (what opens dialogs) over the whole window, counting the
// presses that reach it; `extra` draws more above the page (a sheet drawn directly, say).
struct Page {
  TestApp t;
  std::optional<TestWindow> window;
  FocusHandle opener = FocusHandle().tab_stop(true);
  int page_presses = 0;
  std::function<void(Div&, Window&, App&)> extra;

  explicit Page(Size<Pixels> size = {px(800), px(600)},
                std::optional<WindowDecorations> decorations = std::nullopt) {
    plume_component::init(t.app());
    uifw::set_asset_source(t.app(), std::make_shared<plume_kit_assets::native_assets::Assets>());
    window.emplace(open_root_window(
        t,
        [this](Window& w, App& cx) -> AnyElement {
          Div page = div()
                         .id("page")
                         .size_full()
                         .on_mouse_down(MouseButton::Left, [this](const MouseDownEvent&, Window&,
                                                                  App&) { ++page_presses; })
                         .child(div().id("opener").w(px(80)).h(px(24)).track_focus(opener));
          if (extra)
            extra(page, w, cx);
          return page;
        },
        size, decorations));
  }
  App& cx() { return t.app(); }
  void wait(Duration d) {
    t.advance_clock(d);
    window->run_until_parked();
  }
  void focus(const FocusHandle& h) {
    window->update([&](Window& w, App&) { w.focus(h); });
    window->run_until_parked();
  }
  bool focused(const FocusHandle& h) {
    return window->update([&](Window& w, App&) { return w.focused() == std::optional(h); });
  }
  void open(plume_component::root::DialogBuilder builder) {
    window->update([&](Window& w, App& cx) {
      plume_component::window_ext::WindowExt::open_dialog(w, cx, std::move(builder));
    });
    window->run_until_parked();
  }
  size_t open_dialogs() {
    return window->update([](Window& w, App& cx) {
      return plume_component::root::WindowState::read(w, cx).active_dialogs().size();
    });
  }
  std::optional<Bounds<Pixels>> bounds(const ElementId& id) {
    return window->update([&](Window& w, App&) { return w.element_bounds_by_id(id); });
  }
  Point<Pixels> center(const ElementId& id) { return bounds(id)->center(); }
  Rgba pixel(Point<Pixels> at) {
    Image image = window->update([](Window& w, App&) { return w.capture_image(); });
    return image.pixel(static_cast<uint32_t>(at.x.value), static_cast<uint32_t>(at.y.value));
  }
  void click(Point<Pixels> at, MouseButton button = MouseButton::Left) {
    window->simulate_mouse_down(at, button);
    window->simulate_mouse_up(at, button);
    window->run_until_parked();
  }
};

} // namespace modal_test
