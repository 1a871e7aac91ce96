// Helpers of the rich-text model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace uifw {
struct RenderImage;
} // namespace uifw

namespace plume_base::text::utils {

// Bounds on what a `data:` URL may decode to: its body, and each side of its image.
constexpr size_t kMaxDataUrlBytes = 10 * 1024 * 1024;
constexpr uint32_t kMaxDataUrlImageSide = 8192;

// The image of a `data:` URL of a PNG, JPEG or WebP type (base64 or percent-encoded body);
// null for any other URL, an unknown type, a broken body, a body over kMaxDataUrlBytes or an
// image over kMaxDataUrlImageSide pixels on a side.
std::shared_ptr<const uifw::RenderImage> data_url_image(std::string_view url);

} // namespace plume_base::text::utils
