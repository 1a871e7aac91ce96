#include "plume_base/animation.h"

#include <algorithm>

namespace plume_base::animation {

float ease_out_cubic(float t) {
  const float u = 1.0f - std::clamp(t, 0.0f, 1.0f);
  return 1.0f - u * u * u;
}

} // namespace plume_base::animation
