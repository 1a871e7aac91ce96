// The plain data of a table of a rich-text document: its header and body cells as trimmed plain
// text and the whole table as markdown, what table actions (copy, export) are handed.
#pragma once

#include "plume_base/text/node.h"

#include <optional>
#include <string>
#include <vector>

namespace plume_base::text::node {

struct TableData {
  std::optional<Span> span;
  std::vector<std::string> headers;           // the cells of the first row
  std::vector<std::vector<std::string>> rows; // the rows after it
  std::string markdown;
};

} // namespace plume_base::text::node
