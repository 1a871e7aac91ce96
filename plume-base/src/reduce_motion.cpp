#include "plume_base/reduce_motion.h"

#include "uifw/app.h"
#include "uifw/elements/animation.h"
#include "uifw/platform.h"

namespace plume_base::reduce_motion {

void apply_system_reduce_motion(uifw::App& cx) {
  if (cx.foreground_executor().is_test_scheduler())
    return;
  if (!cx.has_global<SystemReduceMotion>())
    cx.set_global(SystemReduceMotion{});
  uifw::Platform* platform = uifw::try_platform(cx);
  if (!platform)
    return;
  const bool system = !platform->desktop_settings().enable_animations;
  const bool flag = uifw::reduce_motion(cx);
  // A flag that no longer holds what the desktop gave it was set by the application: keep it.
  const std::optional<bool> last = cx.global<SystemReduceMotion>().last_value;
  if (last ? *last != flag : flag)
    return;
  uifw::set_reduce_motion(cx, system);
  cx.global_mut<SystemReduceMotion>().last_value = system;
}

} // namespace plume_base::reduce_motion
