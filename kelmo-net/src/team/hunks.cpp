#include "kelmo_net/team/hunks.h"

#include <limits>

#include "keel/text.h"

namespace kelmo_net::team {

namespace {

// An unsigned 32-bit decimal with one optional leading "+"; 0 for anything else.
uint32_t u32_or_zero(std::string_view s) {
  if (s.starts_with('+'))
    s.remove_prefix(1);
  if (s.empty())
    return 0;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9')
      return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > std::numeric_limits<uint32_t>::max())
      return 0;
  }
  return static_cast<uint32_t>(n);
}

// The old side of a hunk header, "start" or "start,count", as an inclusive range.
LineRange old_range(std::string_view spec) {
  const size_t comma = spec.find(',');
  const uint32_t start = u32_or_zero(spec.substr(0, comma));
  if (comma != std::string_view::npos)
    if (const uint32_t count = u32_or_zero(spec.substr(comma + 1)); count > 0)
      return {start, start + count - 1}; // wraps as the diff's own arithmetic would
  return {start, start};
}

std::string_view without_prefix(std::string_view path, std::string_view prefix) {
  if (path.size() > 1 && path.starts_with(prefix))
    path.remove_prefix(prefix.size());
  return path;
}

} // namespace

std::vector<FileRanges> parse_hunks(std::string_view diff) {
  std::vector<FileRanges> out;
  bool in_header = false;
  std::string old_path;
  for (std::string_view line : keel::text::lines(diff)) {
    if (line.size() >= 11 && line.starts_with("diff --git ")) {
      in_header = true;
    } else if (line.size() < 4) {
      continue;
    } else if (line.starts_with("@@ -")) {
      const std::string_view rest = line.substr(4);
      if (!out.empty())
        out.back().lines.push_back(old_range(rest.substr(0, rest.find(' '))));
      // Removed or added lines that look like headers follow; they are hunk content.
      in_header = false;
    } else if (in_header && line.starts_with("--- ")) {
      old_path = without_prefix(line.substr(4), "a/");
    } else if (in_header && line.starts_with("+++ ")) {
      const std::string_view path = line.substr(4);
      out.push_back({path == "/dev/null" ? old_path : std::string(without_prefix(path, "b/")), {}});
    }
  }
  return out;
}

bool touch(const LineRange& a, const LineRange& b) {
  return uint64_t{a.first} <= uint64_t{b.second} + 1 && uint64_t{b.first} <= uint64_t{a.second} + 1;
}

bool any_touch(const std::vector<LineRange>& a, const std::vector<LineRange>& b) {
  for (const LineRange& x : a)
    for (const LineRange& y : b)
      if (touch(x, y))
        return true;
  return false;
}

} // namespace kelmo_net::team
