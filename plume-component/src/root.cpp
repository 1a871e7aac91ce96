/*
 * Holds what a window shows above its main content: a stack of dialogs, notifications, tooltips,
 * the fallback menu and the touch selection overlay. The static getters reach this state through
 * the window's root view. The dialog methods change the stack, pass the keyboard focus along and
 * call notify; before_render matches the text selection scope to the top dialog, and
 * WindowStateLayers turns the stack into elements by calling the stored builders.
 */
#include "plume_component/root.h"

#include "plume_base/text_selection.h"
#include "plume_component/native_menu/fallback.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "plume_component/tooltip.h"
#include "plume_component/touch_selection/window_overlay.h"
#include "plume_component/window_border.h"
#include "uifw/elements/div.h"

#include <cstdio>
#include <cstdlib>

namespace plume_component::root {

namespace {

using plume_base::text_selection::TextSelection;
using plume_base::text_selection::TextSelectionScopeId;
using plume_base::tooltip::TooltipOverlay;

} // namespace

WindowState::WindowState(uifw::Window& window, uifw::Context<WindowState>& cx)
    : notification_list_(cx.new_entity<notification::NotificationList>(
          [&](uifw::Context<notification::NotificationList>& lcx) {
            return notification::NotificationList(window, lcx);
          })),
      tooltip_overlay_(
          cx.new_entity<TooltipOverlay>(TooltipOverlay().render_with(tooltip::render_tooltip))),
      fallback_menu_overlay_(cx.new_entity<native_menu::fallback::FallbackMenuOverlay>(
          native_menu::fallback::FallbackMenuOverlay())),
      touch_selection_overlay_(
          cx.new_entity<touch_selection::window_overlay::WindowTouchSelectionOverlay>(
              touch_selection::window_overlay::WindowTouchSelectionOverlay())) {}

// Yields nothing when the window has no root view or the view is not a base Root. Finding the
// plugin relies on its registration in plume_component::init.
std::optional<uifw::Entity<WindowState>> WindowState::entity(const uifw::Window& window,
                                                             const uifw::App& cx) {
  const std::optional<uifw::AnyView>& view = window.root_view();
  if (!view)
    return std::nullopt;
  std::optional<uifw::Entity<plume_base::root::Root>> root =
      view->downcast<plume_base::root::Root>();
  if (!root)
    return std::nullopt;
  return root->read(cx).plugin<WindowState>();
}

// Ends the process when the window has no state, so a caller that may run without one should use
// entity.
uifw::Entity<WindowState> WindowState::expect(const uifw::Window& window, const uifw::App& cx) {
  std::optional<uifw::Entity<WindowState>> state = entity(window, cx);
  if (!state) {
    std::fprintf(stderr, "%s\n", kMissingWindowState);
    std::abort();
  }
  return *state;
}

std::optional<uifw::Entity<TooltipOverlay>> WindowState::tooltip_overlay(const uifw::Window& window,
                                                                         const uifw::App& cx) {
  std::optional<uifw::Entity<WindowState>> state = entity(window, cx);
  if (!state)
    return std::nullopt;
  return state->read(cx).tooltip_overlay_;
}

std::optional<uifw::Entity<native_menu::fallback::FallbackMenuOverlay>>
WindowState::fallback_menu_overlay(const uifw::Window& window, const uifw::App& cx) {
  std::optional<uifw::Entity<WindowState>> state = entity(window, cx);
  if (!state)
    return std::nullopt;
  return state->read(cx).fallback_menu_overlay_;
}

const WindowState& WindowState::read(const uifw::Window& window, const uifw::App& cx) {
  return expect(window, cx).read(cx);
}

void WindowState::push_notification(notification::Notification note, uifw::Window& window,
                                    uifw::Context<WindowState>& cx) {
  notification_list_.update(cx, [&](notification::NotificationList& list,
                                    uifw::Context<notification::NotificationList>& lcx) {
    list.push(std::move(note), window, lcx);
  });
  cx.notify();
}

// Say a button opens dialog A, defer_close_dialog closes A, and B opens before the timer ends: B
// takes the button's handle from pending_focus_, not that of A, which may still have the focus.
void WindowState::open_dialog(DialogBuilder builder, uifw::Window& window,
                              uifw::Context<WindowState>& cx) {
  // A focus still waiting to come back from a dialog closed a moment ago is where this one
  // gives it back.
  std::optional<uifw::WeakFocusHandle> previous = std::exchange(pending_focus_, std::nullopt);
  // Read before the new handle takes the focus; afterwards the dialog would record itself as the
  // place to return to.
  if (!previous)
    if (std::optional<uifw::FocusHandle> focused = window.focused())
      previous = focused->downgrade();
  uifw::FocusHandle focus;
  window.focus(focus);
  active_dialogs_.push_back(ActiveDialog{std::move(focus), std::move(previous), std::move(builder),
                                         TextSelectionScopeId::unique()});
  TextSelection::clear(window, cx);
  cx.notify();
}

// Pops the top dialog and returns the focus to restore, leaving it to the caller when to apply it.
// An empty result does not mean that nothing closed: the dialog may have had no earlier focus, or
// that handle may be gone by now.
std::optional<uifw::FocusHandle> WindowState::close_dialog_internal() {
  if (active_dialogs_.empty())
    return std::nullopt;
  std::optional<uifw::WeakFocusHandle> previous = std::move(active_dialogs_.back().previous_focus);
  active_dialogs_.pop_back();
  if (!previous)
    return std::nullopt;
  return previous->upgrade();
}

void WindowState::close_dialog(uifw::Window& window, uifw::Context<WindowState>& cx) {
  if (std::optional<uifw::FocusHandle> previous = close_dialog_internal())
    window.focus(*previous);
  TextSelection::clear(window, cx);
  cx.notify();
}

// Removes the dialog from the stack at once but gives the focus back after ANIMATION_DURATION.
// With nothing to give back, no timer starts.
void WindowState::defer_close_dialog(uifw::Window& window, uifw::Context<WindowState>& cx) {
  if (std::optional<uifw::FocusHandle> previous = close_dialog_internal()) {
    pending_focus_ = previous->downgrade();
    // Counted after the pop. Closing one of two dialogs stores 1; if another opens before the
    // timer ends, the size is 2 and the focus stays with the new dialog.
    const size_t open = active_dialogs_.size();
    // The task refers to the state weakly, so the wait does not keep it alive, but holds the focus
    // handle strongly until the timer ends.
    pending_focus_task_ = cx.spawn_in(
        window,
        [open, focus = std::move(*previous)](uifw::WeakEntity<WindowState> self,
                                             uifw::AsyncWindowContext acx) -> uifw::Async<void> {
          co_await acx.foreground_executor().timer(dialog::dialog::ANIMATION_DURATION);
          acx.update([&](uifw::Window& w, uifw::App& app) {
            self.update(app, [&](WindowState& state, uifw::Context<WindowState>&) {
              // A dialog opened meanwhile took this focus as its own to give back.
              if (state.active_dialogs_.size() == open)
                w.focus(focus);
              state.pending_focus_.reset();
            });
          });
        });
  }
  TextSelection::clear(window, cx);
  cx.notify();
}

void WindowState::close_sheet(uifw::Window& window, uifw::Context<WindowState>& cx) {
  TextSelection::clear(window, cx);
  cx.notify();
}

void WindowState::before_render(uifw::Window& window, uifw::App& cx) {
  // One rem is the theme's font size, so sizes given in rems follow it.
  window.set_rem_size(uifw::px(theme::Theme::global(cx).font_size));
  // A selection started in the top dialog stays inside it; without one, in the main content.
  std::optional<TextSelectionScopeId> scope;
  if (!active_dialogs_.empty())
    scope = active_dialogs_.back().selection_scope;
  if (TextSelection::active_scope(window, cx) != scope)
    TextSelection::activate_scope(scope, window, cx);
}

void WindowState::style(uifw::Div& root, uifw::Window&, uifw::App& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  root.font_family(theme.font_family)
      .bg(theme::color::to_fill(theme.tokens.background.fill))
      .text_color(theme.colors.foreground);
}

uifw::AnyElement WindowState::wrap_root(uifw::AnyElement root_element, plume_base::root::Root&,
                                        uifw::Window&, uifw::App&) {
  return window_border::WindowBorder(uifw::px(0), uifw::px(4)).child(std::move(root_element));
}

// The tooltip comes last and so lies above the layers. WindowStateLayers gets the entity and reads
// it in its own render, so the dialog builders run there and not in this call.
uifw::AnyElement WindowState::render(uifw::Window&, uifw::Context<WindowState>& cx) {
  return uifw::div()
      .absolute()
      .inset_0()
      .child(WindowStateLayers(cx.entity()))
      .child(tooltip_overlay_);
}

// Runs the stored builders on every call, bottom dialog first, so a builder has to work
// repeatedly. It must not open or close dialogs on this state, because the loop holds a reference
// into active_dialogs_.
std::optional<uifw::AnyElement> WindowState::dialog_layer(uifw::Window& window,
                                                          uifw::App& cx) const {
  if (active_dialogs_.empty())
    return std::nullopt;
  std::vector<dialog::dialog::Dialog> built;
  built.reserve(active_dialogs_.size());
  for (size_t i = 0; i < active_dialogs_.size(); ++i) {
    const ActiveDialog& active = active_dialogs_[i];
    built.push_back(active.builder(dialog::dialog::Dialog(cx), window, cx)
                        .focus_handle(active.focus_handle)
                        .layer_index(i)
                        .selection_scope(active.selection_scope));
  }
  // One backdrop however many dialogs are stacked: the top one's that has an overlay.
  for (size_t i = built.size(); i-- > 0;)
    if (built[i].overlay) {
      // With three dialogs of which the top one has no overlay, i goes from 2 to 1, the middle one
      // shows its backdrop and the loop stops before the bottom one.
      built[i].overlay_visible = true;
      break;
    }
  uifw::Div layer = uifw::div();
  for (dialog::dialog::Dialog& d : built)
    std::move(layer).child(std::move(d));
  return layer;
}

// Later children lie above earlier ones, so the order of the calls is the stacking order: dialogs,
// notifications, touch selection, fallback menu.
uifw::AnyElement WindowStateLayers::render(uifw::Window& window, uifw::App& cx) && {
  uifw::Div layers = uifw::div().absolute().inset_0();
  const WindowState& state = state_.read(cx);
  if (std::optional<uifw::AnyElement> dialogs = state.dialog_layer(window, cx))
    std::move(layers).child(std::move(*dialogs));
  // Notifications above the dialogs.
  std::move(layers).child(uifw::div().absolute().inset_0().child(state.notification_list()));
  std::move(layers).child(state.touch_selection_layer());
  std::move(layers).child(state.fallback_menu_layer());
  return layers;
}

} // namespace plume_component::root
