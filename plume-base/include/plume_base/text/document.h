// A parsed rich text: its source and its shared list of top-level blocks, and the text
// questions asked of the whole document.
#pragma once

#include "plume_base/text/node.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plume_base::text::document {

struct ParsedDocument {
  SharedString source = empty_shared();
  // Shared between copies; a changer copies the vector first.
  std::shared_ptr<const std::vector<node::BlockNode>> blocks =
      std::make_shared<const std::vector<node::BlockNode>>();

  // The plain text of every top-level block, in order.
  std::string text() const;
  // The selection from the first to the last top-level block holding one, or over `range`
  // (first and last block index, each capped at the last block): as markdown source when
  // `as_source`, else as plain text. Blocks of the range holding no selection give all their
  // text. Without a range, empty when no block holds a selection.
  std::string selected_text(bool as_source,
                            std::optional<std::pair<size_t, size_t>> range = std::nullopt) const;
};

} // namespace plume_base::text::document
