// The bytes of one xterm mouse report, in the SGR (1006) or the legacy encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plume_term::mouse {

enum class MouseReportKind : uint8_t {
  Press = 0,
  Release = 1,
  Drag = 2,   // motion with a button held
  Motion = 3, // motion without a button
  WheelUp = 4,
  WheelDown = 5,
};

struct Modifiers {
  bool shift = false;
  bool alt = false;
  bool control = false;
};

// `button`: 0 left, 1 middle, 2 right; `line` and `column` 0-based inside the visible screen.
// None only in the legacy encoding, which cannot name a column or line past 222.
std::optional<std::string> encode(MouseReportKind kind, uint8_t button, uint32_t line,
                                  uint32_t column, Modifiers modifiers, bool sgr);

} // namespace plume_term::mouse
