// The desktop's reduce-motion preference carried into the application's reduce-motion flag, at
// start-up, without overriding a choice the application made itself.
#pragma once

#include <optional>

namespace uifw {
class App;
}

namespace plume_base::reduce_motion {

// The value the desktop's preference last gave the application's flag; none until one was taken.
struct SystemReduceMotion {
  std::optional<bool> last_value;
};

// Sets the application's reduce-motion flag from the desktop (animations switched off there)
// while the application still follows it: when the flag was never taken from the desktop and is
// off, or still holds what the desktop last gave it. Leaves a SystemReduceMotion global behind.
// Does nothing on the test scheduler, so simulated runs keep the flag their test chose.
void apply_system_reduce_motion(uifw::App& cx);

} // namespace plume_base::reduce_motion
