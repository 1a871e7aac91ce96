// The test platform's scheduler: everything (UI work, background work, timers) runs on the test's
// thread, in a deterministic order, against a fake clock that moves only when the test says so.
#pragma once

#include "uifw/app.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace uifw {

class TestDispatcher final : public Dispatcher {
public:
  TestDispatcher();

  void dispatch(Runnable r) override;
  void dispatch_background(Runnable r) override;
  void dispatch_after(Instant deadline, Runnable r) override;
  Instant now() const override;
  bool is_main_thread() const override { return true; }
  bool is_test() const override { return true; }

  // Runs queued work, UI and background alike in the order it was queued, and the timers already
  // due, until nothing is left to run.
  void run_until_parked();
  // Moves the clock forward by `d`. The timers coming due fire in deadline order, each with the
  // clock standing at its deadline and followed by run_until_parked, so periodic work fires as
  // often as it would in real time.
  void advance_clock(Duration d);
  // Whether work or due timers are waiting.
  bool has_pending() const;

private:
  bool run_one();

  mutable std::mutex mu_;
  std::deque<Runnable> queue_;
  std::multimap<Instant, Runnable> timers_;
  Instant now_;
};

// An application on the test scheduler.
class TestApp {
public:
  TestApp();

  App& app() { return application_.app(); }
  operator App&() { return app(); }
  TestDispatcher& dispatcher() { return *dispatcher_; }
  void run_until_parked() { dispatcher_->run_until_parked(); }
  void advance_clock(Duration d) { dispatcher_->advance_clock(d); }

private:
  std::shared_ptr<TestDispatcher> dispatcher_;
  Application application_;
};

} // namespace uifw
