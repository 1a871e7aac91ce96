/*
 * Searches a grid's history and screen for a set of terms and scrolls to the matches. Terms become
 * one RE2 pattern; start_search places a SearchRun at the oldest row, search_some carries it down
 * part by part, and install_search turns the result into the Search that select_match works on.
 * Rows joined by wrapping are searched as one text, by plain byte search where pattern and text
 * allow it and by RE2 elsewhere. Row numbers are negative in the history and start at 0 on the
 * screen, so a run holds good only while rows stay in place.
 */
#include "plume_term/vt/search.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string_view>

#include <re2/re2.h>

#include "plume_term/terminal/text.h"
#include "plume_term/vt/buffer.h"

namespace plume_term::vt {

// Empty terms are skipped because an empty alternative would match at every position. The terms
// foo, an empty one and bar give (?i)foo|bar, where the flag covers both alternatives. The result
// is null when no term is left or RE2 rejects the pattern, so find tests it before searching.
std::shared_ptr<const re2::RE2> search_pattern(std::span<const std::string> terms) {
  std::string alternatives;
  for (const auto& term : terms) {
    if (term.empty())
      continue;
    if (!alternatives.empty())
      alternatives += '|';
    alternatives += terminal::escape_regex(term);
  }
  if (alternatives.empty())
    return nullptr;
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto regex = std::make_shared<const re2::RE2>("(?i)" + alternatives, options);
  return regex->ok() ? regex : nullptr;
}

namespace {

// The terms of a pattern made by search_pattern when each is plain ASCII: its alternatives
// with their escapes undone. None for any other pattern.
std::optional<std::vector<std::string>> ascii_terms(const re2::RE2& regex) {
  std::string_view p = regex.pattern();
  if (!p.starts_with("(?i)"))
    return std::nullopt;
  p.remove_prefix(4);
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::vector<std::string> terms(1);
  for (size_t i = 0; i < p.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80)
      return std::nullopt;
    if (c == '|') {
      terms.emplace_back();
    } else if (c == '\\' && i + 1 < p.size()) {
      terms.back() += p[++i];
    } else if (kSpecial.find(char(c)) != std::string_view::npos) {
      // An operator without a backslash means a real regex, which a byte search can't reproduce.
      return std::nullopt;
    } else {
      terms.back() += char(c);
    }
  }
  for (std::string& t : terms) {
    // An empty term would match again at its own resume point and keep find_ascii from ending.
    if (t.empty())
      return std::nullopt;
    for (char& c : t)
      c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return terms;
}

// The matches of the terms in an ASCII text as the pattern finds them: leftmost first, the
// earlier term where two start at the same byte, resuming after each match. Letters of an
// ASCII text fold only to ASCII letters, so this is what the regex finds, without it.
template <class F>
void find_ascii(std::string_view lower, const std::vector<std::string>& terms, F&& on_match) {
  // next[t] is where term t next occurs at or after the resume point. npos is the largest size_t,
  // so a finished term sorts last, and the strict < keeps the earlier term on a tie. With ab and b
  // in xabb, next starts as 1 and 2: the first match is 1 to 3, then ab is finished and b moves to
  // 3.
  std::vector<size_t> next(terms.size());
  for (size_t t = 0; t < terms.size(); ++t)
    next[t] = lower.find(terms[t]);
  for (;;) {
    size_t best = 0;
    for (size_t t = 1; t < terms.size(); ++t)
      if (next[t] < next[best])
        best = t;
    if (next[best] == std::string_view::npos)
      return;
    const size_t start = next[best], stop = start + terms[best].size();
    on_match(start, stop);
    for (size_t t = 0; t < terms.size(); ++t)
      if (next[t] != std::string_view::npos && next[t] < stop)
        next[t] = lower.find(terms[t], stop);
  }
}

} // namespace

// Both bounds are inclusive. first should begin a logical line, or a match that starts on the row
// above is missed; search_some keeps to this.
std::vector<Match> search_lines(const Grid& grid, const re2::RE2& regex, int32_t first,
                                int32_t last) {
  std::vector<Match> matches;
  const std::optional<std::vector<std::string>> terms = ascii_terms(regex);
  std::string lower;
  for (int32_t line = first; line <= last;) {
    int32_t end = line;
    while (end < last && grid.row(end).wrapped())
      ++end;
    const LineText text = line_text(grid, line, end);
    const auto add = [&](size_t start, size_t stop) {
      // stop is one past the match while Match holds its last cell, so an empty match must not get
      // here.
      matches.push_back(Match{text.cell_at(start), text.last_cell_at(grid, stop - 1)});
    };
    const bool ascii = std::all_of(text.marks.begin(), text.marks.end(),
                                   [](const LineText::Mark& m) { return m.run; });
    if (terms && ascii) {
      // Only A to Z change and the length stays the same, so offsets found in lower hold for
      // text.text too.
      lower.resize(text.text.size());
      std::transform(text.text.begin(), text.text.end(), lower.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
      find_ascii(lower, *terms, add);
      line = end + 1;
      continue;
    }
    const re2::StringPiece all(text.text);
    size_t pos = 0;
    re2::StringPiece m;
    while (pos < all.size() && regex.Match(all, pos, all.size(), re2::RE2::UNANCHORED, &m, 1)) {
      const size_t start = size_t(m.data() - all.data());
      // An empty match covers no cell. Resuming one byte later keeps the loop from finding it
      // again forever.
      if (m.empty()) {
        pos = start + 1;
        continue;
      }
      const size_t stop = start + m.size();
      add(start, stop);
      pos = stop;
    }
    line = end + 1;
  }
  return matches;
}

SearchRun start_search(const Term& term, std::shared_ptr<const re2::RE2> regex) {
  return SearchRun{std::move(regex), {}, -int32_t(term.grid().history_size())};
}

bool search_some(const Term& term, SearchRun& run, size_t lines) {
  const Grid& grid = term.grid();
  const int32_t last = grid.screen_lines() - 1;
  if (run.next > last)
    return true;
  // A part of zero rows would never advance. The cap and the 64-bit sum let run_search pass the
  // largest size_t without overflow. With 100 rows of history and lines at 50, the first part is
  // -100 to -51, plus any rows wrapped onto it.
  const size_t part = std::clamp<size_t>(lines, 1, size_t(std::numeric_limits<int32_t>::max()));
  const int64_t want = int64_t(run.next) + int64_t(part) - 1;
  int32_t end = int32_t(std::min<int64_t>(want, last));
  // A part ends where a logical line does: a match may run over the wrapped rows.
  while (end < last && grid.row(end).wrapped())
    ++end;
  std::vector<Match> found = search_lines(grid, *run.regex, run.next, end);
  if (run.matches.empty())
    run.matches = std::move(found);
  else
    run.matches.insert(run.matches.end(), found.begin(), found.end());
  run.next = end + 1;
  return run.next > last;
}

size_t install_search(SearchRun run, std::optional<Search>& search) {
  search = Search{std::move(run.regex), std::move(run.matches), 0};
  return search->matches.size();
}

size_t run_search(const Term& term, std::optional<Search>& search,
                  std::shared_ptr<const re2::RE2> regex) {
  SearchRun run = start_search(term, std::move(regex));
  search_some(term, run, std::numeric_limits<size_t>::max());
  return install_search(std::move(run), search);
}

size_t find(const Term& term, std::optional<Search>& search, std::span<const std::string> terms) {
  // The old search goes first, so terms that give no pattern leave none behind. A pattern without
  // matches also returns 0 but leaves a Search with an empty list.
  search.reset();
  auto regex = search_pattern(terms);
  if (!regex)
    return 0;
  return run_search(term, search, std::move(regex));
}

size_t match_count(const std::optional<Search>& search) {
  return search ? search->matches.size() : 0;
}

std::optional<size_t> active_match(const std::optional<Search>& search) {
  // active is 0 even for an empty list, so it is reported only when a match stands behind it.
  if (!search || search->matches.empty())
    return std::nullopt;
  return search->active;
}

bool select_match(Term& term, std::optional<Search>& search, long index) {
  if (!search || search->matches.empty())
    return false;
  const long count = long(search->matches.size());
  // The remainder takes the sign of index, so count is added and reduced again: with 5 matches, -1
  // selects 4 and 5 selects 0.
  reveal_match(term, *search, size_t(((index % count) + count) % count));
  return true;
}

void reveal_match(Term& term, Search& search, size_t index) {
  search.active = index;
  const Match& match = search.matches.at(index);
  Grid& grid = term.grid();
  const long offset = long(grid.screen_lines() / 3) - long(match.start.line);
  grid.set_display_offset(size_t(std::clamp(offset, 0L, long(grid.history_size()))));
}

} // namespace plume_term::vt
