// The unit of indentation: a number of spaces, or one tab.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plume_base::input::indent {

struct TabSize {
  size_t tab_size = 2; // spaces in one level, and the width a tab counts for; at least 1
  bool hard_tabs = false;

  // One level: a tab with hard tabs, else tab_size spaces.
  std::string to_string() const;
  // The width in columns of the line's leading tabs and spaces; a tab counts tab_size wherever
  // it stands.
  size_t indent_count(std::string_view line) const;
  bool operator==(const TabSize&) const = default;
};

} // namespace plume_base::input::indent
