// The skeleton: a placeholder bar in the theme's skeleton colour that pulses between full and
// half opacity once every 2 s while content loads.
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::skeleton {

class Skeleton : public uifw::Styled<Skeleton> {
public:
  // Full width, 1 rem high; the caller's style refines that.
  uifw::StyleRefinement& style() { return style_; }
  // Drawn at half the theme colour's alpha.
  Skeleton&& lighter(bool on) {
    lighter_ = on;
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  bool lighter_ = false;
};

} // namespace plume_component::skeleton
