// Text with its carets and selections written inline, so a field's behaviour reads as a table of
// (before, steps, after): "ab|c" is a caret after "b", "a[bc|]" selects "bc" with the caret at
// its end, "a[|bc]" the same selection reversed. Carets and selections appear in text order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plume_base/input/cursor.h"

namespace plume_base_testing {

struct MarkedText {
  std::string text;
  std::vector<plume_base::input::cursor::CursorSelection>
      selections; // in text order, ids 0, 1, ...
};

// Stops the process on malformed notation (an unclosed "[", a "[" without its "|"): the table
// itself is wrong.
MarkedText parse_marked(std::string_view marked);
std::string
format_marked(std::string_view text,
              const std::vector<plume_base::input::cursor::CursorSelection>& selections);

} // namespace plume_base_testing
