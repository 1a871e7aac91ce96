// Result<T>: the return type of every operation that can fail.
//
// An Error carries the message of the step that failed and a chain of context lines that
// the callers above it added on the way out ("读取 {}", "打开账本 {}"). It prints outermost
// first, the way people read a failure: "打开账本 /x/kelmo.db: unable to open database file".
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

// fmt's formatting loop, which fmt::format_to, a memory_buffer and every spdlog call reach, is
// compiled once with the rest of fmt's compiled part (cmake/fmt_once.cpp). fmt's headers do not
// declare it so, and without this line each unit that formats into a buffer compiled the loop
// again with the writer of every argument type: about 70 KB of code, and 19 s of a 230 s unit
// of the GUI's views.
FMT_BEGIN_NAMESPACE
namespace detail {
extern template void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                      basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
} // namespace detail
FMT_END_NAMESPACE

namespace keel {

class Error {
public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The format string is checked where it is written; the formatting itself is compiled once,
  // in result.cpp, so this header needs only fmt's core.
  template <typename... Args>
  static Error format(fmt::format_string<Args...> fmt, Args&&... args) {
    return vformat(fmt, fmt::make_format_args(args...));
  }
  static Error vformat(fmt::string_view fmt, fmt::format_args args);

  // Adds a context line above everything already in the chain.
  Error& context(std::string line) &;
  Error&& context(std::string line) &&;

  // The innermost message: what failed first.
  const std::string& root_message() const { return message_; }
  // The outermost line: the last context added, or the message when there is none.
  const std::string& message() const { return contexts_.empty() ? message_ : contexts_.back(); }
  // Every line, outermost first, ending with the root message.
  std::vector<std::string> chain() const;
  // The chain joined by ": ".
  std::string to_string() const;

private:
  std::string message_;
  std::vector<std::string> contexts_; // innermost first
};

template <typename T> class [[nodiscard]] Result {
public:
  using value_type = T;

  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}
  template <typename U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok() && "Result::value on an error");
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok() && "Result::value on an error");
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok() && "Result::value on an error");
    return std::get<0>(std::move(v_));
  }
  T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::get<0>(std::move(v_)) : std::move(fallback); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!ok() && "Result::error on a value");
    return std::get<1>(v_);
  }
  Error&& error() && {
    assert(!ok() && "Result::error on a value");
    return std::get<1>(std::move(v_));
  }

  // Adds a context line when this holds an error; a value passes through.
  Result&& context(std::string line) && {
    if (!ok())
      std::get<1>(v_).context(std::move(line));
    return std::move(*this);
  }

private:
  std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
  using value_type = void;

  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok() && "Result::value on an error"); }

  const Error& error() const& {
    assert(!ok() && "Result::error on a value");
    return *error_;
  }
  Error&& error() && {
    assert(!ok() && "Result::error on a value");
    return std::move(*error_);
  }

  Result&& context(std::string line) && {
    if (error_)
      error_->context(std::move(line));
    return std::move(*this);
  }

private:
  std::optional<Error> error_;
};

// The success value of Result<void>.
inline Result<void> ok() { return {}; }

} // namespace keel
