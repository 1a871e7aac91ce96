/*
 * Prints the message to stderr, flushes it and aborts the process.
 */
#include "uifw/check.h"

#include <cstdio>
#include <cstdlib>

namespace uifw {

void invariant_failed(const char* message) {
  std::fprintf(stderr, "uifw: %s\n", message);
  std::fflush(stderr);
  std::abort();
}

} // namespace uifw
