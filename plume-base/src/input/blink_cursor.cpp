/*
 * Toggles a caret's visibility on a repeating timer and holds it visible for a while after a
 * pause. A pending step carries the epoch it was scheduled under and does nothing once epoch_
 * differs, so changing epoch_ retires it. Stopping sets epoch_ to 0, from where a blink with epoch
 * 0 starts the cycle again.
 */
#include "plume_base/input/blink_cursor.h"

#include <optional>

namespace plume_base::input::blink_cursor {

void BlinkCursor::blink(uint64_t epoch, Cx& cx) {
  if (epoch != epoch_)
    return;
  if (paused_) {
    // The pause's own timer resumes blinking.
    visible_ = true;
    return;
  }
  visible_ = !visible_;
  cx.notify();
  epoch_ = epoch + 1;
  task_ = cx.spawn(
      [next = epoch_](uifw::WeakEntity<BlinkCursor> self, uifw::AsyncApp acx) -> uifw::Async<void> {
        co_await acx.foreground_executor().timer(kBlinkInterval);
        self.update(acx, [&](BlinkCursor& cursor, Cx& c) { cursor.blink(next, c); });
      });
}

void BlinkCursor::pause(Cx& cx) {
  // Epoch 0 means no blinking is under way, so there is nothing to pause.
  if (epoch_ == 0)
    return;
  resume_at_ = cx.foreground_executor().now() + kPauseDelay;
  // The pending pause timer sleeps on until the later time.
  if (paused_ && scheduled())
    return;
  visible_ = true;
  paused_ = true;
  cx.notify();
  ++epoch_;
  task_ = cx.spawn(
      [at = epoch_](uifw::WeakEntity<BlinkCursor> self, uifw::AsyncApp acx) -> uifw::Async<void> {
        std::optional<uifw::Instant> until = acx.foreground_executor().now() + kPauseDelay;
        while (until) {
          co_await uifw::Timer(*until);
          until.reset();
          self.update(acx, [&](BlinkCursor& cursor, Cx& c) {
            if (cursor.epoch_ != at)
              return;
            // A second pause halfway through the delay makes this wake-up sleep for the remaining
            // half.
            if (c.foreground_executor().now() < cursor.resume_at_) {
              until = cursor.resume_at_;
              return;
            }
            // Must be cleared first, or blink would return early and schedule no further step.
            cursor.paused_ = false;
            cursor.blink(at, c);
          });
        }
      });
}

void BlinkCursor::stop(Cx& cx) {
  epoch_ = 0;
  visible_ = false;
  paused_ = false;
  task_ = {};
  cx.notify();
}

} // namespace plume_base::input::blink_cursor
