// The small shared values of the rich-text model: immutable shared strings and values behind a
// lock of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace plume_base::text {

// An immutable, reference-counted string. The address of the value is its identity: a shared
// string that is passed on is never copied into a new one.
using SharedString = std::shared_ptr<const std::string>;

inline SharedString share(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// The shared empty string (one value, so empty texts compare equal by address too).
const SharedString& empty_shared();

// The text of a shared string; a null one reads as empty.
inline std::string_view view(const SharedString& s) {
  return s ? std::string_view(*s) : std::string_view();
}

// Two shared strings with the same bytes (addresses are not compared).
inline bool same_text(const SharedString& a, const SharedString& b) {
  return view(a) == view(b);
}

// A lock in four bytes: a document holds a lock per text run and per paragraph, where a
// standard mutex takes forty. Taking it free is one atomic operation; a thread that finds it
// taken sleeps on its word until the holder, seeing a waiter noted, wakes one.
class SmallMutex {
public:
  void lock() {
    uint32_t free = 0;
    if (state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire))
      return;
    while (state_.exchange(kContended, std::memory_order_acquire) != 0)
      state_.wait(kContended, std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == kContended)
      state_.notify_one();
  }

private:
  static constexpr uint32_t kTaken = 1;
  static constexpr uint32_t kContended = 2; // taken, and a thread may be waiting
  std::atomic<uint32_t> state_{0};
};

// A value with a lock of its own. A copy gets a new lock around a copy of the value, read
// under the lock of the original. A move takes the value without the source's lock (nothing
// else may use an object being moved from), so containers of values holding one relocate
// them by moving. Locked sections must not throw.
template <class T> class Locked {
public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked& other) : value_(other.get()) {}
  Locked& operator=(const Locked& other) {
    if (this != &other)
      set(other.get());
    return *this;
  }
  Locked(Locked&& other) noexcept : value_(std::move(other.value_)) {}
  Locked& operator=(Locked&& other) noexcept {
    if (this != &other)
      set(std::move(other.value_));
    return *this;
  }

  // Runs `f` with the value while holding the lock; returns what `f` returns.
  template <class F> decltype(auto) with(F&& f) const {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  template <class F> decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return f(value_);
  }
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

private:
  mutable SmallMutex mutex_;
  T value_{};
};

} // namespace plume_base::text
