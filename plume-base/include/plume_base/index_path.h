// The address of a cell in a sectioned list or table.
#pragma once

#include <compare>
#include <cstddef>
#include <string>

namespace plume_base::index_path {

struct IndexPath {
  size_t section = 0;
  size_t row = 0;
  size_t column = 0;

  auto operator<=>(const IndexPath&) const = default;
};

// "IndexPath(section: 2, row: 5, column: 0)".
std::string to_string(const IndexPath& path);

} // namespace plume_base::index_path
