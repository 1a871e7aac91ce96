/*
 * Runs a UI dispatcher whose caller pumps step() to run queued work and timers that have come due,
 * while background jobs go to a pool of worker threads. Posted work lands in the queue or the
 * timer map under one mutex, and the condition variable wakes a step that is waiting. The pool has
 * its own lock, job queue and stop flag.
 */
#include "uifw/headless.h"

namespace uifw {

ThreadPool::ThreadPool(std::size_t threads) {
  if (threads == 0)
    threads = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i)
    workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  // Jobs not yet started move here and are destroyed when the destructor ends, so their captures
  // are not torn down while mu_ is held.
  std::deque<Dispatcher::Runnable> dropped;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  cv_.notify_all();
  for (auto& t : workers_)
    t.join();
}

void ThreadPool::submit(Dispatcher::Runnable job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_)
      return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void ThreadPool::work() {
  for (;;) {
    Dispatcher::Runnable job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping wins over queued jobs: a worker finishes the one in hand and takes no other.
      if (stopping_)
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

HeadlessDispatcher::HeadlessDispatcher(std::size_t background_threads)
    : ui_thread_(std::this_thread::get_id()), pool_(background_threads) {}

void HeadlessDispatcher::dispatch(Runnable r) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(r));
  }
  cv_.notify_all();
}

void HeadlessDispatcher::dispatch_background(Runnable r) {
  pool_.submit(std::move(r));
}

void HeadlessDispatcher::dispatch_after(Instant deadline, Runnable r) {
  {
    std::lock_guard lock(mu_);
    timers_.emplace(deadline, std::move(r));
  }
  cv_.notify_all();
}

Instant HeadlessDispatcher::now() const {
  return std::chrono::steady_clock::now();
}

bool HeadlessDispatcher::is_main_thread() const {
  return std::this_thread::get_id() == ui_thread_;
}

bool HeadlessDispatcher::step(Instant deadline) {
  Runnable r;
  {
    std::unique_lock lock(mu_);
    for (;;) {
      Instant t = now();
      if (!queue_.empty()) {
        r = std::move(queue_.front());
        queue_.pop_front();
        break;
      }
      if (!timers_.empty() && timers_.begin()->first <= t) {
        r = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        break;
      }
      // Tested after the queue and timers, so a deadline already past still runs one ready item
      // without waiting.
      if (t >= deadline)
        return false;
      Instant wake = deadline;
      if (!timers_.empty())
        wake = std::min(wake, timers_.begin()->first);
      cv_.wait_until(lock, wake);
    }
  }
  // Runs with the lock released, so r can itself dispatch more work.
  r();
  return true;
}

} // namespace uifw
