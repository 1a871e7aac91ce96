#include "kelmo/fuzzy.h"

#include <algorithm>
#include <string>

#include "keel/text.h"

namespace kelmo::fuzzy {

namespace {

using keel::text::decode_at;

// Lower-cases one character into `out`; a character whose lower-case form is longer (İ gives
// i and a combining dot) adds each of its characters.
void append_lower(char32_t c, std::vector<char32_t>& out) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return;
  }
  std::string utf8;
  keel::text::append_utf8(utf8, c);
  const std::string lower = keel::text::to_lower(utf8);
  for (size_t i = 0, len = 0; i < lower.size(); i += len)
    out.push_back(decode_at(lower, i, &len));
}

// The first character of the lower-case form of c.
char32_t first_lower(char32_t c) {
  if (c < 0x80)
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  std::string utf8;
  keel::text::append_utf8(utf8, c);
  const std::string lower = keel::text::to_lower(utf8);
  size_t len = 0;
  return lower.empty() ? c : decode_at(lower, 0, &len);
}

std::vector<char32_t> lower_chars(std::string_view query) {
  std::vector<char32_t> chars;
  chars.reserve(query.size());
  for (size_t i = 0, len = 0; i < query.size(); i += len)
    append_lower(decode_at(query, i, &len), chars);
  return chars;
}

bool is_separator(char32_t c) {
  return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_';
}

// A query lower-cased, and as bytes when all of it is ASCII.
struct Lowered {
  std::vector<char32_t> chars;
  std::optional<std::string> ascii;
};

Lowered lowered(std::string_view query) {
  Lowered out{lower_chars(query), std::nullopt};
  if (std::all_of(out.chars.begin(), out.chars.end(), [](char32_t c) { return c < 0x80; }))
    out.ascii = std::string(out.chars.begin(), out.chars.end());
  return out;
}

enum class Ascii : uint8_t { NoMatch, Matched, NotAscii };

// The match below for an ASCII query over a candidate that is ASCII up to where it is decided,
// read byte by byte: most paths are, and decoding each character is most of the cost of
// ranking a large tree. Past a byte of another character it gives up (NotAscii), since a few
// such characters lower-case to ASCII ones.
Ascii greedy_ascii(const std::string& query, std::string_view candidate, Match& match) {
  const size_t slash = candidate.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  int32_t bonus = 16;
  size_t j = 0;
  size_t last_matched = SIZE_MAX;
  unsigned char prev = 0;
  for (size_t i = 0; i < candidate.size(); ++i) {
    const auto c = static_cast<unsigned char>(candidate[i]);
    if (c >= 0x80)
      return Ascii::NotAscii;
    const auto lower = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == static_cast<unsigned char>(query[j])) {
      if (j == 0)
        match.position = i;
      match.score += i < name_start ? 1 : 9;
      if (i == 0) {
        match.score += bonus;
      } else {
        if (last_matched == i - 1)
          match.score += 8;
        if (is_separator(prev) || (prev >= 'a' && prev <= 'z' && c >= 'A' && c <= 'Z'))
          match.score += bonus;
      }
      bonus = 8;
      last_matched = i;
      if (++j == query.size())
        return Ascii::Matched;
    }
    prev = c;
  }
  return Ascii::NoMatch;
}

// The match of an already lower-cased query (not empty).
std::optional<Match> greedy_lowered(const Lowered& lowered, std::string_view candidate) {
  if (lowered.ascii) {
    Match fast;
    switch (greedy_ascii(*lowered.ascii, candidate, fast)) {
    case Ascii::Matched:
      return fast;
    case Ascii::NoMatch:
      return std::nullopt;
    case Ascii::NotAscii:
      break;
    }
  }
  const std::vector<char32_t>& query = lowered.chars;
  const size_t slash = candidate.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  Match match;
  int32_t bonus = 16;
  size_t j = 0;
  size_t last_matched = SIZE_MAX; // character index of the previous match
  char32_t prev = 0;
  size_t k = 0;
  for (size_t i = 0, len = 0; i < candidate.size(); i += len, ++k) {
    const char32_t c = decode_at(candidate, i, &len);
    if (first_lower(c) == query[j]) {
      if (j == 0)
        match.position = i;
      match.score += i < name_start ? 1 : 9;
      if (k == 0) {
        match.score += bonus;
      } else {
        if (last_matched == k - 1)
          match.score += 8;
        if (is_separator(prev) ||
            (keel::text::is_lowercase(prev) && keel::text::is_uppercase(c)))
          match.score += bonus;
      }
      bonus = 8;
      last_matched = k;
      if (++j == query.size())
        return match;
    }
    prev = c;
  }
  return std::nullopt;
}

} // namespace

std::optional<Match> greedy(std::string_view query, std::string_view candidate) {
  const Lowered chars = lowered(query);
  if (chars.chars.empty())
    return Match{};
  return greedy_lowered(chars, candidate);
}

std::vector<std::pair<std::string_view, Match>> rank(std::string_view query,
                                                     std::span<const std::string_view> candidates,
                                                     size_t ordered) {
  const Lowered chars = lowered(query);
  std::vector<std::pair<std::string_view, Match>> ranked;
  for (std::string_view candidate : candidates) {
    if (chars.chars.empty()) {
      ranked.emplace_back(candidate, Match{});
      continue;
    }
    const auto length_cost = int32_t(candidate.size() / 16);
    const size_t slash = candidate.rfind('/');
    // Most candidates do not match at all: the whole path is tried first, since a query that
    // is not in the whole path is not in its file name either, so they cost one pass.
    const auto whole = greedy_lowered(chars, candidate);
    if (!whole)
      continue;
    if (slash == std::string_view::npos) {
      ranked.emplace_back(candidate, Match{whole->position, whole->score - length_cost + 30});
    } else if (auto in_name = greedy_lowered(chars, candidate.substr(slash + 1))) {
      ranked.emplace_back(candidate, Match{slash + 1 + in_name->position,
                                           in_name->score - length_cost + 30});
    } else {
      ranked.emplace_back(candidate, Match{whole->position, whole->score - length_cost});
    }
  }
  const auto better = [](const auto& a, const auto& b) {
    if (a.second.score != b.second.score)
      return a.second.score > b.second.score;
    return a.first < b.first;
  };
  if (ordered < ranked.size())
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(ordered),
                      ranked.end(), better);
  else
    std::stable_sort(ranked.begin(), ranked.end(), better);
  return ranked;
}

} // namespace kelmo::fuzzy
