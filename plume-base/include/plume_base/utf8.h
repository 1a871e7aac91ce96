// Decoding and measuring UTF-8 that is known to be valid (the text inside the kit always is).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plume_base::utf8 {

// True for the bytes that continue a multi-byte character (10xxxxxx).
constexpr bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length in bytes of the character whose first byte is `lead`.
constexpr size_t sequence_len(char lead) {
  auto b = static_cast<unsigned char>(lead);
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// Length in bytes of the encoding of `c`.
constexpr size_t encoded_len(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The character that begins at byte `i` of valid UTF-8.
constexpr char32_t decode(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (sequence_len(s[i])) {
  case 1:
    return b(0);
  case 2:
    return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  case 3:
    return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  default:
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

// The start of the character that ends at byte `i` (i > 0) of valid UTF-8.
constexpr size_t previous_start(std::string_view s, size_t i) {
  do
    --i;
  while (i > 0 && is_continuation(s[i]));
  return i;
}

// Appends the UTF-8 encoding of `c` (a Unicode scalar value).
void append(std::string& out, char32_t c);

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid(std::string_view s);

} // namespace plume_base::utf8
