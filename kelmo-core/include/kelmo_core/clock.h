// The wall clock as records keep it: whole seconds since the Unix epoch.
#pragma once

#include <cstdint>

namespace kelmo_core::clock {

// Seconds since the Unix epoch; 0 when the clock is before it.
int64_t now_secs();

} // namespace kelmo_core::clock
