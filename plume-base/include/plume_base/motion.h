// The kit's motion vocabulary: springs, easing curves and timed transitions, as plain values.
//
// A spring moves a value towards a target with a damped oscillator; an easing maps progress
// 0..1 to an eased value; a transition is a delay, a duration and an easing. Copying an easing
// shares its stop list or custom function.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "kelmo_core/result.h"
#include "uifw/executor.h"

namespace plume_base::motion {

using uifw::Duration;

struct Spring {
  Duration period{};      // period of the undamped oscillation; zero snaps
  float damping = 1.0f;   // damping ratio: 1 critical, below 1 overshoots
  float epsilon = 0.001f; // settle tolerance, in the unit of the animated value
  bool enabled = true;    // when false the value jumps to the target

  // Stops the program with "spring damping must be finite and non-negative" when the ratio is
  // not finite or below zero (-0 is accepted).
  Spring with_damping(float ratio) const;
  // Stops the program with "spring epsilon must be finite and greater than zero".
  Spring with_epsilon(float epsilon) const;

  bool operator==(const Spring&) const = default;
};

enum class StepPosition : uint8_t { JumpStart, JumpEnd, JumpNone, JumpBoth };

enum class EasingError : uint8_t {
  InvalidBezierX,
  InvalidBezierControlPoint,
  InvalidStepCount,
  InvalidLinearStops,
};

// An easing curve: a CSS named curve, a cubic Bezier through (0,0), (x1,y1), (x2,y2), (1,1),
// CSS steps(), CSS linear() stops, or a custom function. Fields a kind does not use are empty.
struct Easing {
  enum class Kind : uint8_t {
    Linear,
    Ease,
    EaseIn,
    EaseOut,
    EaseInOut,
    CubicBezier,
    Steps,
    LinearStops,
    Custom,
  };
  using Function = std::function<float(float)>;

  Kind kind = Kind::Linear;
  std::array<float, 4> bezier{}; // x1, y1, x2, y2
  uint32_t step_count = 0;
  StepPosition step_position = StepPosition::JumpEnd;
  std::shared_ptr<const std::vector<std::pair<float, float>>> stops; // (input, output)
  std::shared_ptr<const Function> function;

  // A cubic Bezier; the error "InvalidBezierControlPoint" when any number is not finite or x1
  // or x2 lies outside 0..1.
  static kelmo_core::Result<Easing> cubic_bezier(float x1, float y1, float x2, float y2);
  // The custom curve `f`, shared by every copy.
  static Easing custom(Function f);
};

// A timed transition: a signed delay, a duration and an easing.
struct Transition {
  bool delay_negative = false;
  Duration delay{};
  Duration duration{};
  Easing easing;

  // No delay, and the easing ease_out_cubic as a custom curve.
  static Transition with_duration(Duration duration);
  Transition with_easing(Easing e) const;
  // The easing replaced by the custom curve `f`.
  Transition ease(Easing::Function f) const;
};

} // namespace plume_base::motion
