// Turning the premultiplied pixels the painter draws into the plain ARGB pixels an image capture
// holds.
#pragma once

#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace uifw::qt {

// Appends a row of premultiplied pixels to `out`, unpremultiplied. The row is copied as it is,
// then looked at four pixels a step: only pixels that are neither opaque nor zero (as most of a
// frame is) are converted.
inline void append_unpremultiplied(const QRgb* row, std::size_t width, std::vector<uint32_t>& out) {
  using Lanes = uint32_t __attribute__((vector_size(16)));
  const std::size_t at = out.size();
  out.insert(out.end(), row, row + width);
  uint32_t* const pixels = out.data() + at;
  const auto convert = [](uint32_t& v) {
    if (v != 0 && qAlpha(v) != 255)
      v = qUnpremultiply(v);
  };
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    Lanes v;
    std::memcpy(&v, pixels + x, sizeof v);
    const Lanes changes =
        reinterpret_cast<Lanes>((v >> 24) != 255u) & reinterpret_cast<Lanes>(v != 0u);
    if ((changes[0] | changes[1] | changes[2] | changes[3]) == 0)
      continue;
    for (std::size_t i = x; i < x + 4; ++i)
      convert(pixels[i]);
  }
  for (; x < width; ++x)
    convert(pixels[x]);
}

} // namespace uifw::qt
