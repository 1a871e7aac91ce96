#include "uifw/animated_image.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "webp_still.h"

namespace uifw {

namespace {

// RIFF container helpers. A chunk is a four-letter tag, a little-endian 32-bit payload size and
// the payload, padded to an even length.

uint32_t le(std::string_view s, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | static_cast<uint8_t>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

void put_le(std::string& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct Chunk {
  std::string_view tag;
  std::string_view payload;
};

// The chunks of `body` in order; nothing when one runs past its end.
std::optional<std::vector<Chunk>> chunks_of(std::string_view body) {
  std::vector<Chunk> out;
  std::size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 8)
      return std::nullopt;
    const uint32_t size = le(body, at + 4, 4);
    if (size > body.size() - at - 8)
      return std::nullopt;
    out.push_back({body.substr(at, 4), body.substr(at + 8, size)});
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  return out;
}

// The chunks inside a "RIFF....WEBP" file; nothing when the file is not one or is cut short.
std::optional<std::vector<Chunk>> webp_chunks(std::string_view bytes) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WEBP")
    return std::nullopt;
  const uint32_t riff = le(bytes, 4, 4);
  if (riff < 4 || riff > bytes.size() - 8)
    return std::nullopt;
  return chunks_of(bytes.substr(12, riff - 4));
}

void put_chunk(std::string& out, std::string_view tag, std::string_view payload) {
  out += tag;
  put_le(out, static_cast<uint32_t>(payload.size()), 4);
  out += payload;
  if (payload.size() & 1)
    out += '\0';
}

std::string riff_file(std::string_view chunks) {
  std::string out = "RIFF";
  put_le(out, static_cast<uint32_t>(chunks.size() + 4), 4);
  out += "WEBP";
  out += chunks;
  return out;
}

// A frame's image as a still file the still decoder reads.
std::string still_file(uint32_t width, uint32_t height, std::string_view alpha,
                       std::string_view bitstream, bool lossless) {
  std::string body;
  if (!alpha.empty() && !lossless) {
    std::string header;
    header += static_cast<char>(0x10); // alpha
    header.append(3, '\0');
    put_le(header, width - 1, 3);
    put_le(header, height - 1, 3);
    put_chunk(body, "VP8X", header);
    put_chunk(body, "ALPH", alpha);
  }
  put_chunk(body, lossless ? "VP8L" : "VP8 ", bitstream);
  return riff_file(body);
}

// The image chunks of a still file and its size read from their headers.
struct StillParts {
  uint32_t width = 0, height = 0;
  std::string_view alpha;
  std::string_view bitstream;
  bool lossless = false;
};

std::optional<StillParts> still_parts(std::string_view bytes) {
  std::optional<std::vector<Chunk>> chunks = webp_chunks(bytes);
  if (!chunks)
    return std::nullopt;
  StillParts parts;
  for (const Chunk& c : *chunks) {
    if (c.tag == "VP8X" && (c.payload.size() < 10 || (c.payload[0] & 0x02)))
      return std::nullopt; // an animation
    if (c.tag == "ALPH")
      parts.alpha = c.payload;
    if (c.tag == "VP8L" && c.payload.size() >= 5 && static_cast<uint8_t>(c.payload[0]) == 0x2f) {
      const uint32_t bits = le(c.payload, 1, 4);
      parts = {(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, {}, c.payload, true};
    }
    if (c.tag == "VP8 " && c.payload.size() >= 10 && c.payload.substr(3, 3) == "\x9d\x01\x2a") {
      parts.width = le(c.payload, 6, 2) & 0x3FFF;
      parts.height = le(c.payload, 8, 2) & 0x3FFF;
      parts.bitstream = c.payload;
    }
  }
  if (parts.bitstream.empty() || parts.width == 0 || parts.height == 0)
    return std::nullopt;
  return parts;
}

// Straight-alpha "over": the frame's pixel onto the canvas's.
void blend_over(const uint8_t* src, uint8_t* dst, bool dst_alpha) {
  const uint32_t sa = src[3];
  if (sa == 255 || (dst_alpha && dst[3] == 0)) {
    std::memcpy(dst, src, dst_alpha ? 4 : 3);
    return;
  }
  if (sa == 0)
    return;
  const uint32_t da = dst_alpha ? dst[3] : 255;
  const uint32_t dst_weight = (da * (255 - sa) + 127) / 255;
  const uint32_t a = sa + dst_weight;
  for (int c = 0; c < 3; ++c)
    dst[c] = static_cast<uint8_t>((src[c] * sa + dst[c] * dst_weight + a / 2) / a);
  if (dst_alpha)
    dst[3] = static_cast<uint8_t>(a);
}

} // namespace

std::optional<AnimatedWebp> AnimatedWebp::open(std::string_view bytes) {
  std::optional<std::vector<Chunk>> chunks = webp_chunks(bytes);
  if (!chunks || chunks->empty() || chunks->front().tag != "VP8X")
    return std::nullopt;
  const std::string_view header = chunks->front().payload;
  if (header.size() < 10 || !(header[0] & 0x02))
    return std::nullopt;
  AnimatedWebp out;
  out.has_alpha_ = (header[0] & 0x10) != 0;
  out.width_ = le(header, 4, 3) + 1;
  out.height_ = le(header, 7, 3) + 1;
  if (out.width_ > kMaxWebpSide || out.height_ > kMaxWebpSide)
    return std::nullopt;
  // Cannot overflow below the side limit; checked so that it stays so if the limit moves.
  const uint64_t pixels = static_cast<uint64_t>(out.width_) * out.height_;
  if (pixels > std::numeric_limits<std::size_t>::max() / 4)
    return std::nullopt;
  bool has_anim = false;
  for (const Chunk& c : *chunks) {
    if (c.tag == "ANIM") {
      if (c.payload.size() < 6)
        return std::nullopt;
      out.loop_count_ = static_cast<uint16_t>(le(c.payload, 4, 2));
      has_anim = true;
    }
    if (c.tag != "ANMF")
      continue;
    if (c.payload.size() < 16)
      return std::nullopt;
    Frame f;
    f.x = le(c.payload, 0, 3) * 2;
    f.y = le(c.payload, 3, 3) * 2;
    f.width = le(c.payload, 6, 3) + 1;
    f.height = le(c.payload, 9, 3) + 1;
    f.delay_ms = le(c.payload, 12, 3);
    const uint8_t flags = static_cast<uint8_t>(c.payload[15]);
    f.blend = !(flags & 0x02);
    f.dispose = (flags & 0x01) != 0;
    if (f.x + f.width > out.width_ || f.y + f.height > out.height_)
      return std::nullopt;
    std::optional<std::vector<Chunk>> inner = chunks_of(c.payload.substr(16));
    if (!inner)
      return std::nullopt;
    for (const Chunk& part : *inner) {
      if (part.tag == "ALPH")
        f.alpha = part.payload;
      else if (part.tag == "VP8 " || part.tag == "VP8L") {
        f.bitstream = part.payload;
        f.lossless = part.tag == "VP8L";
        break;
      }
    }
    if (f.bitstream.empty())
      return std::nullopt;
    out.frames_.push_back(f);
  }
  if (!has_anim || out.frames_.empty())
    return std::nullopt;
  return out;
}

std::size_t AnimatedWebp::canvas_bytes() const {
  return static_cast<std::size_t>(width_) * height_ * (has_alpha_ ? 4 : 3);
}

AnimatedWebp::Step AnimatedWebp::next_frame(std::span<uint8_t> canvas, uint32_t& delay_ms) {
  if (next_ >= frames_.size())
    return Step::End;
  if (canvas.size() != canvas_bytes())
    return Step::Error;
  const Frame& f = frames_[next_];
  const std::size_t cc = has_alpha_ ? 4 : 3;
  const std::string still = still_file(f.width, f.height, f.alpha, f.bitstream, f.lossless);
  if (next_ == 0 && cc == 4 && f.x == 0 && f.y == 0 && f.width == width_ && f.height == height_) {
    // A first frame covering a canvas with alpha is the canvas's whole picture (copied over
    // the cleared canvas, with or without alpha of its own): decoded straight into it, which
    // spares a picture's worth of memory and two passes over it when a clip starts.
    if (!decode_webp_still_into(still, width_, height_, cc, canvas))
      return Step::Error;
    delay_ms = f.delay_ms;
    ++next_;
    return Step::Frame;
  }
  std::optional<Pixmap> image = decode_webp_still(still);
  if (!image || image->width != f.width || image->height != f.height)
    return Step::Error;
  const std::size_t row = static_cast<std::size_t>(width_) * cc;
  if (next_ == 0) {
    std::fill(canvas.begin(), canvas.end(), uint8_t{0});
  } else if (const Frame& before = frames_[next_ - 1]; before.dispose) {
    for (uint32_t y = before.y; y < before.y + before.height; ++y)
      std::fill_n(canvas.begin() + static_cast<std::ptrdiff_t>(y * row + before.x * cc),
                  before.width * cc, uint8_t{0});
  }
  const std::size_t sc = image->channels();
  // Blending over the cleared canvas of the first frame, or blending an opaque frame, is a copy:
  // the first frame covers the whole canvas, and pixel by pixel it cost more than its decoding.
  const bool copies = !f.blend || sc == 3 || next_ == 0;
  uint8_t px[4] = {0, 0, 0, 255};
  for (uint32_t y = 0; y < f.height; ++y) {
    const uint8_t* src = image->bytes.data() + static_cast<std::size_t>(y) * f.width * sc;
    uint8_t* dst = canvas.data() + (f.y + y) * row + f.x * cc;
    if (sc == cc && copies) {
      std::memcpy(dst, src, static_cast<std::size_t>(f.width) * cc);
      continue;
    }
    if (sc == 3 && cc == 4) { // an opaque frame onto a canvas with alpha
      for (uint32_t x = 0; x < f.width; ++x, src += 3, dst += 4) {
        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
        dst[3] = 255;
      }
      continue;
    }
    for (uint32_t x = 0; x < f.width; ++x, src += sc, dst += cc) {
      std::memcpy(px, src, sc);
      if (f.blend)
        blend_over(px, dst, cc == 4);
      else
        std::memcpy(dst, px, cc);
    }
  }
  delay_ms = f.delay_ms;
  ++next_;
  return Step::Frame;
}

std::optional<std::string> assemble_animated_webp(uint32_t width, uint32_t height, bool has_alpha,
                                                  uint16_t loop_count,
                                                  std::span<const WebpFrame> frames) {
  if (frames.empty() || width == 0 || height == 0 || width > kMaxWebpSide || height > kMaxWebpSide)
    return std::nullopt;
  std::string body;
  std::string header;
  header += static_cast<char>(0x02 | (has_alpha ? 0x10 : 0));
  header.append(3, '\0');
  put_le(header, width - 1, 3);
  put_le(header, height - 1, 3);
  put_chunk(body, "VP8X", header);
  std::string anim(4, '\0'); // background colour: transparent
  put_le(anim, loop_count, 2);
  put_chunk(body, "ANIM", anim);
  for (const WebpFrame& f : frames) {
    std::optional<StillParts> parts = still_parts(f.still);
    if (!parts || f.x % 2 || f.y % 2 || f.x + parts->width > width ||
        f.y + parts->height > height || f.delay_ms >= (1u << 24))
      return std::nullopt;
    std::string frame;
    put_le(frame, f.x / 2, 3);
    put_le(frame, f.y / 2, 3);
    put_le(frame, parts->width - 1, 3);
    put_le(frame, parts->height - 1, 3);
    put_le(frame, f.delay_ms, 3);
    frame += static_cast<char>((f.blend ? 0 : 0x02) | (f.dispose ? 0x01 : 0));
    if (!parts->alpha.empty())
      put_chunk(frame, "ALPH", parts->alpha);
    put_chunk(frame, parts->lossless ? "VP8L" : "VP8 ", parts->bitstream);
    put_chunk(body, "ANMF", frame);
  }
  return riff_file(body);
}

} // namespace uifw
