// The kit's animation settings: durations, springs, easing curves and ratios. One value lives in
// the application theme with these defaults and is never changed.
#pragma once

#include "plume_base/motion.h"

namespace plume_component::theme::motion {

using plume_base::motion::Duration;
using plume_base::motion::Easing;
using plume_base::motion::Spring;

struct MotionTokens {
  Duration duration_instant{};
  Duration duration_fast{};   // plot enter and exit, plot spring period
  Duration duration_normal{}; // progress circle value
  Duration duration_slow{};
  Spring spring_critical;
  Spring spring_underdamped; // switch thumb
  Easing enter_curve;
  Easing exit_curve;
  Easing move_curve; // progress circle value
  float ratio_low = 0;
  float ratio_high = 0;

  // 0, 120, 180, 280 ms; springs (180 ms, 1.0, 0.001) and (280 ms, 0.85, 0.1); curves
  // (0.16, 1, 0.3, 1), (0.4, 0, 1, 1), (0.2, 0, 0, 1); ratios 0.25 and 0.5.
  static MotionTokens make_default();
};

} // namespace plume_component::theme::motion
