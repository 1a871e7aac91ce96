// The small shared values of the rich-text model: immutable shared strings and values behind a
// lock of their own.
#pragma once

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
  mutable std::mutex mutex_;
  T value_{};
};

} // namespace plume_base::text
