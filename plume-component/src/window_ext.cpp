/*
 * Offers notifications, dialogs and sheets as calls on a window. Each call reaches the window's
 * WindowState through WindowState::update and lets that object do the work, so nothing is stored
 * here.
 */
#include "plume_component/window_ext.h"

namespace plume_component::window_ext {

using root::WindowState;

void WindowExt::push_notification(uifw::Window& window, uifw::App& cx,
                                  notification::Notification note) {
  WindowState::update(window, cx,
                      [&](WindowState& state, uifw::Window& w, uifw::Context<WindowState>& scx) {
                        // The lambda holds the parameter by reference and moves from it, so it has
                        // to run at most once and before this function returns.
                        state.push_notification(std::move(note), w, scx);
                      });
}

void WindowExt::push_notification(uifw::Window& window, uifw::App& cx, std::string text) {
  // Wraps the text in a Notification and goes through the overload above, so both kinds take the
  // same path.
  push_notification(window, cx, notification::Notification::from(std::move(text)));
}

void WindowExt::open_dialog(uifw::Window& window, uifw::App& cx, root::DialogBuilder builder) {
  WindowState::update(window, cx,
                      [&](WindowState& state, uifw::Window& w, uifw::Context<WindowState>& scx) {
                        state.open_dialog(std::move(builder), w, scx);
                      });
}

void WindowExt::close_dialog(uifw::Window& window, uifw::App& cx) {
  WindowState::update(window, cx,
                      [](WindowState& state, uifw::Window& w, uifw::Context<WindowState>& scx) {
                        state.close_dialog(w, scx);
                      });
}

void WindowExt::close_sheet(uifw::Window& window, uifw::App& cx) {
  WindowState::update(window, cx,
                      [](WindowState& state, uifw::Window& w, uifw::Context<WindowState>& scx) {
                        state.close_sheet(w, scx);
                      });
}

} // namespace plume_component::window_ext
