/*
 * Shows one tooltip at a time, after a delay, and takes it away after another. request_show and
 * request_hide each start a timer task, and render draws whatever shown_ holds. Both timers are
 * stamped from the shared generation_ counter, so one that fires after a newer timer was started
 * changes nothing. While a tooltip is up, or waiting to go, a new request replaces it at once and
 * is drawn as a move from the old anchor.
 */
#include "plume_base/tooltip.h"

#include "uifw/elements/deferred.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace plume_base::tooltip {

namespace {

// Above the window's content, its dialogs, popups and popovers.
constexpr int32_t kPriority = 200;

// A task can be empty, finished or still waiting; only the last counts.
bool running(const uifw::Task<void>& task) {
  return !task.is_empty() && !task.is_ready();
}

uifw::AnyElement plain(uifw::AnyView view, const TooltipTransition&, uifw::Window&, uifw::App&) {
  return uifw::div().child(std::move(view));
}

} // namespace

TooltipOverlay::TooltipOverlay() : renderer_(plain) {}

TooltipOverlay TooltipOverlay::render_with(Renderer renderer) && {
  renderer_ = std::move(renderer);
  return std::move(*this);
}

void TooltipOverlay::request_show(TooltipRequest request, uifw::Window& window,
                                  uifw::Context<TooltipOverlay>& cx) {
  // Disabling blocks new tooltips only; request_hide and hide still work.
  if (!enabled_)
    return;
  hide_task_ = {};
  if (shown_ || hide_pending_) {
    // Moving on from one control to the next: no second wait.
    const bool visible = shown_.has_value();
    // The old anchor has to be read before shown_ is overwritten, as the move starts from it.
    previous_bounds_ = visible ? std::optional(shown_->anchor_bounds) : std::nullopt;
    shown_ = std::move(request);
    show_task_ = {};
    hide_pending_ = false;
    moved_ = visible;
    // Each showing gets a new number, which render passes on to the transition.
    ++sequence_;
    cx.notify();
    return;
  }
  const uint64_t stamp = ++generation_;
  show_task_ = cx.spawn_in(
      window,
      [stamp,
       request = std::move(request)](uifw::WeakEntity<TooltipOverlay> self,
                                     uifw::AsyncWindowContext acx) mutable -> uifw::Async<void> {
        co_await acx.foreground_executor().timer(kShowDelay);
        self.update(acx, [&](TooltipOverlay& overlay, uifw::Context<TooltipOverlay>& ocx) {
          // The timer may belong to an outdated request; only the latest stamp may change the
          // overlay.
          if (overlay.generation_ != stamp)
            return;
          overlay.shown_ = std::move(request);
          // After a full wait there is nothing to move from, so render picks the appearing
          // transition.
          overlay.previous_bounds_.reset();
          overlay.moved_ = false;
          ++overlay.sequence_;
          ocx.notify();
        });
      });
}

void TooltipOverlay::request_hide(uifw::Window& window, uifw::Context<TooltipOverlay>& cx) {
  // Stops a tooltip still waiting to appear. If none is up, that is all there is to do, and no
  // timer starts.
  show_task_ = {};
  if (!shown_)
    return;
  const uint64_t stamp = ++generation_;
  // shown_ stays set until the timer ends, so the tooltip remains drawn and a request in the
  // meantime takes the path without a wait.
  hide_pending_ = true;
  hide_task_ = cx.spawn_in(
      window,
      [stamp](uifw::WeakEntity<TooltipOverlay> self,
              uifw::AsyncWindowContext acx) -> uifw::Async<void> {
        co_await acx.foreground_executor().timer(kHideDelay);
        self.update(acx, [&](TooltipOverlay& overlay, uifw::Context<TooltipOverlay>& ocx) {
          if (overlay.generation_ != stamp)
            return;
          overlay.shown_.reset();
          overlay.previous_bounds_.reset();
          overlay.hide_pending_ = false;
          ocx.notify();
        });
      });
}

// Takes the tooltip away without the delay and drops both timers.
void TooltipOverlay::hide(uifw::Context<TooltipOverlay>& cx) {
  // Evaluated before the resets, which would make it false each time. It spares a redraw when
  // there was nothing to hide.
  const bool anything =
      shown_ || previous_bounds_ || hide_pending_ || running(show_task_) || running(hide_task_);
  shown_.reset();
  previous_bounds_.reset();
  hide_pending_ = false;
  moved_ = false;
  show_task_ = {};
  hide_task_ = {};
  if (anything)
    cx.notify();
}

uifw::AnyElement TooltipOverlay::render(uifw::Window& window, uifw::Context<TooltipOverlay>& cx) {
  if (!shown_)
    return uifw::div();
  uifw::AnyView view = shown_->builder(window, cx);
  const TooltipTransition transition =
      moved_ && previous_bounds_
          ? TooltipTransition::move(sequence_, *previous_bounds_, shown_->anchor_bounds)
          : TooltipTransition::appear(sequence_);
  // The tooltip is centered on its anchor and lets the mouse through, so that it does not take the
  // hover from the control beneath it.
  positioner::Positioner placed = positioner::Positioner::anchored(shown_->anchor_bounds)
                                      .align(positioner::OverlayAlign::Center)
                                      .gap(uifw::px(0))
                                      .margin(uifw::px(4))
                                      .block_mouse(false);
  // Without a requested placement the positioner's own choice of side stands.
  positioner::Positioner sided =
      shown_->placement ? std::move(placed).side(*shown_->placement) : std::move(placed);
  return uifw::deferred(std::move(sided).child(renderer_(std::move(view), transition, window, cx)))
      .priority(kPriority);
}

} // namespace plume_base::tooltip
