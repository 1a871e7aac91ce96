// WebP images for views that play short clips: an animated WebP decoder that composes each frame
// onto the full canvas (honouring the file's blend and dispose settings), reports each frame's
// delay, signals the end of the animation and rewinds; a still WebP decoder; and the writing side
// (still files, and their assembly into an animation) that clip generators and tests use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace uifw {

// The largest side a WebP image may have (the format's own limit).
inline constexpr uint32_t kMaxWebpSide = 16384;

// Pixels of an image or canvas, rows top to bottom: straight RGBA, or RGB without alpha.
struct Pixmap {
  uint32_t width = 0;
  uint32_t height = 0;
  bool has_alpha = false;
  std::vector<uint8_t> bytes;

  uint32_t channels() const { return has_alpha ? 4 : 3; }
};

// A still WebP file decoded; nothing for other bytes, an animation, or a side over
// kMaxWebpSide. An image whose file carries no alpha comes as RGB.
std::optional<Pixmap> decode_webp_still(std::string_view bytes);

class AnimatedWebp {
public:
  enum class Step : uint8_t { Frame, End, Error };

  // The decoder of an animated WebP file; nothing when the bytes are not one (a still file
  // included), hold no frame, are cut short, place a frame outside the canvas, or declare a
  // canvas wider or taller than kMaxWebpSide. Only the frame table is read here. The bytes must
  // outlive the decoder.
  static std::optional<AnimatedWebp> open(std::string_view bytes);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  bool has_alpha() const { return has_alpha_; }
  std::size_t frame_count() const { return frames_.size(); }
  // How often the file asks to be played; 0 for ever.
  uint16_t loop_count() const { return loop_count_; }
  // The size of the canvas next_frame composes onto: width × height × (4 with alpha, else 3).
  std::size_t canvas_bytes() const;

  // Composes the next frame onto `canvas` (straight RGBA, or RGB without alpha) and gives its
  // delay in milliseconds: the first frame onto a cleared canvas, every later one onto what the
  // one before left, its rectangle cleared first when that one is disposed to the background.
  // End after the last frame (the canvas untouched) until rewind; Error when the frame cannot be
  // decoded or the canvas has the wrong size (the same frame is tried again at the next call).
  Step next_frame(std::span<uint8_t> canvas, uint32_t& delay_ms);
  // The next frame is the first again.
  void rewind() { next_ = 0; }

private:
  struct Frame {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t delay_ms = 0;
    bool blend = true;      // alpha-blended onto the canvas, else replacing its rectangle
    bool dispose = false;   // its rectangle cleared before the next frame
    std::string_view alpha; // an ALPH chunk's payload, with a lossy bitstream
    std::string_view bitstream;
    bool lossless = false;
  };

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool has_alpha_ = false;
  uint16_t loop_count_ = 0;
  std::vector<Frame> frames_;
  std::size_t next_ = 0;
};

// ---- Writing

// A still WebP file of `image`: lossless, or lossy at `quality` (0 to 100); an RGB image is
// written without an alpha channel. Empty when it cannot be encoded.
std::string encode_webp(const Pixmap& image, bool lossless, int quality = 80);

// One frame of an animation being assembled.
struct WebpFrame {
  std::string still; // a still WebP file of the frame's rectangle
  uint32_t x = 0;    // the rectangle's place on the canvas; both even
  uint32_t y = 0;
  uint32_t delay_ms = 100; // below 2^24
  bool blend = true;
  bool dispose = false;
};

// An animated WebP file of the frames on a width × height canvas (the extended header with the
// animation flag, and the alpha flag when `has_alpha`). Nothing when a frame is not a still
// WebP file, lies outside the canvas or at an odd place, or there is no frame.
std::optional<std::string> assemble_animated_webp(uint32_t width, uint32_t height, bool has_alpha,
                                                  uint16_t loop_count,
                                                  std::span<const WebpFrame> frames);

} // namespace uifw
