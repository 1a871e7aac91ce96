// Programming errors (broken invariants of the framework's contract) stop the process with a
// fixed message; bad data never comes here.
#pragma once

namespace uifw {

// Prints "uifw: <message>" to standard error and aborts.
[[noreturn]] void invariant_failed(const char* message);

inline void check(bool condition, const char* message) {
  if (!condition)
    invariant_failed(message);
}

} // namespace uifw
