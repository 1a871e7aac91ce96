// Searching the buffer of a terminal for words the user typed: every match in buffer order,
// the current one, and scrolling it into view.
//
// The caller holds the terminal's lock around every function that takes the terminal.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plume_term/vt/term.h"

namespace re2 {
class RE2;
}

namespace plume_term::vt {

// Both ends inclusive; a wide character's match ends on its second half.
struct Match {
  Point start;
  Point end;
  friend bool operator==(const Match&, const Match&) = default;
};

struct Search {
  std::shared_ptr<const re2::RE2> regex;
  std::vector<Match> matches; // buffer order, never overlapping
  size_t active = 0;
};

// The pattern of the terms: the non-empty ones, escaped, as case-insensitive alternatives;
// null when no term is left or the pattern does not compile (only a size limit can fail).
std::shared_ptr<const re2::RE2> search_pattern(std::span<const std::string> terms);

// The matches of `regex` on lines first..last, one logical line at a time: non-overlapping,
// in buffer order, the search resuming after each match; no match spans a hard line break.
std::vector<Match> search_lines(const Grid& grid, const re2::RE2& regex, int32_t first,
                                int32_t last);

// A search made a part of the buffer at a time, from the oldest line on, so that a long
// history need not be searched in one go: the lines left and the matches found so far. The
// buffer must not change between its parts (start it again when it does).
struct SearchRun {
  std::shared_ptr<const re2::RE2> regex;
  std::vector<Match> matches;
  int32_t next = 0; // the first line not yet searched
};

// A run of `regex` over the whole buffer of `term`, nothing searched yet.
SearchRun start_search(const Term& term, std::shared_ptr<const re2::RE2> regex);

// Searches on over at least `lines` more lines (up to the end of the logical line reached, so
// that no match is cut off); true once the buffer's last line is searched. The parts together
// find what search_lines finds over the whole buffer.
bool search_some(const Term& term, SearchRun& run, size_t lines);

// Installs a finished run as the search with its first match current; gives the match count.
size_t install_search(SearchRun run, std::optional<Search>& search);

// Collects the matches of `regex` over the whole buffer and installs them as the search with
// the first one current; gives their number.
size_t run_search(const Term& term, std::optional<Search>& search,
                  std::shared_ptr<const re2::RE2> regex);

// Replaces the search with one for `terms`; gives the number of matches (0, and no search,
// without terms). The viewport does not move.
size_t find(const Term& term, std::optional<Search>& search, std::span<const std::string> terms);

size_t match_count(const std::optional<Search>& search);
// Index of the current match; none without a search or matches.
std::optional<size_t> active_match(const std::optional<Search>& search);

// Makes the match at `index` taken modulo the count (-1 is the last) current and scrolls to
// it; false, changing nothing, without a search or matches.
bool select_match(Term& term, std::optional<Search>& search, long index);

// Makes match `index` current and scrolls the viewport so that its first line shows a third
// of the way down the screen, as far as the history allows.
void reveal_match(Term& term, Search& search, size_t index);

} // namespace plume_term::vt
