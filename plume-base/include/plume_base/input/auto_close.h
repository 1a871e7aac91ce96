// The bracket and quote pairs a field inserted automatically: an opener the user typed and the
// closer typed for it. The undo history keeps copies of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plume_base/byte_range.h"

namespace plume_base::input::auto_close {

struct AutoClosedPair {
  ByteRange opener;
  ByteRange closer;
  bool operator==(const AutoClosedPair&) const = default;
};

struct AutoClosedPairs {
  std::vector<AutoClosedPair> pairs;

  // True when some closer, with `shift` added to its start, begins at `offset` and is `length`
  // bytes long.
  bool contains_closer(size_t offset, int64_t shift, size_t length) const;
  // Follows an edit of the old range `edited` whose length changed by `delta`: pairs after it
  // move, a closer after an edit between the brackets moves, pairs whose brackets the edit
  // touches are dropped.
  void adjust(ByteRange edited, int64_t delta);

  bool operator==(const AutoClosedPairs&) const = default;
};

} // namespace plume_base::input::auto_close
