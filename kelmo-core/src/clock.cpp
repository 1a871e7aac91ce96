/*
 * Reads the wall clock as whole seconds since the epoch.
 */
#include "kelmo_core/clock.h"

#include <chrono>

namespace kelmo_core::clock {

int64_t now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives 0, so callers get no negative time.
  return secs < 0 ? 0 : secs;
}

} // namespace kelmo_core::clock
