/*
 * Makes a byte string valid UTF-8 by decoding it and encoding the result again, with the
 * replacement character in place of what the decoder rejects.
 */
#include "plume_term/vt/parser.h"

namespace plume_term::vt {

std::string utf8_sanitize(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  Utf8Decoder decoder;
  auto append = [&](char32_t c) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    } else {
      out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)),
              char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    }
  };
  // The loop header does not advance, because InvalidReprocess must feed the same byte again: it
  // broke one sequence but may start the next.
  for (size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    switch (decoder.feed(uint8_t(bytes[i]), c)) {
    case Utf8Decoder::Step::Pending:
      ++i;
      break;
    case Utf8Decoder::Step::Char:
      append(c);
      ++i;
      break;
    case Utf8Decoder::Step::Invalid:
      append(kReplacementCharacter);
      ++i;
      break;
    case Utf8Decoder::Step::InvalidReprocess:
      append(kReplacementCharacter);
      break;
    }
  }
  // Input that ends inside a sequence gets one replacement character for the unfinished part.
  if (decoder.pending())
    append(kReplacementCharacter);
  return out;
}

} // namespace plume_term::vt
