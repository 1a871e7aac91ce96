/*
 * Carries decorated ranges across a text edit, so that they stay on their text, and drops those
 * left empty.
 */
#include "plume_base/input/decorations.h"

#include <limits>

namespace plume_base::input::decorations {

template <class D> void DecorationCollections<D>::adjust_for_edit(ByteRange edit, size_t inserted) {
  const size_t old_len = edit.end > edit.start ? edit.end - edit.start : 0;
  // Moves an offset behind the edit by the difference in length. Growth and shrinkage are separate
  // because size_t has no negatives; both stop at the type's limits.
  auto shift = [&](size_t x) {
    if (inserted >= old_len) {
      size_t grow = inserted - old_len;
      return x > std::numeric_limits<size_t>::max() - grow ? std::numeric_limits<size_t>::max()
                                                           : x + grow;
    }
    size_t shrink = old_len - inserted;
    return x > shrink ? x - shrink : 0;
  };
  const bool replaces = edit.start < edit.end;
  for (auto& [id, entries] : collections_) {
    std::vector<D> kept;
    kept.reserve(entries.size());
    for (D& d : entries) {
      size_t s = d.range.start, e = d.range.end;
      if (replaces) {
        // Replacing 4 to 8 with two bytes turns a decoration at 6 to 12 into 4 to 10.
        s = s <= edit.start ? s : s < edit.end ? edit.start : shift(s);
        e = e <= edit.start ? e : e < edit.end ? edit.start + inserted : shift(e);
      } else {
        // Text inserted at either edge stays outside the decoration; inserted within, it widens
        // it.
        s = s < edit.start ? s : shift(s);
        e = e <= edit.start ? e : shift(e);
      }
      if (s < e) {
        d.range = {s, e};
        kept.push_back(std::move(d));
      }
    }
    entries = std::move(kept);
  }
}

template class DecorationCollections<TextDecoration>;
template class DecorationCollections<RangeDecoration>;

} // namespace plume_base::input::decorations
