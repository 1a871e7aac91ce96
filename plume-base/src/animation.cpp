#include "plume_base/animation.h"

#include <algorithm>
#include <cmath>

namespace plume_base::animation {

float ease_out_cubic(float t) {
  const float u = 1.0f - std::clamp(t, 0.0f, 1.0f);
  return 1.0f - u * u * u;
}

float ease_in_out_cubic(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (t < 0.5f)
    return 4.0f * t * t * t;
  const float u = 2.0f - 2.0f * t;
  return 1.0f - u * u * u / 2.0f;
}

float ease_in_out_quad(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (t < 0.5f)
    return 2.0f * t * t;
  const float u = 2.0f - 2.0f * t;
  return 1.0f - u * u / 2.0f;
}

namespace {

constexpr float kEpsilon = 1e-6f;
constexpr int kNewtonSteps = 7;
constexpr int kBisections = 32;

// One axis of the curve: p(s) = ((a s + b) s + c) s from the control numbers p1 and p2.
struct Axis {
  float c, b, a;
  Axis(float p1, float p2) : c(3.0f * p1), b(3.0f * (p2 - p1) - c), a(1.0f - c - b) {}
  float at(float s) const { return ((a * s + b) * s + c) * s; }
  float slope(float s) const { return (3.0f * a * s + 2.0f * b) * s + c; }
};

// The parameter s at which the x axis reaches x.
float solve(const Axis& ax, float x) {
  float s = x;
  for (int step = 0;; ++step) {
    const float error = ax.at(s) - x;
    if (std::abs(error) < kEpsilon)
      return s;
    if (step == kNewtonSteps)
      break;
    const float slope = ax.slope(s);
    if (std::abs(slope) < kEpsilon)
      break;
    s = std::clamp(s - error / slope, 0.0f, 1.0f);
  }
  // Newton gave up (a flat stretch or slow convergence): bisect, starting from x.
  float lo = 0.0f, hi = 1.0f;
  s = x;
  for (int i = 0; i < kBisections; ++i) {
    const float at = ax.at(s);
    if (std::abs(at - x) < kEpsilon)
      break;
    (at < x ? lo : hi) = s;
    s = (lo + hi) / 2.0f;
  }
  return s;
}

} // namespace

float cubic_bezier_at(float x1, float y1, float x2, float y2, float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  const float s = solve(Axis(x1, x2), x);
  return std::clamp(Axis(y1, y2).at(s), 0.0f, 1.0f);
}

std::function<float(float)> cubic_bezier(float x1, float y1, float x2, float y2) {
  return [x1, y1, x2, y2](float x) { return cubic_bezier_at(x1, y1, x2, y2, x); };
}

} // namespace plume_base::animation
