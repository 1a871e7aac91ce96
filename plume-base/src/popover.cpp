/*
 * Shows a panel next to a trigger and keeps its open state, focus and callbacks in step. The
 * element is rebuilt for each render, while PopoverState lives on under a key derived from the id.
 * Every opening and closing goes through transition_to, whether it comes from a press, a key, a
 * dismiss event or the owner's controlled value. Placement is left to popup::Popup, which measures
 * the trigger and positions the panel.
 */
#include "plume_base/popover.h"

#include "plume_base/actions.h"
#include "uifw/accessibility.h"
#include "uifw/elements/canvas.h"
#include "uifw/keymap.h"

#include <utility>

namespace plume_base::popover {

namespace {

// The trigger wrapper, the panel and the bindings in init all use this name; if one differed, its
// keys would no longer reach the handlers.
constexpr std::string_view kKeyContext = "Popover";

} // namespace

// Does nothing when the state already matches, so render may call it every frame with the
// controlled value. With emit false the change is made without telling the callback.
void PopoverState::transition_to(bool to_open, bool emit, uifw::Window& window,
                                 uifw::Context<PopoverState>& cx) {
  if (to_open == open)
    return;
  open = to_open;
  if (open) {
    // The focus must be remembered before it is moved below, or the popover would later restore
    // itself. The handle is weak, so the remembered element may vanish in the meantime.
    restore_focus = {};
    if (std::optional<uifw::FocusHandle> focused = window.focused())
      restore_focus = focused->downgrade();
    open_marker = global_state::GlobalState::register_deferred_popover(cx);
    (content_focus ? *content_focus : focus_handle).focus(window);
    // The panel may not be in the element tree yet, so the canvas in render sets the focus again
    // once the panel is laid out.
    focus_pending = true;
    dismiss_subscription = cx.subscribe<uifw::DismissEvent>(
        cx.entity(),
        [handle = window.handle()](PopoverState& s, uifw::Entity<PopoverState>,
                                   const uifw::DismissEvent&, uifw::Context<PopoverState>& scx) {
          scx.update_window(handle, [&](uifw::Window& w, uifw::App&) { s.dismiss(w, scx); });
        });
  } else {
    open_marker.reset();
    focus_pending = false;
    dismiss_subscription.reset();
    // Taken out and cleared at once, so a later closing cannot return to an outdated element.
    uifw::WeakFocusHandle restore = std::exchange(restore_focus, {});
    // Only a focus still inside the panel goes back: one the user moved elsewhere stays.
    if (focus_handle.contains_focused(window))
      if (std::optional<uifw::FocusHandle> previous = restore.upgrade())
        previous->focus(window);
  }
  // Runs after all fields are settled, so the callback sees the new state.
  if (emit && on_open_change)
    (*on_open_change)(open, window, cx);
  cx.notify();
}

// Ignored when already closed, so two causes of the same closing tell the callback once.
void PopoverState::dismiss(uifw::Window& window, uifw::Context<PopoverState>& cx) {
  if (open)
    transition_to(false, true, window, cx);
}

void PopoverState::on_action_cancel(uifw::Window& window, uifw::Context<PopoverState>& cx) {
  dismiss(window, cx);
}

uifw::AnyElement Popover::render(uifw::Window& window, uifw::App& cx) && {
  bool created = false;
  uifw::Entity<PopoverState> state =
      window.use_keyed_state<PopoverState>(uifw::ElementId::named_child(id_, "popover"), cx,
                                           [&](uifw::Window&, uifw::Context<PopoverState>&) {
                                             // Set only when the state is first made, so
                                             // default_open_ acts once and a popover the user
                                             // closed is not reopened by the next render.
                                             created = true;
                                             return PopoverState{};
                                           });
  state.update(cx, [&](PopoverState& s, uifw::Context<PopoverState>& scx) {
    // Refreshed on every render, so the kept state uses the current callback and focus target.
    s.content_focus = track_focus_;
    s.on_open_change = on_open_change_;
    // A popover made open is opened like any other, so that Escape, a dismiss and the focus
    // work from the first frame; only the callback is not told.
    if (created && default_open_)
      s.transition_to(true, false, window, scx);
    // Applied after the default and on every render, so the owner's value wins: a toggle the owner
    // does not take up is undone at the next render. It stays silent, because the owner already
    // knows the value.
    if (controlled_open_)
      s.transition_to(*controlled_open_, false, window, scx);
  });

  if (!trigger_)
    return uifw::div().id("empty");

  // The state as drawn in this frame; the press handler below compares it with the state at the
  // time of the press.
  const bool open = state.read(cx).open;
  uifw::Div wrapper =
      uifw::div()
          .id(id_)
          .key_context(kKeyContext)
          .child(trigger_(open, window, cx))
          .on_action<actions::Confirm>(
              [state](const actions::Confirm&, uifw::Window& w, uifw::App& app) {
                // The popup places the panel inside this wrapper, so a Confirm raised in the panel
                // can arrive here as well.
                state.update(app, [&](PopoverState& s, uifw::Context<PopoverState>& scx) {
                  // Enter or Space inside the open panel belongs to its content, not to the
                  // trigger.
                  if (!s.focus_handle.contains_focused(w))
                    s.transition_to(!s.open, true, w, scx);
                });
              })
          .on_mouse_down(trigger_button_, [state, open](const uifw::MouseDownEvent&,
                                                        uifw::Window& w, uifw::App& app) {
            w.stop_propagation();
            // A press outside the open panel closed it already in the capture phase: the
            // same press must not open it again.
            state.update(app, [&](PopoverState& s, uifw::Context<PopoverState>& scx) {
              // Drawn open, `open` is true; if the outside press has already set s.open to false,
              // they differ and nothing happens. Drawn closed, both are false and the press opens
              // the panel.
              if (s.open == open)
                s.transition_to(!open, true, w, scx);
            });
          });

  // Rendered while closed too, so the trigger's bounds are already measured when the panel first
  // opens.
  popup::Popup floating = popup::Popup(id_)
                              .container(std::move(wrapper))
                              .refine_style(style_)
                              .gap(gap_)
                              .anchor_corner(anchor_);
  if (on_position_)
    floating.on_position(std::move(on_position_));
  if (open) {
    // Content is built only while open, and within an update of the state, so the builder receives
    // the popover's own context.
    uifw::AnyElement inner =
        content_ ? state.update(cx,
                                [&](PopoverState&, uifw::Context<PopoverState>& scx) {
                                  return content_(window, scx);
                                })
                 : uifw::AnyElement(uifw::div());
    uifw::Div panel =
        uifw::div()
            .id("content")
            .key_context(kKeyContext)
            .role(uifw::Role::Dialog)
            .track_focus(state.read(cx).focus_handle)
            .child(std::move(inner))
            .child(uifw::canvas(
                       [state](uifw::Bounds<uifw::Pixels>, uifw::Window& w, uifw::App& app) {
                         // This canvas has no size and paints nothing; it exists to run during
                         // prepaint. The flag is cleared on first use, so later frames leave the
                         // focus alone. A popover open by default keeps it set until the popup has
                         // measured its anchor and shows the panel.
                         state.update(app, [&](PopoverState& s, uifw::Context<PopoverState>&) {
                           if (!std::exchange(s.focus_pending, false))
                             return;
                           // A focus the content moved to an element of its own while it was
                           // built (a menu) stays there.
                           const uifw::FocusHandle& target =
                               s.content_focus ? *s.content_focus : s.focus_handle;
                           // The target is focused when nothing has the focus, or when the panel
                           // or the target itself has it.
                           const std::optional<uifw::FocusId> focused = w.focused_id();
                           if (!focused || *focused == s.focus_handle.id() ||
                               *focused == target.id())
                             target.focus(w);
                         });
                         return uifw::NoState{};
                       },
                       [](uifw::Bounds<uifw::Pixels>, uifw::NoState&, uifw::Window&, uifw::App&) {})
                       .absolute()
                       .size(uifw::px(0)))
            .on_action<actions::Cancel>(
                [state](const actions::Cancel&, uifw::Window& w, uifw::App& app) {
                  state.update(app, [&](PopoverState& s, uifw::Context<PopoverState>& scx) {
                    s.on_action_cancel(w, scx);
                  });
                });
    // Without this the panel still closes by Cancel, a dismiss event, the trigger or the
    // controlled value.
    if (close_on_outside_press_)
      panel.on_mouse_down_out([state](const uifw::MouseDownEvent&, uifw::Window& w,
                                      uifw::App& app) {
        state.update(app,
                     [&](PopoverState& s, uifw::Context<PopoverState>& scx) { s.dismiss(w, scx); });
      });
    floating.content(std::move(panel));
  }
  return std::move(floating).render(window, cx);
}

void init(uifw::App& cx) {
  // Escape is handled by the panel and closes it; Enter and Space are handled by the wrapper and
  // toggle it.
  uifw::bind_keys(cx, {
                          {"escape", actions::Cancel{}, std::string(kKeyContext)},
                          {"enter", actions::Confirm{false}, std::string(kKeyContext)},
                          {"space", actions::Confirm{false}, std::string(kKeyContext)},
                      });
}

} // namespace plume_base::popover
