// A horizontal or vertical rule through the middle of its box, solid or dashed (4 px dashes,
// 2 px gaps), in the theme's border colour unless given one, with an optional caption over it.
#pragma once

#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/style.h"

#include <optional>
#include <string>
#include <utility>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::separator {

enum class Axis : uint8_t { Horizontal, Vertical };

class Separator : public uifw::Styled<Separator> {
public:
  static Separator horizontal() { return Separator(Axis::Horizontal); }
  static Separator vertical() { return Separator(Axis::Vertical); }

  uifw::StyleRefinement& style() { return style_; }
  Separator&& dashed(bool on) {
    dashed_ = on;
    return std::move(*this);
  }
  Separator&& color(uifw::Hsla c) {
    color_ = c;
    return std::move(*this);
  }
  // A caption drawn in the middle, on the window's background so that the rule stops at it.
  Separator&& label(std::string text) {
    label_ = std::move(text);
    return std::move(*this);
  }

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  explicit Separator(Axis axis) : axis_(axis) {}
  uifw::StyleRefinement style_;
  Axis axis_;
  bool dashed_ = false;
  std::optional<uifw::Hsla> color_;
  std::optional<std::string> label_;
};

} // namespace plume_component::separator
