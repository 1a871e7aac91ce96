#include "plume_base/utf8.h"

#include <cstdint>
#include <cstring>

namespace plume_base::utf8 {

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
  } else {
    out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
            char(0x80 | (c & 0x3F))};
  }
}

bool is_valid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // Text is mostly ASCII: eight bytes are passed at a time while none has its high bit set.
    for (uint64_t word; i + sizeof word <= s.size(); i += sizeof word) {
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & 0x8080808080808080u) != 0)
        break;
    }
    if (i >= s.size())
      break;
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t n = b0 >= 0xC2 && b0 <= 0xDF   ? 2
               : b0 >= 0xE0 && b0 <= 0xEF ? 3
               : b0 >= 0xF0 && b0 <= 0xF4 ? 4
                                          : 0;
    if (n == 0 || i + n > s.size())
      return false;
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi)
      return false;
    for (size_t k = 2; k < n; ++k)
      if (!is_continuation(s[i + k]))
        return false;
    i += n;
  }
  return true;
}

} // namespace plume_base::utf8
