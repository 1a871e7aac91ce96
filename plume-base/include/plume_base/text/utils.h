// Helpers of the rich-text model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// The marker of item `ordinal` (from 0) of a list at `depth` (0 outermost): a bullet by depth
// ("• ", "◦ ", "▪ ", "‣ ", then "⁃ "); or, ordered, the number (start + ordinal, else ordinal +
// 1, saturating) at depth 0 or when the list starts at 0, else a letter, upper case at depth 1
// and lower case deeper ("A. ", "b. "), counting from the number 1.
std::string list_item_prefix(size_t ordinal, std::optional<uint32_t> start, bool ordered,
                             size_t depth);

} // namespace plume_base::text::utils
