/*
 * Builds a progress indicator element whose value is a percentage; render consumes the object,
 * moving its label and children into the returned Div.
 */
#include "plume_base/progress.h"

#include <algorithm>
#include <cmath>

namespace plume_base::progress {

Progress&& Progress::value(float v) {
  // clamp would pass NaN through, since both its comparisons are false.
  value_ = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 100.0f);
  return std::move(*this);
}

uifw::AnyElement Progress::render(uifw::Window&, uifw::App&) && {
  uifw::Div inner = std::move(inner_).role(uifw::Role::ProgressIndicator);
  if (label_)
    inner.accessibility_label(std::move(*label_));
  inner.accessibility_value(indeterminate_ ? std::nullopt : std::optional<float>(value_));
  inner.children(std::move(children_));
  inner.style().refine(style_);
  return inner;
}

} // namespace plume_base::progress
