// A circular progress indicator: a faint full ring with an arc for the value that sweeps to a new
// value with the theme's move curve, or, while loading, an arc that runs round growing and
// shrinking. Built each frame; the sweep is kept under the circle's id.
#pragma once

#include "plume_component/sizing.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/style.h"

#include <optional>
#include <string>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::progress::progress_circle {

class ProgressCircle : public uifw::Styled<ProgressCircle>,
                       public uifw::ParentElement<ProgressCircle> {
public:
  explicit ProgressCircle(uifw::ElementId id) : id_(std::move(id)) {}

  // Applied to the inner progress element after the size.
  uifw::StyleRefinement& style() { return style_; }
  // XSmall to Large are 0.5, 0.75, 1 and 1.25 rem; a pixel length L gives 0.75 L.
  ProgressCircle&& size(sizing::Size s) {
    size_ = s;
    return std::move(*this);
  }
  ProgressCircle&& label(std::string text) {
    label_ = std::move(text);
    return std::move(*this);
  }
  // The theme's progress bar colour when unset.
  ProgressCircle&& color(uifw::Hsla c) {
    color_ = c;
    return std::move(*this);
  }
  // Percent.
  ProgressCircle&& value(float v) {
    value_ = v;
    return std::move(*this);
  }
  // Spins and reports no value.
  ProgressCircle&& loading(bool on) {
    loading_ = on;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::ElementId id_;
  uifw::StyleRefinement style_;
  sizing::Size size_ = sizing::Size::Medium;
  std::optional<std::string> label_;
  std::optional<uifw::Hsla> color_;
  float value_ = 0.0f;
  bool loading_ = false;
};

// The ring's stroke for a box `width` wide: 0.15 of it, at most 5 px.
float stroke_width(float width);

} // namespace plume_component::progress::progress_circle
