/*
 * Builds the default motion tokens from constants: three easing curves, two springs, four
 * durations and two ratios.
 */
#include "plume_component/theme/motion.h"

#include <chrono>
#include <string>

#include "theme/builtin.h"

namespace plume_component::theme::motion {

namespace {

using std::chrono::milliseconds;

// Unwraps the result of cubic_bezier. The control points are constants, so a refusal goes to
// fatal, with `name` leading the message, and is not passed back to the caller.
Easing curve(float x1, float y1, float x2, float y2, std::string_view name) {
  auto e = Easing::cubic_bezier(x1, y1, x2, y2);
  if (!e)
    fatal(std::string(name) + ": " + e.error().to_string());
  return std::move(*e);
}

} // namespace

MotionTokens MotionTokens::make_default() {
  MotionTokens m;
  m.enter_curve = curve(0.16f, 1.0f, 0.3f, 1.0f, "static enter curve is valid");
  m.exit_curve = curve(0.4f, 0.0f, 1.0f, 1.0f, "static exit curve is valid");
  m.move_curve = curve(0.2f, 0.0f, 0.0f, 1.0f, "static move curve is valid");
  // Settings are chained on a temporary, so the value stored is the one the last call returns.
  m.spring_underdamped = Spring{milliseconds(280)}.with_damping(0.85f).with_epsilon(0.1f);
  m.spring_critical = Spring{milliseconds(180), 1.0f, 0.001f, true};
  m.duration_instant = milliseconds(0);
  m.duration_fast = milliseconds(120);
  m.duration_normal = milliseconds(180);
  m.duration_slow = milliseconds(280);
  m.ratio_low = 0.25f;
  m.ratio_high = 0.5f;
  return m;
}

} // namespace plume_component::theme::motion
