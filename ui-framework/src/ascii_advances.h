// The advances of printable ASCII characters in one font and size, each looked up in the text
// system once per walk over a line: measuring a line for a cut or a wrap asks for every one of
// its characters, and a line repeats its letters many times over.
#pragma once

#include "uifw/text.h"

#include <array>
#include <cmath>
#include <limits>

namespace uifw::detail {

class AsciiAdvances {
public:
  AsciiAdvances(TextSystem& text_system, FontId font, Pixels size)
      : text_system_(text_system), font_(font), size_(size) {
    known_.fill(std::numeric_limits<float>::quiet_NaN());
  }

  Pixels operator()(char32_t c) {
    if (c < 0x20 || c > 0x7E)
      return text_system_.advance(font_, size_, c);
    float& known = known_[c - 0x20];
    if (std::isnan(known))
      known = text_system_.advance(font_, size_, c).value;
    return Pixels{known};
  }

private:
  TextSystem& text_system_;
  FontId font_;
  Pixels size_;
  std::array<float, 0x7F - 0x20> known_;
};

} // namespace uifw::detail
