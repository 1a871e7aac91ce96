/*
 * Turns bytes into lower-case hex and back. Decoding fails on an odd length or on the first
 * character that isn't a hex digit, and empty input gives empty output both ways.
 */
#include "kelmo_net/team/hex.h"

#include <fmt/format.h>

#include "keel/number.h"
#include "keel/text.h"

namespace kelmo_net::team_crypto {

std::string to_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // High half first: 0xa5 becomes "a5".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

keel::Result<std::vector<uint8_t>> from_hex(std::string_view text) {
  if (text.size() % 2 != 0)
    return keel::Error("Odd number of digits");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = keel::number::hex_digit(text[i]);
    const int lo = keel::number::hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      // The position counts bytes from 0, and the first bad digit of the pair is named: "4g"
      // reports 'g' at position 1.
      const size_t at = hi < 0 ? i : i + 1;
      // Every byte before `at` is a hex digit, so `at` starts a character: name all of it.
      std::string shown = keel::text::utf8_lossy(text.substr(at, 1));
      // In valid UTF-8 the whole character is shown, not just its first byte.
      if (keel::text::is_valid_utf8(text)) {
        size_t len = 1;
        keel::text::decode_at(text, at, &len);
        shown = std::string(text.substr(at, len));
      }
      return keel::Error::format("Invalid character '{}' at position {}", shown, at);
    }
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

} // namespace kelmo_net::team_crypto
