/*
 * Finds the word or the line around a byte offset in UTF-8 text. Both lookups first move the
 * offset back to the start of its character. The word lookup then passes that character and two
 * lazy walks, one to each side, to word_range_from_chars, while the line lookup searches for
 * newline bytes.
 */
#include "plume_base/text_boundary.h"

#include <algorithm>

#include "plume_base/unicode.h"

namespace plume_base::text_boundary {

namespace {

// The characters of valid UTF-8 from a byte offset: forwards from it, or backwards (nearest
// first) from it.
class Chars {
public:
  Chars(std::string_view text, size_t at, bool backward)
      : text_(text), at_(at), backward_(backward) {}
  struct iterator {
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    std::string_view text;
    size_t at = 0; // forwards: start of the next character; backwards: its end
    bool backward = false;
    char32_t operator*() const {
      return utf8::decode(text, backward ? utf8::previous_start(text, at) : at);
    }
    iterator& operator++() {
      // Going backwards, the start of the character just read is also the end of the one before
      // it.
      at = backward ? utf8::previous_start(text, at) : at + utf8::sequence_len(text[at]);
      return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const {
      return backward ? at == 0 : at >= text.size();
    }
  };
  iterator begin() const { return {text_, at_, backward_}; }
  std::default_sentinel_t end() const { return {}; }

private:
  std::string_view text_;
  size_t at_;
  bool backward_;
};

size_t char_start(std::string_view text, size_t index) {
  // An offset past the end becomes the text's size. Inside a character it steps back: in "aé",
  // offset 2 becomes 1.
  index = std::min(index, text.size());
  while (index > 0 && index < text.size() && utf8::is_continuation(text[index]))
    --index;
  return index;
}

} // namespace

CharClass char_class(char32_t c) {
  if (c == U'_' || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') ||
      (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0x24F) || (c >= 0x300 && c <= 0x36F) ||
      (c >= 0x400 && c <= 0x4FF) || (c >= 0x1E00 && c <= 0x1EFF))
    return CharClass::Word;
  // Tested before white space, which in Unicode includes these two.
  if (c == U'\n' || c == U'\r')
    return CharClass::LineBreak;
  if (unicode::is_white_space(c))
    return CharClass::Space;
  return CharClass::Other;
}

std::optional<ByteRange> word_range_at(std::string_view text, size_t index) {
  index = char_start(text, index);
  if (index >= text.size())
    return std::nullopt;
  char32_t c = utf8::decode(text, index);
  return word_range_from_chars(index, c, Chars(text, index, true),
                               Chars(text, index + utf8::sequence_len(text[index]), false));
}

ByteRange line_range_at(std::string_view text, size_t index) {
  index = char_start(text, index);
  size_t start = 0;
  if (index > 0) {
    // Starting at index - 1 leaves out a newline at index itself, which ends its own line: in
    // "ab\ncd", offset 2 gives {0, 2} and offset 3 gives {3, 5}.
    size_t feed = text.rfind('\n', index - 1);
    if (feed != std::string_view::npos)
      start = feed + 1;
  }
  size_t end = text.find('\n', index);
  return {start, end == std::string_view::npos ? text.size() : end};
}

} // namespace plume_base::text_boundary
