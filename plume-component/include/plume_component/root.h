// The component layer's state of one window, the single plug-in it adds to every window's root:
// it sizes the window's rem to the theme's font size, gives the root element the theme's font
// and colours, wraps the whole window in the client-side border and draws its own layers above
// the main view. Views reach it only through the window.
#pragma once

#include "plume_base/root.h"
#include "plume_base/tooltip.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/window.h"

#include <optional>
#include <utility>

namespace plume_component::root {

// The message a window without component state stops with.
inline constexpr const char* kMissingWindowState =
    "component window state is missing; call plume_component::init before plume_kit::open_window";

class WindowState : public plume_base::root::RootPlugin {
public:
  WindowState(uifw::Window& window, uifw::Context<WindowState>& cx);

  // The window's state; none unless its root view is a kit Root (a window opened before
  // plume_component::init has none).
  static std::optional<uifw::Entity<WindowState>> entity(const uifw::Window& window,
                                                         const uifw::App& cx);
  // The window's state for reading; stops with kMissingWindowState when it has none.
  static const WindowState& read(const uifw::Window& window, const uifw::App& cx);
  // f(WindowState&, Window&, Context<WindowState>&) inside an update of the state; stops with
  // kMissingWindowState when the window has none.
  template <class F> static decltype(auto) update(uifw::Window& window, uifw::App& cx, F&& f);
  // As update; does nothing when the window has no state.
  template <class F> static void try_update(uifw::Window& window, uifw::App& cx, F&& f);
  // The window's tooltip layer; none when the window has no state.
  static std::optional<uifw::Entity<plume_base::tooltip::TooltipOverlay>>
  tooltip_overlay(const uifw::Window& window, const uifw::App& cx);

  void before_render(uifw::Window& window, uifw::App& cx) override;
  void style(uifw::Div& root, uifw::Window& window, uifw::App& cx) override;
  uifw::AnyElement wrap_root(uifw::AnyElement root_element, plume_base::root::Root& root,
                             uifw::Window& window, uifw::App& cx) override;

  // The layers above the main view, bottom to top.
  uifw::AnyElement render(uifw::Window& window, uifw::Context<WindowState>& cx);

private:
  uifw::Entity<plume_base::tooltip::TooltipOverlay> tooltip_overlay_;

  // The window's state; stops with kMissingWindowState when it has none.
  static uifw::Entity<WindowState> expect(const uifw::Window& window, const uifw::App& cx);
};

// The state's dialog and notification layers, made each frame.
class WindowStateLayers {
public:
  explicit WindowStateLayers(uifw::Entity<WindowState> state) : state_(std::move(state)) {}
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Entity<WindowState> state_;
};

// ---------------------------------------------------------------------------------------------
// Template definitions.

template <class F> decltype(auto) WindowState::update(uifw::Window& window, uifw::App& cx, F&& f) {
  return expect(window, cx)
      .update(cx, [&](WindowState& s, uifw::Context<WindowState>& scx) -> decltype(auto) {
        return f(s, window, scx);
      });
}

template <class F> void WindowState::try_update(uifw::Window& window, uifw::App& cx, F&& f) {
  if (std::optional<uifw::Entity<WindowState>> state = entity(window, cx))
    state->update(cx, [&](WindowState& s, uifw::Context<WindowState>& scx) { f(s, window, scx); });
}

} // namespace plume_component::root
