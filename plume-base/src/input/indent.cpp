/*
 * Writes one indentation step as text, and measures the leading spaces and tabs of a line in
 * columns.
 */
#include "plume_base/input/indent.h"

namespace plume_base::input::indent {

std::string TabSize::to_string() const {
  return hard_tabs ? std::string("\t") : std::string(tab_size, ' ');
}

size_t TabSize::indent_count(std::string_view line) const {
  size_t width = 0;
  for (char c : line) {
    // A tab adds the whole tab_size without rounding to a tab stop: with tab_size 4, a space and
    // then a tab measure 5.
    if (c == '\t')
      width += tab_size;
    else if (c == ' ')
      width += 1;
    else
      break;
  }
  return width;
}

} // namespace plume_base::input::indent
