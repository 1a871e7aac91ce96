/*
 * Prepares text that passes between the user and the terminal: literal search terms made into
 * regexes, URLs cut free of the punctuation around them, and dropped file paths escaped for a
 * command line.
 */
#include "plume_term/terminal/text.h"

#include <algorithm>

#include "plume_term/vt/parser.h"

namespace plume_term::terminal {

std::string escape_regex(std::string_view term) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(term.size());
  for (char c : term) {
    if (kSpecial.find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

std::string_view trim_url(std::string_view url) {
  // Repeats until nothing more comes off, since removing a bracket can bare more punctuation:
  // "b).;)" loses ")", then ".;", then ")" and ends as "b".
  for (;;) {
    const size_t before = url.size();
    while (!url.empty() && std::string_view(",.!\"':;?").find(url.back()) != std::string_view::npos)
      url.remove_suffix(1);
    if (!url.empty() && url.back() == ')' &&
        std::count(url.begin(), url.end(), ')') > std::count(url.begin(), url.end(), '('))
      url.remove_suffix(1);
    if (url.size() == before)
      return url;
  }
}

std::string dropped_paths_text(std::span<const std::filesystem::path> paths) {
  static constexpr std::string_view kPlain = "_-./,:@+%=~";
  std::string out;
  for (const auto& path : paths) {
    for (char c : vt::utf8_sanitize(path.native())) {
      const auto b = static_cast<unsigned char>(c);
      // Bytes from 0x80 up belong to multi-byte characters, where a backslash would split the
      // character.
      const bool plain = b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') ||
                         (b >= 'A' && b <= 'Z') || kPlain.find(c) != std::string_view::npos;
      if (!plain)
        out += '\\';
      out += c;
    }
    out += ' ';
  }
  return out;
}

} // namespace plume_term::terminal
