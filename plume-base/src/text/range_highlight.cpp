/*
 * Carries highlights and a pending reveal over from an old document to a new one. A LeafRemap is
 * built from both documents and answers, for one old leaf key, which key the leaf has now and how
 * much of its leading text survived; RangeHighlightFrame::remap and PendingReveal::remap translate
 * themselves through it. Lookups are binary searches, so the leaf, row and highlight vectors have
 * to stay sorted by key. A reveal hands out a request tied to a shared slot, an element reports
 * its bounds into that slot, and the reveal reads them back later.
 */
#include "plume_base/text/range_highlight.h"

#include <algorithm>

namespace plume_base::text::range_highlight {

namespace {

using node::BlockNode;

constexpr auto kRevealTimeout = std::chrono::seconds(1);
// given_up compares with a strict greater-than, so a count of exactly seven still keeps the reveal
// alive.
constexpr unsigned kRevealAttempts = 7;

bool key_less(const KeyedLeaf& a, const KeyedLeaf& b) {
  return a.first < b.first;
}

// Needs `leaves` sorted by key. The result points into the vector, so it lasts only while the
// vector is left unchanged; null means the key is absent.
const TextLeaf* find_leaf(const std::vector<KeyedLeaf>& leaves, const TextLeafKey& key) {
  const auto it =
      std::lower_bound(leaves.begin(), leaves.end(), key,
                       [](const KeyedLeaf& l, const TextLeafKey& k) { return l.first < k; });
  return it != leaves.end() && it->first == key ? &it->second : nullptr;
}

// The leaves of `blocks`: of all of them, or only of the trailing blocks that start at or after
// `from`.
std::vector<KeyedLeaf> leaves_from(const document::BlockList& blocks, std::optional<size_t> from) {
  std::vector<KeyedLeaf> out;
  if (!from) {
    for (const auto& b : blocks)
      stream_fade::text_leaves(b, out);
  } else {
    // Walking from the back stops at the first block that starts earlier or has no span, so the
    // cost follows the tail and not the whole document. Blocks come out in reverse, which the sort
    // below puts right.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
      const auto span = it->span();
      if (!span || span->start < *from)
        break;
      stream_fade::text_leaves(*it, out);
    }
  }
  std::stable_sort(out.begin(), out.end(), key_less);
  return out;
}

// Where the text of a row's cells ends in the source, from the segments of their runs.
std::optional<size_t> row_source_end(const node::TableRow& row) {
  std::optional<size_t> end;
  for (const auto& cell : row.cells)
    for (const auto& run : cell.paragraph.inline_nodes)
      for (const auto& segment : run.source_segments)
        end = std::max(end.value_or(0), segment.source_range.end);
  // Stays empty when no run has a segment; LeafRemap::leaf then cannot show that the row is
  // unchanged and gives the leaf up.
  return end;
}

template <class Blocks>
void collect_row_ends(const Blocks& blocks,
                      std::vector<std::pair<TextLeafKey, std::optional<size_t>>>& out) {
  for (const auto& block : blocks)
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, node::Table>) {
            if (!b.span)
              return;
            // The ordinal in a row's key counts the cells up to and including that row. Two rows
            // of three cells give 3 and 6, so a lower_bound for ordinal 4 lands on the second row.
            size_t cells = 0;
            for (const auto& row : b.rows) {
              if (row.cells.empty())
                continue;
              cells += row.cells.size();
              out.emplace_back(TextLeafKey{b.span->start, cells}, row_source_end(row));
            }
          } else if constexpr (std::is_same_v<T, node::Blockquote> ||
                               std::is_same_v<T, node::ListItem> || std::is_same_v<T, node::Root>) {
            collect_row_ends(b.blocks, out);
          } else if constexpr (std::is_same_v<T, node::List>) {
            collect_row_ends(b.items, out);
          }
        },
        block.value);
}

} // namespace

LeafRemap::LeafRemap(const document::ParsedDocument& old, const document::ParsedDocument& now_doc,
                     bool incremental_)
    : incremental(incremental_), old_len(view(old.source).size()),
      new_len(view(now_doc.source).size()) {
  // An append leaves the blocks before the last one as they were, so only leaves from that block's
  // start onwards are collected. The prefix spans the whole old text, because no offset in it
  // moved.
  if (incremental) {
    boundary = old_len;
    if (!old.blocks->empty())
      if (const auto span = old.blocks->back().span())
        boundary = span->start;
    prefix = old_len;
    old_leaves = leaves_from(*old.blocks, boundary);
    new_leaves = leaves_from(*now_doc.blocks, boundary);
    return;
  }
  const std::string_view a = view(old.source);
  const std::string_view b = view(now_doc.source);
  const size_t shorter = std::min(a.size(), b.size());
  prefix = static_cast<size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<ptrdiff_t>(shorter), b.begin()).first -
      a.begin());
  // Turning "xaay" into "xay" gives prefix 2 and suffix 2 over a shorter length of 3, so the
  // prefix is cut to 1. If the shorter text matched in full, no suffix is measured.
  if (prefix < shorter) {
    suffix = static_cast<size_t>(
        std::mismatch(a.rbegin(), a.rbegin() + static_cast<ptrdiff_t>(shorter), b.rbegin()).first -
        a.rbegin());
    // A repeated character removed matches from both sides: the two must not overlap.
    prefix = std::min(prefix, shorter - suffix);
  }
  collect_row_ends(*old.blocks, row_ends);
  std::stable_sort(row_ends.begin(), row_ends.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  old_leaves = leaves_from(*old.blocks, std::nullopt);
  new_leaves = leaves_from(*now_doc.blocks, std::nullopt);
}

std::optional<MappedLeaf> LeafRemap::leaf(const TextLeafKey& old_key) const {
  const size_t start = old_key.source_start;
  // An empty `kept` means the whole leaf is unchanged, so callers do no clamping.
  if (incremental && start < boundary)
    return MappedLeaf{old_key, std::nullopt};
  size_t new_start = start;
  if (start >= prefix) {
    if (start < old_len - suffix)
      return std::nullopt; // begins in the changed region
    // A leaf in the common suffix moves by the change in length: with the text grown from 100 to
    // 110, a start of 80 becomes 90.
    new_start = start + new_len - old_len;
  }
  const TextLeaf* old_leaf = find_leaf(old_leaves, old_key);
  if (!old_leaf)
    return std::nullopt;
  if (old_key.ordinal > 0 && !incremental && start < prefix) {
    // A cell before the change keeps its text only when its whole row does.
    const auto row =
        std::lower_bound(row_ends.begin(), row_ends.end(), old_key,
                         [](const auto& r, const TextLeafKey& k) { return r.first < k; });
    // The search can run on into a later table, hence the check of source_start. A row with an
    // unknown end counts as changed.
    if (row == row_ends.end() || row->first.source_start != start || !row->second ||
        *row->second > prefix)
      return std::nullopt;
  }
  const TextLeafKey new_key{new_start, old_key.ordinal};
  const TextLeaf* new_leaf = find_leaf(new_leaves, new_key);
  if (!new_leaf)
    return std::nullopt;
  return MappedLeaf{new_key, TextLeaf::common_prefix_len(*old_leaf, *new_leaf)};
}

// Builds a new frame, since the old one is shared as const. Null is returned when no highlight
// survives.
std::shared_ptr<const RangeHighlightFrame>
RangeHighlightFrame::remap(const LeafRemap& remap) const {
  auto out = std::make_shared<RangeHighlightFrame>();
  for (const auto& [key, ranges] : leaves) {
    const auto mapped = remap.leaf(key);
    if (!mapped)
      continue;
    std::vector<RangeHighlight> kept;
    for (RangeHighlight h : ranges) {
      // With 10 kept, a range 8..14 is cut to 8..10 and a range 10..12 is dropped.
      if (mapped->kept) {
        if (h.range.start >= *mapped->kept)
          continue;
        h.range.end = std::min(h.range.end, *mapped->kept);
      }
      kept.push_back(h);
    }
    if (!kept.empty())
      out->leaves.emplace_back(mapped->key, std::move(kept));
  }
  if (out->leaves.empty())
    return nullptr;
  // find does a binary search on this vector, so the order by the new keys has to be restored.
  std::stable_sort(out->leaves.begin(), out->leaves.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

const std::vector<RangeHighlight>* RangeHighlightFrame::find(const TextLeafKey& key) const {
  const auto it = std::lower_bound(leaves.begin(), leaves.end(), key,
                                   [](const auto& l, const TextLeafKey& k) { return l.first < k; });
  return it != leaves.end() && it->first == key ? &it->second : nullptr;
}

void RevealAt::report(uifw::Bounds<uifw::Pixels> bounds, bool visible) const {
  slot->set(RevealReport{bounds, visible});
}

std::optional<RevealAt> RevealRequest::at(std::optional<TextLeafKey> leaf, size_t start,
                                          size_t end) const {
  // The run covers `start` up to but not including `end`: offset 12 in a run 10..15 becomes local
  // offset 2, while offset 15 is left to the next run.
  if (!leaf || *leaf != key || offset < start || offset >= end)
    return std::nullopt;
  return RevealAt{slot, offset - start};
}

PendingReveal::PendingReveal(RevealTarget target, Instant now)
    : target_(std::move(target)), requested_at_(now),
      slot_(std::make_shared<Locked<std::optional<RevealReport>>>()) {}

bool PendingReveal::given_up(Instant now) const {
  return now - requested_at_ > kRevealTimeout || attempts_ > kRevealAttempts;
}

// Consumes the reveal. A block index target is given up, as only leaf keys can be mapped. Moving
// the object instead of making a new one carries the request time and attempts along, so updates
// do not extend the deadline.
std::optional<PendingReveal> PendingReveal::remap(const LeafRemap& remap) && {
  const auto* leaf = std::get_if<LeafTarget>(&target_);
  if (!leaf)
    return std::nullopt;
  const auto mapped = remap.leaf(leaf->key);
  if (!mapped || (mapped->kept && leaf->offset >= *mapped->kept))
    return std::nullopt;
  PendingReveal moved = std::move(*this);
  std::get<LeafTarget>(moved.target_).key = mapped->key;
  return moved;
}

std::optional<RevealRequest> PendingReveal::request() const {
  // Emptying the slot drops the report of the previous request, so was_laid_out has to be asked
  // before this call.
  slot_->set(std::nullopt);
  const auto* leaf = std::get_if<LeafTarget>(&target_);
  if (!leaf)
    return std::nullopt;
  return RevealRequest{slot_, leaf->key, leaf->offset};
}

bool PendingReveal::was_laid_out() const {
  return slot_->with([](const std::optional<RevealReport>& r) { return r.has_value(); });
}

std::optional<RevealProgress> PendingReveal::progress() {
  const auto report = slot_->get();
  if (!report)
    return std::nullopt;
  // Only a report that was not visible uses up an attempt; a missing report is left to the
  // timeout.
  if (!report->visible)
    ++attempts_;
  return RevealProgress{report->visible, report->bounds};
}

} // namespace plume_base::text::range_highlight
