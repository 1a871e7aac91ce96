#include "kelmo_net/team/text_clean.h"

#include <algorithm>

#include <fmt/format.h>

#include "keel/text.h"
#include "kelmo_net/lang.h"

namespace kelmo_net::team {
namespace {

namespace text = keel::text;

constexpr size_t kShownRanges = 3;

// Characters that change nothing a reader sees but can hide or reorder what is shown:
// controls, soft hyphen and joiners, bidirectional marks, embeddings and isolates, the
// byte-order mark, variation selectors and tags.
bool is_hidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x34F || c == 0x61C ||
         c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

// Every `from` replaced by `to`, left to right, matches never overlapping.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = s.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
    out.append(s.substr(at, hit - at));
    out.append(to);
  }
  out.append(s.substr(at));
  return out;
}

} // namespace

std::string clean(std::string_view input, size_t max_chars, bool newlines) {
  const std::string valid = text::utf8_lossy(input);
  const std::string_view s = valid;
  std::string out;
  size_t count = 0;
  for (size_t i = 0, len = 1; i < s.size() && count < max_chars; i += len) {
    const char32_t c = text::decode_at(s, i, &len);
    if (c == 0x2028 || c == 0x2029) {
      out += newlines ? '\n' : ' ';
    } else if (c == '\t') {
      out += ' ';
    } else if (c == '\n') {
      if (!newlines)
        continue;
      out += '\n';
    } else if (is_hidden(c)) {
      continue;
    } else {
      out.append(s.substr(i, len));
    }
    ++count;
  }
  return out;
}

std::string defang(std::string_view input) {
  const std::string framed = replace_all(replace_all(input, "<<<", "‹‹‹"), ">>>", "›››");
  // One pass suffices: a "[kelmo?]" put in never forms a new "[kelmo]" with its neighbours.
  const std::string lower = text::ascii_lower(framed);
  constexpr std::string_view kMark = "[kelmo]";
  std::string out;
  size_t at = 0;
  for (size_t hit; (hit = lower.find(kMark, at)) != std::string::npos; at = hit + kMark.size()) {
    out.append(framed, at, hit - at);
    out += "[kelmo?]";
  }
  out.append(framed, at);
  return out;
}

std::string describe_lines(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  const bool numbered =
      std::any_of(ranges.begin(), ranges.end(), [](const auto& r) { return r.first != 0; });
  if (!numbered)
    return std::string(tr("新文件", "new file"));
  std::string out;
  for (size_t i = 0; i < ranges.size() && i < kShownRanges; ++i) {
    const auto [first, last] = ranges[i];
    if (i)
      out += tr("、", ", ");
    out += first == last ? fmt::format(fmt::runtime(tr("第 {} 行", "line {}")), first)
                         : fmt::format(fmt::runtime(tr("第 {}–{} 行", "lines {}–{}")), first, last);
  }
  if (ranges.size() > kShownRanges) {
    out += tr("、", ", ");
    out += "…";
  }
  return out;
}

} // namespace kelmo_net::team
