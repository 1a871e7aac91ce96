// Motion: easing curves sampled, timed progress and timings, and springs, keyed transitions and
// entrance effects in windows of the test platform on its fake clock, down to a settled window
// that draws nothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/animation.h"
#include "plume_base/motion.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/window.h"

namespace motion_test {

namespace {

using namespace std::chrono_literals;
using namespace uifw;
using plume_base::motion::Easing;
using plume_base::motion::EffectTransition;
using plume_base::motion::Spring;
using plume_base::motion::StepPosition;
using plume_base::motion::Timing;
using plume_base::motion::TimingDirection;
using plume_base::motion::TimingPhase;
using plume_base::motion::Transition;
using plume_base::motion::TransitionStatus;
namespace animation = plume_base::animation;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Unwraps a curve that is expected to be valid. On an error it records a failure and hands back a
// default curve, so the test goes on without reading a missing value. The message is streamed only
// when the expectation fails, so a good result is not asked for its error.
Easing ok(keel::Result<Easing> e) {
  EXPECT_TRUE(e.ok()) << e.error().to_string();
  return e.ok() ? *e : Easing();
}

// ---- Easing curves

struct Sample {
  const char* name;
  Easing easing;
  float at;
  float want;
  // Zero asks for the exact value. Curves that are solved numerically, and stops whose
  // interpolation rounds, give their own tolerance.
  float tolerance = 0.0f;
};

TEST(Easing, SamplesEveryKind) {
  // Two stops share the input 0.5, which makes the curve jump from 0.8 to 0.2 there. Just before
  // it, 0.49 gives 0.98 x 0.8 = 0.784; halfway through the second part, 0.75 gives 0.2 + 0.5 x 0.8
  // = 0.6.
  const Easing stops = ok(Easing::linear_stops({{0, 0}, {0.5f, 0.8f}, {0.5f, 0.2f}, {1, 1}}));
  const Easing square = Easing::custom([](float x) { return x * x; });
  // The step rows follow from counting jumps. Four steps with jump-end reach 1/4 at exactly 0.25
  // and are still at 0 at 0.24. Three steps with jump-none have two jumps, so the middle step lies
  // at 1/2; with jump-both they have four, so the first already lies at 1/4.
  const Sample cases[] = {
      {"linear", Easing::linear(), 0.3f, 0.3f},
      {"ease", Easing::ease(), 0.5f, 0.8024f, 1e-3f},
      {"ease-in", Easing::ease_in(), 0.5f, 0.3153f, 1e-3f},
      {"ease-out", Easing::ease_out(), 0.5f, 0.6847f, 1e-3f},
      {"ease-in-out", Easing::ease_in_out(), 0.5f, 0.5f, 1e-4f},
      {"ease-in-out", Easing::ease_in_out(), 0.25f, 0.1292f, 1e-3f},
      {"bezier", ok(Easing::cubic_bezier(0.2f, 0, 0, 1)), 0.5f, 0.8778f, 1e-3f},
      {"steps jump-end", ok(Easing::steps(4, StepPosition::JumpEnd)), 0.25f, 0.25f},
      {"steps jump-end", ok(Easing::steps(4, StepPosition::JumpEnd)), 0.24f, 0.0f},
      {"steps jump-end", ok(Easing::steps(4, StepPosition::JumpEnd)), 1.0f, 1.0f},
      {"steps jump-start", ok(Easing::steps(4, StepPosition::JumpStart)), 0.0f, 0.25f},
      {"steps jump-start", ok(Easing::steps(4, StepPosition::JumpStart)), 1.0f, 1.0f},
      {"steps jump-none", ok(Easing::steps(3, StepPosition::JumpNone)), 0.5f, 0.5f},
      {"steps jump-none", ok(Easing::steps(3, StepPosition::JumpNone)), 1.0f, 1.0f},
      {"steps jump-both", ok(Easing::steps(3, StepPosition::JumpBoth)), 0.0f, 0.25f},
      {"steps jump-both", ok(Easing::steps(3, StepPosition::JumpBoth)), 1.0f, 1.0f},
      {"stops: the later of two at one input", stops, 0.5f, 0.2f},
      {"stops between", stops, 0.75f, 0.6f, 1e-6f},
      {"stops before the pair", stops, 0.49f, 0.784f, 1e-4f},
      {"stops out of 0..1 are not cut", ok(Easing::linear_stops({{0, -1}, {1, 2}})), 0.5f, 0.5f},
      {"custom", square, 0.5f, 0.25f},
  };
  for (const Sample& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " at " << c.at);
    EXPECT_NEAR(c.easing.sample(c.at), c.want, c.tolerance);
  }

  // Out of 0..1 (and no number at all) counts as the nearest end, for every kind.
  for (const Sample& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.easing.sample(-0.5f), c.easing.sample(0.0f));
    EXPECT_EQ(c.easing.sample(1.5f), c.easing.sample(1.0f));
    EXPECT_EQ(c.easing.sample(kNan), c.easing.sample(0.0f));
  }
}

TEST(Easing, BezierCurvesAreCutToZeroAndOne) {
  const Easing back = ok(Easing::cubic_bezier(0.34f, 1.56f, 0.64f, 1));
  // Control values of -3 and 4 take the uncut curve below 0 and above 1, while its x values stay
  // in range, so the constructor accepts it.
  const Easing under = ok(Easing::cubic_bezier(0.2f, -3, 0.5f, 4));
  // Each extreme starts at the opposite end, so it can only reach the expected value through a
  // sample.
  float highest = 0, lowest = 1;
  for (int i = 0; i <= 1000; ++i) {
    const float x = static_cast<float>(i) / 1000.0f;
    EXPECT_LE(back.sample(x), 1.0f) << x;
    highest = std::max(highest, back.sample(x));
    lowest = std::min(lowest, under.sample(x));
  }
  EXPECT_EQ(highest, 1.0f); // the overshoot is held at 1, not scaled down
  EXPECT_EQ(lowest, 0.0f);
}

// The solver against x(s) = x solved by bisection in double, on curves where Newton's method
// converges, meets a flat tangent (x1 = x2 = 1 near the end; 1, 0, 0, 1 in the middle), or is
// steep.
TEST(Easing, TheBezierSolverFindsTheCurveWhereNewtonGivesUp) {
  struct Curve {
    float x1, y1, x2, y2;
  };
  // Finds the curve parameter s whose x(s) equals x, then returns y at that s, cut to 0..1 as the
  // sampler does.
  const auto reference = [](const Curve& c, double x) {
    const auto axis = [](double p1, double p2, double s) {
      // Coefficients of one axis of a cubic Bezier from 0 to 1, written as a polynomial in s. For
      // p1 = p2 = 1 they are cc = 3, b = -3, a = 1, so s = 0.5 gives 0.875, which is 1 - 0.5^3.
      const double cc = 3 * p1, b = 3 * (p2 - p1) - cc, a = 1 - cc - b;
      return ((a * s + b) * s + cc) * s;
    };
    double lo = 0, hi = 1;
    // Control x values within 0..1 keep x(s) from ever falling, so halving the interval closes in
    // on the answer. A hundred halvings are more than a double can resolve, so the reference adds
    // no error worth counting.
    for (int i = 0; i < 100; ++i) {
      const double mid = (lo + hi) / 2;
      (axis(c.x1, c.x2, mid) < x ? lo : hi) = mid;
    }
    return std::clamp(axis(c.y1, c.y2, lo), 0.0, 1.0);
  };
  for (const Curve& c : {Curve{0.25f, 0.1f, 0.25f, 1}, Curve{1, 0, 1, 1}, Curve{1, 0, 0, 1},
                         Curve{0, 1, 0, 1}, Curve{0.9f, 0.1f, 0.1f, 0.9f}}) {
    SCOPED_TRACE(testing::Message() << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2);
    const auto free = animation::cubic_bezier(c.x1, c.y1, c.x2, c.y2);
    const Easing easing = ok(Easing::cubic_bezier(c.x1, c.y1, c.x2, c.y2));
    // 0.501 lies beside the flat middle of the curve 1, 0, 0, 1 and 0.9995 beside the flat end of
    // the one with x1 = x2 = 1. There the slope is close to zero and a Newton step, which divides
    // by it, goes far astray.
    for (float x : {0.0f, 0.001f, 0.1f, 0.3f, 0.45f, 0.5f, 0.501f, 0.7f, 0.99f, 0.9995f, 1.0f}) {
      EXPECT_NEAR(free(x), reference(c, x), 2e-3) << x;
      // Exact on purpose: the free function and the easing must give the same number, not merely
      // close ones.
      EXPECT_EQ(easing.sample(x), free(x)) << x;
    }
  }
}

TEST(Easing, ConstructorsRefuseCurvesTheSamplerCouldNotDraw) {
  struct Case {
    const char* name;
    keel::Result<Easing> made;
    const char* error; // null: made
  };
  // Jump-none has one jump fewer than it has steps, so a single step would leave zero jumps to
  // divide by, while two steps are enough. A Bezier's x values must stay in 0..1 for each input to
  // have one output; its y values may go beyond but must be numbers.
  const Case cases[] = {
      {"no steps", Easing::steps(0, StepPosition::JumpEnd), "InvalidStepCount"},
      {"one step, jump-none", Easing::steps(1, StepPosition::JumpNone), "InvalidStepCount"},
      {"one step", Easing::steps(1, StepPosition::JumpEnd), nullptr},
      {"two steps, jump-none", Easing::steps(2, StepPosition::JumpNone), nullptr},
      {"no stops", Easing::linear_stops({}), "InvalidLinearStops"},
      {"decreasing inputs", Easing::linear_stops({{0.5f, 0}, {0.2f, 1}}), "InvalidLinearStops"},
      {"NaN input", Easing::linear_stops({{0, 0}, {kNan, 1}}), "InvalidLinearStops"},
      {"one stop", Easing::linear_stops({{0.3f, 0.7f}}), nullptr},
      {"bezier x above 1", Easing::cubic_bezier(1.2f, 0, 0.5f, 1), "InvalidBezierControlPoint"},
      {"bezier NaN y", Easing::cubic_bezier(0.2f, kNan, 0.5f, 1), "InvalidBezierControlPoint"},
      {"bezier y out of 0..1", Easing::cubic_bezier(0.2f, -3, 0.5f, 4), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An assertion, because the error is read below and only a failed result has one.
    ASSERT_EQ(c.made.ok(), c.error == nullptr);
    if (c.error) {
      EXPECT_EQ(c.made.error().to_string(), c.error);
    }
  }
  // A single stop makes a constant curve, whatever the input.
  EXPECT_EQ(ok(Easing::linear_stops({{0.3f, 0.7f}})).sample(0.9f), 0.7f);
  // One step with jump-end holds 0 until the input reaches 1.
  EXPECT_EQ(ok(Easing::steps(1, StepPosition::JumpEnd)).sample(0.99f), 0.0f);
}

TEST(Easing, CubicEaseFunctions) {
  struct Case {
    float (*f)(float);
    float at, want;
  };
  // Worked values: the cubic in-out gives 4 x 0.25^3 = 0.0625 and mirrors it to 0.9375 at 0.75;
  // the quadratic gives 2 x 0.25^2 = 0.125; the cubic ease-out gives 1 - 0.75^3 = 0.578125. Inputs
  // outside 0..1 count as the nearest end.
  for (const Case& c : {Case{animation::ease_in_out_cubic, 0.25f, 0.0625f},
                        Case{animation::ease_in_out_cubic, 0.5f, 0.5f},
                        Case{animation::ease_in_out_cubic, 0.75f, 0.9375f},
                        Case{animation::ease_in_out_cubic, -1.0f, 0.0f},
                        Case{animation::ease_in_out_cubic, 2.0f, 1.0f},
                        Case{animation::ease_in_out_quad, 0.25f, 0.125f},
                        Case{animation::ease_in_out_quad, 0.75f, 0.875f},
                        Case{animation::ease_in_out_quad, 1.5f, 1.0f},
                        Case{animation::ease_out_cubic, 0.25f, 0.578125f}}) {
    SCOPED_TRACE(c.at);
    EXPECT_FLOAT_EQ(c.f(c.at), c.want);
  }
}

// ---- Timed progress and timings

TEST(Transition, ProgressWaitsForAPositiveDelayAndStartsAdvancedByANegativeOne) {
  struct Case {
    // The delay's sign is kept apart from its size. With this set, the run begins as if the delay
    // had already been spent on it.
    bool negative;
    Duration delay, run, elapsed;
    TransitionStatus status;
    float fraction;
  };
  // A positive delay is taken off the elapsed time: at 200 ms, (200 - 100) / 200 = 0.5. A negative
  // one is added: at 50 ms, (50 + 100) / 200 = 0.75. The end of the delay already counts as
  // running and the end of the run as finished. An empty run is finished at once, and a time
  // before the start counts as zero.
  const Case cases[] = {
      {false, 100ms, 200ms, 50ms, TransitionStatus::Delayed, 0.0f},
      {false, 100ms, 200ms, 100ms, TransitionStatus::Running, 0.0f},
      {false, 100ms, 200ms, 200ms, TransitionStatus::Running, 0.5f},
      {false, 100ms, 200ms, 300ms, TransitionStatus::Finished, 1.0f},
      {true, 100ms, 200ms, 50ms, TransitionStatus::Running, 0.75f},
      {true, 100ms, 200ms, 100ms, TransitionStatus::Finished, 1.0f},
      {false, 0ms, 0ms, 0ms, TransitionStatus::Finished, 1.0f},
      {false, 0ms, 200ms, -10ms, TransitionStatus::Running, 0.0f},
      // The negative delay added to the longest elapsed time saturates instead of wrapping.
      {true, 1s, 200ms, Duration::max(), TransitionStatus::Finished, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.negative ? "-" : "+") << c.delay.count() << " run "
                                    << c.run.count() << " at " << c.elapsed.count());
    Transition t = Transition::with_duration(c.run);
    t.delay_negative = c.negative;
    t.delay = c.delay;
    const auto [status, fraction] = t.progress(c.elapsed, c.run);
    EXPECT_EQ(status, c.status);
    EXPECT_FLOAT_EQ(fraction, c.fraction);
  }
  const Transition eased = Transition::with_duration(200ms).with_easing(Easing::ease());
  EXPECT_EQ(eased.sample(0.5f), Easing::ease().sample(0.5f));
}

TEST(Timing, SamplesIterationsDirectionsAndEnds) {
  // A default-made easing acts as the linear curve, so the expected values in these rows are the
  // directed progress itself.
  const Easing linear;
  const Easing square = Easing::custom([](float x) { return x * x; });
  const auto timing = [&](uint64_t count, TimingDirection direction, const Easing& easing) {
    Timing t;
    t.iterations = count;
    t.duration = 100ms;
    t.direction = direction;
    t.easing = easing;
    return t;
  };
  Timing forever = timing(1, TimingDirection::Normal, linear);
  // Overrides the count of 1 set just above, so the timing is still active after a year.
  forever.infinite = true;
  Timing delayed = timing(1, TimingDirection::Reverse, linear);
  delayed.delay = 100ms;
  Timing advanced = timing(1, TimingDirection::Normal, linear);
  advanced.delay_negative = true;
  advanced.delay = 50ms;
  Timing instant = timing(3, TimingDirection::Alternate, linear);
  // With no duration all three iterations are over at time zero. The result must still be that of
  // the last one, index 2, which runs forward and ends on 1.
  instant.duration = 0ms;

  struct Case {
    const char* name;
    Timing timing;
    Duration at;
    uint64_t iteration;
    float value;
    TimingPhase phase;
  };
  // The direction is applied before the easing: at 120 ms the second iteration is 0.2 along,
  // reversed that is 0.8, and squared 0.64. Once finished, the index stays on the last iteration.
  // In the infinite row, a year of 31,536,000 s at ten iterations a second gives 315,360,000. In
  // the overflow row, the longest duration leaves 0.5478 of an iteration over.
  const Case cases[] = {
      {"alternate, second iteration runs back", timing(3, TimingDirection::Alternate, linear),
       150ms, 1, 0.5f, TimingPhase::Active},
      {"alternate, eased at the directed progress", timing(3, TimingDirection::Alternate, square),
       120ms, 1, 0.64f, TimingPhase::Active},
      {"alternate, third iteration runs forward", timing(3, TimingDirection::Alternate, linear),
       250ms, 2, 0.5f, TimingPhase::Active},
      {"alternate, done", timing(3, TimingDirection::Alternate, linear), 300ms, 2, 1.0f,
       TimingPhase::After},
      {"alternate-reverse, done after two", timing(2, TimingDirection::AlternateReverse, linear),
       1s, 1, 1.0f, TimingPhase::After},
      {"reverse", timing(1, TimingDirection::Reverse, linear), 25ms, 0, 0.75f, TimingPhase::Active},
      {"reverse, done", timing(1, TimingDirection::Reverse, linear), 100ms, 0, 0.0f,
       TimingPhase::After},
      {"no iterations", timing(0, TimingDirection::Normal, linear), 0ms, 0, 1.0f,
       TimingPhase::After},
      {"no iterations, reverse", timing(0, TimingDirection::Reverse, linear), 0ms, 0, 0.0f,
       TimingPhase::After},
      {"zero duration", instant, 0ms, 2, 1.0f, TimingPhase::After},
      {"infinite", forever, std::chrono::hours(24 * 365), 315'360'000, 0.0f, TimingPhase::Active},
      {"a count whose total overflows stays active",
       timing(std::numeric_limits<uint64_t>::max(), TimingDirection::Normal, linear),
       Duration::max(), static_cast<uint64_t>(Duration::max().count() / 100'000'000), 0.5478f,
       TimingPhase::Active},
      {"inside the delay, at the direction's start", delayed, 50ms, 0, 1.0f, TimingPhase::Before},
      {"after the delay", delayed, 125ms, 0, 0.75f, TimingPhase::Active},
      {"negative delay", advanced, 0ms, 0, 0.5f, TimingPhase::Active},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = c.timing.sample(c.at);
    EXPECT_EQ(s.iteration, c.iteration);
    EXPECT_NEAR(s.value, c.value, 1e-3f);
    EXPECT_EQ(s.phase, c.phase);
    // Both helpers must agree with the phase. Inside the delay, neither of them holds.
    EXPECT_EQ(s.is_active(), c.phase == TimingPhase::Active);
    EXPECT_EQ(s.is_finished(), c.phase == TimingPhase::After);
  }
}

// ---- Keyed motion in a window

// A window of the test platform whose frames the test draws itself, at the fake clock's times:
// nothing is drawn between them, so a test can leave seconds between two frames.
struct Stage {
  // The window's root entity. It renders by calling the stored function, so a test can change what
  // is drawn by changing the variables that function captured.
  struct Scene {
    std::function<AnyElement(Window&, App&)> build;
    AnyElement render(Window& window, Context<Scene>& cx) { return build(window, cx); }
  };

  // Declared before the handle, because members are initialised in this order and opening the
  // window needs the application.
  TestApp t;
  WindowHandle handle;

  // `before` runs on the application before the window opens.
  explicit Stage(std::function<AnyElement(Window&, App&)> build,
                 const std::function<void(App&)>& before = {})
      : handle(open(t, std::move(build), before)) {
    // The first frame is drawn during construction, so whatever the build function reads must be
    // set before a stage is made.
    draw();
  }
  // Static because it runs while the handle is still being initialised. The hook comes before the
  // window opens, so a setting such as reduce motion already holds for the first frame.
  static WindowHandle open(TestApp& t, std::function<AnyElement(Window&, App&)> build,
                           const std::function<void(App&)>& before) {
    if (before)
      before(t.app());
    return t.app().open_window(WindowOptions{{px(200), px(100)}, "motion"}, [&](Window&, App& cx) {
      return cx.new_entity<Scene>(Scene{std::move(build)});
    });
  }
  App& cx() { return t.app(); }
  // Draws at once, whether or not the window asked for it. That is how a settled scene can be
  // drawn again to see that it keeps its value.
  void draw() {
    handle.update(cx(), [](Window& w, App& app) { w.draw(app); });
  }
  // Draws the frame `d` after the clock's current time.
  void frame_after(Duration d) {
    // The clock moves first, so the frame is drawn at the new time.
    t.advance_clock(d);
    draw();
  }
  // An id that has no bounds in the window gives empty bounds, which then fail the comparison in
  // the test.
  Bounds<Pixels> bounds_of(const char* id) {
    return handle
        .update(cx(), [&](Window& w, App&) { return w.element_bounds_by_id(ElementId(id)); })
        ->value_or(Bounds<Pixels>{});
  }
  // Whether the last frame asked for another.
  bool asks_for_frame() {
    return *handle.update(cx(), [](Window& w, App&) { return w.needs_frame(); });
  }
};

// A spring keyed ("dot", "x") towards `target`; every value drawn is recorded.
struct SpringScene {
  Spring spring{280ms};
  float target = 0.0f;
  std::vector<float> drawn;
  std::optional<Stage> stage;

  explicit SpringScene(float first, Spring s = Spring{280ms}) : spring(s), target(first) {
    // Built in the constructor body, after the other members, because the stage draws its first
    // frame at once and that frame reads the spring and the target and appends to the record. The
    // function keeps `this`, so the scene has to stay at the address it was made at.
    stage.emplace([this](Window& window, App& cx) -> AnyElement {
      // Spring and target are read afresh on every frame. A test therefore changes them by plain
      // assignment, and the change is first seen on the next frame drawn.
      drawn.push_back(plume_base::motion::spring({"dot", "x"}, spring, target, window, cx));
      return div().size(px(10));
    });
  }
  // Frames one interval apart until the spring stops asking (at most `limit`).
  void run(Duration limit = 3s) {
    // The window's own request for a frame is the stop signal. The limit ends the loop for a
    // spring that would go on asking.
    for (Duration t{}; stage->asks_for_frame() && t < limit; t += kFrameInterval)
      stage->frame_after(kFrameInterval);
  }
};

TEST(Spring, TheFirstFrameShowsTheTargetAndAsksForNothing) {
  SpringScene s(10.0f);
  EXPECT_EQ(s.drawn, std::vector<float>{10.0f});
  EXPECT_FALSE(s.stage->asks_for_frame());
  // Looks at the number of animation frames requested so far, so a request made and already served
  // would be caught as well.
  EXPECT_EQ(*s.stage->handle.update(s.stage->cx(),
                                    [](Window& w, App&) { return w.animation_frames_requested(); }),
            0u);

  // A length moves the same way as a number.
  Stage lengths([](Window& window, App& cx) -> AnyElement {
    const Pixels x = plume_base::motion::spring({"dot", "left"}, Spring{280ms}, px(24), window, cx);
    return div().size_full().child(div().id("dot").size(px(10)).ml(x));
  });
  EXPECT_FALSE(lengths.asks_for_frame());
  // The square's left margin is the spring's value and its parent has no padding, so its x
  // position shows what the spring returned.
  EXPECT_EQ(lengths.bounds_of("dot").origin.x, px(24));
}

TEST(Spring, RisesToItsTargetAndSettlesExactlyOnIt) {
  struct Case {
    const char* name;
    Spring spring;
    // Whether a drawn value may pass the target of 10. A damping ratio below 1 swings past before
    // it settles; at 1 or more the value only climbs towards it.
    bool overshoots;
  };
  for (const Case& c :
       {Case{"critical", Spring{280ms}, false},
        Case{"under-damped", Spring{280ms}.with_damping(0.85f), true},
        Case{"over-damped", Spring{280ms}.with_damping(2.0f), false},
        // Its overshoot (0.06 on this scale) lies within its tolerance.
        Case{"the switch's", Spring{280ms}.with_damping(0.85f).with_epsilon(0.1f), false}}) {
    SCOPED_TRACE(c.name);
    SpringScene s(0.0f, c.spring);
    s.target = 10.0f;
    s.stage->frame_after(kFrameInterval);
    // Seen for the first time, the new target starts the motion from where the value rests.
    EXPECT_EQ(s.drawn.back(), 0.0f);
    EXPECT_TRUE(s.stage->asks_for_frame());
    s.run();
    EXPECT_FALSE(s.stage->asks_for_frame());
    // Exactly 10, not just within the tolerance: the last frame must land on the target, or the
    // value would rest slightly off it.
    EXPECT_EQ(s.drawn.back(), 10.0f);
    const float highest = *std::max_element(s.drawn.begin(), s.drawn.end());
    EXPECT_EQ(highest > 10.0f, c.overshoots) << highest;
    if (!c.overshoots) {
      // Without an overshoot the recorded values may never fall from one frame to the next.
      EXPECT_TRUE(std::is_sorted(s.drawn.begin(), s.drawn.end()));
    }
    // Loose bounds on the length of the motion: too few frames would mean that it snapped, too
    // many that it crept on long after it looked settled.
    EXPECT_GT(s.drawn.size(), 10u);
    EXPECT_LT(s.drawn.size(), 120u);

    // Settled, drawn again for another reason: the same value and no frame asked.
    const size_t frames = s.drawn.size();
    s.stage->frame_after(1s);
    EXPECT_EQ(s.drawn.back(), 10.0f);
    EXPECT_EQ(s.drawn.size(), frames + 1);
    EXPECT_FALSE(s.stage->asks_for_frame());
  }
}

TEST(Spring, ANewTargetMidFlightTurnsTheMotionWithoutAJump) {
  SpringScene s(0.0f);
  s.target = 10.0f;
  // Eight frames bring the value somewhere between 1 and 9, well away from both ends, as the
  // assertions below confirm.
  for (int i = 0; i < 8; ++i)
    s.stage->frame_after(kFrameInterval);
  // The largest step between two frames so far is the measure for a jump: the frame on which the
  // target changes may not move further than that.
  float largest_step = 0;
  for (size_t i = 1; i < s.drawn.size(); ++i)
    largest_step = std::max(largest_step, std::abs(s.drawn[i] - s.drawn[i - 1]));
  const float before = s.drawn.back();
  ASSERT_GT(before, 1.0f);
  ASSERT_LT(before, 9.0f);

  s.target = 0.0f;
  s.stage->frame_after(kFrameInterval);
  // The spring keeps its speed when the target changes. One that started again from rest would
  // show no further rise on this frame.
  EXPECT_LE(std::abs(s.drawn.back() - before), largest_step);
  // Still rising on the frame the change is seen, turning back after it.
  EXPECT_GT(s.drawn.back(), before);
  s.run();
  EXPECT_EQ(s.drawn.back(), 0.0f);
  EXPECT_FALSE(s.stage->asks_for_frame());
}

TEST(Spring, AFrameSecondsLaterLandsWhereTheSpringWouldBe) {
  SpringScene s(0.0f, Spring{280ms}.with_damping(0.85f));
  s.target = 10.0f;
  s.stage->frame_after(kFrameInterval);
  s.stage->frame_after(kFrameInterval);
  ASSERT_TRUE(s.stage->asks_for_frame());
  // A single frame drawn five seconds on must already show the spring at rest, since the motion
  // goes by the time passed and not by the number of frames drawn.
  s.stage->frame_after(5s);
  EXPECT_EQ(s.drawn.back(), 10.0f);
  EXPECT_FALSE(s.stage->asks_for_frame());
}

TEST(Spring, ReduceMotionADisabledSpringOrAZeroPeriodSnap) {
  struct Case {
    const char* name;
    bool reduce_motion;
    Spring then;
  };
  Spring disabled{280ms};
  disabled.enabled = false;
  for (const Case& c : {Case{"reduce motion", true, Spring{280ms}},
                        Case{"disabled", false, disabled}, Case{"zero period", false, Spring{}}}) {
    SCOPED_TRACE(c.name);
    SpringScene s(0.0f);
    s.target = 10.0f;
    // The first frame only notices the new target and still shows 0; the second one moves. The
    // change below therefore meets a spring in flight, not one at rest.
    s.stage->frame_after(kFrameInterval);
    s.stage->frame_after(kFrameInterval);
    ASSERT_TRUE(s.stage->asks_for_frame());
    ASSERT_LT(s.drawn.back(), 10.0f);

    // Each case changes one thing halfway through the motion: the application's setting, the
    // spring's own switch, or its period. The very next frame must stand on the target.
    set_reduce_motion(s.stage->cx(), c.reduce_motion);
    s.spring = c.then;
    s.stage->frame_after(kFrameInterval);
    EXPECT_EQ(s.drawn.back(), 10.0f);
    EXPECT_FALSE(s.stage->asks_for_frame());
    // A new target is reached at once, too.
    s.target = -3.0f;
    s.stage->frame_after(kFrameInterval);
    EXPECT_EQ(s.drawn.back(), -3.0f);
    EXPECT_FALSE(s.stage->asks_for_frame());
  }
}

TEST(Spring, ATargetThatIsNoNumberRestsAndTheWindowGoesIdle) {
  for (float bad : {kNan, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    SpringScene s(0.0f, Spring{280ms}.with_damping(0.85f));
    s.target = 10.0f;
    s.stage->frame_after(kFrameInterval);
    s.stage->frame_after(kFrameInterval);
    const float last = s.drawn.back();
    ASSERT_TRUE(s.stage->asks_for_frame());

    s.target = bad;
    s.stage->frame_after(kFrameInterval);
    EXPECT_EQ(s.drawn.back(), last);
    // A check like "distance below the tolerance" is false for NaN, so with that alone the spring
    // would never count as settled and the window would go on drawing.
    EXPECT_FALSE(s.stage->asks_for_frame());
    // A number again: the motion starts from the value it rested on.
    s.target = 10.0f;
    s.stage->frame_after(kFrameInterval);
    EXPECT_EQ(s.drawn.back(), last);
    s.run();
    EXPECT_EQ(s.drawn.back(), 10.0f);
  }
  // No number from the first frame on: nothing to rest on but itself, and no frame asked.
  SpringScene s(kNan);
  EXPECT_TRUE(std::isnan(s.drawn.back()));
  s.stage->frame_after(kFrameInterval);
  EXPECT_FALSE(s.stage->asks_for_frame());
  // No usable value has been shown yet, so there is nothing to move from. The first real number is
  // taken at once, as on a first frame.
  s.target = 5.0f;
  s.stage->frame_after(kFrameInterval);
  EXPECT_EQ(s.drawn.back(), 5.0f);
  EXPECT_FALSE(s.stage->asks_for_frame());
}

TEST(Spring, WithoutDampingItOscillatesForEver) {
  SpringScene s(0.0f, Spring{200ms}.with_damping(0.0f));
  s.target = 1.0f;
  s.stage->frame_after(kFrameInterval);
  // Together with the two frames before it, this makes 302 recorded values, so the last 30 lie far
  // from the start.
  for (int i = 0; i < 300; ++i)
    s.stage->frame_after(kFrameInterval);
  EXPECT_TRUE(s.stage->asks_for_frame());
  // Without damping the value swings evenly around the target 1, from 0 to 2. Late in the run it
  // must still reach both ends; a method that loses or gains a little on each frame would have
  // drifted by then.
  const auto [low, high] = std::minmax_element(s.drawn.end() - 30, s.drawn.end());
  EXPECT_NEAR(*low, 0.0f, 0.05f);
  EXPECT_NEAR(*high, 2.0f, 0.05f);
}

// A transition keyed ("bar", "value") towards `target`; every (value, status) is recorded.
struct TransitionScene {
  // The default curve is kept, and the expected values in the tests depend on it being
  // ease_out_cubic.
  Transition transition = Transition::with_duration(200ms);
  float target;
  std::vector<std::pair<float, TransitionStatus>> drawn;
  std::optional<Stage> stage;

  explicit TransitionScene(float first) : target(first) {
    stage.emplace([this](Window& window, App& cx) -> AnyElement {
      drawn.push_back(plume_base::motion::transition_with_status({"bar", "value"}, transition,
                                                                 target, window, cx));
      return div().size(px(10));
    });
  }
  // Advances the clock, draws one frame and returns what it recorded. With 0 ms the frame falls on
  // the same instant, which lets the transition notice a new target without any time passing in
  // its run.
  std::pair<float, TransitionStatus> at(Duration d) {
    stage->frame_after(d);
    return drawn.back();
  }
};

TEST(KeyedTransition, RunsToANewTargetAndFinishes) {
  TransitionScene s(1.0f);
  EXPECT_EQ(s.drawn.back(), std::pair(1.0f, TransitionStatus::Idle));
  EXPECT_FALSE(s.stage->asks_for_frame());

  s.target = 0.0f;
  // The frame that first sees the new target starts the run, so it still shows the old value.
  EXPECT_EQ(s.at(0ms), std::pair(1.0f, TransitionStatus::Running));
  EXPECT_TRUE(s.stage->asks_for_frame());
  const auto [half, status] = s.at(100ms);
  // Halfway in time the curve is at 1 - 0.5^3 = 0.875, so going from 1 to 0 the value is 0.125.
  EXPECT_FLOAT_EQ(half, 1.0f - animation::ease_out_cubic(0.5f));
  EXPECT_EQ(status, TransitionStatus::Running);
  EXPECT_TRUE(s.stage->asks_for_frame());
  EXPECT_EQ(s.at(100ms), std::pair(0.0f, TransitionStatus::Finished));
  EXPECT_FALSE(s.stage->asks_for_frame());
  // Finished it stays, until the target changes.
  EXPECT_EQ(s.at(1s), std::pair(0.0f, TransitionStatus::Finished));
  EXPECT_FALSE(s.stage->asks_for_frame());
}

TEST(KeyedTransition, GoingBackTakesOnlyTheShareAlreadyTravelled) {
  TransitionScene s(1.0f);
  s.target = 0.0f;
  s.at(0ms);
  // A quarter of the time covers 0.578125 of the way, so the value turns back at 0.421875.
  const float there = s.at(50ms).first;
  EXPECT_FLOAT_EQ(there, 1.0f - 0.578125f);

  // Back to 1 after a quarter of the run: 200 ms x ease_out_cubic(0.25), about 116 ms.
  s.target = 1.0f;
  EXPECT_EQ(s.at(0ms), std::pair(there, TransitionStatus::Running));
  // The way back lasts 200 x 0.578125 = 115.625 ms, so it is still running at 115 ms and finished
  // at 116.
  EXPECT_EQ(s.at(115ms).second, TransitionStatus::Running);
  EXPECT_EQ(s.at(1ms), std::pair(1.0f, TransitionStatus::Finished));
  EXPECT_FALSE(s.stage->asks_for_frame());

  // Reversed at the very start of a run, it finishes at once.
  s.target = 0.0f;
  // The run starts on this frame, whatever time went by before it, so nothing has been travelled
  // when the target turns back and the return takes no time.
  s.at(16ms);
  s.target = 1.0f;
  EXPECT_EQ(s.at(0ms), std::pair(1.0f, TransitionStatus::Finished));
}

TEST(KeyedTransition, ReduceMotionAZeroDurationOrNoNumberFinishAtOnce) {
  TransitionScene s(1.0f);
  set_reduce_motion(s.stage->cx(), true);
  s.target = 0.0f;
  EXPECT_EQ(s.at(16ms), std::pair(0.0f, TransitionStatus::Finished));
  EXPECT_FALSE(s.stage->asks_for_frame());

  set_reduce_motion(s.stage->cx(), false);
  // Reduce motion is off again, so finishing at once is now due to the zero duration alone.
  s.transition = Transition::with_duration(0ms);
  s.target = 0.5f;
  EXPECT_EQ(s.at(16ms), std::pair(0.5f, TransitionStatus::Finished));
  EXPECT_FALSE(s.stage->asks_for_frame());

  s.transition = Transition::with_duration(200ms);
  s.target = 1.0f;
  s.at(0ms);
  // A value from the middle of the run. The target that is no number must hold exactly this value
  // and report the transition as finished, not running.
  const float moving = s.at(50ms).first;
  s.target = kNan;
  EXPECT_EQ(s.at(0ms), std::pair(moving, TransitionStatus::Finished));
  EXPECT_FALSE(s.stage->asks_for_frame());
  // It rests there, and moves on from there to the next number.
  EXPECT_EQ(s.at(100ms), std::pair(moving, TransitionStatus::Finished));
  s.target = 0.0f;
  EXPECT_EQ(s.at(0ms), std::pair(moving, TransitionStatus::Running));
}

// ---- Entrance effects

// A white window with a black 20 px square at (10, 10) entering under `effect`.
struct EffectScene {
  std::optional<Stage> stage;
  explicit EffectScene(EffectTransition effect, bool reduce_motion = false) {
    // Reduce motion goes in through the hook that runs before the window opens, because the stage
    // draws its first frame while it is being built. The effect is captured by value, since the
    // function is called long after the constructor's parameter is gone.
    stage.emplace(
        [effect](Window&, App& cx) -> AnyElement {
          return div()
              .size_full()
              .bg(rgb(0xFFFFFF))
              .p(px(10))
              .child(effect.apply(div().id("square").size(px(20)).bg(rgb(0x000000)), "square-enter",
                                  cx));
        },
        [reduce_motion](App& cx) { set_reduce_motion(cx, reduce_motion); });
  }
  Bounds<Pixels> bounds() { return stage->bounds_of("square"); }
  // Renders the window to an image and reads one pixel as 0xAARRGGBB, so 0xFF000000 is opaque
  // black.
  uint32_t pixel(uint32_t x, uint32_t y) {
    return *stage->handle.update(stage->cx(),
                                 [&](Window& w, App&) { return w.capture_image().argb(x, y); });
  }
};

Bounds<Pixels> square_at(float x, float y) {
  return {{px(x), px(y)}, {px(20), px(20)}};
}

TEST(EffectTransition, SlidesAndFadesInOnceAndStaysInPlace) {
  EffectScene s(EffectTransition::with_duration(150ms).slide_y(4, 0).fade(0, 1));
  // The first frame: 4 px lower, and transparent over the white.
  EXPECT_EQ(s.bounds(), square_at(10, 14));
  // (20, 24) is the centre of the square in its shifted place, 14 to 34 down, yet the pixel is
  // white because the opacity starts at 0.
  EXPECT_EQ(s.pixel(20, 24), 0xFFFFFFFFu);
  EXPECT_TRUE(s.stage->asks_for_frame());

  s.stage->frame_after(75ms);
  const Bounds<Pixels> halfway = s.bounds();
  EXPECT_GT(halfway.origin.y, px(10));
  EXPECT_LT(halfway.origin.y, px(14));
  // The low byte is the blue channel. Black fading in over white keeps all three colour channels
  // equal, so one is enough to show that the square is partly transparent.
  const uint32_t grey = s.pixel(20, 24) & 0xFF;
  EXPECT_GT(grey, 0u);
  EXPECT_LT(grey, 0xFFu);

  s.stage->frame_after(75ms);
  EXPECT_EQ(s.bounds(), square_at(10, 10));
  EXPECT_EQ(s.pixel(20, 24), 0xFF000000u);
  // A pixel just below the square's final bottom edge at 30. It lay inside the square's starting
  // place, so white here shows that the drawing moved along with the bounds.
  EXPECT_EQ(s.pixel(20, 31), 0xFFFFFFFFu);
  EXPECT_FALSE(s.stage->asks_for_frame());
  // Drawn again later, it stays.
  s.stage->frame_after(1s);
  EXPECT_EQ(s.bounds(), square_at(10, 10));
}

TEST(EffectTransition, WithReduceMotionItIsInPlaceFromTheFirstFrame) {
  // Without reduce motion the first frame would put this square at (4, 14) and leave it
  // transparent.
  EffectScene s(EffectTransition::with_duration(150ms).slide_x(-6, 0).slide_y(4, 0).fade(0, 1),
                true);
  EXPECT_EQ(s.bounds(), square_at(10, 10));
  EXPECT_EQ(s.pixel(20, 24), 0xFF000000u);
  EXPECT_FALSE(s.stage->asks_for_frame());
}

TEST(EffectTransition, ALaterEffectOfAKindReplacesAnEarlierOne) {
  EffectScene s(EffectTransition::with_duration(100ms).slide_x(-40, 0).slide_x(6, 0));
  // The first frame shows the start of the slide, 10 + 6 = 16. The earlier slide alone would give
  // -30, and both added together -24.
  EXPECT_EQ(s.bounds(), square_at(16, 10));
}

// ---- A settled window

TEST(Motion, ASettledWindowDrawsNoFrames) {
  TestApp t;
  // Captured by reference, so the assignment further down reaches the springs and the transition
  // on the next draw.
  float target = 0.0f;
  std::optional<Entity<Stage::Scene>> scene;
  TestWindow window(
      t, t.app().open_window(WindowOptions{{px(200), px(100)}, "motion"}, [&](Window&, App& cx) {
        // The entity is kept so that the test can notify it later.
        scene = cx.new_entity<Stage::Scene>(Stage::Scene{[&](Window& w, App& acx) -> AnyElement {
          namespace m = plume_base::motion;
          // The returned values are dropped, since the test looks only at the frames these motions
          // ask for. Their keys and durations differ, so they settle at different times and the
          // window may go idle only after the last one.
          m::spring({"a", "x"}, Spring{280ms}.with_damping(0.85f), target, w, acx);
          m::spring({"b", "x"}, Spring{400ms}, target * 2, w, acx);
          m::transition_with_status({"c", "x"}, Transition::with_duration(300ms), target, w, acx);
          return div().size_full().child(EffectTransition::with_duration(150ms).fade(0, 1).apply(
              div().size(px(10)), "d", acx));
        }});
        return *scene;
      }));
  window.run_until_parked();
  target = 10.0f;
  // Assigning the target does not draw anything by itself. The notification asks for the redraw in
  // which the motions notice it.
  scene->update(t.app(), [](Stage::Scene&, Context<Stage::Scene>& cx) { cx.notify(); });
  window.run_until_parked();
  // Pairs the frames drawn with the animation frames asked for, so a request that did not lead to
  // a drawing counts too.
  const auto counts = [&] {
    return window.update([](Window& w, App&) {
      return std::pair(w.frames_drawn(), w.animation_frames_requested());
    });
  };
  const auto moving = counts();
  // Two seconds are long enough for both springs, the transition and the entrance to end.
  t.advance_clock(2s);
  const auto settled = counts();
  EXPECT_GT(settled.first, moving.first + 20); // it did move on frames
  t.advance_clock(2s);
  window.run_until_parked();
  // Another two seconds on the clock must leave both counts as they were: no frame drawn and none
  // asked for.
  EXPECT_EQ(counts(), settled);
}

} // namespace

} // namespace motion_test
