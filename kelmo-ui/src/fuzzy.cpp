#include "kelmo/fuzzy.h"

#include <algorithm>
#include <cstring>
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

// A query lower-cased, and as bytes when all of it is ASCII: each byte with the other case of a
// letter beside it (the same byte for any other character).
struct Lowered {
  std::vector<char32_t> chars;
  std::optional<std::string> ascii;
  std::string ascii_upper;
};

Lowered lowered(std::string_view query) {
  Lowered out{lower_chars(query), std::nullopt, {}};
  if (std::all_of(out.chars.begin(), out.chars.end(), [](char32_t c) { return c < 0x80; })) {
    out.ascii = std::string(out.chars.begin(), out.chars.end());
    for (char c : *out.ascii)
      out.ascii_upper.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  }
  return out;
}

enum class Ascii : uint8_t { NoMatch, Matched, NotAscii };

bool is_ascii_upper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}

// The first byte from `i` on that is `a`, `b` or not ASCII; `size` when there is none. Eight
// bytes are tested at a time: a path's bytes are mostly skipped, and one at a time the scan
// was most of a ranking.
size_t skip_to(const unsigned char* bytes, size_t i, size_t size, unsigned char a,
               unsigned char b) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t wa = kOnes * a;
  const uint64_t wb = kOnes * b;
  // Nonzero when some byte of v is zero (exact for whether there is one, which is all we ask).
  const auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  for (; i + 8 <= size; i += 8) {
    uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    if (has_zero(w ^ wa) | has_zero(w ^ wb) | (w & kHigh))
      break;
  }
  while (i < size && bytes[i] != a && bytes[i] != b && bytes[i] < 0x80)
    ++i;
  return i;
}

// The match below for an ASCII query over a candidate that is ASCII up to where it is decided,
// read byte by byte: most paths are, and decoding each character is most of the cost of
// ranking a large tree. Past a byte of another character it gives up (NotAscii), since a few
// such characters lower-case to ASCII ones. Between matches only the bytes are compared with
// the wanted one in either case; the neighbour that decides a word start is read on a match.
Ascii greedy_ascii(const Lowered& lowered, std::string_view candidate, size_t name_start,
                   Match& match) {
  const std::string& query = *lowered.ascii;
  const auto* bytes = reinterpret_cast<const unsigned char*>(candidate.data());
  const size_t size = candidate.size();
  int32_t bonus = 16;
  size_t last_matched = SIZE_MAX;
  size_t i = 0;
  for (size_t j = 0; j < query.size(); ++j) {
    const auto lower = static_cast<unsigned char>(query[j]);
    const auto upper = static_cast<unsigned char>(lowered.ascii_upper[j]);
    i = skip_to(bytes, i, size, lower, upper);
    if (i == size)
      return Ascii::NoMatch;
    if (bytes[i] >= 0x80)
      return Ascii::NotAscii;
    if (j == 0)
      match.position = i;
    match.score += i < name_start ? 1 : 9;
    if (i == 0) {
      match.score += bonus;
    } else {
      const unsigned char prev = bytes[i - 1];
      if (last_matched == i - 1)
        match.score += 8;
      if (is_separator(prev) || (prev >= 'a' && prev <= 'z' && is_ascii_upper(bytes[i])))
        match.score += bonus;
    }
    bonus = 8;
    last_matched = i++;
  }
  return Ascii::Matched;
}

// Where the file name starts: after the last "/", or at 0.
size_t name_start_of(std::string_view candidate) {
  const void* slash = memrchr(candidate.data(), '/', candidate.size());
  return slash == nullptr ? 0 : size_t(static_cast<const char*>(slash) - candidate.data()) + 1;
}

// The match of an already lower-cased query (not empty), the file name starting at
// `name_start`.
std::optional<Match> greedy_lowered(const Lowered& lowered, std::string_view candidate,
                                    size_t name_start) {
  if (lowered.ascii) {
    Match fast;
    switch (greedy_ascii(lowered, candidate, name_start, fast)) {
    case Ascii::Matched:
      return fast;
    case Ascii::NoMatch:
      return std::nullopt;
    case Ascii::NotAscii:
      break;
    }
  }
  const std::vector<char32_t>& query = lowered.chars;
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
        if (is_separator(prev) || (keel::text::is_lowercase(prev) && keel::text::is_uppercase(c)))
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
  return greedy_lowered(chars, candidate, name_start_of(candidate));
}

std::vector<std::pair<std::string_view, Match>>
rank(std::string_view query, std::span<const std::string_view> candidates, size_t ordered) {
  const Lowered chars = lowered(query);
  std::vector<std::pair<std::string_view, Match>> ranked;
  ranked.reserve(candidates.size());
  for (std::string_view candidate : candidates) {
    if (chars.chars.empty()) {
      ranked.emplace_back(candidate, Match{});
      continue;
    }
    const auto length_cost = int32_t(candidate.size() / 16);
    const size_t name_start = name_start_of(candidate);
    if (name_start == 0) {
      if (auto whole = greedy_lowered(chars, candidate, 0))
        ranked.emplace_back(candidate, Match{whole->position, whole->score - length_cost + 30});
    } else if (auto in_name = greedy_lowered(chars, candidate.substr(name_start), 0)) {
      // A match in the file name is a match of the whole path too (its last part), so the
      // whole path needs no pass: short texts, typed first, match most names.
      ranked.emplace_back(candidate,
                          Match{name_start + in_name->position, in_name->score - length_cost + 30});
    } else if (auto whole = greedy_lowered(chars, candidate, name_start)) {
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
