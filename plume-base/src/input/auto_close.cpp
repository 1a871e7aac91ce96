/*
 * Keeps recorded pairs of opener and closer ranges in step with edits to the text, and answers
 * whether a closer of a given length sits at an offset.
 */
#include "plume_base/input/auto_close.h"

#include <algorithm>
#include <limits>

namespace plume_base::input::auto_close {

namespace {

// Moves an offset by a signed amount, staying within 0 and the largest offset.
size_t saturating_add(size_t offset, int64_t delta) {
  if (delta >= 0) {
    const auto d = static_cast<size_t>(delta);
    return offset > std::numeric_limits<size_t>::max() - d ? std::numeric_limits<size_t>::max()
                                                           : offset + d;
  }
  const size_t d = static_cast<size_t>(-(delta + 1)) + 1; // |delta| without overflow
  return offset < d ? 0 : offset - d;
}

} // namespace

bool AutoClosedPairs::contains_closer(size_t offset, int64_t shift, size_t length) const {
  return std::any_of(pairs.begin(), pairs.end(), [&](const AutoClosedPair& p) {
    // The shift is applied to the recorded start before comparing: a closer at 5 with a shift of 1
    // matches offset 6.
    return saturating_add(p.closer.start, shift) == offset && p.closer.len() == length;
  });
}

// The edited range is in offsets from before the edit. With an opener at 4 to 5 and a closer at 5
// to 6, one byte inserted at 5 moves only the closer, to 6 to 7.
void AutoClosedPairs::adjust(ByteRange edited, int64_t delta) {
  std::vector<AutoClosedPair> kept;
  kept.reserve(pairs.size());
  for (AutoClosedPair p : pairs) {
    if (p.opener.start >= edited.end) {
      p.opener = {saturating_add(p.opener.start, delta), saturating_add(p.opener.end, delta)};
      p.closer = {saturating_add(p.closer.start, delta), saturating_add(p.closer.end, delta)};
    } else if (edited.start >= p.opener.end && edited.end <= p.closer.start) {
      p.closer = {saturating_add(p.closer.start, delta), saturating_add(p.closer.end, delta)};
    } else if (edited.start < p.closer.end) {
      continue; // the edit touches a bracket
    }
    // A pair that ends at or before the start of the edit gets here unmoved.
    kept.push_back(p);
  }
  pairs = std::move(kept);
}

} // namespace plume_base::input::auto_close
