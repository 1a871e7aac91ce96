// The kit's motion arithmetic per call, and keyed springs in a window per frame.
//
// - spring_step/<kind>: 1,000,000 steps of springs in flight (under-, critically and
//   over-damped), one frame interval each, from states spread over the first 400 ms of a move.
// - bezier/ease and bezier/bisection: 1,000,000 samples of the CSS ease curve, and of the curve
//   (1, 0, 0, 1) at x within 0.006 of one half, where its flat middle makes Newton's method give
//   up and bisection find the point.
// - keyed_frame/spring: a frame of a test-platform window whose render moves 1,000 keyed springs;
//   beside it keyed_frame/element_state, the same frame reading and writing 1,000 floats in the
//   framework's keyed element state, which every keyed motion is built on (the peer).
// The summary prints ns per call against the 100 ns target, and the keyed springs' cost per
// frame and per value (less an empty frame) beside the peer's.
// Run: build/bench/kit_motion
#include "plume_base/motion.h"
#include "uifw/elements/div.h"
#include "uifw/test_app.h"
#include "uifw/window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plume_base::motion::Easing;
using plume_base::motion::Spring;
using plume_base::motion::SpringTransition;

constexpr int64_t kCalls = 1'000'000;
constexpr int kKeys = 1000;

// Nanoseconds per call, or milliseconds per frame, by benchmark name, for the summary.
std::map<std::string, double>& results() {
  static std::map<std::string, double> r;
  return r;
}

// States of a spring moving from 0 to 1, taken every millisecond of its first 400 ms.
std::vector<SpringTransition> in_flight(const Spring& spring) {
  const uifw::Instant start{};
  std::vector<SpringTransition> states;
  for (int ms = 1; ms <= 400; ++ms) {
    SpringTransition s = SpringTransition::at_rest(0.0f, start);
    s.advance(spring, 1.0f, start, false);
    s.advance(spring, 1.0f, start + std::chrono::milliseconds(ms), false);
    states.push_back(s);
  }
  return states;
}

void BM_SpringStep(benchmark::State& state, Spring spring) {
  const std::vector<SpringTransition> states = in_flight(spring);
  size_t i = 0;
  int64_t moving = 0;
  for (auto _ : state) {
    SpringTransition s = states[i];
    const auto frame = s.advance(spring, 1.0f, s.last_tick + uifw::kFrameInterval, false);
    benchmark::DoNotOptimize(frame);
    moving += frame.moving;
    if (++i == states.size())
      i = 0;
  }
  state.counters["still_moving_pct"] =
      100.0 * static_cast<double>(moving) / static_cast<double>(state.iterations());
}

void BM_Bezier(benchmark::State& state, Easing easing, std::vector<float> xs) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(easing.sample(xs[i]));
    if (++i == xs.size())
      i = 0;
  }
}

std::vector<float> spread(float from, float to, int count, bool skip_middle) {
  std::vector<float> xs;
  for (int i = 0; i < count; ++i) {
    const float x = from + (to - from) * static_cast<float>(i) / static_cast<float>(count - 1);
    if (skip_middle && x == 0.5f)
      continue;
    xs.push_back(x);
  }
  return xs;
}

// A window whose render runs `per_frame` once per frame, drawn at the frame interval.
struct Stage {
  struct Scene {
    std::function<void(uifw::Window&, uifw::App&)> run;
    uifw::AnyElement render(uifw::Window& window, uifw::Context<Scene>& cx) {
      run(window, cx);
      return uifw::div().size(uifw::px(10));
    }
  };
  uifw::TestApp t;
  uifw::WindowHandle handle;
  explicit Stage(std::function<void(uifw::Window&, uifw::App&)> per_frame)
      : handle(t.app().open_window(uifw::WindowOptions{{uifw::px(400), uifw::px(300)}, "bench"},
                                   [&](uifw::Window&, uifw::App& cx) {
                                     return cx.new_entity<Scene>(Scene{std::move(per_frame)});
                                   })) {}
  void frame() {
    t.advance_clock(uifw::kFrameInterval);
    handle.update(t.app(), [](uifw::Window& w, uifw::App& cx) { w.draw(cx); });
  }
};

// The target flips every half second, so the springs are in flight in nearly every frame.
float target_at(int64_t frame) {
  return (frame / 30) % 2 == 0 ? 100.0f : 0.0f;
}

void timed_frames(benchmark::State& state, const std::string& name, Stage& window) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    window.frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  state.counters["median_ms"] = median;
  results()[name] = median;
}

void BM_KeyedSprings(benchmark::State& state) {
  int64_t frame = 0;
  int64_t moving = 0;
  const Spring spring = Spring{280ms}.with_damping(0.85f);
  Stage window([&](uifw::Window& w, uifw::App& cx) {
    const float target = target_at(frame++);
    for (int i = 0; i < kKeys; ++i) {
      const float v = plume_base::motion::spring({uifw::ElementId(static_cast<uint64_t>(i)), "x"},
                                                 spring, target, w, cx);
      moving += v != target;
    }
  });
  timed_frames(state, "keyed_frame/spring", window);
  state.counters["moving_pct"] =
      100.0 * static_cast<double>(moving) / (static_cast<double>(frame) * kKeys);
}

void BM_KeyedElementState(benchmark::State& state) {
  int64_t frame = 0;
  Stage window([&](uifw::Window& w, uifw::App&) {
    const float target = target_at(frame++);
    for (int i = 0; i < kKeys; ++i) {
      const uifw::ElementId id = uifw::ElementId::named_child(
          uifw::ElementId::named_child(uifw::ElementId(static_cast<uint64_t>(i)), "x"),
          "__base-transition-state");
      w.with_element_state<float>(
          w.child_global_id(id), [&] { return target; },
          [&](float& v) { v = v * 0.5f + target * 0.5f; });
    }
  });
  timed_frames(state, "keyed_frame/element_state", window);
}

// The same frame with no keyed values: what the two above pay besides their 1,000 values.
void BM_EmptyFrame(benchmark::State& state) {
  Stage window([](uifw::Window&, uifw::App&) {});
  timed_frames(state, "keyed_frame/none", window);
}

void register_all() {
  const struct {
    const char* name;
    Spring spring;
  } springs[] = {
      {"spring_step/underdamped", Spring{280ms}.with_damping(0.85f)},
      {"spring_step/critical", Spring{280ms}},
      {"spring_step/overdamped", Spring{280ms}.with_damping(2.0f)},
  };
  for (const auto& s : springs)
    benchmark::RegisterBenchmark(s.name, BM_SpringStep, s.spring)
        ->Iterations(kCalls)
        ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("bezier/ease", BM_Bezier, Easing::ease(),
                               spread(0.0005f, 0.9995f, 1000, false))
      ->Iterations(kCalls)
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("bezier/bisection", BM_Bezier,
                               Easing::cubic_bezier(1, 0, 0, 1).value(),
                               spread(0.494f, 0.506f, 13, true))
      ->Iterations(kCalls)
      ->Unit(benchmark::kNanosecond);
  benchmark::RegisterBenchmark("keyed_frame/spring", BM_KeyedSprings)
      ->Iterations(600)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("keyed_frame/element_state", BM_KeyedElementState)
      ->Iterations(600)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("keyed_frame/none", BM_EmptyFrame)
      ->Iterations(600)
      ->Unit(benchmark::kMillisecond);
}

// Keeps each per-call benchmark's mean time per iteration for the summary.
class Reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (name.rfind("keyed_frame/", 0) != 0)
        results()[name.substr(0, name.find('/', name.find('/') + 1))] =
            run.GetAdjustedRealTime(); // in the run's unit: ns
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void print_summary() {
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("\nper call (load average %.2f %.2f %.2f), target under 100 ns\n", load[0], load[1],
              load[2]);
  const auto& r = results();
  for (const auto& [name, value] : r)
    if (name.rfind("keyed_frame/", 0) != 0)
      std::printf("  %-26s %8.1f ns\n", name.c_str(), value);
  const auto spring = r.find("keyed_frame/spring"), peer = r.find("keyed_frame/element_state"),
             none = r.find("keyed_frame/none");
  if (spring != r.end() && peer != r.end() && none != r.end()) {
    std::printf("median frame with %d keyed values (an empty frame: %.3f ms)\n", kKeys,
                none->second);
    const auto row = [&](const char* what, double ms) {
      std::printf("  %-26s %8.3f ms  %6.1f ns a value\n", what, ms,
                  (ms - none->second) * 1e6 / kKeys);
    };
    row("springs", spring->second);
    row("framework element state", peer->second);
    std::printf("  springs / element state  %8.2fx (values only)\n",
                (spring->second - none->second) / (peer->second - none->second));
  }
}

} // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary();
  return 0;
}
