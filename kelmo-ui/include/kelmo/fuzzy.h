// Fuzzy matching of a typed query against file paths, for quick open: the query's characters
// must occur in order (case-insensitively); matches at the start of a word, right after an
// earlier match and in the file name score higher than matches in the folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

inline constexpr uint32_t kNoFolder = UINT32_MAX;

// A candidate read once for the many queries typed over it: where its file name starts, and
// which ASCII letters (either case), digits and separators occur in it and in its name (every
// bit set when it holds other characters), so that a query passes over a candidate lacking one
// of its characters without reading it; and of those, the ones whose first place in the name and
// in the whole text starts a word, which is all a text of one such character scores by, so
// that the first letter typed reads no text. Candidates with the same folders (the text up to
// the name) one after another share a folder number, so that a match over the whole path reads
// their folders once (kNoFolder: not known). Ranking reads every candidate for a short text:
// the texts of many best lie side by side in one block (`Candidates`).
struct Prepared {
  std::string_view text;
  uint64_t chars = 0;
  uint64_t name_chars = 0;
  uint64_t name_initials = 0;
  uint64_t initials = 0;
  uint32_t name_start = 0;
  uint32_t folder = kNoFolder;
};
Prepared prepare(std::string_view candidate);

// Prepared copies of texts, the copies side by side in one block in the given order, and the
// place of each in ascending byte order of the texts (which breaks equal scores), so that
// picking the best of many equal matches reads no text.
class Candidates {
public:
  Candidates() = default;
  explicit Candidates(std::span<const std::string_view> texts);
  // The prepared texts point into the block.
  Candidates(const Candidates&) = delete;
  Candidates& operator=(const Candidates&) = delete;
  Candidates(Candidates&&) = default;
  Candidates& operator=(Candidates&&) = default;

  std::span<const Prepared> prepared() const { return prepared_; }
  // By the index of a prepared text: its place in byte order.
  std::span<const uint32_t> places() const { return places_; }
  size_t size() const { return prepared_.size(); }

private:
  std::unique_ptr<char[]> block_{};
  std::vector<Prepared> prepared_{};
  std::vector<uint32_t> places_{};
};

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
  static Narrowing of(std::string_view query, const Candidates& candidates);
  // The matches of `longer`, which begins with this text and is longer, over the same candidates.
  Narrowing extended(std::string_view longer, const Candidates& candidates) const;
  // The best `count` matches, best first, scored and ordered as `rank` does.
  std::vector<std::pair<const Prepared*, Match>> best(const Candidates& candidates,
                                                      size_t count) const;
  const std::string& query() const { return query_; }

  // One candidate's match: its score as `rank` gives it and the byte offsets of its first and
  // last matched characters. All of it lies in the file name when it starts there (the name is
  // matched first).
  struct Kept {
    uint32_t candidate = 0;
    int32_t score = 0;
    uint32_t position = 0;
    uint32_t last = 0;
  };

private:
  std::string query_{};
  // In the candidates' order; none for a text that matches all alike, or one that is scored
  // from the candidates' character sets when asked (`by_initials_`).
  std::vector<Kept> kept_{};
  bool by_initials_ = false;
};

} // namespace kelmo::fuzzy
