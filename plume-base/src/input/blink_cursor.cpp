#include "plume_base/input/blink_cursor.h"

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
  if (epoch_ == 0)
    return;
  visible_ = true;
  paused_ = true;
  cx.notify();
  ++epoch_;
  task_ = cx.spawn(
      [at = epoch_](uifw::WeakEntity<BlinkCursor> self, uifw::AsyncApp acx) -> uifw::Async<void> {
        co_await acx.foreground_executor().timer(kPauseDelay);
        self.update(acx, [&](BlinkCursor& cursor, Cx& c) {
          if (cursor.epoch_ != at)
            return;
          cursor.paused_ = false;
          cursor.blink(at, c);
        });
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
