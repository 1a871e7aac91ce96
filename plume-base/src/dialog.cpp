/*
 * Draws a dialog as a deferred layer over the whole viewport and sends its ways of closing through
 * one shared Closer. Whether it is open comes from a DialogHandle, whose copies share one flag, or
 * else from a plain field set by the owner. Cancel and Confirm actions and presses on the overlay
 * reach the Closer, which asks a guard before it changes anything. DialogTrigger opens through the
 * handle, while DialogClose dispatches a Cancel action from its own place in the element tree.
 */
#include "plume_base/dialog.h"

#include "plume_base/actions.h"
#include "plume_base/focus_trap.h"
#include "uifw/elements/anchored.h"
#include "uifw/elements/deferred.h"
#include "uifw/window.h"

#include <string>

namespace plume_base::dialog {

namespace {

// Overlays paint above the window's content; each stacked dialog above the one below it.
constexpr int32_t kBasePriority = 10;

// What a dialog does once it has decided to close, shared by its listeners.
struct Closer {
  CloseGuard on_ok;
  CloseGuard on_cancel;
  CloseHandler on_close;
  RequestClose request_close;
  std::optional<DialogHandle> handle;
  OpenChangeHandler on_open_change;

  // The guard runs first, and a false from it ends the call with the dialog still open and no
  // other callback run. After that the open state changes, then request_close and on_close run in
  // that order. Every reason but Confirm, an outside click included, asks on_cancel.
  void close(DialogChangeReason reason, uifw::Window& window, uifw::App& cx) const {
    const bool confirmed = reason == DialogChangeReason::Confirm;
    // The callbacks take a click, but a close may also start from an action, so they get a
    // default-built event with no real position.
    const uifw::ClickEvent click{};
    if (!(confirmed ? on_ok : on_cancel)(click, window, cx))
      return;
    // With a handle the change is made and reported by set_open. Without one there is no state
    // here to change: on_open_change tells the owner, and the dialog goes away once it is built
    // with open false.
    if (handle)
      handle->set_open(false, reason, window, cx);
    else if (on_open_change)
      on_open_change(false, reason, window, cx);
    request_close(confirmed, window, cx);
    on_close(click, window, cx);
  }
};

// The guard used for both answers until the caller sets one, so that a close request goes through.
bool agree(const uifw::ClickEvent&, uifw::Window&, uifw::App&) {
  return true;
}

} // namespace

// The flag and the change handler sit behind shared pointers, so a copy held by a trigger or a
// Closer acts on the same dialog state.
DialogHandle::DialogHandle()
    : open_(std::make_shared<bool>(false)), on_change_(std::make_shared<OpenChangeHandler>()) {}

void DialogHandle::set_open(bool open, DialogChangeReason reason, uifw::Window& window,
                            uifw::App& cx) const {
  // Setting the state it already has does nothing, so the handler hears real changes only.
  if (*open_ == open)
    return;
  *open_ = open;
  // The flag is already written here, so a handler that calls set_open again with the same value
  // returns at once instead of recursing.
  if (*on_change_)
    (*on_change_)(open, reason, window, cx);
  // The flag is a plain bool that does not announce its change, so a redraw has to be asked for.
  window.refresh();
}

// These callbacks start out callable because Closer calls them without a test. A setter must
// therefore be given a callable function too.
Dialog::Dialog(uifw::App&)
    : on_ok_(agree), on_cancel_(agree),
      on_close_([](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {}),
      request_close_([](bool, uifw::Window&, uifw::App&) {}) {}

// A false from f keeps the dialog open when it is confirmed.
Dialog&& Dialog::on_ok(CloseGuard f) && {
  on_ok_ = std::move(f);
  return std::move(*this);
}
// A false from f keeps the dialog open on a cancel as well as on an outside click.
Dialog&& Dialog::on_cancel(CloseGuard f) && {
  on_cancel_ = std::move(f);
  return std::move(*this);
}
Dialog&& Dialog::on_close(CloseHandler f) && {
  on_close_ = std::move(f);
  return std::move(*this);
}
// f receives true for a confirmation and false for the other reasons.
Dialog&& Dialog::request_close(RequestClose f) && {
  request_close_ = std::move(f);
  return std::move(*this);
}
Dialog&& Dialog::focus_handle(uifw::FocusHandle handle) && {
  focus_handle_ = std::move(handle);
  return std::move(*this);
}

uifw::AnyElement Dialog::render(uifw::Window& window, uifw::App&) && {
  // A handle, when there is one, overrides the open field. A closed dialog leaves an empty div and
  // registers no focus trap.
  if (!(handle ? handle->is_open() : open))
    return uifw::div();

  // The listeners outlive this call, so they share ownership of one Closer. The callbacks are
  // moved into it and the handle is copied.
  auto closer = std::make_shared<const Closer>(Closer{std::move(on_ok_), std::move(on_cancel_),
                                                      std::move(on_close_),
                                                      std::move(request_close_), handle,
                                                      std::move(on_open_change)});
  const uifw::Size<uifw::Pixels> viewport = window.viewport_size();

  focus_trap::FocusTrapContainer host =
      focus_trap::focus_trap(uifw::div()
                                 .size_full()
                                 .flex()
                                 .items_center()
                                 .justify_center()
                                 .role_override(role)
                                 .on_action<actions::Cancel>(
                                     [closer](const actions::Cancel&, uifw::Window& w,
                                              uifw::App& cx) {
                                       closer->close(DialogChangeReason::Cancel, w, cx);
                                     })
                                 .on_action<actions::Confirm>(
                                     [closer](const actions::Confirm&, uifw::Window& w,
                                              uifw::App& cx) {
                                       closer->close(DialogChangeReason::Confirm, w, cx);
                                     }),
                             uifw::ElementId("dialog-" + std::to_string(id)), focus_handle_);
  // Without the key context, bindings made for "Dialog" do not apply, yet the action listeners
  // above stay, so a Cancel dispatched by DialogClose still works.
  if (keyboard)
    std::move(host).key_context("Dialog");

  if (overlay) {
    // Whether a press closes is fixed when the dialog is drawn: it needs both
    // close_on_click_outside and topmost, so in a stack the lower dialogs stay.
    auto press = [closer, title_bar = title_bar_height,
                  closes = close_on_click_outside && topmost](const uifw::MouseDownEvent& e,
                                                              uifw::Window& w, uifw::App& cx) {
      // The band of the window's title bar keeps its own presses.
      if (e.position.y.value < title_bar)
        return;
      // The press is stopped even when it does not close the dialog, which keeps it from the
      // content behind.
      w.stop_propagation();
      if (e.button == uifw::MouseButton::Left && closes)
        closer->close(DialogChangeReason::OutsideClick, w, cx);
    };
    uifw::Div wrapper = uifw::div().absolute().inset_0();
    for (uifw::MouseButton button :
         {uifw::MouseButton::Left, uifw::MouseButton::Right, uifw::MouseButton::Middle})
      std::move(wrapper).on_mouse_down(button, press);
    // The overlay goes in before the content and children, so that they paint above it.
    std::move(host).child(std::move(wrapper).child(std::move(*overlay)));
  }
  if (content)
    std::move(host).child(std::move(*content));
  for (uifw::AnyElement& child : children)
    std::move(host).child(std::move(child));
  std::move(host).refine_style(style_);

  // The host is sized to the viewport, so the overlay covers the window wherever the dialog was
  // declared. The priority is 10 plus the id: dialog 2 gets 12 and paints above dialog 1 with 11.
  return uifw::deferred(uifw::anchored().child(uifw::div()
                                                   .id(uifw::ElementId("dialog-host", id))
                                                   .absolute()
                                                   .top(uifw::px(0))
                                                   .left(uifw::px(0))
                                                   .w(viewport.width)
                                                   .h(viewport.height)
                                                   .child(std::move(host))))
      .priority(kBasePriority + static_cast<int32_t>(id));
}

uifw::AnyElement DialogTrigger::render(uifw::Window&, uifw::App&) && {
  return uifw::div()
      .on_mouse_down(uifw::MouseButton::Left,
                     [handle = std::move(handle_), on_open = std::move(on_open_)](
                         const uifw::MouseDownEvent&, uifw::Window& w, uifw::App& cx) {
                       // The handle is opened first, so on_open runs with the dialog already
                       // marked as open.
                       if (handle)
                         handle->set_open(true, DialogChangeReason::Trigger, w, cx);
                       if (on_open)
                         on_open(w, cx);
                       w.stop_propagation();
                     })
      .child(std::move(child_));
}

// Dispatching from the anchor makes the action travel up from inside the dialog, even if the focus
// is elsewhere. Before a render has filled the anchor, the window's ordinary dispatch is used.
void DialogClose::activate(const Anchor& anchor, uifw::Window& window, uifw::App& cx) {
  if (*anchor)
    window.dispatch_action_from(**anchor, actions::Cancel{}, cx);
  else
    window.dispatch_action(actions::Cancel{}, cx);
}

uifw::AnyElement DialogClose::render(uifw::Window& window, uifw::App&) && {
  uifw::Div container = uifw::div().id("dialog-close");
  *anchor_ = window.with_element_state<uifw::FocusHandle>(
      window.child_global_id("dialog-close-anchor"), [] { return uifw::FocusHandle(); },
      [](uifw::FocusHandle& h) { return h; });
  // A zero-sized element ties the anchor's handle to this spot in the tree without taking up room.
  // The dispatch in activate starts from it.
  std::move(container).child(
      uifw::div().absolute().w(uifw::px(0)).h(uifw::px(0)).track_focus(**anchor_));
  // The container listens for clicks only when there is no trigger; a trigger is placed as it is.
  if (!trigger_)
    std::move(container).on_click(
        [anchor = anchor_](const uifw::ClickEvent&, uifw::Window& w, uifw::App& cx) {
          activate(anchor, w, cx);
        });
  else
    std::move(container).child(std::move(*trigger_));
  for (uifw::AnyElement& child : children_)
    std::move(container).child(std::move(child));
  return std::move(container).refine_style(style_);
}

uifw::AnyElement DialogTitle::render(uifw::Window&, uifw::App&) && {
  uifw::Div title = uifw::div().id("dialog-title");
  for (uifw::AnyElement& child : children_)
    std::move(title).child(std::move(child));
  return std::move(title).refine_style(style_);
}

} // namespace plume_base::dialog
