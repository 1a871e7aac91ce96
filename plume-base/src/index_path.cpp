/*
 * Formats an index path as text, such as "IndexPath(section: 0, row: 2, column: 1)".
 */
#include "plume_base/index_path.h"

namespace plume_base::index_path {

std::string to_string(const IndexPath& path) {
  return "IndexPath(section: " + std::to_string(path.section) +
         ", row: " + std::to_string(path.row) + ", column: " + std::to_string(path.column) + ")";
}

} // namespace plume_base::index_path
