// The text field's conversions and boundary searches over its rope: line slicing, clipping an
// offset to a character boundary, offsets to points, characters and language-server positions
// and back, the word under the pointer, replacement, and the double- and triple-click ranges.
//
// Every operation accepts any offset a caller can produce: offsets past the end are clamped to
// the length, offsets inside a character are clipped, rows past the last give the length or an
// empty line. Nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plume_base/byte_range.h"
#include "plume_base/rope.h"

namespace plume_base::input::rope_ext {

using rope::Direction;
using rope::Rope;

// A buffer position as (row, byte column).
using TextPoint = rope::Point;

// A language-server position. The character counts Unicode scalar values from the line's start
// (not UTF-16 code units), in both directions of conversion.
struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
  bool operator==(const Position&) const = default;
};

// The row's text without its line feed; empty at or past the line count.
Rope slice_line(const Rope& text, size_t row);
// The offset just past the row's text (before its line feed); the length past the last row.
size_t line_end_offset(const Rope& text, size_t row);
// The offset clamped to the length and, inside a character, moved to its start (Backward) or to
// the next character's start (Forward).
size_t clip_offset(const Rope& text, size_t offset, Direction direction);
// Both ends on character boundaries, the start clipped backward and the end forward; a range
// given backwards is the empty range at its start.
ByteRange clip_range(const Rope& text, ByteRange range);
// The point of the offset, clipped backward.
TextPoint offset_to_point(const Rope& text, size_t offset);
// The row of the offset and the characters of that row before it.
Position offset_to_position(const Rope& text, size_t offset);
// The offset of the position; the character is clamped to the line's characters, a line past the
// last gives the length.
size_t position_to_offset(const Rope& text, Position position);
// The offset after that many characters; the length when there are fewer.
size_t char_index_to_offset(const Rope& text, size_t index);
// Characters before the offset clipped forward (an offset inside a character counts it).
size_t offset_to_char_index(const Rope& text, size_t offset);
// The character that begins at the offset; none at or past the end or inside a character.
std::optional<char32_t> char_at(const Rope& text, size_t offset);
// The run of alphabetic, numeric (Nd, Nl, No) and underscore characters around the offset, the
// run before it included; none at or past the end or when the run is empty.
std::optional<ByteRange> word_range(const Rope& text, size_t offset);
// Replaces the range, its start clipped backward and its end forward, by the text (valid UTF-8).
// An end before the start is taken as the start.
void replace(Rope& text, ByteRange range, std::string_view with);

// The ranges a double click and a triple click select.
struct TextSelector {
  // The line of the offset, from its start to its end before the line feed.
  static ByteRange line_range(const Rope& text, size_t offset);
  // The same-class run around the character at the offset (see text_boundary); none at the end.
  static std::optional<ByteRange> word_range(const Rope& text, size_t offset);
};

} // namespace plume_base::input::rope_ext
