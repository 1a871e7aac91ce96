// `Img`: a raster image (PNG, JPEG or WebP, decoded once with decode_image) drawn into its
// bounds, with the style's corner radii. Without a width or height in its style it takes the
// image's own size, one pixel per logical pixel.
#pragma once

#include "uifw/element.h"
#include "uifw/scene.h"
#include "uifw/style.h"

#include <memory>
#include <optional>
#include <string>

namespace uifw {

// Decodes PNG, JPEG or WebP bytes; null with `error` set when they are not such an image, or
// when `max_side` is not 0 and the image is wider or taller than that (checked before its
// pixels are decoded).
std::shared_ptr<const RenderImage> decode_image(const std::string& bytes, std::string* error,
                                                uint32_t max_side = 0);

class Img : public Styled<Img> {
public:
  explicit Img(std::shared_ptr<const RenderImage> image) : image_(std::move(image)) {}
  StyleRefinement& style() { return style_; }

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
  std::shared_ptr<const RenderImage> image_;
};

inline Img img(std::shared_ptr<const RenderImage> image) {
  return Img(std::move(image));
}

} // namespace uifw
