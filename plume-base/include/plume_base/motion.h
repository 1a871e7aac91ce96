// The kit's motion vocabulary: springs, easing curves, timings and keyed transitions.
//
// Spring, Easing, Transition, Timing and EffectTransition are plain values. `spring` and
// `transition_with_status` are called during render with a key; they keep the key's state in the
// window's element state, step it by the time elapsed since the previous frame and ask for the
// next animation frame only while the value moves, so a settled window draws nothing. With the
// app-wide reduce-motion flag every motion lands on its end at once. Copying an easing shares
// its stop list or custom function.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keel/result.h"
#include "plume_base/animation.h"
#include "uifw/element.h"
#include "uifw/executor.h"
#include "uifw/geometry.h"

namespace uifw {
class App;
class Div;
class Window;
} // namespace uifw

namespace plume_base::motion {

using uifw::Duration;
using uifw::Instant;

// ---- Springs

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

// The state a spring keeps per key: the value drawn at `last_tick`, its velocity (units per
// second) and the target in force then.
struct SpringTransition {
  Instant last_tick;
  float value = 0.0f;
  float velocity = 0.0f;
  float target = 0.0f;

  struct Frame {
    float value;
    bool moving; // not settled: the caller asks for another frame
  };

  // At rest on `target`: what a key's first frame creates, so nothing moves on it.
  static SpringTransition at_rest(float target, Instant now);
  // Steps the state to `now` and returns the value to draw for `target`. The interval since
  // the previous step moves towards the previous target (the exact solution of the damped
  // oscillator, whatever its length), so a new target turns the motion without a jump. Within
  // the spring's epsilon of the target, and as slow, it settles exactly on it. `snap` (reduce
  // motion), a disabled spring or a zero period land on the target at once; a target or state
  // that is not finite rests on the target, or on the last finite value.
  Frame advance(const Spring& spring, float target, Instant now, bool snap);
};

// The key of one animated quantity: an element id and a purpose ("thumb", "offset"), so one
// element can move several values. It stands for the element id of `purpose` named under the
// element's id; its state lives under "__base-transition-state" named under that.
class TransitionId {
public:
  TransitionId(const uifw::ElementId& element, std::string purpose);
  const uifw::ElementId& element_id() const { return id_; }
  uifw::ElementId state_id() const;

private:
  uifw::ElementId id_;
};

// The value of the spring keyed by `key` to draw in this frame, on its way to `target`; called
// during render, once per frame per key. A key's first frame returns the target.
float spring(const TransitionId& key, const Spring& spring, float target, uifw::Window& window,
             uifw::App& cx);
uifw::Pixels spring(const TransitionId& key, const Spring& spring, uifw::Pixels target,
                    uifw::Window& window, uifw::App& cx);

// ---- Easing curves

enum class StepPosition : uint8_t { JumpStart, JumpEnd, JumpNone, JumpBoth };

enum class EasingError : uint8_t {
  InvalidBezierX,
  InvalidBezierControlPoint,
  InvalidStepCount,
  InvalidLinearStops,
};

// An easing curve from progress 0..1 to an eased value: a CSS named curve, a cubic Bezier
// through (0,0), (x1,y1), (x2,y2), (1,1), CSS steps(), CSS linear() stops, or a custom function.
// Default-constructed it is linear. The constructors validate, so every curve can be sampled.
class Easing {
public:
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
  using Stop = std::pair<float, float>; // (input, output)

  Easing() = default; // linear
  static Easing linear() { return Easing(); }
  static Easing ease();
  static Easing ease_in();
  static Easing ease_out();
  static Easing ease_in_out();
  // The error "InvalidBezierControlPoint" when any number is not finite or x1 or x2 lies
  // outside 0..1.
  static keel::Result<Easing> cubic_bezier(float x1, float y1, float x2, float y2);
  // The error "InvalidStepCount" for no steps, or one with JumpNone (which needs two).
  static keel::Result<Easing> steps(uint32_t count, StepPosition position);
  // The error "InvalidLinearStops" for no stops or inputs that go down (or are NaN).
  static keel::Result<Easing> linear_stops(std::vector<Stop> stops);
  // The custom curve `f`, shared by every copy.
  static Easing custom(Function f);

  // The eased value at `progress`, clamped to 0..1 first. Bezier curves are cut to 0..1; stops
  // and custom functions are not.
  float sample(float progress) const;

  Kind kind() const { return kind_; }
  // x1, y1, x2, y2 of a Bezier kind (the named curves' own points).
  const std::array<float, 4>& bezier() const { return bezier_; }
  // The custom function; null for the other kinds.
  const std::shared_ptr<const Function>& function() const { return function_; }

private:
  Easing(Kind kind, std::array<float, 4> bezier) : kind_(kind), bezier_(bezier) {}

  Kind kind_ = Kind::Linear;
  std::array<float, 4> bezier_{};
  uint32_t step_count_ = 0;
  StepPosition step_position_ = StepPosition::JumpEnd;
  std::shared_ptr<const std::vector<Stop>> stops_;
  std::shared_ptr<const Function> function_;
};

// ---- Timed transitions

enum class TransitionStatus : uint8_t { Idle, Delayed, Running, Finished };

// A timed transition: a signed delay (a negative one starts already advanced), a duration and an
// easing.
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

  // The status and linear fraction of a run lasting `run`, `elapsed` after it began: Delayed
  // (0) inside a positive delay, Finished (1) at its end or for a zero run, else Running.
  std::pair<TransitionStatus, float> progress(Duration elapsed, Duration run) const;
  float sample(float fraction) const { return easing.sample(fraction); }
};

// The value keyed by `key` to draw in this frame, moving to `target` over `transition`, and the
// run's status; called during render, once per frame per key. A key's first frame returns
// (target, Idle). A new target starts a run from the value on screen; going back to where the
// run began takes only the share of the duration already travelled.
std::pair<float, TransitionStatus> transition_with_status(const TransitionId& key,
                                                          const Transition& transition,
                                                          float target, uifw::Window& window,
                                                          uifw::App& cx);

// ---- Timings: CSS-animation-like iterations and directions

enum class TimingDirection : uint8_t { Normal, Reverse, Alternate, AlternateReverse };
enum class TimingPhase : uint8_t { Before, Active, After };

struct TimingSample {
  uint64_t iteration = 0;
  float value = 0.0f; // the eased value
  TimingPhase phase = TimingPhase::Before;

  bool is_active() const { return phase == TimingPhase::Active; }
  bool is_finished() const { return phase == TimingPhase::After; }
};

struct Timing {
  bool delay_negative = false;
  Duration delay{};
  uint64_t iterations = 1;
  bool infinite = false; // wins over `iterations`
  Duration duration{};   // of one iteration
  Easing easing;
  TimingDirection direction = TimingDirection::Normal;

  // Where the timing stands `elapsed` after it began.
  TimingSample sample(Duration elapsed) const;
};

// ---- Entrance effects

enum class EffectKind : uint8_t {
  SlideY, // the top inset, in pixels
  SlideX, // the left inset, in pixels
  Fade,   // the opacity
};

// A one-shot entrance effect: the element's top and left insets and opacity eased from one value
// to another, once, from the first frame it is drawn under an id.
class EffectTransition {
public:
  // No effects, eased by ease_out_cubic.
  static EffectTransition with_duration(Duration duration);
  // Each adds one effect; a later effect of a kind replaces an earlier one.
  EffectTransition fade(float from, float to) const;
  EffectTransition slide_x(float from, float to) const;
  EffectTransition slide_y(float from, float to) const;
  EffectTransition ease(std::function<float(float)> f) const;

  // `element` run through the effects under `id`, on the framework's keyed one-shot animation;
  // with reduce motion it is drawn at delta 1 from the first frame.
  uifw::AnyElement apply(uifw::Div element, uifw::ElementId id, const uifw::App& cx) const;

private:
  EffectTransition with(EffectKind kind, float from, float to) const;
  // The element with each effect's property set to from + (to - from) * delta.
  uifw::Div at(uifw::Div element, float delta) const;

  std::array<std::optional<std::pair<float, float>>, 3> effects_; // (from, to) per EffectKind
  std::function<float(float)> easing_ = animation::ease_out_cubic;
  Duration duration_{};
};

} // namespace plume_base::motion
