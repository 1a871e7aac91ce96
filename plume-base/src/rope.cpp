/*
 * Stores UTF-8 text as a tree of small chunks, each with a summary of its bytes, characters,
 * UTF-16 units and lines. A query searches the tree by one of these running totals, then scans
 * inside the one chunk it found, which converts between byte offsets, points, characters and
 * UTF-16 units. Edits go through replace, which changes a chunk in place, splits it in two, or
 * rebuilds the touched stretch between the untouched parts of the tree. All of this relies on
 * chunks starting and ending at character boundaries and on summaries that match their bytes
 * exactly.
 */
#include "plume_base/rope.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plume_base/utf8.h"

namespace plume_base::rope {

namespace {

using detail::Chunk;
using detail::kChunkMax;
using detail::kChunkMin;
using Tree = Rope::Tree;

// Unlike assert, this also stops the process in builds with NDEBUG.
[[noreturn]] void misuse(const char* what) {
  std::fprintf(stderr, "rope: %s\n", what);
  std::abort();
}

// Seeks the tree by byte offset.
struct Bytes {
  size_t value = 0;
  void add_summary(const TextSummary& s) { value += s.bytes; }
  auto operator<=>(const Bytes&) const = default;
};

using detail::ByteCounts;

// Counts the bytes that matter sixteen at a time: each lane of a vector counts up to 255
// matches before the lanes are added up.
using Bytes16 = signed char __attribute__((vector_size(16)));

ByteCounts count_bytes(std::string_view s) {
  ByteCounts c;
  size_t i = 0, n = s.size();
  while (i + 16 <= n) {
    Bytes16 cont{}, supp{}, feeds{};
    // A true comparison gives -1 in its lane, so subtracting it adds one. After 255 rounds a lane
    // may hold 0xFF, which the unsigned casts below read as 255; one more round could wrap it to
    // zero.
    for (int k = 0; k < 255 && i + 16 <= n; ++k, i += 16) {
      Bytes16 v;
      std::memcpy(&v, s.data() + i, 16);
      cont -= v < -64;              // 0x80..0xBF
      supp -= (v >= -16) & (v < 0); // 0xF0..0xFF
      feeds -= v == '\n';
    }
    for (int k = 0; k < 16; ++k) {
      c.continuation += static_cast<unsigned char>(cont[k]);
      c.supplementary += static_cast<unsigned char>(supp[k]);
      c.line_feeds += static_cast<unsigned char>(feeds[k]);
    }
  }
  // The last 0 to 15 bytes, with the same three tests.
  for (; i < n; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    c.continuation += (b & 0xC0) == 0x80;
    c.supplementary += b >= 0xF0;
    c.line_feeds += b == '\n';
  }
  return c;
}

// The same counts for eight bytes at a time in a 64-bit word, for scans that stop early: each
// helper leaves at most the top bit of every byte set, and `bytes_set` adds those bits up.
constexpr uint64_t kTopBits = 0x8080808080808080ULL;

// memcpy allows an address that is not aligned for a 64-bit word. The byte order does not matter,
// because the helpers just count bytes.
uint64_t load(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// The shift turns each marked byte into 1, and the multiplication sums all eight bytes into the
// top one; the sum is at most 8, so it cannot overflow.
size_t bytes_set(uint64_t top_bits) {
  return static_cast<size_t>(((top_bits >> 7) * 0x0101010101010101ULL) >> 56);
}
// Shifting left by one brings bit 6 of each byte under its bit 7, so a top bit survives for the
// pattern 10xxxxxx: 0xA9 is marked, 0xC3 is not. Bits that spill in from the neighbouring byte
// land at the bottom and are masked off.
uint64_t continuation_bytes(uint64_t v) {
  return v & ~(v << 1) & kTopBits;
}
// Marks bytes whose top four bits are all set, the lead bytes of four-byte characters, which take
// two units in UTF-16.
uint64_t supplementary_leads(uint64_t v) {
  return v & (v << 1) & (v << 2) & (v << 3) & kTopBits;
}

// The offset of the first character start at or after `at` (chunks never split a character).
size_t skip_continuation(std::string_view s, size_t at) {
  while (at < s.size() && utf8::is_continuation(s[at]))
    ++at;
  return at;
}

// Moves k back to the start of the character holding it (chunks never split a character).
size_t back_to_char_start(std::string_view chunk, size_t k) {
  // An offset equal to the chunk's size is left alone, as the end of a chunk is a boundary
  // already.
  while (k > 0 && k < chunk.size() && utf8::is_continuation(chunk[k]))
    --k;
  return k;
}

// New chunks leave room for some typing, so that the first edits of a loaded text do not split
// chunks (and, with them, the full nodes a bulk build makes).
constexpr size_t kChunkFill = kChunkMax - kChunkMax / 16;

// Cuts text into chunks of nearly equal size, never inside a character.
void push_chunks(Tree::Builder& builder, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    size_t remaining = text.size() - at;
    // Both divisions round up. If kChunkFill were 120, 250 bytes would need 3 pieces and be cut
    // into 84, 83 and 83 rather than 120, 120 and a short 10.
    size_t pieces = (remaining + kChunkFill - 1) / kChunkFill;
    size_t end = at + (remaining + pieces - 1) / pieces;
    // Moving back keeps the piece within kChunkFill. The bytes given up are shared out again,
    // because the next round counts its pieces afresh.
    while (end < text.size() && utf8::is_continuation(text[end]))
      --end;
    std::string_view piece = text.substr(at, end - at);
    builder.push_with([piece](Chunk& chunk) {
      chunk.assign(piece);
      return TextSummary::of(piece);
    });
    at = end;
  }
}

} // namespace

// Each character has exactly one byte that is not a continuation byte. An a, a line feed, a
// two-byte and a four-byte character make 8 bytes with 4 continuation bytes: 4 chars, 5 UTF-16
// units, 1 line feed and 6 bytes on the last line.
TextSummary TextSummary::of(std::string_view text) {
  ByteCounts c = count_bytes(text);
  TextSummary s;
  s.bytes = text.size();
  s.chars = text.size() - c.continuation;
  s.utf16 = s.chars + c.supplementary;
  s.lines = c.line_feeds;
  s.last_line_bytes = c.line_feeds > 0 ? text.size() - text.rfind('\n') - 1 : text.size();
  return s;
}

namespace detail {

Chunk::Chunk(std::string_view text) {
  assign(text);
}

// The text must not point into this chunk's own bytes, as memcpy does not allow an overlap.
void Chunk::assign(std::string_view text) {
  assert(text.size() <= kChunkMax);
  len = static_cast<uint16_t>(text.size());
  std::memcpy(bytes, text.data(), text.size());
}

// The length used is this chunk's own, so len has to be set before the call.
void Chunk::copy_from(const Chunk& o) {
  std::memcpy(bytes, o.bytes, len);
}

void Chunk::splice(size_t start, size_t end, std::string_view with) {
  size_t new_len = len - (end - start) + with.size();
  assert(start <= end && end <= len && new_len <= kChunkMax);
  // The tail moves before the new bytes are written, or they could overwrite it; memmove, since
  // its old and new places may overlap. With len 10, replacing bytes 2 to 5 by two bytes moves the
  // 5-byte tail from 5 to 4 and gives len 9.
  std::memmove(bytes + start + with.size(), bytes + end, len - end);
  std::memcpy(bytes + start, with.data(), with.size());
  len = static_cast<uint16_t>(new_len);
}

} // namespace detail

Rope::Rope(std::string_view text) {
  assert(utf8::is_valid(text));
  Tree::Builder builder;
  push_chunks(builder, text);
  tree_ = builder.finish();
}

// At the seam between two chunks this picks the later one and chunk_ending_at_or_after the
// earlier. With chunks of 100 and 80 bytes, offset 100 gives the second chunk here, with
// before.bytes 100, and the first chunk there, with before.bytes 0.
Rope::Tree::Found Rope::chunk_containing(size_t offset) const {
  return tree_.find([offset](const TextSummary& s) { return s.bytes > offset; });
}

Rope::Tree::Found Rope::chunk_ending_at_or_after(size_t offset) const {
  return tree_.find([offset](const TextSummary& s) { return s.bytes >= offset; });
}

bool Rope::is_char_boundary(size_t offset) const {
  size_t total = len();
  if (offset == 0 || offset == total)
    return true;
  if (offset > total)
    return false;
  Tree::Found f = chunk_containing(offset);
  // A chunk starts with a whole character, so the one byte at the offset decides.
  return !utf8::is_continuation(f.item->text()[offset - f.before.bytes]);
}

// Moves an offset inside a character to its start or, going forward, to its end: offset 2 in a
// leading four-byte character becomes 0 or 4. Neither search has to leave the chunk, and an offset
// past the text becomes its length.
size_t Rope::clip(size_t offset, Direction direction) const {
  size_t total = len();
  if (offset >= total)
    return total;
  Tree::Found f = chunk_containing(offset);
  std::string_view text = f.item->text();
  size_t k = offset - f.before.bytes;
  if (direction == Direction::Backward)
    return f.before.bytes + back_to_char_start(text, k);
  while (k < text.size() && utf8::is_continuation(text[k]))
    ++k;
  return f.before.bytes + k;
}

std::optional<char32_t> Rope::char_at(size_t offset) const {
  if (offset >= len())
    return std::nullopt;
  Tree::Found f = chunk_containing(offset);
  std::string_view text = f.item->text();
  size_t k = offset - f.before.bytes;
  // An offset inside a character has no character of its own; it is not rounded to the start as
  // clip would do.
  if (utf8::is_continuation(text[k]))
    return std::nullopt;
  return utf8::decode(text, k);
}

size_t Rope::line_start(size_t row) const {
  if (row == 0)
    return 0;
  TextSummary total = summary();
  if (row > total.lines)
    return total.bytes;
  // Row n starts just after the n-th line feed, so this finds the chunk holding that feed. For row
  // 5 with 3 feeds before the chunk, the loop steps past the second feed inside it.
  Tree::Found f = tree_.find([row](const TextSummary& s) { return s.lines >= row; });
  std::string_view text = f.item->text();
  size_t at = 0;
  for (size_t n = row - f.before.lines; n > 0; --n)
    at = text.find('\n', at) + 1;
  return f.before.bytes + at;
}

// The end excludes the line feed itself. The last row has none and ends with the text.
size_t Rope::line_end(size_t row) const {
  if (row >= summary().lines)
    return len();
  return line_start(row + 1) - 1;
}

Rope::Located Rope::locate(size_t offset) const {
  Tree::Found f = chunk_containing(std::min(offset, len()));
  if (!f.item)
    return {};
  std::string_view text = f.item->text();
  // An offset inside a character is taken as the character's start, which the conversions built on
  // locate inherit.
  size_t k = back_to_char_start(text, std::min(offset - f.before.bytes, text.size()));
  Located at{f.before, text.substr(0, k), {}};
  // Count whichever side of the offset is shorter; the chunk's summary gives the other.
  if (k <= text.size() / 2) {
    at.head_counts = count_bytes(at.head);
  } else {
    ByteCounts tail = count_bytes(text.substr(k));
    // Bytes minus chars is the chunk's count of continuation bytes, and utf16 minus chars its
    // count of four-byte characters. In a chunk of 100 bytes and 90 chars whose tail has 4
    // continuation bytes, the head has 6.
    at.head_counts.continuation = f.summary.bytes - f.summary.chars - tail.continuation;
    at.head_counts.supplementary = f.summary.utf16 - f.summary.chars - tail.supplementary;
    at.head_counts.line_feeds = f.summary.lines - tail.line_feeds;
  }
  return at;
}

Point Rope::offset_to_point(size_t offset) const {
  Located at = locate(offset);
  size_t feeds = at.head_counts.line_feeds;
  // Without a line feed in the head, the line began in an earlier chunk, whose open last line
  // counts towards the column: 20 bytes there and 15 in the head give column 35. Columns are
  // bytes, not characters.
  if (feeds == 0)
    return {at.before.lines, at.before.last_line_bytes + at.head.size()};
  return {at.before.lines + feeds, at.head.size() - at.head.rfind('\n') - 1};
}

size_t Rope::point_to_offset(Point point) const {
  if (point.row >= line_count())
    return len();
  size_t start = line_start(point.row);
  size_t end = line_end(point.row);
  // A column past the line's end becomes the line's end, and one inside a character its start.
  return clip(start + std::min(point.column, end - start), Direction::Backward);
}

size_t Rope::offset_to_char(size_t offset) const {
  Located at = locate(offset);
  return at.before.chars + at.head.size() - at.head_counts.continuation;
}

size_t Rope::char_to_offset(size_t chars) const {
  if (chars >= len_chars())
    return len();
  Tree::Found f = tree_.find([chars](const TextSummary& s) { return s.chars > chars; });
  std::string_view text = f.item->text();
  // Whole words of eight bytes first; a character may straddle the last word skipped.
  size_t left = chars - f.before.chars, at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    // Each byte that is not a continuation starts a character. With 10 characters to go in ASCII
    // text, the first word takes 8, the second would take too many, and the loop below steps over
    // the last 2.
    size_t starts = 8 - bytes_set(continuation_bytes(load(text.data() + at)));
    if (starts > left)
      break;
    left -= starts;
  }
  for (at = skip_continuation(text, at); left > 0; --left)
    at += utf8::sequence_len(text[at]);
  return f.before.bytes + at;
}

size_t Rope::offset_to_utf16(size_t offset) const {
  Located at = locate(offset);
  return at.before.utf16 + at.head.size() - at.head_counts.continuation +
         at.head_counts.supplementary;
}

size_t Rope::utf16_to_offset(size_t units) const {
  if (units >= len_utf16())
    return len();
  Tree::Found f = tree_.find([units](const TextSummary& s) { return s.utf16 > units; });
  std::string_view text = f.item->text();
  size_t left = units - f.before.utf16, at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t v = load(text.data() + at);
    // A four-byte character counts with both its units in the word that holds its lead byte, even
    // if its other bytes lie in the next word; skip_continuation then passes over those.
    size_t word_units = 8 - bytes_set(continuation_bytes(v)) + bytes_set(supplementary_leads(v));
    if (word_units > left)
      break;
    left -= word_units;
  }
  for (at = skip_continuation(text, at); left > 0;) {
    size_t n = utf8::sequence_len(text[at]);
    size_t width = n == 4 ? 2 : 1;
    if (width > left) // the second unit of a surrogate pair: the character's start
      break;
    left -= width;
    at += n;
  }
  return f.before.bytes + at;
}

Rope Rope::slice(ByteRange range) const {
  size_t total = len();
  size_t end = std::min(range.end, total);
  size_t start = std::min(range.start, end);
  Rope out = *this;
  // The tail goes first, because removing the head would shift the offsets of the tail.
  out.remove({end, total});
  out.remove({0, start});
  return out;
}

std::string Rope::to_string() const {
  return text_in({0, len()});
}

std::string Rope::text_in(ByteRange range) const {
  size_t end = std::min(range.end, len());
  size_t start = std::min(range.start, end);
  std::string out;
  out.reserve(end - start);
  for (std::string_view piece : chunks(start)) {
    // The piece that reaches the end of the range is cut to fit. An empty range ends here too,
    // having added nothing.
    if (out.size() + piece.size() >= end - start) {
      out.append(piece.substr(0, end - start - out.size()));
      break;
    }
    out.append(piece);
  }
  return out;
}

// With equal lengths, a shared prefix as long as the text means equal texts, and subtrees the two
// ropes share are skipped unread.
bool Rope::operator==(const Rope& other) const {
  return tree_.same_root(other.tree_) || (len() == other.len() && common_prefix(other) == len());
}

namespace {

// The bytes two trees of chunks share from their start (reversed: from their end). Both texts
// are read as streams of chunks; whenever both streams have used up their chunks at the same
// distance from where they started, the subtrees that follow are compared by identity first.
size_t shared_run(const Rope::Tree& ta, const Rope::Tree& tb, bool reverse) {
  struct Side {
    Rope::Tree::NodeWalk walk;
    std::string_view rest; // the unread part of the current chunk
    // The next chunk into `rest`; false at the end.
    bool load() {
      if (walk.done())
        return false;
      // Opens nodes down to the next chunk, which must be done before item() can be read.
      while (!walk.is_item())
        walk.open();
      rest = walk.item().text();
      walk.skip();
      return true;
    }
  };
  Side a{Rope::Tree::NodeWalk(ta, reverse), {}}, b{Rope::Tree::NodeWalk(tb, reverse), {}};
  size_t shared = 0;
  for (;;) {
    // Both streams stand at the same distance from their start here, so equal node ids mean equal
    // text at equal places and the whole subtree counts as shared.
    if (a.rest.empty() && b.rest.empty()) {
      if (a.walk.done() || b.walk.done())
        return shared;
      if (!a.walk.is_item() && !b.walk.is_item()) {
        if (a.walk.id() == b.walk.id()) {
          shared += a.walk.summary().bytes;
          a.walk.skip();
          b.walk.skip();
          continue;
        }
        // Opening the taller node, or both at equal height, brings the walks to nodes of the same
        // height, where a common subtree can show up.
        const int ha = a.walk.height(), hb = b.walk.height();
        if (ha >= hb)
          a.walk.open();
        if (hb >= ha)
          b.walk.open();
        continue;
      }
    }
    if ((a.rest.empty() && !a.load()) || (b.rest.empty() && !b.load()))
      return shared;
    // Chunk seams of the two trees need not line up. With 100 and 60 unread bytes, 60 are
    // compared, 40 stay in the first rest, and the second side loads its next chunk.
    const size_t n = std::min(a.rest.size(), b.rest.size());
    const char* pa = reverse ? a.rest.data() + a.rest.size() - n : a.rest.data();
    const char* pb = reverse ? b.rest.data() + b.rest.size() - n : b.rest.data();
    if (std::memcmp(pa, pb, n) != 0) {
      // memcmp found a difference within these n bytes, so the loops below stop without a bounds
      // check.
      size_t k = 0;
      if (reverse)
        while (pa[n - 1 - k] == pb[n - 1 - k])
          ++k;
      else
        while (pa[k] == pb[k])
          ++k;
      return shared + k;
    }
    shared += n;
    if (reverse) {
      a.rest.remove_suffix(n);
      b.rest.remove_suffix(n);
    } else {
      a.rest.remove_prefix(n);
      b.rest.remove_prefix(n);
    }
  }
}

} // namespace

// The result counts bytes and may end inside a character: the sequences C3 A9 and C3 A8 share one
// byte. Clip it before passing it to replace, which aborts on such an offset. The same holds for
// common_suffix.
size_t Rope::common_prefix(const Rope& other) const {
  return tree_.same_root(other.tree_) ? len() : shared_run(tree_, other.tree_, false);
}

size_t Rope::common_suffix(const Rope& other) const {
  return tree_.same_root(other.tree_) ? len() : shared_run(tree_, other.tree_, true);
}

Rope::ChunkAt Rope::chunk_at(size_t offset) const {
  Tree::Found f = chunk_containing(std::min(offset, len()));
  if (!f.item)
    return {};
  return {f.item->text(), f.before.bytes};
}

// The range must lie in the text with both ends at character boundaries; otherwise the process is
// aborted before anything changes. After that check there are three ways, from cheap to costly:
// edit one chunk in place, split it in two, or rebuild the touched chunks.
void Rope::replace(ByteRange range, std::string_view text) {
  assert(utf8::is_valid(text));
  // At a seam this picks the earlier chunk, so text inserted there is appended to it.
  Tree::Found first = chunk_ending_at_or_after(range.start);
  size_t chunk_end = first.item ? first.before.bytes + first.item->len : 0;
  bool in_chunk = first.item && range.start <= range.end && range.end <= chunk_end;
  auto boundary_in_chunk = [&](size_t offset) {
    size_t k = offset - first.before.bytes;
    // The size is tested first, since there is no byte to read at the end of the chunk.
    return k == first.item->len || !utf8::is_continuation(first.item->bytes[k]);
  };
  if (in_chunk ? !boundary_in_chunk(range.start) || !boundary_in_chunk(range.end)
               : range.start > range.end || range.end > len() || !is_char_boundary(range.start) ||
                     !is_char_boundary(range.end))
    misuse("replace: range outside the text or inside a character");
  if (range.empty() && text.empty())
    return;

  // Most edits stay inside one chunk that keeps a healthy size: edit it where it lies, and
  // update its counts from the bytes that went and came rather than from the whole chunk.
  if (in_chunk) {
    size_t new_len = first.item->len - range.len() + text.size();
    bool only_chunk = first.item->len == len();
    // An empty result is left to the rebuild, which drops the chunk. A short one may stay when it
    // is the whole text and has no neighbour to join.
    if (new_len > 0 && new_len <= kChunkMax && (new_len >= kChunkMin || only_chunk)) {
      tree_.update([at = range.start](const TextSummary& s) { return s.bytes >= at; },
                   [&](Chunk& chunk, const TextSummary& before, const TextSummary& old) {
                     size_t a = range.start - before.bytes, b = range.end - before.bytes;
                     // Counted before the splice, which overwrites these bytes.
                     TextSummary gone = TextSummary::of(chunk.text().substr(a, b - a));
                     TextSummary came = TextSummary::of(text);
                     chunk.splice(a, b, text);
                     TextSummary s;
                     s.bytes = chunk.len;
                     s.chars = old.chars - gone.chars + came.chars;
                     s.utf16 = old.utf16 - gone.utf16 + came.utf16;
                     s.lines = old.lines - gone.lines + came.lines;
                     // The last line cannot be worked out from sums, as the edit may add or remove
                     // the final line feed, so it is found again from the end.
                     s.last_line_bytes =
                         s.lines > 0 ? chunk.len - chunk.text().rfind('\n') - 1 : chunk.len;
                     return s;
                   });
      return;
    }
    // A chunk that outgrows its room splits in two within its leaf.
    if (new_len > kChunkMax && new_len <= 2 * kChunkMax - 8) {
      std::string_view old = first.item->text();
      size_t a = range.start - first.before.bytes, b = range.end - first.before.bytes;
      // The joined text is built outside the tree, because both halves are read from it after the
      // chunk has been overwritten.
      char joined[2 * kChunkMax];
      std::memcpy(joined, old.data(), a);
      std::memcpy(joined + a, text.data(), text.size());
      std::memcpy(joined + a + text.size(), old.data() + b, old.size() - b);
      std::string_view all(joined, new_len);
      size_t half = new_len / 2;
      while (utf8::is_continuation(all[half]))
        --half;
      // Still finds the same chunk after the update: the text before s0 is unchanged and the first
      // half is not empty.
      auto at_chunk = [s0 = first.before.bytes](const TextSummary& s) { return s.bytes > s0; };
      tree_.update(at_chunk, [&](Chunk& chunk, const TextSummary&, const TextSummary&) {
        chunk.assign(all.substr(0, half));
        return TextSummary::of(chunk.text());
      });
      tree_.insert_after(at_chunk, Chunk(all.substr(half)), TextSummary::of(all.substr(half)));
      return;
    }
  }

  // Otherwise rebuild the chunks the range touches (with a neighbour when they would be short)
  // and splice them between the untouched parts of the tree.
  size_t total = len();
  size_t s0 = first.item ? first.before.bytes : 0;
  Tree::Found last = chunk_ending_at_or_after(range.end);
  size_t e1 = last.item ? last.before.bytes + last.item->len : 0;
  // The middle is what remains of the first chunk, the new text and what remains of the last. With
  // three chunks of 100 bytes, replacing 50 to 250 by 10 bytes gives s0 0, e1 300 and a middle of
  // 110 bytes.
  std::string middle = text_in({s0, range.start});
  middle += text;
  middle += text_in({range.end, e1});
  if (middle.size() < kChunkMin) {
    // The previous chunk is preferred, and the next is used at the start of the text. The range s0
    // to e1 grows with the middle, or the neighbour's text would appear twice.
    if (s0 > 0) {
      Tree::Found prev = chunk_ending_at_or_after(s0);
      middle.insert(0, prev.item->text());
      s0 = prev.before.bytes;
    } else if (e1 < total) {
      Tree::Found next = chunk_containing(e1);
      middle += next.item->text();
      e1 += next.item->len;
    }
  }
  // s0 and e1 are chunk seams, so prefix and suffix take whole chunks. Both are taken before tree_
  // is replaced.
  auto cursor = tree_.cursor<Bytes>();
  cursor.seek(Bytes{s0}, sum_tree::Bias::Right);
  Tree out = cursor.prefix();
  cursor.seek(Bytes{e1}, sum_tree::Bias::Right);
  Tree after = cursor.suffix();
  Tree::Builder builder;
  push_chunks(builder, middle);
  out.append(builder.finish());
  out.append(after);
  tree_ = std::move(out);
}

Rope::Chunks Rope::chunks(size_t offset, Direction direction) const {
  return Chunks(this, offset, direction);
}

// The first piece is cut at the offset: forward it runs from there to the chunk's end, backward
// from the chunk's start up to it. Pieces are views into the rope's chunks, so the rope must not
// be edited during the walk.
Rope::Chunks::iterator Rope::Chunks::begin() const {
  iterator it;
  it.rope_ = rope_;
  it.direction_ = direction_;
  size_t offset = std::min(offset_, rope_->len());
  if (direction_ == Direction::Forward) {
    Tree::Found f = rope_->chunk_containing(offset);
    if (f.item) {
      it.piece_ = f.item->text().substr(offset - f.before.bytes);
      it.piece_start_ = offset;
    }
  } else if (offset > 0) {
    Tree::Found f = rope_->chunk_ending_at_or_after(offset);
    it.piece_ = f.item->text().substr(0, offset - f.before.bytes);
    it.piece_start_ = f.before.bytes;
  }
  return it;
}

// Each step searches the tree again from the edge of the current piece. That edge is a seam, so
// the forward search takes the chunk after it and the backward search the one before it. At the
// end the piece stays empty.
Rope::Chunks::iterator& Rope::Chunks::iterator::operator++() {
  if (direction_ == Direction::Forward) {
    size_t next = piece_start_ + piece_.size();
    piece_ = {};
    if (next < rope_->len()) {
      Tree::Found f = rope_->chunk_containing(next);
      piece_ = f.item->text();
      piece_start_ = next;
    }
  } else {
    piece_ = {};
    if (piece_start_ > 0) {
      Tree::Found f = rope_->chunk_ending_at_or_after(piece_start_);
      piece_ = f.item->text();
      piece_start_ = f.before.bytes;
    }
  }
  return *this;
}

Rope::Chars Rope::chars(size_t offset, Direction direction) const {
  return Chars(Chunks(this, clip(offset, Direction::Backward), direction));
}

Rope::Chars::iterator Rope::Chars::begin() const {
  iterator it;
  it.direction_ = chunks_.direction_;
  it.chunk_ = chunks_.begin();
  it.done_ = false;
  // Going forward, at_ is the start of the current character; going backward, it is the end. Hence
  // the walk begins at 0 or at the size of the piece.
  it.at_ = it.direction_ == Direction::Forward ? 0 : (*it.chunk_).size();
  it.load();
  return it;
}

// Reads the character at at_ into current_, moving to the next chunk first when the piece is used
// up. It leaves at_ on the current character, which operator++ relies on to step past it.
void Rope::Chars::iterator::load() {
  if (chunk_ == std::default_sentinel) {
    done_ = true;
    return;
  }
  std::string_view piece = *chunk_;
  if (direction_ == Direction::Forward) {
    if (at_ == piece.size()) {
      ++chunk_;
      at_ = 0;
      if (chunk_ == std::default_sentinel) {
        done_ = true;
        return;
      }
      piece = *chunk_;
    }
    current_ = utf8::decode(piece, at_);
  } else {
    if (at_ == 0) {
      ++chunk_;
      if (chunk_ == std::default_sentinel) {
        done_ = true;
        return;
      }
      piece = *chunk_;
      at_ = piece.size();
    }
    current_ = utf8::decode(piece, utf8::previous_start(piece, at_));
  }
}

// Must not be called once the walk is done, as it reads the current piece. In a piece of a
// one-byte and a two-byte character, at_ goes 0, 1, 3 forward and 3, 1, 0 backward, and load then
// turns to the next chunk.
Rope::Chars::iterator& Rope::Chars::iterator::operator++() {
  std::string_view piece = *chunk_;
  if (direction_ == Direction::Forward)
    at_ += utf8::sequence_len(piece[at_]);
  else
    at_ = utf8::previous_start(piece, at_);
  load();
  return *this;
}

} // namespace plume_base::rope
