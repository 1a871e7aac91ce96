// `Img`: a raster image (PNG, JPEG or WebP) drawn into its bounds, with the style's corner radii:
// stretched to them, scaled uniformly to cover them, or scaled uniformly to fit inside them,
// centred (object fit). Without a width or height in its style it takes the image's own size, one
// pixel per logical pixel. An image named by a URL, a path or an asset is loaded and decoded on the
// background executor into an app-wide cache; until it is there the element measures 0 on each side
// it leaves open, and the windows redraw once it arrives.
#pragma once

#include "uifw/element.h"
#include "uifw/scene.h"
#include "uifw/style.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {

// Decodes PNG, JPEG or WebP bytes; null with `error` set when they are not such an image, or
// when `max_side` is not 0 and the image is wider or taller than that (checked before its
// pixels are decoded).
std::shared_ptr<const RenderImage> decode_image(const std::string& bytes, std::string* error,
                                                uint32_t max_side = 0);

// The image of a `data:` URL of a PNG, JPEG or WebP type (base64 or percent-encoded body); null
// for any other URL, an unknown type, a broken body, a body over `max_bytes` or an image over
// `max_side` pixels on a side.
std::shared_ptr<const RenderImage> data_url_image(std::string_view url, size_t max_bytes,
                                                  uint32_t max_side);

// Hands `image` back to the windows: the copy kept for drawing it is forgotten at once, not only
// once a frame no longer draws it. Owners of images that change every frame (a clip's frames)
// hand back each one they stop showing.
void drop_image(App& cx, const RenderImage& image);

// How an image fills its element's bounds.
enum class ObjectFit : uint8_t {
  Fill,    // stretched to the bounds
  Cover,   // scaled uniformly to cover the bounds, centred, the overflow cut off
  Contain, // scaled uniformly to fit inside the bounds, centred, the rest of them left clear
};

// The part of a `width` × `height` image that `fit` draws into `box`, in image pixels; empty
// for the whole image.
Bounds<float> fit_source(ObjectFit fit, uint32_t width, uint32_t height, Size<Pixels> box);
// Where in `box` `fit` draws a `width` × `height` image: the whole box, but for Contain the
// centred part of it with the image's shape (the corner radii round that part).
Bounds<Pixels> fit_destination(ObjectFit fit, uint32_t width, uint32_t height, Bounds<Pixels> box);

// Where an image comes from. URLs load only as `data:` and `file://` URLs: views show text from
// outside (commit messages, agent output), and an image link in it must not make the program
// reach out to the network, so other schemes are never fetched and stay unloaded.
struct ImageSource {
  enum class Kind : uint8_t { Url, Path, Asset, Image, Render };
  Kind kind = Kind::Image;
  std::string location; // the URL, file path or asset path
  std::shared_ptr<const RenderImage> image;
  // Draws the image for the window when it is laid out; null for none yet.
  std::function<std::shared_ptr<const RenderImage>(Window&, App&)> render;

  static ImageSource url(std::string url) { return {Kind::Url, std::move(url), nullptr, {}}; }
  static ImageSource path(std::string path) { return {Kind::Path, std::move(path), nullptr, {}}; }
  static ImageSource asset(std::string path) { return {Kind::Asset, std::move(path), nullptr, {}}; }
  static ImageSource decoded(std::shared_ptr<const RenderImage> image) {
    return {Kind::Image, {}, std::move(image), {}};
  }
  static ImageSource rendered(std::function<std::shared_ptr<const RenderImage>(Window&, App&)> f) {
    return {Kind::Render, {}, nullptr, std::move(f)};
  }
  // Sources are the same image: equal kind and location, the same decoded image or callback
  // target (callbacks compare by kind only).
  bool operator==(const ImageSource& other) const;
};

// The image of `source` for the window when it is at hand; starts its load (once per source and
// maximum side) and gives null until it has arrived, or for good when it cannot load.
std::shared_ptr<const RenderImage> resolve_image(const ImageSource& source, uint32_t max_side,
                                                 Window& window, App& cx);
// The locations whose loading was started so far, in order (each once).
std::vector<std::string> image_loads_started(const App& cx);

class Img : public Styled<Img> {
public:
  explicit Img(std::shared_ptr<const RenderImage> image)
      : source_(ImageSource::decoded(std::move(image))) {}
  explicit Img(ImageSource source) : source_(std::move(source)) {}
  StyleRefinement& style() { return style_; }
  // Images wider or taller than this many pixels are not decoded (0: no bound).
  Img&& max_side(uint32_t side) && {
    max_side_ = side;
    return std::move(*this);
  }
  Img&& object_fit(ObjectFit fit) && {
    fit_ = fit;
    return std::move(*this);
  }

  struct RequestLayoutState {
    Style style;
    std::shared_ptr<const RenderImage> image;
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
  ImageSource source_;
  uint32_t max_side_ = 0;
  ObjectFit fit_ = ObjectFit::Fill;
};

inline Img img(std::shared_ptr<const RenderImage> image) {
  return Img(std::move(image));
}
inline Img img(ImageSource source) {
  return Img(std::move(source));
}

} // namespace uifw
