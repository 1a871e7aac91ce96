// A headless progress indicator: a container that tells assistive technology how far something
// has come (0 to 100, or that it cannot tell) and draws only the children its owner gives it.
#pragma once

#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/style.h"

#include <optional>
#include <string>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_base::progress {

class Progress : public uifw::Styled<Progress>, public uifw::ParentElement<Progress> {
public:
  // Value 0, not indeterminate, no label, no children.
  explicit Progress(uifw::ElementId id) : inner_(uifw::div().id(std::move(id))) {}

  // Applied after everything else.
  uifw::StyleRefinement& style() { return style_; }
  // `v` clamped to 0..100 (a NaN counts as 0).
  Progress&& value(float v);
  float value() const { return value_; }
  // Indeterminate: the value is not reported.
  Progress&& indeterminate(bool on) {
    indeterminate_ = on;
    return std::move(*this);
  }
  Progress&& label(std::string text) {
    label_ = std::move(text);
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Div inner_;
  uifw::StyleRefinement style_;
  std::optional<std::string> label_;
  float value_ = 0.0f;
  bool indeterminate_ = false;
};

} // namespace plume_base::progress
