/*
 * Picks the one line of a longer text that is fit to show. human_line tries the lines in order,
 * passing each through without_markers and then common::one_line, and stops at the first that
 * still has words. A text with no such line gives an empty string.
 */
#include "kelmo/views/network/net_row.h"

#include <array>

#include "kelmo/views/common.h"

namespace kelmo::views::network {

namespace {

// The line without its attachment markers; a "[" opening none, or one with no "]" after it,
// stays.
std::string without_markers(std::string_view line) {
  static constexpr std::array<std::string_view, 3> kMarkers = {"[Image #",
                                                               "[Image:", "[Pasted text"};
  std::string out;
  out.reserve(line.size());
  size_t pos = 0;
  while (pos < line.size()) {
    const size_t open = line.find('[', pos);
    if (open == std::string_view::npos) {
      out.append(line.substr(pos));
      break;
    }
    out.append(line.substr(pos, open - pos));
    const std::string_view rest = line.substr(open);
    bool marker = false;
    for (std::string_view m : kMarkers)
      marker = marker || rest.starts_with(m);
    // The search for "]" runs only for a known marker, so "a [Image #1] b" loses the bracketed
    // part and keeps both spaces, while "a [x] b" stays whole.
    const size_t close = marker ? line.find(']', open) : std::string_view::npos;
    if (close == std::string_view::npos) {
      out.push_back('[');
      pos = open + 1;
    } else {
      pos = close + 1;
    }
  }
  return out;
}

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

std::string human_line(std::string_view text) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    std::string words = common::one_line(without_markers(line));
    if (!words.empty()) {
      // A tag-like start such as "<note>" ends the search with nothing, without trying later
      // lines; "<3 thanks" passes.
      if (words.size() > 1 && words[0] == '<' && ascii_letter(words[1]))
        return {};
      return words;
    }
    pos = end + 1;
  }
  return {};
}

} // namespace kelmo::views::network
