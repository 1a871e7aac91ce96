/*
 * Fades in text that a document gains as it grows. Parsed blocks are flattened into keyed text
 * leaves; StreamFadeTracker::record compares the leaves past the changed offset with those shown
 * before and gives the new bytes segments with start times. StreamFadeTracker::frame turns the
 * live segments into fade amounts by byte range and drops the finished ones. Edits must be noted
 * in `change` before record runs, since record consumes it.
 */
#include "plume_base/text/stream_fade.h"

#include "plume_base/unicode.h"
#include "plume_base/utf8.h"

#include <algorithm>

namespace plume_base::text::stream_fade {

namespace {

using node::BlockNode;

// Joins the nodes' text and keeps the byte offset where each begins: "ab" and "cd" give "abcd"
// with boundaries 0 and 2. The offsets ascend, which the binary search in common_prefix_len relies
// on.
TextLeaf inline_leaf(const node::Paragraph& paragraph) {
  TextLeaf leaf;
  for (const auto& n : paragraph.inline_nodes) {
    leaf.boundaries.push_back(leaf.text.size());
    leaf.text += view(n.text);
  }
  return leaf;
}

template <class Blocks> void leaves_of(const Blocks& blocks, std::vector<KeyedLeaf>& out) {
  for (const auto& b : blocks)
    text_leaves(b, out);
}

// Kana and Hangul syllables count too, so fade_units splits at each of them instead of waiting for
// a space.
bool is_ideographic(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

// The leaves of the top-level blocks from the last backwards, stopping at the first block whose
// source range ends at (or, when `strict`, before) `limit`.
std::vector<KeyedLeaf> tail_leaves(const document::ParsedDocument& doc, size_t limit, bool strict) {
  std::vector<KeyedLeaf> out;
  const auto& blocks = *doc.blocks;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    // A block without a span cannot end the walk, as its place in the source is unknown.
    if (const auto span = it->span(); span && (strict ? span->end < limit : span->end <= limit))
      break;
    text_leaves(*it, out);
  }
  return out;
}

} // namespace

// A key is the block's source start and an ordinal: 0 for a paragraph, heading or code block, and
// 1 upwards, row by row, for table cells. cell_key in table.cpp numbers cells the same way, and
// the two must agree for a fade to reach its cell. These blocks yield no leaf without a span;
// containers only recurse.
void text_leaves(const BlockNode& block, std::vector<KeyedLeaf>& out) {
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, node::Paragraph>) {
          if (b.span)
            out.emplace_back(TextLeafKey{b.span->start, 0}, inline_leaf(b));
        } else if constexpr (std::is_same_v<T, node::Heading>) {
          if (b.span)
            out.emplace_back(TextLeafKey{b.span->start, 0}, inline_leaf(b.paragraph));
        } else if constexpr (std::is_same_v<T, node::CodeBlock>) {
          if (b.span)
            out.emplace_back(TextLeafKey{b.span->start, 0}, TextLeaf{b.code(), {0}});
        } else if constexpr (std::is_same_v<T, node::Table>) {
          if (!b.span)
            return;
          size_t ordinal = 0;
          for (const auto& row : b.rows)
            for (const auto& cell : row.cells)
              out.emplace_back(TextLeafKey{b.span->start, ++ordinal}, inline_leaf(cell.paragraph));
        } else if constexpr (std::is_same_v<T, node::Blockquote> ||
                             std::is_same_v<T, node::ListItem> || std::is_same_v<T, node::Root>) {
          leaves_of(b.blocks, out);
        } else if constexpr (std::is_same_v<T, node::List>) {
          leaves_of(b.items, out);
        }
      },
      block.value);
}

// The result is a byte offset that does not split a character of `a`: "é" (C3 A9) against "è" (C3
// A8) differ at byte 1, a continuation byte, so the length steps back to 0. A node boundary also
// stops the step.
size_t TextLeaf::common_prefix_len(const TextLeaf& a, const TextLeaf& b) {
  const auto m = std::mismatch(a.text.begin(), a.text.end(), b.text.begin(), b.text.end());
  size_t n = static_cast<size_t>(m.first - a.text.begin());
  // With all of `a` matched, a.text[n] below would lie past its end.
  if (n == a.text.size())
    return n;
  while (n > 0 && utf8::is_continuation(a.text[n]) &&
         !std::binary_search(a.boundaries.begin(), a.boundaries.end(), n))
    --n;
  return n;
}

TextViewMotion TextViewMotion::with_stream_fade_easing(motion::Easing easing) const {
  auto m = *this;
  m.stream_fade_easing = std::move(easing);
  return m;
}

// The pointer leads into this frame, so it must not outlive it; null means the leaf has no fade.
const std::vector<std::pair<ByteRange, float>>*
StreamFadeFrame::find(const TextLeafKey& key) const {
  for (const auto& [k, ranges] : leaves)
    if (k == key)
      return &ranges;
  return nullptr;
}

// Merges edits made between two records: appends at 40 and then 25 leave offset 25, while a
// replacement outranks any append.
void FadeChange::append_from(size_t at) {
  if (kind == Kind::Replaced)
    return;
  offset = kind == Kind::Appended ? std::min(offset, at) : at;
  kind = Kind::Appended;
}

void StreamFadeTracker::set_motion(TextViewMotion motion) {
  // The pending change goes too, so nothing noted under the old motion starts a fade later.
  if (motion.stream_fade_duration <= Duration::zero()) {
    leaves_.clear();
    change = {};
  }
  motion_ = std::move(motion);
}

// Splits [from, to) into adjoining units without gaps. Blanks stay with the word before them, and
// leading blanks with the first word: "ab cd" gives {0, 3} and {3, 5}.
std::vector<ByteRange> fade_units(std::string_view text, size_t from, size_t to) {
  std::vector<ByteRange> units;
  size_t s = from;
  bool word = false;
  char32_t prev = 0;
  for (size_t q = from; q < to; q += utf8::sequence_len(text[q])) {
    const char32_t c = utf8::decode(text, q);
    const bool blank = unicode::is_white_space(c);
    const bool ideo = is_ideographic(c);
    if (!word) {
      word = !blank;
    } else if (!blank) {
      const bool starts = ideo ? q > s : unicode::is_white_space(prev) || is_ideographic(prev);
      if (starts) {
        units.push_back({s, q});
        s = q;
      }
    }
    prev = c;
  }
  if (s < to)
    units.push_back({s, to});
  return units;
}

// Expects the documents before and after the noted change. A leaf's unchanged prefix keeps its
// running fades; only the bytes after it start new ones, so "Hello wor" becoming "Hello world"
// adds {9, 11}.
void StreamFadeTracker::record(const document::ParsedDocument& old,
                               const document::ParsedDocument& now_doc, Instant now) {
  // Taken before the early returns, so that a change is never applied twice.
  const FadeChange taken = std::exchange(change, FadeChange{});
  if (!fading()) {
    leaves_.clear();
    return;
  }
  if (taken.kind == FadeChange::Kind::None)
    return;
  if (taken.kind == FadeChange::Kind::Replaced) {
    leaves_.clear();
    return;
  }
  const auto fresh = tail_leaves(now_doc, taken.offset, false);
  if (fresh.empty())
    return;
  // The leaves run backwards by block but forwards within one, so neither end is sure to hold the
  // smallest start.
  size_t min_start = fresh.front().first.source_start;
  for (const auto& [k, _] : fresh)
    min_start = std::min(min_start, k.source_start);
  const auto shown = tail_leaves(old, min_start, true);

  for (const auto& [key, leaf] : fresh) {
    size_t p = 0;
    for (const auto& [k, old_leaf] : shown)
      if (k == key) {
        p = TextLeaf::common_prefix_len(leaf, old_leaf);
        break;
      }
    auto entry =
        std::find_if(leaves_.begin(), leaves_.end(), [&](const auto& e) { return e.first == key; });
    if (entry == leaves_.end())
      entry = leaves_.insert(leaves_.end(), {key, {}});
    auto& segments = entry->second;
    // Cuts running fades back to the unchanged prefix: with p at 9, {6, 12} becomes {6, 9}, and
    // {10, 12} ends up empty and is erased below.
    for (auto& seg : segments)
      seg.range.end = std::min(seg.range.end, p);
    std::erase_if(segments, [](const Segment& seg) { return seg.range.start >= seg.range.end; });

    const size_t n = leaf.text.size();
    if (p >= n)
      continue;
    const auto stagger = motion_.stream_fade_stagger;
    if (stagger <= Duration::zero()) {
      segments.push_back({{p, n}, now});
      continue;
    }
    const auto units = fade_units(leaf.text, p, n);
    const auto count = static_cast<Duration::rep>(units.size());
    // Staggers only if the last unit starts within one fade's duration, otherwise all start
    // together. At 300 ms with a 40 ms stagger, 8 units are staggered (the last at 280 ms) but 9
    // are not (320 ms).
    const Duration step =
        motion_.stream_fade_duration >= stagger * (count - 1) ? stagger : Duration::zero();
    for (size_t i = 0; i < units.size(); ++i)
      segments.push_back({units[i], now + step * static_cast<Duration::rep>(i)});
  }
  std::erase_if(leaves_, [](const auto& e) { return e.second.empty(); });
}

// Changes the tracker as well as reading it: finished segments are removed, and reduced motion
// discards every fade for good. Null means that no fade is left.
std::shared_ptr<const StreamFadeFrame> StreamFadeTracker::frame(Instant now, bool reduce_motion) {
  if (leaves_.empty())
    return nullptr;
  if (reduce_motion || !fading()) {
    leaves_.clear();
    return nullptr;
  }
  motion::Timing timing;
  timing.duration = motion_.stream_fade_duration;
  timing.easing = motion_.stream_fade_easing;
  auto out = std::make_shared<StreamFadeFrame>();
  for (auto& [key, segments] : leaves_) {
    std::vector<std::pair<ByteRange, float>> amounts;
    std::erase_if(segments, [&](const Segment& seg) {
      // A staggered unit may start after `now`; it is held at the beginning of its fade.
      const Duration elapsed = now > seg.start ? now - seg.start : Duration::zero();
      const auto sample = timing.sample(elapsed);
      if (sample.is_finished())
        return true;
      amounts.emplace_back(seg.range, std::clamp(1.0f - sample.value, 0.0f, 1.0f));
      return false;
    });
    if (!amounts.empty())
      out->leaves.emplace_back(key, std::move(amounts));
  }
  std::erase_if(leaves_, [](const auto& e) { return e.second.empty(); });
  if (out->leaves.empty())
    return nullptr;
  return out;
}

} // namespace plume_base::text::stream_fade
