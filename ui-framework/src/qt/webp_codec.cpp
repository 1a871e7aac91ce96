// Still WebP images through Qt's image-format plugin; the animated side (animated_image.cpp)
// hands each frame's bitstream here as a still file of its own.
#include "qt/qt_text_system.h"
#include "uifw/animated_image.h"
#include "webp_still.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <bit>
#include <cstring>

namespace uifw {

namespace {

bool animated(std::string_view bytes) {
  // "RIFF" size "WEBP" "VP8X" size flags: the animation flag of the extended header.
  return bytes.size() >= 21 && bytes.substr(12, 4) == "VP8X" && (bytes[20] & 0x02);
}

// Four 0xAARRGGBB words with red and blue swapped: on a little-endian machine their bytes
// are red, green, blue, alpha.
using Words = uint32_t __attribute__((vector_size(16)));
inline Words swap_red_blue(Words v) {
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

// Rows of 0xAARRGGBB words as bytes red, green, blue (and alpha when `Channels` is 4).
template <int Channels> void unpack(const QImage& image, uint8_t* out) {
  const int w = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    if constexpr (Channels == 4 && std::endian::native == std::endian::little) {
      // Four pixels at a time: a clip's first frame is a whole canvas of them, and byte by
      // byte this took longer than copying the frame twice.
      for (; x + 4 <= w; x += 4, out += 16) {
        Words v;
        std::memcpy(&v, row + x, sizeof v);
        v = swap_red_blue(v);
        std::memcpy(out, &v, sizeof v);
      }
    }
    for (; x < w; ++x, out += Channels) {
      const QRgb v = row[x];
      out[0] = static_cast<uint8_t>(v >> 16);
      out[1] = static_cast<uint8_t>(v >> 8);
      out[2] = static_cast<uint8_t>(v);
      if constexpr (Channels == 4)
        out[3] = static_cast<uint8_t>(v >> 24);
    }
  }
}

// The still image of `bytes` as 0xAARRGGBB words (ARGB32, or RGB32 without alpha); null when
// the bytes are not a still WebP file within the size limit.
QImage read_still(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WEBP" ||
      animated(bytes))
    return {};
  qt::ensure_gui_application();
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "webp");
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > static_cast<int>(kMaxWebpSide) ||
      size.height() > static_cast<int>(kMaxWebpSide))
    return {};
  QImage image = reader.read();
  if (image.isNull())
    return {};
  // The plugin gives ARGB32, or RGB32 without alpha; anything else is converted to them.
  const QImage::Format words =
      image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  if (image.format() != words)
    image = image.convertToFormat(words);
  return image;
}

} // namespace

std::optional<Pixmap> decode_webp_still(std::string_view bytes) {
  const QImage image = read_still(bytes);
  if (image.isNull())
    return std::nullopt;
  Pixmap out;
  out.width = static_cast<uint32_t>(image.width());
  out.height = static_cast<uint32_t>(image.height());
  out.has_alpha = image.hasAlphaChannel();
  out.bytes.resize(static_cast<std::size_t>(out.width) * out.height * out.channels());
  if (out.has_alpha)
    unpack<4>(image, out.bytes.data());
  else
    unpack<3>(image, out.bytes.data());
  return out;
}

bool decode_webp_still_into(std::string_view bytes, uint32_t width, uint32_t height,
                            std::size_t channels, std::span<uint8_t> out) {
  if ((channels != 3 && channels != 4) ||
      out.size() != static_cast<std::size_t>(width) * height * channels)
    return false;
  const QImage image = read_still(bytes);
  if (image.isNull() || image.width() != static_cast<int>(width) ||
      image.height() != static_cast<int>(height))
    return false;
  // RGB32 words carry 0xFF in their top byte, so an image without alpha unpacks opaque.
  if (channels == 4)
    unpack<4>(image, out.data());
  else
    unpack<3>(image, out.data());
  return true;
}

std::string encode_webp(const Pixmap& image, bool lossless, int quality) {
  if (image.width == 0 || image.height == 0 ||
      image.bytes.size() != static_cast<std::size_t>(image.width) * image.height * image.channels())
    return {};
  qt::ensure_gui_application();
  const QImage view(image.bytes.data(), static_cast<int>(image.width),
                    static_cast<int>(image.height),
                    static_cast<qsizetype>(image.width) * image.channels(),
                    image.has_alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "webp");
  // The plugin writes a lossless file at quality 100.
  writer.setQuality(lossless ? 100 : std::clamp(quality, 0, 99));
  if (!writer.write(view))
    return {};
  return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

} // namespace uifw
