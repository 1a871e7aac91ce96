// The lock around a terminal's emulation state: a FIFO (ticket) lock. Threads get it in the
// order they asked for it, so the reader thread, which takes it once per chunk of output, can
// never take it a second time ahead of a waiting UI thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace plume_term::vt {

class FairMutex {
public:
  void lock() {
    const uint32_t ticket = next_.fetch_add(1, std::memory_order_relaxed);
    for (uint32_t serving = serving_.load(std::memory_order_acquire); serving != ticket;
         serving = serving_.load(std::memory_order_acquire))
      serving_.wait(serving, std::memory_order_acquire);
  }

  bool try_lock() {
    uint32_t serving = serving_.load(std::memory_order_acquire);
    return next_.compare_exchange_strong(serving, serving + 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }

  void unlock() {
    serving_.fetch_add(1, std::memory_order_release);
    serving_.notify_all();
  }

  // Another thread is queued behind the holder.
  bool has_waiters() const {
    return next_.load(std::memory_order_relaxed) - serving_.load(std::memory_order_relaxed) > 1;
  }

private:
  std::atomic<uint32_t> next_{0};
  std::atomic<uint32_t> serving_{0};
};

} // namespace plume_term::vt
