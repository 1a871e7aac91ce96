// Motion settings of plots, held by the base theme.
#pragma once

#include "plume_base/motion.h"

namespace plume_base::plot {

struct PlotMotion {
  motion::Transition enter;
  motion::Transition appear;
  motion::Transition exit;
  motion::Spring spring;

  // Three transitions of zero duration eased by ease_out_cubic, and a spring of zero period
  // (which snaps) with damping 1, epsilon 0.001, enabled.
  static PlotMotion make_default();
  PlotMotion with_enter(motion::Transition t) const;
  PlotMotion with_appear(motion::Transition t) const;
  PlotMotion with_exit(motion::Transition t) const;
};

struct PlotTheme {
  PlotMotion motion = PlotMotion::make_default();

  PlotTheme with_motion(PlotMotion m) const;
};

} // namespace plume_base::plot
