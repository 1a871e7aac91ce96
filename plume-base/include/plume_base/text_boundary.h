// The kit's word and line boundaries for double-click words and triple-click lines.
//
// A word here is a run of characters of one class: word characters (underscore, ASCII letters
// and digits, Latin-1 and Latin Extended letters, combining diacritics, Cyrillic), or white space
// other than line breaks. A line break, punctuation, a Greek letter or an ideograph is a word of
// its own. A run extends at most 128 characters to either side of the clicked character.
#pragma once

#include <cstddef>
#include <optional>
#include <ranges>
#include <string_view>

#include "plume_base/byte_range.h"
#include "plume_base/utf8.h"

namespace plume_base::text_boundary {

enum class CharClass { Word, LineBreak, Space, Other };

CharClass char_class(char32_t c);

inline constexpr size_t kWordExtensionLimit = 128;

// The word around the character at the index (an index inside a character counts as that
// character's start); none at the end of the text.
std::optional<ByteRange> word_range_at(std::string_view text, size_t index);

// The line holding the index, without its line feed.
ByteRange line_range_at(std::string_view text, size_t index);

// The word around character c that begins at `offset`, given the characters before it (nearest
// first) and those after it. The range always holds c.
template <std::ranges::input_range Before, std::ranges::input_range After>
ByteRange word_range_from_chars(size_t offset, char32_t c, Before&& before, After&& after) {
  ByteRange range{offset, offset + utf8::encoded_len(c)};
  CharClass cls = char_class(c);
  if (cls != CharClass::Word && cls != CharClass::Space)
    return range;
  size_t n = 0;
  for (char32_t p : before) {
    if (n++ == kWordExtensionLimit || char_class(p) != cls)
      break;
    range.start -= utf8::encoded_len(p);
  }
  n = 0;
  for (char32_t q : after) {
    if (n++ == kWordExtensionLimit || char_class(q) != cls)
      break;
    range.end += utf8::encoded_len(q);
  }
  return range;
}

} // namespace plume_base::text_boundary
