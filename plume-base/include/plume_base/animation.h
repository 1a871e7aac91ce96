// The kit's easing functions.
#pragma once

namespace plume_base::animation {

// 1 - (1 - t)^3, t clamped to 0..1.
float ease_out_cubic(float t);

} // namespace plume_base::animation
