// Whether a text field's caret is drawn, over time: it blinks every 500 ms while the field has
// the focus, shows steadily while the user types or moves it, resumes blinking 300 ms after
// the last of those, and hides when the field loses the focus.
//
// Every scheduled step carries the epoch current when it was scheduled and acts only if that
// epoch is still current; starting, pausing and stopping all move the epoch. At most one timer
// is pending: storing another, or stopping, cancels it, so a timer of an earlier focus period
// never fires with an epoch that happens to match again. A pause while paused keeps its timer
// and moves only the time it resumes at: keys held down or typed fast schedule nothing.
#pragma once

#include <chrono>
#include <cstdint>

#include "uifw/app.h"
#include "uifw/executor.h"

namespace plume_base::input::blink_cursor {

inline constexpr std::chrono::milliseconds kBlinkInterval{500};
inline constexpr std::chrono::milliseconds kPauseDelay{300};

class BlinkCursor {
public:
  using Cx = uifw::Context<BlinkCursor>;

  // Starts blinking from a stopped or running state: one blink step now.
  void start(Cx& cx) { blink(epoch_, cx); }
  // One blink step for a timer (or a start) of the given epoch.
  void blink(uint64_t epoch, Cx& cx);
  // Shows the caret steadily and resumes blinking 300 ms later; nothing while stopped.
  void pause(Cx& cx);
  // Hides the caret and cancels the pending timer.
  void stop(Cx& cx);

  bool showing() const { return paused_ || visible_; }
  uint64_t epoch() const { return epoch_; }
  // A timer step is pending (for tests and diagnostics).
  bool scheduled() const { return !task_.is_empty() && !task_.is_ready(); }

private:
  bool visible_ = false;
  bool paused_ = false;
  uint64_t epoch_ = 0;        // 0: stopped
  uifw::Instant resume_at_{}; // while paused
  uifw::Task<void> task_;
};

} // namespace plume_base::input::blink_cursor
