// How the kit writes names into its messages and log lines.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "keel/text.h"

namespace plume_component {

// `text` in double quotes, with quotes, backslashes and control characters escaped, and every
// byte that is not part of valid UTF-8 written as "\xNN", so any name reads unambiguously.
//
// An object rather than a function: a function called unqualified with a std::string would
// lose to std::quoted, which argument-dependent lookup finds wherever <iomanip> is included
// (<filesystem> includes it), and a name would then be written with std::quoted's escaping, or
// not at all through fmt. A variable found by ordinary lookup turns argument-dependent lookup off.
struct Quote {
  std::string operator()(std::string_view text) const;
};
inline constexpr Quote quoted;

inline std::string Quote::operator()(std::string_view text) const {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A multi-byte character is copied when it is valid, escaped byte by byte otherwise.
      const size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      if (len > 1 && keel::text::is_valid_utf8(text.substr(i, len))) {
        size_t decoded = 0;
        const char32_t cp = keel::text::decode_at(text, i, &decoded);
        if (cp <= 0x9f) // the C1 control characters
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(cp));
        else
          out.append(text.substr(i, len));
        i += len;
      } else {
        out += fmt::format("\\x{:02x}", c);
        ++i;
      }
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\0':
      out += "\\0";
      break;
    default:
      if (c < 0x20 || c == 0x7f)
        out += fmt::format("\\u{{{:x}}}", c);
      else
        out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

} // namespace plume_component
