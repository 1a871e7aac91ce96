/*
 * Computes animated values frame by frame: springs, eased transitions towards a target, repeating
 * timings and entrance effects. `spring` and `transition_with_status` keep their state in the
 * window under a TransitionId, advance it to the current time on each call and request another
 * frame while it moves, so they have to be called again on each render. Easing maps progress to a
 * value for both Transition and Timing, which also share the delay handling. When reduced motion
 * is on, values go straight to their target.
 */
#include "plume_base/motion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "plume_base/animation.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

namespace plume_base::motion {

namespace {

// For mistakes in the calling code, such as a negative damping; the Easing factories return an
// error instead.
[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

// A duration as seconds for motion arithmetic: whole seconds plus nanoseconds / 1e9, each as a
// float; nothing below zero.
float seconds(Duration d) {
  if (d <= Duration::zero())
    return 0.0f;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

// How far a timed run has got: `elapsed` after it began, less a positive delay or plus a
// negative one; none while a positive delay lasts.
std::optional<Duration> active_time(bool delay_negative, Duration delay, Duration elapsed) {
  elapsed = std::max(elapsed, Duration::zero());
  delay = std::max(delay, Duration::zero());
  // The sign travels in the flag, so `delay` itself is never below zero here. With a delay of 200
  // ms, 500 ms elapsed gives 300, or 700 when negative; the addition stops at the largest duration
  // instead of overflowing.
  if (delay_negative)
    return elapsed > Duration::max() - delay ? Duration::max() : elapsed + delay;
  if (elapsed < delay)
    return std::nullopt;
  return elapsed - delay;
}

// (x, v) after dt seconds of a damped oscillator of mass 1, stiffness k and damping coefficient
// c, at rest on `rest`: the exact solution, so the frame rate does not change the motion.
std::pair<float, float> oscillate(float x, float v, float rest, float k, float c, float dt) {
  const float w0 = std::sqrt(k);
  const float zeta = c / (2.0f * w0);
  const float d = x - rest;
  // The two general formulas divide by wd or by r1 - r2, and both go to zero as zeta nears 1.
  // Inside the narrow band around 1 the critically damped formula at the end is used instead.
  if (zeta < 0.9999f) {
    const float wd = w0 * std::sqrt(1.0f - zeta * zeta);
    const float e = std::exp(-zeta * w0 * dt);
    const float s = std::sin(wd * dt) / wd;
    const float cs = std::cos(wd * dt);
    return {rest + d * e * (cs + zeta * w0 * s) + v * e * s,
            -d * w0 * w0 * e * s + v * e * (cs - zeta * w0 * s)};
  }
  if (zeta > 1.0001f) {
    // zeta - sqrt(zeta² - 1) equals 1 / q, so the slow root comes from a division and not from
    // subtracting two nearly equal numbers.
    const float q = zeta + std::sqrt(zeta * zeta - 1.0f);
    const float r1 = -w0 / q, r2 = -w0 * q;
    const float e1 = std::exp(r1 * dt), e2 = std::exp(r2 * dt);
    const float den = r1 - r2;
    return {rest + d * (r1 * e2 - r2 * e1) / den + v * (e1 - e2) / den,
            d * r1 * r2 * (e2 - e1) / den + v * (r1 * e1 - r2 * e2) / den};
  }
  const float e = std::exp(-w0 * dt);
  return {rest + d * e * (1.0f + w0 * dt) + v * dt * e,
          -d * w0 * w0 * dt * e + v * e * (1.0f - w0 * dt)};
}

// The value `eased` of the way from `from` to `to`: exactly `to` at 1.
float between(float from, float to, float eased) {
  // Rounding can make from + (to - from) miss `to`, so the end is returned as given.
  return eased == 1.0f ? to : from + (to - from) * eased;
}

// The state `transition_with_status` keeps per key: the current run.
struct ValueTransition {
  Instant start;
  // The length of this run, which may be shorter than the transition's own duration after a
  // reversal.
  Duration duration{};
  float from = 0.0f;
  float to = 0.0f;
  float reversing_factor = 1.0f; // the share of the full duration this run was given

  // Evaluates the current run first and only then looks at the target, so a changed target starts
  // a new run from the value on screen, without a jump.
  std::pair<float, TransitionStatus> advance(const Transition& transition, float target,
                                             Instant now, bool snap) {
    if (snap || transition.duration <= Duration::zero()) {
      if (from != target || to != target)
        *this = {now, transition.duration, target, target, 1.0f};
      return {target, TransitionStatus::Finished};
    }
    const auto [status, fraction] =
        transition.progress(std::max(now - start, Duration::zero()), duration);
    const float eased = transition.sample(fraction);
    const float current = between(from, to, eased);
    // Equal ends mean that no run was started, so the state reports Idle and asks for no frames.
    if (to == target)
      return {current, from == to ? TransitionStatus::Idle : status};
    // A target that is no number cannot be run to (and would ask for frames for ever): the value
    // rests where it is.
    if (!std::isfinite(target)) {
      *this = {now, transition.duration, current, current, 1.0f};
      return {current, TransitionStatus::Finished};
    }

    // Back to where this run began: only the share of the way already travelled.
    float share = 1.0f;
    // Take a linear run from 0 to 100 over 200 ms whose target returns to 0 after 50 ms. `eased`
    // is 0.25, so the share is 0.25 and the way back from 25 takes 50 ms.
    if (target == from)
      share = std::clamp(1.0f - reversing_factor + reversing_factor * eased, 0.0f, 1.0f);
    const auto run = std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(transition.duration) * static_cast<double>(share));
    *this = {now, run, current, target, share};
    // Sampled at once because a negative delay puts the new run part of the way along already.
    const auto [new_status, new_fraction] = transition.progress(Duration::zero(), run);
    return {between(current, target, transition.sample(new_fraction)), new_status};
  }
};

// Delayed counts as moving: without frames during the delay, nothing here would ask for the one
// that starts the run.
bool moving(TransitionStatus status) {
  return status == TransitionStatus::Delayed || status == TransitionStatus::Running;
}

} // namespace

// ---- Springs

Spring Spring::with_damping(float ratio) const {
  // Zero is allowed and gives an oscillation that does not die down.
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

SpringTransition SpringTransition::at_rest(float target, Instant now) {
  return SpringTransition{now, target, 0.0f, target};
}

SpringTransition::Frame SpringTransition::advance(const Spring& spring, float goal, Instant now,
                                                  bool snap) {
  if (velocity == 0.0f && value == goal)
    return {goal, false};
  const auto rest = [&](float at) {
    *this = at_rest(at, now);
    return Frame{at, false};
  };
  // NaN never settles: without this a spring would ask for frames for ever.
  if (!std::isfinite(goal) || !std::isfinite(value) || !std::isfinite(velocity) ||
      !std::isfinite(target)) {
    if (std::isfinite(goal))
      return rest(goal);
    // With no finite goal the spring stops where it is, or at its last target if its value is
    // broken too.
    return rest(std::isfinite(value) ? value : std::isfinite(target) ? target : goal);
  }
  // The period check also protects the division by the period below.
  if (snap || !spring.enabled || spring.period <= Duration::zero())
    return rest(goal);

  const float dt = seconds(now - last_tick);
  // The period is that of the undamped swing. For 0.5 s, omega is about 12.57 and k about 157.9;
  // damping 1 gives c of about 25.1, from which `oscillate` gets back a ratio of 1.
  const float omega = 6.2831855f / seconds(spring.period);
  const float k = omega * omega;
  const float c = omega * (spring.damping + spring.damping);
  // The time since the last tick was spent heading for the old target, so that one is used here
  // and the new goal counts from now on. A spring resting at 0 with target 0 that gets goal 100
  // after a long pause thus stays at 0 this frame instead of leaping ahead.
  const auto [x, v] = oscillate(value, velocity, target, k, c, dt);

  const float eps = spring.epsilon;
  // Both tests are needed: a spring passing through its goal is close but fast, and one at the
  // peak of a swing is slow but far off. Multiplying by sqrt(k) turns the distance limit into a
  // speed; with epsilon 0.01 and omega 12.57 it is about 0.126.
  if (std::isfinite(eps) && eps >= 0.0f && std::abs(x - goal) <= eps &&
      std::abs(v) <= std::sqrt(k) * eps)
    return rest(goal);
  if (!std::isfinite(x) || !std::isfinite(v))
    return rest(goal);
  *this = SpringTransition{now, x, v, goal};
  return {x, true};
}

TransitionId::TransitionId(const uifw::ElementId& element, std::string purpose)
    : id_(uifw::ElementId::named_child(element, std::move(purpose))) {}

// `spring` and `transition_with_status` both look here but store different types, so use a key for
// just one of them.
uifw::ElementId TransitionId::state_id() const {
  return uifw::ElementId::named_child(id_, "__base-transition-state");
}

float spring(const TransitionId& key, const Spring& s, float target, uifw::Window& window,
             uifw::App& cx) {
  const Instant now = cx.now();
  const bool snap = uifw::reduce_motion(cx);
  const SpringTransition::Frame frame = window.with_element_state<SpringTransition>(
      window.child_global_id(key.state_id()),
      [&] { return SpringTransition::at_rest(target, now); },
      [&](SpringTransition& state) { return state.advance(s, target, now, snap); });
  if (frame.moving)
    window.request_animation_frame();
  return frame.value;
}

// The spring runs on the bare number, so its epsilon is in pixels here.
uifw::Pixels spring(const TransitionId& key, const Spring& s, uifw::Pixels target,
                    uifw::Window& window, uifw::App& cx) {
  return uifw::Pixels(spring(key, s, target.value, window, cx));
}

// ---- Easing curves

Easing Easing::ease() {
  // This and the next three presets use the control points of the CSS keywords.
  return Easing(Kind::Ease, {0.25f, 0.1f, 0.25f, 1.0f});
}

Easing Easing::ease_in() {
  return Easing(Kind::EaseIn, {0.42f, 0.0f, 1.0f, 1.0f});
}

Easing Easing::ease_out() {
  return Easing(Kind::EaseOut, {0.0f, 0.0f, 0.58f, 1.0f});
}

Easing Easing::ease_in_out() {
  return Easing(Kind::EaseInOut, {0.42f, 0.0f, 0.58f, 1.0f});
}

keel::Result<Easing> Easing::cubic_bezier(float x1, float y1, float x2, float y2) {
  const bool finite =
      std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
  // With x1 and x2 inside 0..1 the curve never runs back in x, so each progress has one value. The
  // y values may lie outside that range, which lets a curve overshoot.
  if (!finite || x1 < 0.0f || x1 > 1.0f || x2 < 0.0f || x2 > 1.0f)
    return keel::Error("InvalidBezierControlPoint");
  return Easing(Kind::CubicBezier, {x1, y1, x2, y2});
}

keel::Result<Easing> Easing::steps(uint32_t count, StepPosition position) {
  // JumpNone divides by count - 1, so a single step would divide by zero.
  if (count == 0 || (count == 1 && position == StepPosition::JumpNone))
    return keel::Error("InvalidStepCount");
  Easing e;
  e.kind_ = Kind::Steps;
  e.step_count_ = count;
  e.step_position_ = position;
  return e;
}

keel::Result<Easing> Easing::linear_stops(std::vector<Stop> stops) {
  if (stops.empty())
    return keel::Error("InvalidLinearStops");
  for (size_t i = 0; i < stops.size(); ++i) {
    // `sample` does a binary search, which needs inputs in order, and NaN has none. Equal inputs
    // are allowed and make a jump.
    if (std::isnan(stops[i].first) || (i > 0 && stops[i].first < stops[i - 1].first))
      return keel::Error("InvalidLinearStops");
  }
  Easing e;
  e.kind_ = Kind::LinearStops;
  // Copies of the easing share this list, so it is const.
  e.stops_ = std::make_shared<const std::vector<Stop>>(std::move(stops));
  return e;
}

Easing Easing::custom(Function f) {
  Easing e;
  e.kind_ = Kind::Custom;
  e.function_ = std::make_shared<const Function>(std::move(f));
  return e;
}

float Easing::sample(float progress) const {
  // NaN progress counts as the start (it would reach the step arithmetic as no number).
  const float x = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
  switch (kind_) {
  case Kind::Linear:
    return x;
  case Kind::Ease:
  case Kind::EaseIn:
  case Kind::EaseOut:
  case Kind::EaseInOut:
  case Kind::CubicBezier:
    return animation::cubic_bezier_at(bezier_[0], bezier_[1], bezier_[2], bezier_[3], x);
  case Kind::Steps: {
    const auto n = static_cast<int64_t>(step_count_);
    // With 4 steps and x = 0.6 this is floor(2.4) = 2, giving 3/4 for JumpStart, 2/4 for JumpEnd,
    // 2/3 for JumpNone and 3/5 for JumpBoth. At x = 1 it is 4, and the clamps bring all four to
    // exactly 1.
    const auto step = static_cast<int64_t>(std::floor(x * static_cast<float>(step_count_)));
    const auto ratio = [](int64_t a, int64_t b) {
      return static_cast<float>(a) / static_cast<float>(b);
    };
    switch (step_position_) {
    case StepPosition::JumpStart:
      return ratio(std::clamp<int64_t>(step + 1, 0, n), n);
    case StepPosition::JumpEnd:
      return ratio(std::clamp<int64_t>(step, 0, n), n);
    case StepPosition::JumpNone:
      return ratio(std::clamp<int64_t>(step, 0, n - 1), n - 1);
    case StepPosition::JumpBoth:
      return ratio(std::clamp<int64_t>(step + 1, 0, n + 1), n + 1);
    }
    return x;
  }
  case Kind::LinearStops: {
    const std::vector<Stop>& s = *stops_;
    // The number of stops whose input is at most x.
    const size_t k = static_cast<size_t>(
        std::upper_bound(s.begin(), s.end(), x,
                         [](float value, const Stop& stop) { return value < stop.first; }) -
        s.begin());
    // Outside the stops the nearest end value holds; nothing is extrapolated.
    if (k == 0)
      return s.front().second;
    if (k == s.size())
      return s.back().second;
    const Stop& p = s[k - 1];
    const Stop& q = s[k];
    if (p.first == q.first)
      return q.second;
    // Between (0, 0) and (0.5, 0.8), x = 0.25 gives 0.8 * 0.25 / 0.5 = 0.4.
    return p.second + (q.second - p.second) * (x - p.first) / (q.first - p.first);
  }
  case Kind::Custom:
    return (*function_)(x);
  }
  return x;
}

// ---- Timed transitions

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

// `run` is passed in because a reversed run can be shorter than `duration`. With a delay of 100 ms
// and a run of 200 ms, 50 ms elapsed is Delayed, 200 ms is Running at 0.5 and 300 ms is Finished.
// The fraction is not eased yet.
std::pair<TransitionStatus, float> Transition::progress(Duration elapsed, Duration run) const {
  const std::optional<Duration> t = active_time(delay_negative, delay, elapsed);
  if (!t)
    return {TransitionStatus::Delayed, 0.0f};
  if (run <= Duration::zero() || *t >= run)
    return {TransitionStatus::Finished, 1.0f};
  return {TransitionStatus::Running, seconds(*t) / seconds(run)};
}

std::pair<float, TransitionStatus> transition_with_status(const TransitionId& key,
                                                          const Transition& transition,
                                                          float target, uifw::Window& window,
                                                          uifw::App& cx) {
  const Instant now = cx.now();
  const bool snap = uifw::reduce_motion(cx);
  const auto result = window.with_element_state<ValueTransition>(
      window.child_global_id(key.state_id()),
      [&] {
        // Both ends start on the target, so the first call shows it without a run.
        return ValueTransition{now, transition.duration, target, target, 1.0f};
      },
      [&](ValueTransition& state) { return state.advance(transition, target, now, snap); });
  if (moving(result.second))
    window.request_animation_frame();
  return result;
}

// ---- Timings

namespace {

// Whether iteration `iteration` runs from 1 down to 0.
bool runs_backwards(TimingDirection direction, uint64_t iteration) {
  const bool odd = iteration % 2 == 1;
  switch (direction) {
  case TimingDirection::Normal:
    return false;
  case TimingDirection::Reverse:
    return true;
  case TimingDirection::Alternate:
    return odd;
  case TimingDirection::AlternateReverse:
    return !odd;
  }
  return false;
}

} // namespace

TimingSample Timing::sample(Duration elapsed) const {
  const std::optional<Duration> t = active_time(delay_negative, delay, elapsed);
  // During the delay the value holds where the first iteration will begin.
  if (!t)
    return {0, easing.sample(runs_backwards(direction, 0) ? 1.0f : 0.0f), TimingPhase::Before};

  // Zero iterations have no last index, and subtracting 1 would wrap around.
  const uint64_t last = infinite || iterations == 0 ? 0 : iterations - 1;
  // The end value depends on the last iteration's direction: two Alternate iterations finish
  // backwards, at progress 0.
  const auto after = [&] {
    return TimingSample{last, easing.sample(runs_backwards(direction, last) ? 0.0f : 1.0f),
                        TimingPhase::After};
  };
  if (duration <= Duration::zero() || (iterations == 0 && !infinite))
    return after();
  const auto span = static_cast<uint64_t>(duration.count());
  const auto now = static_cast<uint64_t>(t->count());
  if (!infinite) {
    // A 64-bit count of 64-bit durations fits in 128 bits: the total cannot overflow here.
    const unsigned __int128 total = static_cast<unsigned __int128>(span) * iterations;
    if (now >= total)
      return after();
  }
  // With 200 ms per Alternate iteration, 250 ms falls in iteration 1 with fraction 0.25; that one
  // runs backwards, so 0.75 is eased. The division is by a positive span, as other durations have
  // returned above.
  const uint64_t iteration = now / span;
  const float fraction =
      static_cast<float>(static_cast<double>(now % span) / static_cast<double>(span));
  const float directed = runs_backwards(direction, iteration) ? 1.0f - fraction : fraction;
  return {iteration, easing.sample(directed), TimingPhase::Active};
}

// ---- Entrance effects

EffectTransition EffectTransition::with_duration(Duration duration) {
  EffectTransition t;
  t.duration_ = duration;
  return t;
}

EffectTransition EffectTransition::with(EffectKind kind, float from, float to) const {
  EffectTransition t = *this;
  // One slot per kind, so setting the same effect again replaces it.
  t.effects_[static_cast<size_t>(kind)] = std::pair{from, to};
  return t;
}

EffectTransition EffectTransition::fade(float from, float to) const {
  return with(EffectKind::Fade, from, to);
}

EffectTransition EffectTransition::slide_x(float from, float to) const {
  return with(EffectKind::SlideX, from, to);
}

EffectTransition EffectTransition::slide_y(float from, float to) const {
  return with(EffectKind::SlideY, from, to);
}

EffectTransition EffectTransition::ease(std::function<float(float)> f) const {
  EffectTransition t = *this;
  t.easing_ = std::move(f);
  return t;
}

uifw::Div EffectTransition::at(uifw::Div element, float delta) const {
  const auto value = [&](EffectKind kind) {
    // Reads the slot without a check, so call it only for effects tested as set.
    const auto& [from, to] = *effects_[static_cast<size_t>(kind)];
    // For a slide from 8 to 0, delta 0.25 gives 8 - 2 = 6. Delta is not clamped, so an easing that
    // overshoots moves past `to`.
    return from + (to - from) * delta;
  };
  if (effects_[static_cast<size_t>(EffectKind::Fade)])
    element.opacity(value(EffectKind::Fade));
  if (effects_[static_cast<size_t>(EffectKind::SlideX)])
    element.left(uifw::px(value(EffectKind::SlideX)));
  if (effects_[static_cast<size_t>(EffectKind::SlideY)])
    element.top(uifw::px(value(EffectKind::SlideY)));
  return element;
}

uifw::AnyElement EffectTransition::apply(uifw::Div element, uifw::ElementId id,
                                         const uifw::App& cx) const {
  uifw::Animation run{duration_, uifw::AnimationRepeat::Once, easing_};
  // The easing returns 1 for any progress, so the element takes its end values, not its starting
  // ones.
  if (uifw::reduce_motion(cx))
    run = {Duration::zero(), uifw::AnimationRepeat::Once, [](float) { return 1.0f; }};
  return uifw::with_animation(
      std::move(element), std::move(id), std::move(run),
      [self = *this](uifw::Div d, float delta) { return self.at(std::move(d), delta); });
}

} // namespace plume_base::motion
