/*
 * Encodes a mouse event as the report a terminal program reads, in the SGR form or the older
 * three-byte form. Both share one code made of the button, the kind of event and the modifiers.
 */
#include "plume_term/mouse.h"

#include <fmt/format.h>

namespace plume_term::mouse {
namespace {

// The legacy encoding puts each coordinate plus 32 into one byte.
constexpr uint32_t kLegacyMax = 222;

// Movement adds 32 to the button. Motion without a button is 32 + 3 = 35, and the wheel directions
// have codes of their own, so `button` is ignored for those kinds.
uint32_t button_code(MouseReportKind kind, uint8_t button) {
  switch (kind) {
  case MouseReportKind::Press:
  case MouseReportKind::Release:
    return button;
  case MouseReportKind::Drag:
    return button + 32u;
  case MouseReportKind::Motion:
    return 35;
  case MouseReportKind::WheelUp:
    return 64;
  case MouseReportKind::WheelDown:
    return 65;
  }
  return button;
}

} // namespace

std::optional<std::string> encode(MouseReportKind kind, uint8_t button, uint32_t line,
                                  uint32_t column, Modifiers modifiers, bool sgr) {
  uint32_t code = button_code(kind, button);
  code += (modifiers.shift ? 4u : 0u) + (modifiers.alt ? 8u : 0u) + (modifiers.control ? 16u : 0u);
  // Reports count from 1. Widening first keeps the largest 32-bit coordinate from wrapping to 0.
  const uint64_t x = uint64_t(column) + 1, y = uint64_t(line) + 1;
  if (sgr)
    return fmt::format("\x1b[<{};{};{}{}", code, x, y,
                       kind == MouseReportKind::Release ? 'm' : 'M');
  // 222 + 32 = 254 still fits one byte; positions beyond that give no report.
  if (x > kLegacyMax || y > kLegacyMax)
    return std::nullopt;
  // This form can't say which button was released: the low two bits become 3 and the modifier bits
  // stay.
  if (kind == MouseReportKind::Release)
    code |= 3;
  return std::string{'\x1b', '[', 'M', char(code + 32), char(x + 32), char(y + 32)};
}

} // namespace plume_term::mouse
