/*
 * Holds the identity easing and an app-wide reduce-motion flag, which reads as off until it is
 * first set.
 */
#include "uifw/elements/animation.h"

namespace uifw {
namespace {

struct ReduceMotion {
  bool on = false;
};

} // namespace

float linear(float delta) {
  return delta;
}

bool reduce_motion(const App& cx) {
  const ReduceMotion* flag = cx.try_global<ReduceMotion>();
  return flag && flag->on;
}

void set_reduce_motion(App& cx, bool on) {
  cx.set_global(ReduceMotion{on});
}

} // namespace uifw
