/*
 * Checks sanitize with a table: characters other than ASCII letters and digits each become "-", 60
 * characters stay whole, and longer results keep their last 50 plus "-" and the full length.
 */
#include <gtest/gtest.h>

#include "kelmo_core/snapshot.h"

using kelmo_core::snapshot::sanitize;

TEST(Sanitize, KeepsAsciiAlphanumericsAndCutsLongKeysToTheirEnd) {
  const std::string a60(60, 'a');
  std::string digits61;
  for (int i = 0; i < 61; ++i)
    digits61 += static_cast<char>('0' + i % 10);
  // The last 50 of these 100 characters are 49 slashes and the Z.
  std::string slashes99z(99, '/'), want100(49, '-');
  slashes99z.push_back('Z');
  want100.append("Z-100");
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"/home/u/my repo.git", "-home-u-my-repo-git"},
      {"a/b c", "a-b-c"},
      {"Ab9_-x", "Ab9--x"},
      {"é中😀z", "---z"}, // one "-" per character, whatever its byte length
      {a60, a60},
      {digits61, digits61.substr(11) + "-61"},
      {slashes99z, want100},
      {"x\xff", "x-"}, // a byte that is not UTF-8 counts as one character
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize(c.in), c.want) << c.in;
  EXPECT_EQ(sanitize(digits61).size(), 53u);
}
