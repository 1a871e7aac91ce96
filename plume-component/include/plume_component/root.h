// The component layer's state of one window, the single plug-in it adds to every window's root:
// it sizes the window's rem to the theme's font size, gives the root element the theme's font
// and colours, wraps the whole window in the client-side border and draws its own layers above
// the main view. Views reach it only through the window.
#pragma once

#include "plume_base/root.h"
#include "plume_base/text_selection.h"
#include "plume_base/tooltip.h"
#include "plume_component/dialog/dialog.h"
#include "plume_component/input/state.h"
#include "plume_component/notification.h"
#include "uifw/app.h"
#include "uifw/element.h"
#include "uifw/entity.h"
#include "uifw/window.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plume_component::native_menu::fallback {
class FallbackMenuOverlay;
}
namespace plume_component::touch_selection::window_overlay {
class WindowTouchSelectionOverlay;
}

namespace plume_component::root {

// The message a window without component state stops with.
inline constexpr const char* kMissingWindowState =
    "component window state is missing; call plume_component::init before plume_kit::open_window";

// Configures the fresh dialog it is given; called every frame while the dialog is open.
using DialogBuilder =
    std::function<dialog::dialog::Dialog(dialog::dialog::Dialog, uifw::Window&, uifw::App&)>;

// One open dialog of a window.
struct ActiveDialog {
  uifw::FocusHandle focus_handle;
  // Where the focus goes back when this dialog closes.
  std::optional<uifw::WeakFocusHandle> previous_focus;
  DialogBuilder builder;
  plume_base::text_selection::TextSelectionScopeId selection_scope;
};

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
  // The window's layer for the drawn pop-up menu; none when the window has no state.
  static std::optional<uifw::Entity<native_menu::fallback::FallbackMenuOverlay>>
  fallback_menu_overlay(const uifw::Window& window, const uifw::App& cx);

  // Hands `note` to the window's notification list and redraws.
  void push_notification(notification::Notification note, uifw::Window& window,
                         uifw::Context<WindowState>& cx);
  const uifw::Entity<notification::NotificationList>& notification_list() const {
    return notification_list_;
  }
  const uifw::Entity<native_menu::fallback::FallbackMenuOverlay>& fallback_menu_layer() const {
    return fallback_menu_overlay_;
  }
  // The edit menu over the window's touch selection of text outside fields.
  const uifw::Entity<touch_selection::window_overlay::WindowTouchSelectionOverlay>&
  touch_selection_layer() const {
    return touch_selection_overlay_;
  }

  // Opens a dialog above the others and focuses it; the focus it takes is given back when it
  // closes.
  void open_dialog(DialogBuilder builder, uifw::Window& window, uifw::Context<WindowState>& cx);
  // Removes the top dialog; answers the focus to give back, when that element still exists.
  std::optional<uifw::FocusHandle> close_dialog_internal();
  // Closes the top dialog and gives the focus back at once.
  void close_dialog(uifw::Window& window, uifw::Context<WindowState>& cx);
  // Closes the top dialog and gives the focus back once the dialog animation time has passed,
  // unless another dialog opened meanwhile (that one then gives it back when it closes).
  void defer_close_dialog(uifw::Window& window, uifw::Context<WindowState>& cx);
  // Closes the active sheet; none is ever opened, so this clears the text selection.
  void close_sheet(uifw::Window& window, uifw::Context<WindowState>& cx);

  // The focused-input registry: the input last drawn holding the window's focus (kept by
  // `input::state::sync_focused_input_registry`); observers of the state hear of each change.
  std::optional<input::state::AnyInputState> focused_input;

  const std::vector<ActiveDialog>& active_dialogs() const { return active_dialogs_; }
  const std::optional<uifw::WeakFocusHandle>& pending_focus() const { return pending_focus_; }
  // The open dialogs, oldest first, as drawn each frame; none while no dialog is open.
  std::optional<uifw::AnyElement> dialog_layer(uifw::Window& window, uifw::App& cx) const;

  void before_render(uifw::Window& window, uifw::App& cx) override;
  void style(uifw::Div& root, uifw::Window& window, uifw::App& cx) override;
  uifw::AnyElement wrap_root(uifw::AnyElement root_element, plume_base::root::Root& root,
                             uifw::Window& window, uifw::App& cx) override;

  // The layers above the main view, bottom to top.
  uifw::AnyElement render(uifw::Window& window, uifw::Context<WindowState>& cx);

private:
  uifw::Entity<notification::NotificationList> notification_list_;
  uifw::Entity<plume_base::tooltip::TooltipOverlay> tooltip_overlay_;
  uifw::Entity<native_menu::fallback::FallbackMenuOverlay> fallback_menu_overlay_;
  uifw::Entity<touch_selection::window_overlay::WindowTouchSelectionOverlay>
      touch_selection_overlay_;
  std::vector<ActiveDialog> active_dialogs_;
  std::optional<uifw::WeakFocusHandle> pending_focus_;
  uifw::Task<void> pending_focus_task_;

  // The window's state; stops with kMissingWindowState when it has none.
  static uifw::Entity<WindowState> expect(const uifw::Window& window, const uifw::App& cx);
};

// The state's dialog, notification and pop-up menu layers, made each frame.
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
