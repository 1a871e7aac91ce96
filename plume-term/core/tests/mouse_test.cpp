#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plume_term/mouse.h"

namespace {

using namespace plume_term::mouse;
using MouseModifiers = plume_term::mouse::Modifiers;

struct MouseCase {
  MouseReportKind kind;
  uint8_t button;
  uint32_t line, column;
  MouseModifiers mods;
  std::optional<std::string> sgr;
  std::optional<std::string> legacy;
};

// Takes x and y already counted from one. Each value is sent as one byte raised by 32: legacy(2,
// 10, 5) ends in the bytes 34, 42, 37.
std::string legacy(int code, int x, int y) {
  return std::string{'\x1b', '[', 'M', char(code + 32), char(x + 32), char(y + 32)};
}

TEST(MouseEncode, BuildsSgrAndLegacyReports) {
  using K = MouseReportKind;
  // Codes are sums: shift adds 4, alt 8, control 16, and a drag 32, so a control-drag of button 0
  // is 48. A legacy release puts 3 in place of the button: button 1 with shift gives 3 + 4 = 7,
  // while SGR keeps 1 + 4 = 5.
  const MouseCase cases[] = {
      {K::Press, 0, 0, 0, {}, "\x1b[<0;1;1M", legacy(0, 1, 1)},
      {K::Release, 0, 0, 0, {}, "\x1b[<0;1;1m", legacy(3, 1, 1)},
      {K::Press, 2, 4, 9, {}, "\x1b[<2;10;5M", legacy(2, 10, 5)},
      {K::Release, 1, 0, 0, {.shift = true}, "\x1b[<5;1;1m", legacy(7, 1, 1)},
      {K::Drag, 0, 1, 2, {.control = true}, "\x1b[<48;3;2M", legacy(48, 3, 2)},
      {K::Motion, 0, 0, 0, {.alt = true}, "\x1b[<43;1;1M", legacy(43, 1, 1)},
      {K::WheelUp, 0, 0, 0, {}, "\x1b[<64;1;1M", legacy(64, 1, 1)},
      {K::WheelDown, 0, 0, 0, {.shift = true}, "\x1b[<69;1;1M", legacy(69, 1, 1)},
      {K::Press,
       0,
       0,
       0,
       {.shift = true, .alt = true, .control = true},
       "\x1b[<28;1;1M",
       legacy(28, 1, 1)},
      // The legacy encoding stops where x + 32 no longer fits its byte range.
      {K::Press, 0, 221, 221, {}, "\x1b[<0;222;222M", legacy(0, 222, 222)},
      {K::Press, 0, 0, 222, {}, "\x1b[<0;223;1M", std::nullopt},
      {K::Press, 0, 222, 0, {}, "\x1b[<0;1;223M", std::nullopt},
      {K::WheelUp, 0, 999, 4000, {}, "\x1b[<64;4001;1000M", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.kind, c.button, c.line, c.column, c.mods, true), c.sgr)
        << "kind " << int(c.kind) << " at " << c.line << "," << c.column;
    EXPECT_EQ(encode(c.kind, c.button, c.line, c.column, c.mods, false), c.legacy)
        << "kind " << int(c.kind) << " at " << c.line << "," << c.column;
  }
  EXPECT_EQ(uint8_t((*encode(K::Press, 0, 0, 221, {}, false))[4]), 254);
}

} // namespace
