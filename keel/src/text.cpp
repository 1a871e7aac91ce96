/*
 * Checks, repairs, decodes, trims and splits UTF-8 held as plain bytes. Validation and repair
 * share one loop: skip an ASCII run, then judge the multi-byte sequence where it stopped. The
 * remaining helpers do not validate, so their results are exact only for valid UTF-8, such as
 * utf8_lossy returns. Returned views point into the caller's buffer, which must outlive them.
 */
#include "keel/text.h"

#include <cstdint>
#include <cstring>

namespace keel::text {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
// `bad` receives how many bytes form the maximal invalid subpart to replace.
size_t valid_sequence(std::string_view s, size_t i, size_t* bad) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  *bad = 1;
  if (c < 0x80)
    return 1;
  size_t need;
  // Bounds for the second byte only. The lead bytes below narrow them to shut out overlong forms
  // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0)
      lo = 0xA0;
    if (c == 0xED)
      hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0)
      lo = 0x90;
    if (c == 0xF4)
      hi = 0x8F;
  } else {
    return 0;
  }
  // For E2 82 41 the second byte fits and bad becomes 2, then 41 fails: the caller replaces two
  // bytes with one mark and keeps the "A".
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size())
      return 0;
    const unsigned char t = b(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (t < l || t > h)
      return 0;
    *bad = k + 1;
  }
  return need + 1;
}

// The end of the run of ASCII bytes that starts at `i`, eight bytes at a time: payloads and
// files are mostly ASCII, and the byte-by-byte check dominated reading them.
size_t ascii_end(std::string_view s, size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
    // memcpy allows any alignment, and the mask is the same in either byte order.
    std::memcpy(&word, s.data() + i, 8);
    if (word & kHighBits)
      break;
  }
  // Finds the exact stop inside the word that failed, and covers the last bytes when fewer than
  // eight remain.
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
    ++i;
  return i;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
  // Valid runs are copied whole: most text is valid, and then this is one copy.
  std::string out;
  size_t i = 0, run = 0;
  while ((i = ascii_end(bytes, i)) < bytes.size()) {
    size_t bad = 1;
    if (const size_t n = valid_sequence(bytes, i, &bad)) {
      i += n;
      continue;
    }
    if (out.empty())
      out.reserve(bytes.size() + 2);
    // Flushes the valid bytes held since run. For "ab", FF, "cd" this copies "ab", the mark
    // follows, and the append after the loop adds "cd".
    out.append(bytes.substr(run, i - run));
    out += "\xEF\xBF\xBD";
    i += bad;
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0, bad = 0;
  while ((i = ascii_end(bytes, i)) < bytes.size()) {
    const size_t n = valid_sequence(bytes, i, &bad);
    if (!n)
      return false;
    i += n;
  }
  return true;
}

// The 2000 to 200A range stops short of the zero-width space U+200B, which is therefore not
// trimmed.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Needs i < s.size() and i at the start of a sequence. A sequence cut off by the end of s yields
// its first byte with length 1, so a caller never steps past the end.
char32_t decode_at(std::string_view s, size_t i, size_t* len) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80 || i + 1 >= s.size()) {
    *len = 1;
    return c;
  }
  if (c < 0xE0) {
    *len = 2;
    return ((c & 0x1F) << 6) | (b(i + 1) & 0x3F);
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    *len = 3;
    return ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  }
  if (i + 3 < s.size()) {
    *len = 4;
    return ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
           (b(i + 3) & 0x3F);
  }
  *len = 1;
  return c;
}

// Expects a Unicode scalar value, as nothing is checked here. U+20AC takes the three-byte branch
// and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 1;
    if (!is_unicode_space(decode_at(s, i, &len)))
      break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    // Steps back over continuation bytes to the lead byte. For "a" and C2 A0, start moves from 2
    // to 1, U+00A0 is decoded, and end becomes 1.
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    size_t len = 1;
    if (!is_unicode_space(decode_at(s, start, &len)))
      break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  return trim_end(trim_start(s));
}

// Stops at the lead byte of character n + 1, so no character is split. Continuation bytes skip the
// decrement: "aéb" with n = 2 stops at byte 3 and gives "aé".
std::string_view first_chars(std::string_view s, size_t n) {
  size_t i = 0;
  for (; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n-- == 0)
      break;
  return s.substr(0, i);
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (const char c : s)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A final newline adds no empty line, but blank lines inside the text are kept. Empty input gives
// no lines.
std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? s.npos : nl - start);
    // A carriage return is dropped only before a newline: "a\r\nb\r" gives "a" and "b\r".
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos)
      line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos)
      break;
    start = nl + 1;
  }
  return out;
}

} // namespace keel::text
