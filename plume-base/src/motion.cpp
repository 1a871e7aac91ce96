#include "plume_base/motion.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plume_base/animation.h"

namespace plume_base::motion {

namespace {

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

} // namespace

Spring Spring::with_damping(float ratio) const {
  if (!std::isfinite(ratio) || ratio < 0.0f)
    stop("spring damping must be finite and non-negative");
  Spring s = *this;
  s.damping = ratio;
  return s;
}

Spring Spring::with_epsilon(float e) const {
  if (!std::isfinite(e) || e <= 0.0f)
    stop("spring epsilon must be finite and greater than zero");
  Spring s = *this;
  s.epsilon = e;
  return s;
}

kelmo_core::Result<Easing> Easing::cubic_bezier(float x1, float y1, float x2, float y2) {
  const bool finite =
      std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
  if (!finite || x1 < 0.0f || x1 > 1.0f || x2 < 0.0f || x2 > 1.0f)
    return kelmo_core::Error("InvalidBezierControlPoint");
  Easing e;
  e.kind = Kind::CubicBezier;
  e.bezier = {x1, y1, x2, y2};
  return e;
}

Easing Easing::custom(Function f) {
  Easing e;
  e.kind = Kind::Custom;
  e.function = std::make_shared<const Function>(std::move(f));
  return e;
}

Transition Transition::with_duration(Duration duration) {
  Transition t;
  t.duration = duration;
  t.easing = Easing::custom(animation::ease_out_cubic);
  return t;
}

Transition Transition::with_easing(Easing e) const {
  Transition t = *this;
  t.easing = std::move(e);
  return t;
}

Transition Transition::ease(Easing::Function f) const {
  return with_easing(Easing::custom(std::move(f)));
}

} // namespace plume_base::motion
