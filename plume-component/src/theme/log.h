// How the theme system writes names into its log lines.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace plume_component::theme {

// `text` in double quotes, with quotes, backslashes and control characters escaped.
inline std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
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
    default:
      if (c < 0x20 || c == 0x7f)
        out += fmt::format("\\u{{{:x}}}", c);
      else
        out += ch;
    }
  }
  return out + "\"";
}

} // namespace plume_component::theme
