// `Svg`: an SVG document drawn as a mask in the text colour (the style's, else the inherited
// one), optionally rotated, scaled and moved about its centre (a spinning icon).
#pragma once

#include "uifw/element.h"
#include "uifw/scene.h"
#include "uifw/style.h"

#include <memory>
#include <optional>
#include <string>

namespace uifw {

class Svg : public Styled<Svg> {
public:
  StyleRefinement& style() { return style_; }
  // The document's asset path (loaded from the application's asset source unless data() gives
  // the bytes); it also names the document in the raster cache.
  Svg&& path(std::string path) {
    source_.key = std::move(path);
    return std::move(*this);
  }
  // The document's bytes.
  Svg&& data(std::shared_ptr<const std::string> bytes) {
    source_.bytes = std::move(bytes);
    return std::move(*this);
  }
  Svg&& with_transformation(Transformation t) {
    transformation_ = t;
    return std::move(*this);
  }

  struct RequestLayoutState {
    Style style;
  };
  using PrepaintState = NoState;
  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, RequestLayoutState> request_layout(const GlobalElementId* id, Window& window,
                                                         App& cx);
  NoState prepaint(const GlobalElementId*, Bounds<Pixels>, RequestLayoutState&, Window&, App&) {
    return {};
  }
  void paint(const GlobalElementId* id, Bounds<Pixels> bounds, RequestLayoutState& state,
             NoState& prepaint, Window& window, App& cx);

private:
  StyleRefinement style_;
  SvgSource source_;
  Transformation transformation_;
};

inline Svg svg() {
  return Svg();
}

} // namespace uifw
