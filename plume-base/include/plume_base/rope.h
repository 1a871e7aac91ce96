// The text buffer of every text field: UTF-8 text in a persistent summary tree of chunks.
//
// Copying a Rope copies one pointer; the copy keeps its text while the original is edited, also
// when it is read on another thread. Positions are byte offsets. Lengths in bytes, characters
// (Unicode scalar values) and UTF-16 code units and the line count are kept per chunk, so every
// conversion between byte offsets and rows, characters or UTF-16 units costs a descent of the
// tree plus a scan of one chunk of at most about 1 KiB. Lines end at line feed only; a carriage
// return is an ordinary character.
//
// The text is valid UTF-8: text from outside (files, clipboard, input methods) is converted
// before it reaches an edit. Reading operations accept any offset: offsets past the end are
// clamped to the length and an offset inside a character stands for that character's start.
// Edits take offsets on character boundaries; anything else is a programming error and stops
// the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "plume_base/byte_range.h"
#include "plume_base/sum_tree.h"

namespace plume_base::rope {

// Counts over a stretch of text.
struct TextSummary {
  size_t bytes = 0;
  size_t chars = 0;           // Unicode scalar values
  size_t utf16 = 0;           // UTF-16 code units
  size_t lines = 0;           // line feeds
  size_t last_line_bytes = 0; // bytes after the last line feed (all of them without one)

  TextSummary& operator+=(const TextSummary& o) {
    bytes += o.bytes;
    chars += o.chars;
    utf16 += o.utf16;
    last_line_bytes = o.lines > 0 ? o.last_line_bytes : last_line_bytes + o.last_line_bytes;
    lines += o.lines;
    return *this;
  }
  static TextSummary of(std::string_view text);
  bool operator==(const TextSummary&) const = default;
};

// A position as (row, byte column); rows count from 0.
struct Point {
  size_t row = 0;
  size_t column = 0;
  auto operator<=>(const Point&) const = default;
};

enum class Direction { Backward, Forward };

namespace detail {

inline constexpr size_t kChunkMax = 1024;
inline constexpr size_t kChunkMin = kChunkMax / 4;

// Counts of the bytes of a text that the summaries are made of.
struct ByteCounts {
  size_t continuation = 0;  // 10xxxxxx: bytes that continue a character
  size_t supplementary = 0; // 11110xxx: leads of characters past U+FFFF (two UTF-16 units)
  size_t line_feeds = 0;
};

// Up to kChunkMax bytes of text that never split a character.
struct Chunk {
  using Summary = TextSummary;
  Chunk() {} // leaves the bytes uninitialised: leaves allocate twelve of these
  explicit Chunk(std::string_view text);
  Chunk(const Chunk& o) : len(o.len) { copy_from(o); }
  Chunk& operator=(const Chunk& o) {
    len = o.len;
    copy_from(o);
    return *this;
  }
  TextSummary summary() const { return TextSummary::of(text()); }
  std::string_view text() const { return {bytes, len}; }
  void assign(std::string_view text);
  // Replaces bytes [start, end) by `with`; the result must fit.
  void splice(size_t start, size_t end, std::string_view with);

  uint16_t len = 0;
  char bytes[kChunkMax];

private:
  void copy_from(const Chunk& o);
};

} // namespace detail

class Rope {
public:
  using Tree = sum_tree::SumTree<detail::Chunk>;

  Rope() = default;
  // Builds the rope bottom-up, in time linear in the text's length.
  explicit Rope(std::string_view text);

  size_t len() const { return summary().bytes; }
  size_t len_chars() const { return summary().chars; }
  size_t len_utf16() const { return summary().utf16; }
  // Line feeds plus one: an empty text has one line, a text ending in a line feed an empty last.
  size_t line_count() const { return summary().lines + 1; }
  bool empty() const { return len() == 0; }
  TextSummary summary() const { return tree_.summary(); }

  // The same text. Parts the two ropes share (a copy and its edited original share all but the
  // edited chunks) are passed over without reading them.
  bool operator==(const Rope& other) const;
  // How many bytes the two texts share at their start (end), read the same way: shared parts
  // are passed over without reading them, so after an edit of a copy both cost about the edited
  // chunks. Either can reach into the other's run when one text is a prefix of the other.
  size_t common_prefix(const Rope& other) const;
  size_t common_suffix(const Rope& other) const;

  // True at 0, at the length and at the start of every character; false past the end.
  bool is_char_boundary(size_t offset) const;
  // The offset clamped to the length and, inside a character, moved to that character's start
  // (Backward) or to the next character's start (Forward).
  size_t clip(size_t offset, Direction direction) const;
  // The character that begins at the offset; none at or past the end or inside a character.
  std::optional<char32_t> char_at(size_t offset) const;

  // Start of a row; the length for rows at or past the line count.
  size_t line_start(size_t row) const;
  // End of a row's text, before its line feed; the length for rows at or past the line count.
  size_t line_end(size_t row) const;

  Point offset_to_point(size_t offset) const;
  // The offset of a point; the column is clamped to the row's text, rows past the last give the
  // length.
  size_t point_to_offset(Point point) const;
  // Characters before the offset.
  size_t offset_to_char(size_t offset) const;
  // The offset after that many characters; the length when there are fewer.
  size_t char_to_offset(size_t chars) const;
  // UTF-16 code units before the offset.
  size_t offset_to_utf16(size_t offset) const;
  // The offset of the character that holds that code unit (its start, also for the second unit
  // of a surrogate pair); the length for indices past the end.
  size_t utf16_to_offset(size_t units) const;

  // The text of a range as a rope sharing this rope's chunks (the range is clamped to the length
  // and its ends must lie on character boundaries).
  Rope slice(ByteRange range) const;
  std::string to_string() const;
  std::string text_in(ByteRange range) const;

  // The chunk that holds the offset (the last one at the length) and the offset of its start.
  struct ChunkAt {
    std::string_view text;
    size_t start = 0;
  };
  ChunkAt chunk_at(size_t offset) const;

  // Replaces a range by text. Both ends must lie on character boundaries within the text.
  void replace(ByteRange range, std::string_view text);
  void insert(size_t offset, std::string_view text) { replace({offset, offset}, text); }
  void remove(ByteRange range) { replace(range, {}); }

  // The chunks from an offset: forwards, the text from the offset to the end in pieces; backwards,
  // the text from the start to the offset in pieces, last piece first.
  class Chunks {
  public:
    class iterator {
    public:
      using value_type = std::string_view;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      std::string_view operator*() const { return piece_; }
      iterator& operator++();
      void operator++(int) { ++*this; }
      bool operator==(std::default_sentinel_t) const { return piece_.empty(); }

    private:
      friend class Chunks;
      const Rope* rope_ = nullptr;
      Direction direction_ = Direction::Forward;
      size_t piece_start_ = 0;
      std::string_view piece_;
    };
    iterator begin() const;
    std::default_sentinel_t end() const { return {}; }

  private:
    friend class Rope;
    Chunks(const Rope* rope, size_t offset, Direction direction)
        : rope_(rope), offset_(offset), direction_(direction) {}
    const Rope* rope_;
    size_t offset_;
    Direction direction_;
  };
  Chunks chunks(size_t offset = 0, Direction direction = Direction::Forward) const;

  // The characters from an offset: forwards, the character there and those after it; backwards,
  // the characters before it, nearest first. An offset inside a character counts as its start.
  class Chars {
  public:
    class iterator {
    public:
      using value_type = char32_t;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      char32_t operator*() const { return current_; }
      iterator& operator++();
      void operator++(int) { ++*this; }
      bool operator==(std::default_sentinel_t) const { return done_; }

    private:
      friend class Chars;
      void load();
      Chunks::iterator chunk_;
      size_t at_ = 0; // forwards: next byte to decode; backwards: end of the next character
      char32_t current_ = 0;
      Direction direction_ = Direction::Forward;
      bool done_ = true;
    };
    iterator begin() const;
    std::default_sentinel_t end() const { return {}; }

  private:
    friend class Rope;
    explicit Chars(Chunks chunks) : chunks_(chunks) {}
    Chunks chunks_;
  };
  Chars chars(size_t offset = 0, Direction direction = Direction::Forward) const;

private:
  // The counts before the chunk that holds an offset, and the chunk's text before the offset
  // (clamped, and moved back to a character start).
  struct Located {
    TextSummary before;
    std::string_view head;
    detail::ByteCounts head_counts;
  };
  Located locate(size_t offset) const;
  Tree::Found chunk_containing(size_t offset) const;
  Tree::Found chunk_ending_at_or_after(size_t offset) const;

  Tree tree_;
};

} // namespace plume_base::rope
