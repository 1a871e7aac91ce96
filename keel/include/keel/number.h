// Reading integers written as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace keel::number {

// A signed decimal integer: one optional "+" or "-", then at least one ASCII digit and
// nothing else; none for any other text and for values past the 64-bit range.
std::optional<int64_t> parse_i64(std::string_view s);

// The value of one hexadecimal digit (0-9, a-f, A-F); -1 for any other byte.
int hex_digit(char c);

// The value of one digit of the standard base64 alphabet (A-Z, a-z, 0-9, "+", "/"); -1 for any
// other byte, the padding "=" included.
int base64_digit(char c);

// a - b, held at the ends of the 64-bit range instead of overflowing.
int64_t saturating_sub(int64_t a, int64_t b);

} // namespace keel::number
