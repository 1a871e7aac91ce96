/*
 * Turns a terminal colour into the RGB to paint. A direct colour passes through. An indexed or
 * named one takes the program's override first, then the theme's entry or a computed cube or grey
 * value. Dim named colours are scaled from the theme's own colours, so overriding a base colour
 * leaves its dim form unchanged.
 */
#include "plume_term/theme.h"

#include <algorithm>

namespace plume_term::theme {
namespace {

constexpr uint8_t kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

vt::Rgb dimmed(vt::Rgb c) {
  auto dim = [](uint8_t v) { return uint8_t(std::min(float(v) * 0.66f, 255.0f)); };
  return {dim(c.r), dim(c.g), dim(c.b)};
}

} // namespace

vt::Rgb TerminalTheme::resolve(vt::Color color, const vt::ColorOverrides& overrides) const {
  switch (color.kind()) {
  case vt::Color::Kind::Rgb:
    return color.rgb_value();
  case vt::Color::Kind::Indexed: {
    const uint8_t i = color.index();
    if (overrides[i])
      return *overrides[i];
    if (i < 16)
      return ansi[i];
    if (i <= 231) {
      // Index 100 gives k = 84, so levels 2, 2 and 0: {135, 135, 0}.
      const int k = i - 16;
      return {kCubeLevels[k / 36], kCubeLevels[(k / 6) % 6], kCubeLevels[k % 6]};
    }
    const uint8_t grey = uint8_t(8 + 10 * (i - 232));
    return {grey, grey, grey};
  }
  case vt::Color::Kind::Named:
    break;
  }
  const uint16_t n = color.named_index();
  if (n < vt::named::kCount && overrides[n])
    return *overrides[n];
  if (n < 16)
    return ansi[n];
  switch (n) {
  case vt::named::kForeground:
  case vt::named::kBrightForeground:
    return foreground;
  case vt::named::kBackground:
    return background;
  case vt::named::kCursor:
    return cursor;
  case vt::named::kDimForeground:
    return dimmed(foreground);
  default:
    if (n >= vt::named::kDimBlack && n < vt::named::kDimBlack + 8)
      return dimmed(ansi[n - vt::named::kDimBlack]);
    return ansi[15];
  }
}

} // namespace plume_term::theme
