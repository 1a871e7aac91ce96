// A platform loop with no window system: UI work runs on the thread that created the dispatcher
// (inside run_until), background work on a thread pool sized to the machine, timers against the
// steady clock. The Qt backend replaces the UI side with the Qt event loop.
#pragma once

#include "uifw/executor.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace uifw {

// A fixed set of worker threads taking jobs in order. Joins its threads when destroyed; jobs not
// started by then are dropped.
class ThreadPool {
public:
  // 0 threads means one per hardware thread.
  explicit ThreadPool(std::size_t threads = 0);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(Dispatcher::Runnable job);
  std::size_t size() const { return workers_.size(); }

private:
  void work();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Dispatcher::Runnable> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class HeadlessDispatcher final : public Dispatcher {
public:
  explicit HeadlessDispatcher(std::size_t background_threads = 0);

  void dispatch(Runnable r) override;
  void dispatch_background(Runnable r) override;
  void dispatch_after(Instant deadline, Runnable r) override;
  Instant now() const override;
  bool is_main_thread() const override;

  // Runs UI work and due timers on the calling (UI) thread until done() is true, checked after
  // each step, or until `timeout` has passed. Returns done().
  template <class Done> bool run_until(Done&& done, Duration timeout) {
    Instant deadline = now() + timeout;
    while (!done()) {
      if (!step(deadline))
        return done();
    }
    return true;
  }

private:
  // Runs one runnable or due timer, waiting for one until `deadline`; false on timeout.
  bool step(Instant deadline);

  std::thread::id ui_thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Runnable> queue_;
  std::multimap<Instant, Runnable> timers_;
  ThreadPool pool_;
};

} // namespace uifw
