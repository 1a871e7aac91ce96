#include "plume_base/text/inline_flow.h"

#include "plume_base/utf8.h"

#include <algorithm>
#include <optional>

namespace plume_base::text::inline_flow {

bool is_word_char(char32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return true;
  switch (c) {
  case '!':
  case '"':
  case '#':
  case '$':
  case '%':
  case '\'':
  case ')':
  case ',':
  case '-':
  case '.':
  case ':':
  case ';':
  case '=':
  case '@':
  case ']':
  case '^':
  case '_':
  case '}':
  case '~':
  case 0x00A0:
  case 0x00BB:
  case 0x2011:
  case 0x2018:
  case 0x2019:
  case 0x201D:
  case 0x2026:
  case 0x202F:
  case 0x22EF:
    return true;
  default:
    break;
  }
  return (c >= 0x00C0 && c <= 0x00FF) || (c >= 0x0100 && c <= 0x024F) ||
         (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x0300 && c <= 0x036F) ||
         (c >= 0x0400 && c <= 0x04FF) || (c >= 0x0980 && c <= 0x09FF);
}

size_t next_wrap(const CharAdvance& advance, std::span<const uifw::LineFragment> fragments,
                 size_t start, size_t end, uifw::Pixels wrap_width) {
  uifw::Pixels width{};
  size_t offset = 0;
  struct Candidate {
    size_t offset;
    uifw::Pixels width;
  };
  std::optional<Candidate> candidate;
  std::optional<char32_t> previous;
  bool seen = false;
  const auto after_space = [&] { return previous == U' ' && seen; };

  // Adds a unit of `unit_width` and `len` bytes; returns the break offset when it overflows.
  const auto take = [&](uifw::Pixels unit_width, size_t len) -> std::optional<size_t> {
    width += unit_width;
    if (width > wrap_width && offset > 0) {
      if (candidate && width - candidate->width <= wrap_width)
        return candidate->offset;
      return offset;
    }
    offset += len;
    return std::nullopt;
  };

  for (const uifw::LineFragment& fragment : fragments) {
    if (!fragment.is_text) {
      if (after_space())
        candidate = Candidate{offset, width};
      seen = true;
      if (const auto at = take(fragment.width, fragment.len))
        return std::min(end, start + *at);
      continue;
    }
    const std::string_view text = fragment.text;
    for (size_t i = 0; i < text.size();) {
      const size_t len = std::min(utf8::sequence_len(text[i]), text.size() - i);
      const char32_t c = utf8::decode(text.substr(i, len), 0);
      i += len;
      if (c == U'\n') {
        offset += 1;
        continue;
      }
      if (c != U' ') {
        if (is_word_char(c) ? after_space() : seen)
          candidate = Candidate{offset, width};
        seen = true;
      }
      previous = c;
      if (const auto at = take(advance(c), len))
        return std::min(end, start + *at);
    }
  }
  return end;
}

} // namespace plume_base::text::inline_flow
