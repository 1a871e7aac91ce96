// Turning the premultiplied pixels the painter draws into the plain ARGB pixels an image capture
// holds.
#pragma once

#include <QRgb>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace uifw::qt {

// Appends a row of premultiplied pixels to `out`, unpremultiplied. A row whose pixels are all
// opaque or all zero (as most of a frame is) is copied as it is, after a check that looks at four
// pixels a step.
inline void append_unpremultiplied(const QRgb* row, std::size_t width, std::vector<uint32_t>& out) {
  using Lanes = uint32_t __attribute__((vector_size(16)));
  const std::size_t at = out.size();
  out.insert(out.end(), row, row + width);
  Lanes changes{};
  std::size_t x = 0;
  for (; x + 4 <= width; x += 4) {
    Lanes v;
    std::memcpy(&v, row + x, sizeof v);
    changes |= reinterpret_cast<Lanes>((v >> 24) != 255u) & reinterpret_cast<Lanes>(v != 0u);
  }
  bool convert = (changes[0] | changes[1] | changes[2] | changes[3]) != 0;
  for (; x < width && !convert; ++x)
    convert = qAlpha(row[x]) != 255 && row[x] != 0;
  if (!convert)
    return;
  for (auto it = out.begin() + static_cast<std::ptrdiff_t>(at); it != out.end(); ++it)
    if (qAlpha(*it) != 255)
      *it = qUnpremultiply(*it);
}

} // namespace uifw::qt
