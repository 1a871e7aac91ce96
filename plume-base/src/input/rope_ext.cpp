/*
 * Converts between byte offsets, character indexes and line positions in a rope, and finds words
 * and lines around an offset. Offsets are bytes and may fall inside a multi-byte character, so
 * several functions first clip them to a character boundary. The direction matters: starts go
 * backward and ends go forward, so a range grows to cover whole characters.
 */
#include "plume_base/input/rope_ext.h"

#include <algorithm>

#include "plume_base/text_boundary.h"
#include "plume_base/unicode.h"
#include "plume_base/utf8.h"

namespace plume_base::input::rope_ext {

namespace {

bool is_word_char(char32_t c) {
  return c == U'_' || unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// Bytes of the run of word characters at the start of the characters.
size_t word_run_bytes(Rope::Chars chars) {
  // Follows the direction of the iterator it is given, so the same count serves both sides of an
  // offset.
  size_t bytes = 0;
  for (char32_t c : chars) {
    if (!is_word_char(c))
      break;
    bytes += utf8::encoded_len(c);
  }
  return bytes;
}

} // namespace

Rope slice_line(const Rope& text, size_t row) {
  if (row >= text.line_count())
    return Rope();
  return text.slice({text.line_start(row), text.line_end(row)});
}

size_t line_end_offset(const Rope& text, size_t row) {
  return text.line_end(row);
}

size_t clip_offset(const Rope& text, size_t offset, Direction direction) {
  return text.clip(offset, direction);
}

// With a two-byte character at 0..2, the range 1..2 becomes 0..2. An empty or reversed range stays
// empty at its clipped start instead of growing over a character.
ByteRange clip_range(const Rope& text, ByteRange range) {
  size_t start = text.clip(range.start, Direction::Backward);
  size_t end = range.end <= range.start ? start : text.clip(range.end, Direction::Forward);
  return {start, end};
}

TextPoint offset_to_point(const Rope& text, size_t offset) {
  return text.offset_to_point(offset);
}

Position offset_to_position(const Rope& text, size_t offset) {
  offset = text.clip(offset, Direction::Backward);
  TextPoint point = text.offset_to_point(offset);
  // The column is in bytes, so the line's start is offset minus column, and the characters between
  // are counted. On a line "é=1", byte 3 is character 2.
  size_t chars = text.offset_to_char(offset) - text.offset_to_char(offset - point.column);
  return {static_cast<uint32_t>(point.row), static_cast<uint32_t>(chars)};
}

// Accepts positions outside the text: a line too far down gives the end of the text, and a
// character too far right stops at the end of its line.
size_t position_to_offset(const Rope& text, Position position) {
  if (position.line >= text.line_count())
    return text.len();
  size_t first = text.offset_to_char(text.line_start(position.line));
  size_t last = text.offset_to_char(text.line_end(position.line));
  return text.char_to_offset(first + std::min<size_t>(position.character, last - first));
}

size_t char_index_to_offset(const Rope& text, size_t index) {
  return text.char_to_offset(index);
}

// An offset inside a character counts that character as passed: byte 1 of a leading "é" gives
// index 1.
size_t offset_to_char_index(const Rope& text, size_t offset) {
  return text.offset_to_char(text.clip(offset, Direction::Forward));
}

std::optional<char32_t> char_at(const Rope& text, size_t offset) {
  return text.char_at(offset);
}

// Joins the word characters on both sides, so an offset just after a word still finds it: 3 in
// "foo bar" gives 0..3. The end of the text gives nothing, even right after a word.
std::optional<ByteRange> word_range(const Rope& text, size_t offset) {
  if (offset >= text.len())
    return std::nullopt;
  offset = text.clip(offset, Direction::Backward);
  size_t prefix = word_run_bytes(text.chars(offset, Direction::Backward));
  size_t suffix = word_run_bytes(text.chars(offset, Direction::Forward));
  if (prefix + suffix == 0)
    return std::nullopt;
  return ByteRange{offset - prefix, offset + suffix};
}

void replace(Rope& text, ByteRange range, std::string_view with) {
  size_t start = text.clip(range.start, Direction::Backward);
  // A reversed range becomes an insertion at its start: 5..2 inserts at 5.
  size_t end = std::max(start, text.clip(range.end, Direction::Forward));
  text.replace({start, end}, with);
}

ByteRange TextSelector::line_range(const Rope& text, size_t offset) {
  size_t row = text.offset_to_point(offset).row;
  return {text.line_start(row), text.line_end(row)};
}

// Unlike the free word_range, this starts from the character at the offset and leaves the extent
// to text_boundary. The forward characters begin after that one, so it is not passed twice.
std::optional<ByteRange> TextSelector::word_range(const Rope& text, size_t offset) {
  offset = text.clip(offset, Direction::Backward);
  std::optional<char32_t> c = text.char_at(offset);
  if (!c)
    return std::nullopt;
  return text_boundary::word_range_from_chars(
      offset, *c, text.chars(offset, Direction::Backward),
      text.chars(offset + utf8::encoded_len(*c), Direction::Forward));
}

} // namespace plume_base::input::rope_ext
