// The dropdown caret: the small downward chevron that marks a control opening a dropdown.
#pragma once

#include "plume_component/sizing.h"
#include "uifw/color.h"
#include "uifw/element.h"

#include <optional>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::select {

class Caret {
public:
  Caret&& color(uifw::Hsla c) {
    color_ = c;
    return std::move(*this);
  }
  // Extra small and small stay; every larger size, and any pixel length, draws at medium, so a
  // caret never outgrows the medium icon.
  Caret&& size(sizing::Size s) {
    size_ = s;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  std::optional<uifw::Hsla> color_;
  sizing::Size size_ = sizing::Size::Medium;
};

} // namespace plume_component::select
