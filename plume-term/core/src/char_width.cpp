#include "plume_term/vt/char_width.h"

#include <array>
#include <clocale>
#include <cstdint>
#include <cwchar>
#include <locale.h>
#include <map>
#include <vector>

namespace plume_term::vt {
namespace {

constexpr char32_t kMaxChar = 0x10FFFF;
constexpr int kBlockBits = 8;
constexpr size_t kBlockSize = size_t(1) << kBlockBits;
constexpr size_t kBlockCount = (size_t(kMaxChar) + 1) >> kBlockBits;

// Two-level table: each block of 256 characters points to one of a few distinct blocks.
struct WidthTable {
  std::array<uint16_t, kBlockCount> block_of{};
  std::vector<std::array<uint8_t, kBlockSize>> blocks;

  WidthTable() {
    // wcwidth follows LC_CTYPE; take a UTF-8 one for this thread only.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    const locale_t previous = utf8 ? uselocale(utf8) : locale_t(nullptr);
    std::map<std::array<uint8_t, kBlockSize>, uint16_t> seen;
    std::array<uint8_t, kBlockSize> block{};
    for (size_t b = 0; b < kBlockCount; ++b) {
      for (size_t i = 0; i < kBlockSize; ++i) {
        const char32_t c = char32_t((b << kBlockBits) | i);
        int w = wcwidth(wchar_t(c));
        if (w < 0)
          w = (c < 0xA0) ? 0 : 1; // controls never print; unassigned characters take a cell
        block[i] = uint8_t(w);
      }
      const auto [it, added] = seen.try_emplace(block, uint16_t(blocks.size()));
      if (added)
        blocks.push_back(block);
      block_of[b] = it->second;
    }
    if (utf8) {
      uselocale(previous);
      freelocale(utf8);
    }
  }
};

const WidthTable& table() {
  static const WidthTable t;
  return t;
}

} // namespace

int char_width(char32_t c) {
  if (c > kMaxChar)
    return 1;
  const WidthTable& t = table();
  return t.blocks[t.block_of[c >> kBlockBits]][c & (kBlockSize - 1)];
}

} // namespace plume_term::vt
