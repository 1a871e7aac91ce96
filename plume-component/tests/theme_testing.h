// Helpers shared by the theme tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "plume_component/theme/color.h"

namespace uifw {

inline std::ostream& operator<<(std::ostream& os, const Hsla& c) {
  return os << fmt::format("hsla({}, {}, {}, {})", c.h, c.s, c.l, c.a);
}

} // namespace uifw

namespace theme_testing {

using plume_component::theme::color::Hsla;

// Hue in degrees, saturation and lightness in percent, as the palette writes them.
inline Hsla hsl(float h, float s, float l, float a = 1) {
  return {h / 360, s / 100, l / 100, a};
}

// Within `tol` per component; the hue is a turn, so 0.9999999 is near 0.
inline testing::AssertionResult near(const Hsla& actual, const Hsla& expected, float tol = 1e-5f) {
  const auto off = [&](float x, float y) { return !(std::fabs(x - y) <= tol); };
  const float dh = std::fabs(actual.h - expected.h);
  if (!(std::min(dh, 1 - dh) <= tol) || off(actual.s, expected.s) || off(actual.l, expected.l) ||
      off(actual.a, expected.a))
    return testing::AssertionFailure() << "got " << actual << ", want " << expected;
  return testing::AssertionSuccess();
}

// One case of a reader: its text and either the value it reads to or its error message.
template <typename T> struct Case {
  std::string text;
  std::optional<T> want;
  std::string error;
};

// Runs every case through `read`; `same(got, want)` compares values as an assertion.
template <typename T, typename Read, typename Same>
void expect_cases(const std::vector<Case<T>>& cases, Read read, Same same) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = read(c.text);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().to_string();
      EXPECT_TRUE(same(*got, *c.want));
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().to_string(), c.error);
    }
  }
}

} // namespace theme_testing
