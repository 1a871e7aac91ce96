// The rope against a plain std::string: random edits, then every count and conversion compared
// with a straightforward scan of the string.
#include "plume_base/rope.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/rope_ext.h"

namespace rope_model_test {

namespace {

using plume_base::ByteRange;
using plume_base::rope::Direction;
using plume_base::rope::Point;
using plume_base::rope::Rope;

// The end of the text counts as no continuation byte, so it is a valid boundary and stops a
// forward clip.
bool continuation(const std::string& s, size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// Offsets past the end become the length first. Inside "é", offset 1 goes to 0 backward and to 2
// forward. The backward walk relies on valid UTF-8, whose first byte is never a continuation byte;
// otherwise it would run below zero.
size_t clip_in(const std::string& s, size_t o, Direction d) {
  o = std::min(o, s.size());
  while (continuation(s, o))
    o += d == Direction::Forward ? 1 : -1;
  return o;
}

// Reference answers, from tables built by one scan of the string.
class Reference {
public:
  explicit Reference(const std::string& text) : s(text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size(), chars = 0, lines = 0;
    char_starts_.resize(n);
    units_before_char_.resize(n);
    line_starts_.resize(n);
    // Each pass writes the next free slot of every table, but a counter moves on only when the
    // byte really starts a character or ends a line. Other writes are overwritten later or cut off
    // at the end. No counter can exceed i, so n slots are enough.
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = bytes[i];
      bool starts = (b & 0xC0) != 0x80;
      char_starts_[chars] = i;
      units_before_char_[chars] = units_;
      chars += starts;
      // A lead byte of 0xF0 or more opens a four-byte character, which takes two UTF-16 units;
      // other lead bytes add one and continuation bytes none.
      units_ += starts + (b >= 0xF0);
      // Holds the start of the row after each line feed. Row 0 has no entry: "ab\ncd" gives just
      // {3}.
      line_starts_[lines] = i + 1;
      lines += b == '\n';
    }
    char_starts_.resize(chars);
    units_before_char_.resize(chars);
    line_starts_.resize(lines);
  }

  size_t clip(size_t o, Direction d) const { return clip_in(s, o, d); }
  size_t chars() const { return char_starts_.size(); }
  size_t utf16() const { return units_; }
  // Counts line feeds, which is one less than the number of rows and also the index of the last
  // row.
  size_t lines() const { return line_starts_.size(); }
  // Characters and UTF-16 units before o, clipped backward.
  size_t chars_before(size_t o) const {
    // Without this clip, an offset inside a character would count that character as lying before
    // it.
    o = clip(o, Direction::Backward);
    return std::lower_bound(char_starts_.begin(), char_starts_.end(), o) - char_starts_.begin();
  }
  size_t utf16_before(size_t o) const {
    size_t n = chars_before(o);
    // The end of the text has no table entry of its own, so the total stands in for it.
    return n == chars() ? units_ : units_before_char_[n];
  }
  Point point(size_t o) const {
    o = clip(o, Direction::Backward);
    // The number of row starts at or before o is the row itself, because row 0 is not in the
    // table. In "ab\ncd", offset 2 gives row 0, column 2, and offset 3 gives row 1, column 0.
    // Columns are bytes.
    size_t row =
        std::upper_bound(line_starts_.begin(), line_starts_.end(), o) - line_starts_.begin();
    return {row, o - line_start(row)};
  }
  size_t line_start(size_t row) const {
    // Row lines() is still a real row, the last one; rows after it start at the end of the text.
    return row > lines() ? s.size() : row == 0 ? 0 : line_starts_[row - 1];
  }
  // One byte before the next row's start is the line feed, so a carriage return stays within its
  // line.
  size_t line_end(size_t row) const { return row >= lines() ? s.size() : line_starts_[row] - 1; }
  size_t char_to_offset(size_t n) const { return n >= chars() ? s.size() : char_starts_[n]; }
  size_t utf16_to_offset(size_t u) const {
    // Also covers the empty text, where the total is 0, so the k - 1 below cannot underflow.
    if (u >= units_)
      return s.size();
    // Finds the first character that starts after unit u, then steps back one. For "a𝄞b" the table
    // is {0, 1, 3}; u = 2 gives k = 2, hence character 1 at byte 1, so a unit in the middle of a
    // pair maps to the start of its character.
    size_t k = std::upper_bound(units_before_char_.begin(), units_before_char_.end(), u) -
               units_before_char_.begin();
    return char_starts_[k - 1];
  }
  // Decodes up to n characters. From an offset inside a character, going forward begins with that
  // whole character and going backward begins with the one before it.
  std::vector<char32_t> chars_from(size_t o, Direction d, size_t n) const {
    std::vector<char32_t> out;
    size_t k = chars_before(o);
    for (; out.size() < n; d == Direction::Forward ? ++k : --k) {
      if (d == Direction::Forward ? k >= chars() : k == 0)
        break;
      size_t at = char_starts_[d == Direction::Forward ? k : k - 1];
      auto b = static_cast<unsigned char>(s[at]);
      size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // The mask keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. For
      // "é", C3 A9, that is 3, and 3 << 6 | 0x29 gives U+00E9.
      char32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
      for (size_t i = 1; i < len; ++i)
        c = c << 6 | (static_cast<unsigned char>(s[at + i]) & 0x3F);
      out.push_back(c);
    }
    return out;
  }

  // A reference, not a copy: the string must outlive this object and stay unchanged, or the tables
  // no longer fit it.
  const std::string& s;

private:
  std::vector<uint32_t> char_starts_, units_before_char_, line_starts_;
  size_t units_ = 0;
};

// Pieces of text the edits are made of: every UTF-8 length, CR LF pairs and runs of line feeds.
const char* const kPieces[] = {"a", "Z", "_",    " ",  "\t",     "é",  "ж",        "€", "中",
                               "𝄞", "😀", "\r\n", "\n", "\n\n\n", "\r", "fn x() {", "}"};

// Only whole pieces are joined, so the result is valid UTF-8. A "\r" may still land before a "\n"
// and form a new pair.
std::string random_text(std::mt19937_64& rng, size_t pieces) {
  std::string out;
  for (size_t i = 0; i < pieces; ++i)
    out += kPieces[rng() % std::size(kPieces)];
  return out;
}

// Checks every count, and every conversion at a few random offsets, against the string.
void expect_agrees(const Rope& rope, const std::string& s, std::mt19937_64& rng) {
  // The ASSERTs below return from this function only, so callers that loop must look at
  // HasFatalFailure to stop.
  Reference ref(s);
  ASSERT_EQ(rope.len(), s.size());
  ASSERT_EQ(rope.len_chars(), ref.chars());
  ASSERT_EQ(rope.len_utf16(), ref.utf16());
  ASSERT_EQ(rope.line_count(), ref.lines() + 1);
  ASSERT_EQ(rope.to_string(), s);

  for (int k = 0; k < 3; ++k) {
    // Reaches up to 3 bytes past the end, and keeps the modulus above zero for an empty text.
    size_t o = rng() % (s.size() + 4);
    SCOPED_TRACE("offset " + std::to_string(o) + " of " + std::to_string(s.size()));
    size_t back = ref.clip(o, Direction::Backward);
    size_t forward = ref.clip(o, Direction::Forward);
    ASSERT_EQ(rope.clip(o, Direction::Backward), back);
    ASSERT_EQ(rope.clip(o, Direction::Forward), forward);
    ASSERT_EQ(rope.is_char_boundary(o), o <= s.size() && !continuation(s, o));

    Point p = rope.offset_to_point(o);
    ASSERT_EQ(p, ref.point(o));
    ASSERT_EQ(rope.point_to_offset(p), back);
    ASSERT_EQ(rope.line_start(p.row), ref.line_start(p.row));
    ASSERT_EQ(rope.line_end(p.row), ref.line_end(p.row));
    ASSERT_EQ(rope.offset_to_char(o), ref.chars_before(o));
    ASSERT_EQ(rope.offset_to_utf16(o), ref.utf16_before(o));
    // This one clips forward, so a character the offset lies in is counted: offset 1 in "éa" gives
    // 1, while offset_to_char gives 0.
    ASSERT_EQ(plume_base::input::rope_ext::offset_to_char_index(rope, o),
              ref.chars_before(forward));
    // No clipping here: an offset inside a character, or at or past the end, yields nothing.
    ASSERT_EQ(rope.char_at(o).has_value(), o < s.size() && !continuation(s, o));

    // Points with columns past the line end and rows past the last line are clamped.
    size_t row = rng() % (ref.lines() + 3);
    size_t column = rng() % 40;
    // The column is in bytes, so after being held to the line's end it may fall inside a character
    // and is then clipped backward.
    size_t expected = row > ref.lines()
                          ? s.size()
                          : ref.clip(std::min(ref.line_start(row) + column, ref.line_end(row)),
                                     Direction::Backward);
    ASSERT_EQ(rope.point_to_offset({row, column}), expected) << row << ":" << column;
    ASSERT_EQ(rope.line_start(row), ref.line_start(row));
    ASSERT_EQ(rope.line_end(row), ref.line_end(row));

    size_t n = rng() % (ref.chars() + 3);
    ASSERT_EQ(rope.char_to_offset(n), ref.char_to_offset(n)) << n;
    size_t u = rng() % (ref.utf16() + 3);
    ASSERT_EQ(rope.utf16_to_offset(u), ref.utf16_to_offset(u)) << u;

    for (Direction d : {Direction::Forward, Direction::Backward}) {
      std::vector<char32_t> got;
      for (char32_t ch : rope.chars(o, d)) {
        if (got.size() == 6)
          break;
        got.push_back(ch);
      }
      ASSERT_EQ(got, ref.chars_from(o, d, 6));
    }
    // Rebuilding the whole text is costly, so it is done for one offset per call.
    if (k == 0) {
      std::string ahead, behind;
      for (std::string_view piece : rope.chunks(o))
        ahead.append(piece);
      // Backward chunks come nearest first, but each still reads forward, so each goes in front of
      // those already gathered.
      for (std::string_view piece : rope.chunks(o, Direction::Backward))
        behind.insert(0, piece);
      // Not clipped to a boundary: the chunks are expected to split at the raw byte, even inside a
      // character.
      size_t cut = std::min(o, s.size());
      ASSERT_EQ(ahead, s.substr(cut));
      ASSERT_EQ(behind, s.substr(0, cut));
    }
  }
}

// One random edit, applied to both. Rope::replace takes boundaries; rope_ext::replace takes any
// offsets and clips them, so a quarter of the edits go through it with raw offsets.
void random_edit(Rope& rope, std::string& s, std::mt19937_64& rng, size_t soft_max) {
  // Below 45 it is a pure insertion, 45 to 79 a deletion of up to 23 bytes and 80 to 96 a small
  // replacement. 97 and 98 put 500 to 8499 pieces in place of up to a third of the text, and 99
  // only deletes up to a third.
  unsigned r = rng() % 100;
  // Over the soft limit nine edits in ten become such deletions, which draws the size back without
  // capping it.
  if (s.size() > soft_max && r < 90)
    r = 99; // a large deletion
  size_t a = rng() % (s.size() + 1);
  size_t span = r < 45 ? 0 : r < 97 ? rng() % 24 : rng() % (s.size() / 3 + 1);
  std::string with = r < 45 || (r >= 80 && r < 97) ? random_text(rng, 1 + rng() % 8)
                     : r >= 97 && r < 99           ? random_text(rng, 500 + rng() % 8000)
                                                   : std::string();
  size_t b = a + span;
  if (rng() % 4 == 0) {
    // An empty range inside a character widens to the whole of it, so even an "insertion" can
    // remove a character: a = b = 1 in "é" replaces bytes 0..2.
    size_t start = clip_in(s, a, Direction::Backward);
    size_t end = std::max(start, clip_in(s, b, Direction::Forward));
    plume_base::input::rope_ext::replace(rope, {a, b}, with);
    s.replace(start, end - start, with);
    return;
  }
  size_t start = clip_in(s, a, Direction::Backward);
  size_t end = std::max(start, clip_in(s, b, Direction::Forward));
  rope.replace({start, end}, with);
  s.replace(start, end - start, with);
}

TEST(RopeModel, RandomEditsAgreeWithAStringAndSnapshotsKeepTheirText) {
  std::mt19937_64 rng(20240611);
  std::string s = random_text(rng, 4000);
  Rope rope(s);

  // Snapshots are read on a second thread while this one keeps editing.
  std::mutex mutex;
  std::vector<std::pair<Rope, std::string>> snapshots;
  std::atomic<bool> done{false}, mismatch{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    // The reader has its own generator because the main thread is using the other one, and a
    // generator cannot be shared without locking.
    std::mt19937_64 local(1);
    while (!done.load()) {
      std::pair<Rope, std::string> snap;
      {
        // The lock covers only the copying of one pair; the slow checks run on that copy while the
        // editing goes on.
        std::lock_guard lock(mutex);
        if (snapshots.empty())
          continue;
        snap = snapshots[local() % snapshots.size()];
      }
      const auto& [old, text] = snap;
      size_t o = local() % (text.size() + 1);
      Reference ref(text);
      // A mismatch is only noted here; the main thread reports it after the join.
      if (old.to_string() != text || old.len_chars() != ref.chars() ||
          old.offset_to_point(o) != ref.point(o) || old.offset_to_utf16(o) != ref.utf16_before(o))
        mismatch = true;
      reads++;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  for (int step = 0; step < 100000; ++step) {
    random_edit(rope, s, rng, 16000);
    SCOPED_TRACE("step " + std::to_string(step));
    expect_agrees(rope, s, rng);
    // Leaves the loop rather than the test, because the reader must still be joined: destroying a
    // running std::thread ends the process.
    if (::testing::Test::HasFatalFailure())
      break;
    if (step % 500 == 0) {
      // Appending may move the whole vector while the reader is indexing it.
      std::lock_guard lock(mutex);
      snapshots.emplace_back(rope, s);
    }
  }
  // Makes sure the reader has done real work. After a fatal failure it must not wait, since a
  // failure at step 0 leaves no snapshot and the count would stay at 0.
  while (reads.load() < 100 && !::testing::Test::HasFatalFailure())
    std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_FALSE(mismatch.load());
  for (const auto& [old, text] : snapshots)
    ASSERT_EQ(old.to_string(), text);
}

TEST(RopeModel, LargeTextsAgreeThroughDeeperTrees) {
  std::mt19937_64 rng(99);
  std::string s = random_text(rng, 300000); // about 1 MB: four levels of nodes
  Rope rope(s);
  // This copy has to keep its text through all the edits made to the other rope.
  Rope original = rope;
  std::string original_text = s;
  for (int step = 0; step < 1500; ++step) {
    random_edit(rope, s, rng, 2'000'000);
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(rope.len(), s.size());
    // A full comparison scans the whole text, so only every 25th step makes one; the length is
    // checked each time.
    if (step % 25 == 0)
      expect_agrees(rope, s, rng);
    if (::testing::Test::HasFatalFailure())
      break;
  }
  expect_agrees(rope, s, rng);
  EXPECT_EQ(original.to_string(), original_text);

  // A slice shares the chunks and reads like the substring.
  size_t a = rope.clip(s.size() / 3, Direction::Backward);
  size_t b = rope.clip(2 * s.size() / 3, Direction::Forward);
  Rope part = rope.slice({a, b});
  expect_agrees(part, s.substr(a, b - a), rng);
  EXPECT_EQ(rope.text_in({a, b}), s.substr(a, b - a));
}

TEST(RopeModel, Utf16PositionsClampAndNeverSplitASurrogatePair) {
  // a, U+1D11E (4 bytes, 2 units), b: 6 bytes, 4 units.
  Rope text("a𝄞b");
  struct Row {
    // The same number is tried once as a byte offset and once as a UTF-16 unit index.
    size_t in, bytes_to_utf16, utf16_to_bytes;
  };
  const Row rows[] = {
      {0, 0, 0}, {1, 1, 1},    {2, 1, 1}, // unit 2 is the second half of the pair
      {3, 1, 5}, {5, 3, 6},               // byte 3 lies inside the character
      {6, 4, 6}, {1000, 4, 6},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(text.offset_to_utf16(r.in), r.bytes_to_utf16) << r.in;
    EXPECT_EQ(text.utf16_to_offset(r.in), r.utf16_to_bytes) << r.in;
  }
}

TEST(RopeModel, EmptyAndTinyTexts) {
  std::mt19937_64 rng(3);
  Rope rope;
  std::string s;
  expect_agrees(rope, s, rng);
  EXPECT_EQ(rope.line_count(), 1u);
  // An empty rope yields no chunk at all, not one empty chunk.
  EXPECT_EQ(rope.chunks().begin(), std::default_sentinel);
  EXPECT_EQ(rope.chars().begin(), std::default_sentinel);
  EXPECT_EQ(rope.chars(0, Direction::Backward).begin(), std::default_sentinel);
  // The text is 3 bytes, so removing 0..3 empties the rope again and it still matches the
  // untouched string.
  rope.insert(0, "é\n");
  rope.remove({0, 3});
  EXPECT_TRUE(rope.empty());
  for (int step = 0; step < 2000; ++step) {
    random_edit(rope, s, rng, 300);
    expect_agrees(rope, s, rng);
    if (::testing::Test::HasFatalFailure())
      break;
  }
}

} // namespace

TEST(RopeModel, EqualityAgreesWithTheTexts) {
  std::mt19937_64 rng(7);
  const std::string s = random_text(rng, 300000);
  const Rope original(s);
  // A copy edited and edited back holds the same text in a different tree; a rope built anew
  // from the text shares nothing; each differs from the original after a one-byte change
  // anywhere, also one that keeps the length.
  Rope copy = original;
  EXPECT_TRUE(copy == original);
  EXPECT_TRUE(Rope(s) == original);
  std::string t = s;
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const size_t at = copy.clip(rng() % (t.size() + 1), Direction::Backward);
    const std::string piece = random_text(rng, 1 + rng() % 40);
    copy.insert(at, piece);
    t.insert(at, piece);
    EXPECT_FALSE(copy == original);
    // Step 0 is undone, which makes the texts equal again in an edited tree. Step 1 is kept, so
    // from then on the copy is longer and must compare unequal.
    if (step % 3 == 0) {
      copy.remove({at, at + piece.size()});
      t.erase(at, piece.size());
    }
    ASSERT_EQ(copy == original, t == s);
    ASSERT_EQ(original == copy, t == s);
  }
  Rope back(t);
  EXPECT_TRUE(back == copy);
  for (size_t at : {size_t{0}, s.size() / 2, s.size() - 1}) {
    // An ASCII byte, so that the changed text stays UTF-8.
    const bool last = at + 1 == s.size();
    // Walks to a one-byte character, backward from the last position so as not to run off the end,
    // forward from the others.
    while (static_cast<unsigned char>(s[at]) >= 0x80)
      at += last ? -1 : 1;
    std::string changed = s;
    changed[at] = changed[at] == 'x' ? 'y' : 'x';
    EXPECT_FALSE(Rope(changed) == original) << at;
    Rope edited = original;
    const size_t start = edited.clip(at, Direction::Backward);
    const size_t end = edited.clip(start + 1, Direction::Forward);
    edited.replace({start, end}, std::string(end - start, 'x'));
    // If the byte was already an x the edit changes nothing, so the expected answer comes from the
    // text itself.
    EXPECT_EQ(edited == original, edited.to_string() == s) << at;
  }
  EXPECT_TRUE(Rope() == Rope(""));
  EXPECT_FALSE(Rope() == Rope("a"));
}

// The bytes two texts share at either end, for copies edited apart (which share most of their
// trees) and for ropes built anew, against the strings.
TEST(RopeModel, CommonPrefixAndSuffixAgreeWithTheTexts) {
  std::mt19937_64 rng(11);
  const std::string s = random_text(rng, 200000);
  const Rope original(s);
  // Compares bytes, so the count may stop inside a character: "𝄞" and "😀" share their first byte,
  // F0, and have a common prefix of 1.
  const auto shared = [](const std::string& a, const std::string& b, bool from_end) {
    size_t n = 0;
    while (n < a.size() && n < b.size() &&
           (from_end ? a[a.size() - 1 - n] == b[b.size() - 1 - n] : a[n] == b[n]))
      ++n;
    return n;
  };
  Rope copy = original;
  std::string t = s;
  for (int step = 0; step < 200; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const size_t at = copy.clip(rng() % (t.size() + 1), Direction::Backward);
    // Clipping backward cannot put the end before `at`, which is itself a boundary.
    const size_t end = copy.clip(std::min(t.size(), at + rng() % 3000), Direction::Backward);
    const std::string piece = step % 4 == 0 ? std::string() : random_text(rng, 1 + rng() % 40);
    copy.replace({at, end}, piece);
    t.replace(at, end - at, piece);
    // The conditional makes a temporary in both cases, and the const reference keeps it alive
    // until the end of the step.
    const Rope& other = step % 10 == 0 ? Rope(t) : copy;
    // Asked both ways round, since the answer must not depend on which rope is the argument.
    ASSERT_EQ(original.common_prefix(other), shared(s, t, false));
    ASSERT_EQ(other.common_prefix(original), shared(s, t, false));
    ASSERT_EQ(original.common_suffix(other), shared(s, t, true));
    ASSERT_EQ(other.common_suffix(original), shared(s, t, true));
  }
  EXPECT_EQ(original.common_prefix(original), s.size());
  EXPECT_EQ(Rope().common_suffix(original), 0u);
}

} // namespace rope_model_test
