// Unicode segmentation and character properties: grapheme clusters and words (UAX #29), line
// break opportunities (UAX #14), and the properties the text code tests.
//
// Segmentation works on contiguous UTF-8 and answers byte offsets into it. The rope variants copy
// the window they are given out of the rope first and answer byte offsets of the rope. Each
// thread keeps one break iterator per kind and points it at the text of each call. Windows must
// be shorter than 2 GiB.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "plume_base/byte_range.h"
#include "plume_base/rope.h"

namespace plume_base::unicode {

// White_Space.
bool is_white_space(char32_t c);
// Alphabetic.
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);

// The ends of the extended grapheme clusters of the text, ascending; the last is its length.
std::vector<size_t> grapheme_ends(std::string_view text);

// A line break opportunity: a line may end at `offset` (after the text before it). Mandatory
// after a line break character.
struct LineBreak {
  size_t offset = 0;
  bool mandatory = false;
  bool operator==(const LineBreak&) const = default;
};
// The break opportunities after the start of the text, ascending; the last is at its length.
std::vector<LineBreak> line_breaks(std::string_view text);

// The last break opportunity at or before `offset`, after the start of the text; none when there
// is none. The same opportunities as line_breaks gives for the text, found from near the offset.
std::optional<size_t> last_line_break_at_or_before(std::string_view text, size_t offset);

// The word-boundary segments of the text, in order, covering it without gaps: words, runs of
// spaces, and punctuation each form segments.
std::vector<ByteRange> word_segments(std::string_view text);

// The same over a range of a rope (clamped to it, widened to character boundaries); offsets are
// offsets of the rope.
std::vector<size_t> grapheme_ends(const rope::Rope& text, ByteRange range);
std::vector<LineBreak> line_breaks(const rope::Rope& text, ByteRange range);
std::vector<ByteRange> word_segments(const rope::Rope& text, ByteRange range);

} // namespace plume_base::unicode
