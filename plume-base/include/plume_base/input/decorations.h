// A code editor's decorations: text decorations (a highlight style over a byte range, merged into
// the text runs) and range decorations (a byte range drawn as a band or a frame), in collections.
// Each collection keeps an interval index (an implicit balanced tree over its entries sorted by
// start, each node holding the largest end below it), so that a frame's lookup visits only the
// entries near the visible lines and an edit after every entry costs one comparison. Edits move
// or clip the entries; nothing here knows the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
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

// What a decoration shows, apart from its range.
template <class D> struct DecorationLook;
template <> struct DecorationLook<TextDecoration> {
  uifw::HighlightStyle style;
};
template <> struct DecorationLook<RangeDecoration> {
  std::optional<uifw::Hsla> color;
  bool outlined = false;
};

// The lookup index of one collection: its entry positions sorted by start, and for each position
// of `order` the largest end in the implicit subtree rooted there (the root of a span lo..hi is
// lo + (hi - lo) / 2, its subtrees lo..mid and mid + 1..hi).
struct DecorationIndex {
  std::vector<size_t> order;
  std::vector<size_t> max_end;

  // Fills max_end over the positions lo..hi of `order`; the largest end among them (0 if none).
  size_t build(std::span<const ByteRange> ranges, size_t lo, size_t hi);
  // Appends the entry positions whose range overlaps qs..qe strictly (touching is no overlap; an
  // empty query finds nothing), in ascending start order.
  void query(std::span<const ByteRange> ranges, size_t lo, size_t hi, size_t qs, size_t qe,
             std::vector<size_t>& out) const;
};

// One collection: its decorations in the order they were given (kept through edits) and their
// index. The ranges are kept apart from the looks: an edit reads and moves every range after it
// and nothing else, and a large collection's styles would be most of the memory it walks.
template <class D> struct DecorationEntries {
  std::vector<ByteRange> ranges;          // by entry position
  std::vector<DecorationLook<D>> looks;   // by entry position
  DecorationIndex index;

  size_t size() const { return ranges.size(); }
  bool empty() const { return ranges.empty(); }
  D decoration(size_t position) const;
  // Every decoration, in entry order.
  std::vector<D> decorations() const;
  // The positions of the entries overlapping qs..qe, ascending.
  std::vector<size_t> overlapping(size_t qs, size_t qe) const;
};

// The decorations of one kind, by collection, collections in ascending identifier order.
template <class D> class DecorationCollections {
public:
  const std::map<DecorationCollectionId, DecorationEntries<D>>& collections() const {
    return collections_;
  }
  // Installs the collection whole, replacing one with the same identifier: entries with an empty
  // or reversed range are left out, the others keep their order and are indexed.
  void set(DecorationCollectionId id, std::vector<D> entries);

  // Every decoration overlapping at least one of the ranges, once: collections in ascending
  // identifier order, inside one in ascending entry position.
  std::vector<D> intersecting(std::span<const ByteRange> ranges) const;

  // For the replacement of `edit` (a range of the old text; reversed counts as empty) by
  // `inserted_len` bytes: a decoration before the edit stays, one after it shifts; an end inside
  // a replaced range moves to the end of the inserted text, a start inside it to the edit's
  // start; at an insertion point a decoration starting there moves right and one ending there
  // does not grow. Decorations left empty are dropped; the others keep their order. A collection
  // ending at or before the edit's start is skipped with one comparison.
  void adjust_for_edit(ByteRange edit, size_t inserted_len);

private:
  std::map<DecorationCollectionId, DecorationEntries<D>> collections_;
};

extern template struct DecorationEntries<TextDecoration>;
extern template struct DecorationEntries<RangeDecoration>;
extern template class DecorationCollections<TextDecoration>;
extern template class DecorationCollections<RangeDecoration>;

using HighlightRun = std::pair<ByteRange, uifw::HighlightStyle>;

// One run per maximal stretch over which the same runs of the two lists overlap (stretches
// covered by none give nothing), in ascending order; its style merges those runs' styles, the
// second list's after the first's and inside a list the later after the earlier, so the later
// set member wins and colours blend. Empty runs are ignored.
std::vector<HighlightRun> combine_runs(std::span<const HighlightRun> first,
                                       std::span<const HighlightRun> second);

// The text decorations laid over the runs for the visible bytes vs..ve: the collections are
// visited from the highest identifier to the lowest (so the lowest one's styles end on top), the
// decorations of one found through its index and clipped to the visible bytes, in entry order;
// runs still empty when a collection shows something are first seeded with one unstyled run over
// vs..ve. None when no run results.
std::optional<std::vector<HighlightRun>>
compose_decoration_collections(std::vector<HighlightRun> runs,
                               const DecorationCollections<TextDecoration>& collections, size_t vs,
                               size_t ve);

} // namespace plume_base::input::decorations
