/*
 * Builds motion and theme values for plots by copying: each with_ method changes one field of a
 * copy and returns it, so calls chain and the original stays as it was.
 */
#include "plume_base/plot.h"

namespace plume_base::plot {

PlotMotion PlotMotion::make_default() {
  // Zero duration: these transitions finish at once unless a caller replaces them.
  const auto still = motion::Transition::with_duration(motion::Duration::zero());
  return PlotMotion{still, still, still, motion::Spring{}};
}

PlotMotion PlotMotion::with_enter(motion::Transition t) const {
  PlotMotion m = *this;
  m.enter = std::move(t);
  return m;
}

PlotMotion PlotMotion::with_appear(motion::Transition t) const {
  PlotMotion m = *this;
  m.appear = std::move(t);
  return m;
}

PlotMotion PlotMotion::with_exit(motion::Transition t) const {
  PlotMotion m = *this;
  m.exit = std::move(t);
  return m;
}

PlotTheme PlotTheme::with_motion(PlotMotion m) const {
  PlotTheme t = *this;
  t.motion = std::move(m);
  return t;
}

} // namespace plume_base::plot
