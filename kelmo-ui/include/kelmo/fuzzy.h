// Fuzzy matching of a typed query against file paths, for quick open: the query's characters
// must occur in order (case-insensitively); matches at the start of a word, right after an
// earlier match and in the file name score higher than matches in the folders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// A candidate read once for the many queries typed over it: where its file name starts, which
// ASCII letters (either case), digits and separators occur in it and in its name (every bit set
// when it holds other characters), so that a query passes over a candidate lacking one of its
// characters without reading it; and its first 16 bytes as two numbers in the text's byte
// order, which order most equal scores without reading the texts.
struct Prepared {
  std::string_view text;
  uint64_t chars = 0;
  uint64_t name_chars = 0;
  std::array<uint64_t, 2> head{};
  uint32_t name_start = 0;
};
Prepared prepare(std::string_view candidate);

// `rank` over prepared candidates, the same result; the pairs point at the given candidates.
std::vector<std::pair<const Prepared*, Match>> rank(std::string_view query,
                                                    std::span<const Prepared> candidates,
                                                    size_t ordered = SIZE_MAX);

// The matches of one text over prepared candidates, kept so that the text typed further is
// ranked by carrying each match on from where it ended instead of matching the candidate again
// (the match of a longer text takes the shorter one's characters where that took them, so only
// the added characters are looked for). Refers to the candidates by their index.
class Narrowing {
public:
  // The matches of `query` over every candidate.
  static Narrowing of(std::string_view query, std::span<const Prepared> candidates);
  // The matches of `longer`, which begins with this text and is longer, over the same candidates.
  Narrowing extended(std::string_view longer, std::span<const Prepared> candidates) const;
  // The best `count` matches, best first, scored and ordered as `rank` does.
  std::vector<std::pair<const Prepared*, Match>> best(std::span<const Prepared> candidates,
                                                      size_t count) const;
  const std::string& query() const { return query_; }

  // One candidate's match: its score as `rank` gives it, the byte offsets of its first and last
  // matched characters, and whether all of it lies in the file name.
  struct Kept {
    uint32_t candidate = 0;
    int32_t score = 0;
    uint32_t position = 0;
    uint32_t last = 0;
    bool in_name = false;
  };

private:
  std::string query_{};
  std::vector<Kept> kept_{}; // in the candidates' order; none for a text that matches all alike
};

} // namespace kelmo::fuzzy
