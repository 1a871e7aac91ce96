// A range of byte offsets into UTF-8 text: start inclusive, end exclusive.
#pragma once

#include <cstddef>

namespace plume_base {

struct ByteRange {
  size_t start = 0;
  size_t end = 0;

  bool empty() const { return start >= end; }
  size_t len() const { return end > start ? end - start : 0; }
  bool operator==(const ByteRange&) const = default;
};

} // namespace plume_base
