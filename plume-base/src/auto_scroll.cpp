/*
 * Turns a pointer position near or beyond the top or bottom edge of an area into a signed scroll
 * speed, and keeps the current speed in a shared block read and written under its mutex.
 */
#include "plume_base/auto_scroll.h"

#include <algorithm>

namespace plume_base::auto_scroll {

namespace {

constexpr float kBand = 16.0f;
constexpr float kRamp = 96.0f;
constexpr float kMinSpeed = 12.0f;
constexpr float kSpeedRange = 52.0f;

// Depth is the distance past the band's inner line: 48 gives 12 + 52 * 0.5 = 38, and from 96 on
// the speed stays at 64.
float speed_at(float depth) {
  return kMinSpeed + kSpeedRange * std::min(depth / kRamp, 1.0f);
}

} // namespace

AutoScroll::AutoScroll() : shared_(std::make_shared<Shared>()) {}

std::optional<float> AutoScroll::compute_delta(uifw::Bounds<uifw::Pixels> area,
                                               uifw::Pixels pointer_y) {
  const float y = pointer_y.value;
  const float bottom_line = area.bottom().value - kBand;
  const float top_line = area.top().value + kBand;
  if (y > bottom_line)
    return speed_at(y - bottom_line);
  if (y < top_line)
    return -speed_at(top_line - y);
  return std::nullopt;
}

std::optional<float> AutoScroll::delta() const {
  return read(*shared_);
}

// The speed is cleared before the task is dropped, so another holder of the shared block reads no
// speed from then on.
void AutoScroll::stop() {
  store(std::nullopt);
  task_.reset();
  pointer.reset();
}

std::optional<float> AutoScroll::read(const Shared& shared) {
  std::lock_guard lock(shared.mutex);
  return shared.delta;
}

void AutoScroll::store(std::optional<float> speed) {
  std::lock_guard lock(shared_->mutex);
  shared_->delta = speed;
}

} // namespace plume_base::auto_scroll
