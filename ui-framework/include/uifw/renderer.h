// Rasterising scenes. The renderer paints a scene antialiased at a scale factor; a window's
// backing store and an image capture go through the same painting code, so a PNG of a frame
// shows what the window shows. It caches what is costly to make (blurred shadow patches, SVG
// masks by key, pixel size and scale, decoded images) across frames.
#pragma once

#include "uifw/color.h"
#include "uifw/scene.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace uifw {

class TextSystem;

// A rasterised frame: straight-alpha 0xAARRGGBB pixels, rows top to bottom.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;

  uint32_t argb(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }
  Rgba pixel(uint32_t x, uint32_t y) const;
};

class Renderer {
public:
  explicit Renderer(std::shared_ptr<TextSystem> text_system);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The scene's viewport at `scale` device pixels per logical pixel, over a transparent
  // background.
  Image render(const Scene& scene, float scale);
  // An image written as a PNG; false with `error` set when it cannot be (the file is written
  // under a temporary name and renamed, so a reader never sees half of it).
  static bool write_png(const Image& image, const std::string& path, std::string* error);
  // The image encoded as PNG bytes (the same encoding write_png writes).
  static std::string encode_png(const Image& image);

  // Forgets the converted copy of `image` kept for the next frames (drawing it again converts it
  // anew). Otherwise a copy is kept until a frame does not draw the image.
  void drop_image(const RenderImage& image);
  // Images with a converted copy kept.
  std::size_t cached_images() const;
  // Entries in the SVG-mask and shadow caches (tests check reuse).
  std::size_t cached_svg_masks() const;
  // SVG documents rasterised into masks since the renderer was made (a warm frame makes none).
  std::size_t svg_rasterizations() const;
  std::size_t cached_shadow_patches() const;

  // The backend's painter state and caches (defined by the Qt backend).
  struct Impl;
  Impl& impl() { return *impl_; }

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace uifw
