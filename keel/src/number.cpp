/*
 * Converts text to numbers and digits without locale or exceptions, reporting bad input through
 * nullopt or -1.
 */
#include "keel/number.h"

namespace keel::number {

std::optional<int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty())
    return std::nullopt;
  int64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9')
      return std::nullopt;
    const int digit = c - '0';
    // Tested before multiplying, so value never overflows: with digit 8 the limit is INT64_MAX /
    // 10 less one. The magnitude stays within INT64_MAX for both signs, which makes the final
    // negation safe.
    if (value > (INT64_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t d;
  // Only operands of opposite sign can overflow, so the sign of b tells which end was passed.
  if (__builtin_sub_overflow(a, b, &d))
    return b < 0 ? INT64_MAX : INT64_MIN;
  return d;
}

} // namespace keel::number
