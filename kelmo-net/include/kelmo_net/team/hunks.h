// Changed line ranges of a zero-context git diff ("diff -U0 --no-color --no-ext-diff"), taken
// on the old side of each hunk, so that two diffs against the same base commit can be compared
// line for line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmo_net::team {

// An inclusive (first, last) range of 1-based old-side line numbers. (n, n) is one line, an
// insertion after line n, or a hunk whose count is unreadable; a first line of 0 carries no
// position (a file new on the old side, or an unreadable start).
using LineRange = std::pair<uint32_t, uint32_t>;

// One changed file: its path as the diff names it and one range per hunk, in diff order.
struct FileRanges {
  std::string path{};
  std::vector<LineRange> lines{};

  bool operator==(const FileRanges&) const = default;
};

// One record per "+++" header, in diff order; text it does not recognise contributes nothing.
// A deleted file is named by its old path; paths git quotes keep their quotes.
std::vector<FileRanges> parse_hunks(std::string_view diff);

// True when the ranges overlap or are directly adjacent.
bool touch(const LineRange& a, const LineRange& b);
// True when some range of `a` touches some range of `b`; false when either is empty.
bool any_touch(const std::vector<LineRange>& a, const std::vector<LineRange>& b);

} // namespace kelmo_net::team
