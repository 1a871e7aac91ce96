// The popover: a panel that a trigger opens beside itself. The open flag lives in a
// `PopoverState` kept under the popover's element id; the trigger toggles it by its mouse button
// and by Enter or Space, and Escape, a press outside the panel and a DismissEvent from the
// content close it. Opening moves the focus into the panel and closing gives it back to where it
// was, when it is still inside. The panel floats in the window's overlay pass (a popup), kept
// inside the window, never flipped.
#pragma once

#include "plume_base/global_state.h"
#include "plume_base/popup.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/focus.h"
#include "uifw/input.h"
#include "uifw/style.h"
#include "uifw/window.h"

#include <functional>
#include <memory>
#include <optional>
#include <source_location>

namespace plume_base::popover {

using popup::AnchorCorner;
using popup::ResolvedPosition;

// f(open, window, application) after the user (or the content) opened or closed the popover.
using OnOpenChange = std::function<void(bool, uifw::Window&, uifw::App&)>;

struct PopoverState {
  bool open = false;
  // Tracked by the panel: where the focus goes on opening unless `content_focus` is set.
  uifw::FocusHandle focus_handle;
  std::optional<uifw::FocusHandle> content_focus;
  // What had the focus when the popover last opened.
  uifw::WeakFocusHandle restore_focus;
  std::shared_ptr<const OnOpenChange> on_open_change;
  // Held while open: a DismissEvent emitted on this state closes it.
  std::optional<uifw::Subscription> dismiss_subscription;
  // Held while open: the kit counts open popovers by it.
  std::shared_ptr<const global_state::DeferredPopoverMarker> open_marker;
  // Set on opening until the panel is first drawn: a panel that waits a frame for its place
  // takes the focus then, since the window drops a focus that no drawn element tracks.
  bool focus_pending = false;

  // The one way the flag changes; nothing when it already is `open`. Opening remembers the
  // focused element and focuses the panel; closing gives the focus back when it was inside.
  // With `emit`, the open-change callback hears of the change.
  void transition_to(bool open, bool emit, uifw::Window& window, uifw::Context<PopoverState>& cx);
  // Closes an open popover, telling the open-change callback.
  void dismiss(uifw::Window& window, uifw::Context<PopoverState>& cx);
  // Escape in the panel.
  void on_action_cancel(uifw::Window& window, uifw::Context<PopoverState>& cx);
};

class Popover : public uifw::Styled<Popover> {
public:
  using TriggerBuilder = std::function<uifw::AnyElement(bool open, uifw::Window&, uifw::App&)>;
  using ContentBuilder =
      std::function<uifw::AnyElement(uifw::Window&, uifw::Context<PopoverState>&)>;

  explicit Popover(uifw::ElementId id) : id_(std::move(id)) {}

  // Applied to the element wrapping the trigger.
  uifw::StyleRefinement& style() { return style_; }

  Popover&& trigger_with(TriggerBuilder builder) {
    trigger_ = std::move(builder);
    return std::move(*this);
  }
  Popover&& content(ContentBuilder builder) {
    content_ = std::move(builder);
    return std::move(*this);
  }
  Popover&& on_open_change(std::shared_ptr<const OnOpenChange> callback) {
    on_open_change_ = std::move(callback);
    return std::move(*this);
  }
  Popover&& on_position(popup::Popup::OnPosition callback) {
    on_position_ = std::move(callback);
    return std::move(*this);
  }
  // Focused instead of the panel itself when the popover opens.
  Popover&& track_focus(uifw::FocusHandle handle) {
    track_focus_ = std::move(handle);
    return std::move(*this);
  }
  Popover&& gap(uifw::Pixels gap) {
    gap_ = gap;
    return std::move(*this);
  }
  // The panel's point attached beside the trigger; TopLeft (below it, left edges aligned).
  Popover&& anchor(AnchorCorner corner) {
    anchor_ = corner;
    return std::move(*this);
  }
  // The flag of a state made now: a popover that starts open tells no one it opened.
  Popover&& default_open(bool open) {
    default_open_ = open;
    return std::move(*this);
  }
  // A press outside the panel closes it; on unless set.
  Popover&& close_on_outside_press(bool on) {
    close_on_outside_press_ = on;
    return std::move(*this);
  }
  // The owner decides: the state is driven to `open` at every render, telling no one.
  Popover&& open(bool open) {
    controlled_open_ = open;
    return std::move(*this);
  }
  // The button whose press on the trigger toggles; the left one unless set.
  Popover&& trigger_button(uifw::MouseButton button) {
    trigger_button_ = button;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  uifw::StyleRefinement style_;
  TriggerBuilder trigger_;
  ContentBuilder content_;
  std::shared_ptr<const OnOpenChange> on_open_change_;
  popup::Popup::OnPosition on_position_;
  std::optional<uifw::FocusHandle> track_focus_;
  uifw::Pixels gap_{0.0f};
  AnchorCorner anchor_ = AnchorCorner::TopLeft;
  bool default_open_ = false;
  bool close_on_outside_press_ = true;
  std::optional<bool> controlled_open_;
  uifw::MouseButton trigger_button_ = uifw::MouseButton::Left;
};

// A popover whose id is the caller's place in the source unless one is given.
inline Popover popover(uifw::ElementId id = std::source_location::current()) {
  return Popover(std::move(id));
}

// Binds Escape to Cancel, and Enter and Space to Confirm, in the "Popover" key context.
void init(uifw::App& cx);

} // namespace plume_base::popover
