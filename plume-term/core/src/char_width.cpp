#include "plume_term/vt/char_width.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <locale.h>
#include <memory>

namespace plume_term::vt {
namespace {

constexpr char32_t kMaxChar = 0x10FFFF;
constexpr int kBlockBits = 8;
constexpr size_t kBlockSize = size_t(1) << kBlockBits;
constexpr size_t kBlockCount = (size_t(kMaxChar) + 1) >> kBlockBits;

using Block = std::array<uint8_t, kBlockSize>;

// The widths of each block of 256 characters, read from wcwidth the first time a character of
// the block is asked for: a terminal meets a few blocks, and reading all 4,352 of them took
// about 40 million instructions in the first output past ASCII, on the reader thread that
// holds the terminal's lock meanwhile. Any thread may fill a block; two filling one at once
// compute the same widths and the first to publish them wins.
struct WidthTable {
  std::array<std::atomic<const Block*>, kBlockCount> blocks{};
  // wcwidth follows LC_CTYPE: a UTF-8 one is taken for the calling thread while a block is read.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));

  ~WidthTable() {
    for (std::atomic<const Block*>& b : blocks)
      delete b.load(std::memory_order_relaxed);
    if (utf8)
      freelocale(utf8);
  }

  const Block& block(size_t b) {
    if (const Block* got = blocks[b].load(std::memory_order_acquire))
      return *got;
    auto read = std::make_unique<Block>();
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    for (size_t i = 0; i < kBlockSize; ++i) {
      const char32_t c = char32_t((b << kBlockBits) | i);
      int w = wcwidth(wchar_t(c));
      if (w < 0)
        w = (c < 0xA0) ? 0 : 1; // controls never print; unassigned characters take a cell
      (*read)[i] = uint8_t(w);
    }
    if (utf8)
      uselocale(previous);
    const Block* expected = nullptr;
    if (blocks[b].compare_exchange_strong(expected, read.get(), std::memory_order_acq_rel))
      return *read.release();
    return *expected;
  }
};

WidthTable& table() {
  static WidthTable t;
  return t;
}

} // namespace

int char_width(char32_t c) {
  if (c > kMaxChar)
    return 1;
  return table().block(c >> kBlockBits)[c & (kBlockSize - 1)];
}

} // namespace plume_term::vt
