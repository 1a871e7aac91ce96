/*
 * Keeps decorations in collections of byte ranges, finds those overlapping a stretch of text,
 * moves them when the text is edited and lays their styles over highlight runs. A collection holds
 * ranges and looks in the order given, plus an index: positions sorted by start and an implicit
 * balanced tree of largest ends. `set` builds the index, queries walk it, and `adjust_for_edit`
 * patches it or rebuilds it when decorations vanish. `compose_decoration_collections` folds the
 * visible hits into the runs through `combine_runs`.
 */
#include "plume_base/input/decorations.h"

#include <algorithm>
#include <limits>

#include "uifw/check.h"

namespace plume_base::input::decorations {

namespace {

// The tree's maxima over the ends of the positions lo..hi.
size_t build_over_ends(std::vector<size_t>& max_end, const std::vector<size_t>& ends, size_t lo,
                       size_t hi) {
  if (lo >= hi)
    return 0;
  // The midpoint is the root of the subtree lo..hi, so no links are stored and `query` must pick
  // the same one. Ends 5, 9, 3, 4 have their root at position 2 and give max_end 5, 9, 9, 4.
  const size_t mid = lo + (hi - lo) / 2;
  const size_t l = build_over_ends(max_end, ends, lo, mid);
  const size_t r = build_over_ends(max_end, ends, mid + 1, hi);
  max_end[mid] = std::max({ends[mid], l, r});
  return max_end[mid];
}

// A decoration is stored split, range and look in separate arrays at the same position, so index
// walks read ranges without the styles; `joined` reunites them.
DecorationLook<TextDecoration> look_of(TextDecoration&& d) { return {std::move(d.style)}; }
DecorationLook<RangeDecoration> look_of(RangeDecoration&& d) { return {d.color, d.outlined}; }
TextDecoration joined(ByteRange r, const DecorationLook<TextDecoration>& l) {
  return {l.style, r};
}
RangeDecoration joined(ByteRange r, const DecorationLook<RangeDecoration>& l) {
  return {r, l.color, l.outlined};
}

} // namespace

// Needs `order` sorted by start and `max_end` already sized, since it writes by position. Returns
// the largest end in lo..hi.
size_t DecorationIndex::build(std::span<const ByteRange> ranges, size_t lo, size_t hi) {
  if (lo >= hi)
    return 0;
  // The ends by position, gathered reading the ranges in their own order: walking them in
  // start order instead would jump through memory once per entry.
  std::vector<size_t> ends(order.size());
  if (lo == 0 && hi == order.size()) {
    std::vector<size_t> position(order.size());
    for (size_t k = 0; k < order.size(); ++k)
      position[order[k]] = k;
    for (size_t i = 0; i < ranges.size(); ++i)
      ends[position[i]] = ranges[i].end;
  } else {
    for (size_t k = lo; k < hi; ++k)
      ends[k] = ranges[order[k]].end;
  }
  return build_over_ends(max_end, ends, lo, hi);
}

// Appends hits in order of start, not of position in the collection, so callers sort them. Ranges
// are half-open: one that ends at qs or starts at qe is no hit.
void DecorationIndex::query(std::span<const ByteRange> ranges, size_t lo, size_t hi, size_t qs,
                            size_t qe, std::vector<size_t>& out) const {
  if (lo >= hi || qs >= qe)
    return;
  while (true) {
    const size_t mid = lo + (hi - lo) / 2;
    if (max_end[mid] <= qs)
      return;
    query(ranges, lo, mid, qs, qe, out);
    const ByteRange r = ranges[order[mid]];
    // Everything to the right starts no earlier, so nothing there can begin before qe.
    if (r.start >= qe)
      return;
    if (r.end > qs)
      out.push_back(order[mid]);
    lo = mid + 1;
    if (lo >= hi)
      return;
  }
}

// Replaces the whole collection under `id`, leaving out empty and reversed ranges. Ranges 8..12,
// 2..20, 5..6 give order 1, 2, 0 and max_end 20, 20, 12.
template <class D>
void DecorationCollections<D>::set(DecorationCollectionId id, std::vector<D> in) {
  DecorationEntries<D> c;
  c.ranges.reserve(in.size());
  c.looks.reserve(in.size());
  for (D& d : in)
    if (d.range.start < d.range.end) {
      c.ranges.push_back(d.range);
      c.looks.push_back(look_of(std::move(d)));
    }
  const size_t n = c.ranges.size();
  c.index.order.resize(n);
  for (size_t i = 0; i < n; ++i)
    c.index.order[i] = i;
  std::stable_sort(c.index.order.begin(), c.index.order.end(),
                   [&](size_t a, size_t b) { return c.ranges[a].start < c.ranges[b].start; });
  c.index.max_end.assign(n, 0);
  c.index.build(c.ranges, 0, n);
  collections_[id] = std::move(c);
}

template <class D> D DecorationEntries<D>::decoration(size_t position) const {
  return joined(ranges[position], looks[position]);
}

template <class D> std::vector<D> DecorationEntries<D>::decorations() const {
  std::vector<D> out;
  out.reserve(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i)
    out.push_back(decoration(i));
  return out;
}

// Sorting the positions restores the order the decorations were given in, which decides their
// layering in `compose_decorations`.
template <class D>
std::vector<size_t> DecorationEntries<D>::overlapping(size_t qs, size_t qe) const {
  std::vector<size_t> found;
  index.query(ranges, 0, ranges.size(), qs, qe, found);
  std::sort(found.begin(), found.end());
  return found;
}

template <class D>
std::vector<D> DecorationCollections<D>::intersecting(std::span<const ByteRange> ranges) const {
  std::vector<D> out;
  std::vector<size_t> found;
  for (const auto& [id, c] : collections_) {
    found.clear();
    for (ByteRange r : ranges)
      c.index.query(c.ranges, 0, c.ranges.size(), r.start, r.end, found);
    // A decoration 0..10 is found twice for the ranges 1..2 and 5..6; this leaves it once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (size_t i : found)
      out.push_back(c.decoration(i));
  }
  return out;
}

template <class D> void DecorationCollections<D>::adjust_for_edit(ByteRange edit, size_t inserted) {
  const size_t old_len = edit.end > edit.start ? edit.end - edit.start : 0;
  // Moves an offset by the change in length, saturating at both ends instead of wrapping.
  auto shift = [&](size_t x) {
    if (inserted >= old_len) {
      const size_t grow = inserted - old_len;
      return x > std::numeric_limits<size_t>::max() - grow ? std::numeric_limits<size_t>::max()
                                                           : x + grow;
    }
    const size_t shrink = old_len - inserted;
    return x > shrink ? x - shrink : 0;
  };
  const bool replaces = edit.start < edit.end;
  auto new_start = [&](size_t s) {
    if (replaces)
      return s <= edit.start ? s : s < edit.end ? edit.start : shift(s);
    return s < edit.start ? s : shift(s);
  };
  // Non-decreasing in the old end, and 0 stays 0: the largest new end of a subtree is the new
  // end of its largest old one.
  auto new_end = [&](size_t e) {
    if (e <= edit.start)
      return e;
    return replaces && e < edit.end ? edit.start + inserted : shift(e);
  };
  constexpr size_t kDropped = std::numeric_limits<size_t>::max();
  std::vector<size_t> moved_to;
  for (auto& [id, c] : collections_) {
    const size_t n = c.ranges.size();
    uifw::check(c.index.max_end.size() == n && c.index.order.size() == n && c.looks.size() == n,
                "decoration index matches its entries");
    // max_end[n / 2] is the root, the largest end of all: an edit at or after it moves nothing.
    if (n == 0 || edit.start >= c.index.max_end[n / 2])
      continue;
    // Most edits empty no decoration: then every entry keeps its place and its rank by start,
    // and the index's maxima follow their ends, so nothing is rebuilt.
    size_t i = 0;
    for (; i < n; ++i) {
      ByteRange& r = c.ranges[i];
      // Ranges ending before the edit are only read: about half of a large collection, whose
      // memory then need not be written back.
      if (r.end <= edit.start)
        continue;
      const size_t s = new_start(r.start), e = new_end(r.end);
      // This entry is left unchanged, so the second loop computes it from its old offsets.
      if (s >= e)
        break;
      r = {s, e};
    }
    if (i == n) {
      for (size_t& m : c.index.max_end)
        if (m > edit.start)
          m = new_end(m);
      continue;
    }
    // Entries before `i` are moved already.
    moved_to.assign(n, kDropped);
    for (size_t k = 0; k < i; ++k)
      moved_to[k] = k;
    size_t kept = i;
    for (; i < n; ++i) {
      const ByteRange r = c.ranges[i];
      const size_t s = new_start(r.start), e = new_end(r.end);
      if (s >= e)
        continue;
      // `kept` never runs ahead of i, so no unread entry is overwritten.
      c.ranges[kept] = {s, e};
      if (kept != i)
        c.looks[kept] = std::move(c.looks[i]);
      moved_to[i] = kept++;
    }
    c.ranges.resize(kept);
    c.looks.resize(kept);
    // New starts are a non-decreasing function of the old ones: the order stays sorted.
    size_t w = 0;
    // Renumbers and compacts `order` in place: 1, 2, 0 with entry 1 dropped becomes 1, 0.
    for (size_t p : c.index.order)
      if (moved_to[p] != kDropped)
        c.index.order[w++] = moved_to[p];
    c.index.order.resize(w);
    c.index.max_end.assign(kept, 0);
    c.index.build(c.ranges, 0, kept);
  }
}

template struct DecorationEntries<TextDecoration>;
template struct DecorationEntries<RangeDecoration>;
template class DecorationCollections<TextDecoration>;
template class DecorationCollections<RangeDecoration>;

// The result is sorted and free of overlaps, with no run where none covers. A over 0..10 and B
// over 4..6 give A for 0..4, A with B on top for 4..6, and A for 6..10.
std::vector<HighlightRun> combine_runs(std::span<const HighlightRun> first,
                                       std::span<const HighlightRun> second) {
  // Each run by its rank (first list, then second, each in order); a sweep over the run edges
  // keeps the covering ranks sorted, so a stretch's style folds them in rank order.
  struct Edge {
    size_t at;
    bool opens;
    size_t rank;
  };
  std::vector<const HighlightRun*> ranked;
  ranked.reserve(first.size() + second.size());
  std::vector<Edge> edges;
  edges.reserve(2 * (first.size() + second.size()));
  for (std::span<const HighlightRun> list : {first, second})
    for (const HighlightRun& r : list)
      if (r.first.start < r.first.end) {
        edges.push_back({r.first.start, true, ranked.size()});
        edges.push_back({r.first.end, false, ranked.size()});
        ranked.push_back(&r);
      }
  // Edges at the same offset may come in any order, as the sweep applies all of them before it
  // emits a stretch.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
  std::vector<HighlightRun> out;
  std::vector<size_t> active;
  for (size_t k = 0; k < edges.size();) {
    const size_t at = edges[k].at;
    for (; k < edges.size() && edges[k].at == at; ++k) {
      auto it = std::lower_bound(active.begin(), active.end(), edges[k].rank);
      if (edges[k].opens)
        active.insert(it, edges[k].rank);
      else
        active.erase(it);
    }
    if (active.empty() || k == edges.size())
      continue;
    const size_t to = edges[k].at;
    uifw::HighlightStyle style = ranked[active[0]]->second;
    for (size_t i = 1; i < active.size(); ++i)
      style.highlight(ranked[active[i]]->second);
    if (!out.empty() && out.back().first.end == at && out.back().second == style)
      out.back().first.end = to;
    else
      out.push_back({{at, to}, std::move(style)});
  }
  return out;
}

namespace {

// One collection's decorations, clipped to the visible bytes, laid over the runs; false when none
// shows there.
bool compose_decorations(std::vector<HighlightRun>& runs,
                         const DecorationEntries<TextDecoration>& c, size_t vs, size_t ve) {
  std::vector<HighlightRun> kept;
  // Each hit overlaps vs..ve, so clipping can't empty it: 2..20 within 5..10 becomes 5..10.
  for (size_t i : c.overlapping(vs, ve)) {
    const ByteRange r = c.ranges[i];
    kept.push_back({{std::max(r.start, vs), std::min(r.end, ve)}, c.looks[i].style});
  }
  if (kept.empty())
    return false;
  // One run with the default style spans the visible bytes, so undecorated stretches get a run
  // too.
  if (runs.empty())
    runs.push_back({{vs, ve}, {}});
  runs = combine_runs(runs, kept);
  return true;
}

} // namespace

// Collections are applied in reverse, so the first in the map's order ends on top. Returns nullopt
// when no runs came in and no decoration shows.
std::optional<std::vector<HighlightRun>>
compose_decoration_collections(std::vector<HighlightRun> runs,
                               const DecorationCollections<TextDecoration>& collections, size_t vs,
                               size_t ve) {
  const auto& all = collections.collections();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    compose_decorations(runs, it->second, vs, ve);
  if (runs.empty())
    return std::nullopt;
  return runs;
}

} // namespace plume_base::input::decorations
