// The kit's easing functions: the cubic ease curves and the CSS cubic-Bezier solver, as plain
// functions from progress to an eased value that the framework's animations take.
#pragma once

#include <functional>

namespace plume_base::animation {

// 1 - (1 - t)^3, t clamped to 0..1.
float ease_out_cubic(float t);
// 4t^3 below one half, else 1 - (2 - 2t)^3 / 2; t clamped to 0..1.
float ease_in_out_cubic(float t);
// 2t^2 below one half, else 1 - (2 - 2t)^2 / 2; t clamped to 0..1. The spinner, the loading
// circle and the skeleton pulse share it.
float ease_in_out_quad(float t);

// The CSS cubic Bezier through (0,0), (x1,y1), (x2,y2), (1,1) at x (clamped to 0..1): Newton's
// method on x(s), bisection where it does not converge, and y(s) cut to 0..1.
float cubic_bezier_at(float x1, float y1, float x2, float y2, float x);
// The same curve as an easing function; the numbers are not checked.
std::function<float(float)> cubic_bezier(float x1, float y1, float x2, float y2);

} // namespace plume_base::animation
