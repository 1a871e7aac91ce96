/*
 * Each colour function holds a dark and a light RGB value and returns the one DARK selects,
 * converted to HSL.
 */
#include "kelmo/views/tokens.h"

namespace kelmo::views::tokens {

namespace {

uifw::Hsla pick(uint32_t dark, uint32_t light) {
  return uifw::rgb(DARK ? dark : light).to_hsla();
}

} // namespace

uifw::Hsla ai() {
  return pick(0xa78bfa, 0x7c3aed);
}
uifw::Hsla ok() {
  return pick(0x4ade80, 0x15803d);
}
uifw::Hsla warn() {
  return pick(0xfbbf24, 0xb45309);
}
uifw::Hsla danger() {
  return pick(0xf87171, 0xdc2626);
}

} // namespace kelmo::views::tokens
