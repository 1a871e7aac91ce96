// Decoding a still WebP file straight into memory the caller owns: the animated decoder puts a
// frame that covers its whole canvas there without a copy of its own in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace uifw {

// Decodes `bytes` (as decode_webp_still does) into `out`: rows of `width` pixels of `channels`
// bytes (red, green, blue, then alpha when 4; an image without alpha gets 255). False, with
// `out` in any state, when the file does not decode to exactly width x height pixels or `out`
// is not that size.
bool decode_webp_still_into(std::string_view bytes, uint32_t width, uint32_t height,
                            std::size_t channels, std::span<uint8_t> out);

} // namespace uifw
