/*
 * Runs dispatched work by hand on the caller's thread, against a clock that moves only in
 * advance_clock. Immediate and background work share one queue, and timers wait by deadline; the
 * mutex guards all three.
 */
#include "uifw/test_app.h"

namespace uifw {

// The fake clock starts well after the epoch so that "now minus a delay" never underflows.
TestDispatcher::TestDispatcher() : now_(Instant{} + std::chrono::hours(24)) {}

void TestDispatcher::dispatch(Runnable r) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(r));
}

void TestDispatcher::dispatch_background(Runnable r) {
  dispatch(std::move(r));
}

void TestDispatcher::dispatch_after(Instant deadline, Runnable r) {
  std::lock_guard lock(mu_);
  timers_.emplace(deadline, std::move(r));
}

Instant TestDispatcher::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

bool TestDispatcher::has_pending() const {
  std::lock_guard lock(mu_);
  return !queue_.empty() || (!timers_.empty() && timers_.begin()->first <= now_);
}

// Queued work goes before due timers. The lock is released before r runs, since r may dispatch
// more work and would otherwise block on it.
bool TestDispatcher::run_one() {
  Runnable r;
  {
    std::lock_guard lock(mu_);
    if (!queue_.empty()) {
      r = std::move(queue_.front());
      queue_.pop_front();
    } else if (!timers_.empty() && timers_.begin()->first <= now_) {
      r = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
    } else {
      return false;
    }
  }
  r();
  return true;
}

// Doesn't return while work keeps queueing more work.
void TestDispatcher::run_until_parked() {
  while (run_one()) {
  }
}

void TestDispatcher::advance_clock(Duration d) {
  Instant target;
  {
    std::lock_guard lock(mu_);
    target = now_ + d;
  }
  run_until_parked();
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (timers_.empty() || timers_.begin()->first > target) {
        now_ = target;
        break;
      }
      // Stops at each deadline in turn. With timers at 2 and 5 seconds, advancing by 3 runs the
      // first at 2, then sets the clock to 3. The max keeps an overdue timer from turning the
      // clock back.
      now_ = std::max(now_, timers_.begin()->first);
    }
    run_until_parked();
  }
}

TestApp::TestApp() : dispatcher_(std::make_shared<TestDispatcher>()), application_(dispatcher_) {}

} // namespace uifw
