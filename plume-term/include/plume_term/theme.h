// The colour set of one terminal, and how a cell colour becomes an RGB triple.
#pragma once

#include <array>

#include "plume_term/vt/color.h"
#include "uifw/color.h"

namespace plume_term::theme {

struct TerminalTheme {
  uifw::Hsla selection{};     // fill under selected cells
  uifw::Hsla search_match{};  // fill under every search match
  uifw::Hsla search_active{}; // fill under the current search match
  // Black, red, green, yellow, blue, magenta, cyan, white, then their bright forms.
  std::array<vt::Rgb, 16> ansi{};
  vt::Rgb background{};
  vt::Rgb foreground{};
  vt::Rgb cursor{};

  bool operator==(const TerminalTheme&) const = default;

  // The RGB triple of a cell colour: direct RGB as it is; a palette entry or named colour as
  // the program set it, else as this theme gives it. Dim variants are derived here; bold is
  // not brightened.
  vt::Rgb resolve(vt::Color color, const vt::ColorOverrides& overrides) const;
};

} // namespace plume_term::theme
