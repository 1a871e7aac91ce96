// The spinner: an icon turning without end, slowing at the start and end of each turn.
#pragma once

#include "plume_component/icon.h"
#include "plume_component/sizing.h"
#include "uifw/color.h"
#include "uifw/element.h"
#include "uifw/executor.h"

#include <functional>
#include <optional>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::spinner {

class Spinner {
public:
  // The loader icon at medium size, one turn per 0.8 s, eased in and out.
  Spinner();

  Spinner&& icon(icon::Icon i) {
    icon_ = std::move(i);
    return std::move(*this);
  }
  Spinner&& size(sizing::Size s) {
    size_ = s;
    return std::move(*this);
  }
  // The time of one turn.
  Spinner&& duration(uifw::Duration d) {
    duration_ = d;
    return std::move(*this);
  }
  // Maps the progress through a turn (0..1) to the part of the turn drawn.
  Spinner&& easing(std::function<float(float)> f) {
    easing_ = std::move(f);
    return std::move(*this);
  }
  // Overrides the icon's own colour.
  Spinner&& color(uifw::Hsla c) {
    color_ = c;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  icon::Icon icon_;
  sizing::Size size_ = sizing::Size::Medium;
  uifw::Duration duration_;
  std::function<float(float)> easing_;
  std::optional<uifw::Hsla> color_;
};

} // namespace plume_component::spinner
