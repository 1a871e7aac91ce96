// Fuzzy matching of a typed query against file paths, for quick open: the query's characters
// must occur in order (case-insensitively); matches at the start of a word, right after an
// earlier match and in the file name score higher than matches in the folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmo::fuzzy {

struct Match {
  size_t position = 0; // byte offset in the candidate of the first matched character
  int32_t score = 0;   // higher is better
};

// Whether the query's characters occur in order in the candidate, taking each at its earliest
// place, and the score of that match. An empty query matches at once with score 0.
std::optional<Match> greedy(std::string_view query, std::string_view candidate);

// The candidates that match, best first: a match inside the file name (the text after the last
// "/") wins 30 points over one that needs the folders, long paths lose a point per 16 bytes,
// and equal scores come in ascending byte order of the text. The pairs refer to the given
// strings. With `ordered`, only that many of the best come first in that order and the other
// matches follow in no particular order: a caller that shows the first few of a long list
// does not pay for sorting the rest.
std::vector<std::pair<std::string_view, Match>> rank(std::string_view query,
                                                     std::span<const std::string_view> candidates,
                                                     size_t ordered = SIZE_MAX);

} // namespace kelmo::fuzzy
