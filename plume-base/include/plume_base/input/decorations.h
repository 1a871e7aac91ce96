// A code editor's decorations: text decorations (a highlight style over a byte range) and range
// decorations (a byte range drawn as a band or a frame), in collections. Edits move or clip them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "plume_base/byte_range.h"
#include "uifw/color.h"
#include "uifw/text.h"

namespace plume_base::input::decorations {

struct TextDecoration {
  uifw::HighlightStyle style;
  ByteRange range; // start < end
  bool operator==(const TextDecoration&) const = default;
};

struct RangeDecoration {
  ByteRange range; // start < end
  std::optional<uifw::Hsla> color;
  bool outlined = false; // a frame; else a filled band
  bool operator==(const RangeDecoration&) const = default;
};

using DecorationCollectionId = uint64_t;

// The decorations of one kind, by collection, collections in ascending identifier order.
template <class D> class DecorationCollections {
public:
  std::map<DecorationCollectionId, std::vector<D>>& collections() { return collections_; }
  const std::map<DecorationCollectionId, std::vector<D>>& collections() const {
    return collections_;
  }

  // For the replacement of `edit` (a range of the old text; reversed counts as empty) by
  // `inserted_len` bytes: a decoration before the edit stays, one after it shifts; an end inside
  // a replaced range moves to the end of the inserted text, a start inside it to the edit's
  // start; at an insertion point a decoration starting there moves right and one ending there
  // does not grow. Decorations left empty are dropped; the others keep their order.
  void adjust_for_edit(ByteRange edit, size_t inserted_len);

private:
  std::map<DecorationCollectionId, std::vector<D>> collections_;
};

extern template class DecorationCollections<TextDecoration>;
extern template class DecorationCollections<RangeDecoration>;

} // namespace plume_base::input::decorations
