/*
 * Compares keel's hex and base64 digit decoders with plain alphabet lookups over all 256 byte
 * values, so bytes outside an alphabet, expected as -1, are checked as well as those inside.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "keel/number.h"

namespace {

int index_in(std::string_view alphabet, char c) {
  const size_t at = alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

} // namespace

TEST(Number, DigitValuesFollowTheirAlphabetsForEveryByte) {
  constexpr std::string_view kHex = "0123456789abcdef";
  constexpr std::string_view kHexUpper = "0123456789ABCDEF";
  constexpr std::string_view kBase64 =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    // 'B' is found only in the upper-case alphabet, so max(-1, 11) gives 11.
    EXPECT_EQ(keel::number::hex_digit(c), std::max(index_in(kHex, c), index_in(kHexUpper, c)))
        << b;
    EXPECT_EQ(keel::number::base64_digit(c), index_in(kBase64, c)) << b;
  }
}
