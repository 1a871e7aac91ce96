#include "kelmo/fuzzy.h"

#include <algorithm>
#include <array>
#include <bit>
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

// The bit of an ASCII byte in a character set: one per letter (both cases alike), digit and
// separator; none for other bytes.
constexpr std::array<uint64_t, 128> kCharBits = [] {
  std::array<uint64_t, 128> bits{};
  for (int c = 0; c < 26; ++c)
    bits['a' + c] = bits['A' + c] = uint64_t{1} << c;
  for (int c = 0; c < 10; ++c)
    bits['0' + c] = uint64_t{1} << (26 + c);
  int next = 36;
  for (char c : {' ', '-', '.', '/', '_'})
    bits[static_cast<unsigned char>(c)] = uint64_t{1} << next++;
  return bits;
}();

// The character set of a candidate's text; every bit for a text with a byte that is not
// ASCII, since a few other characters lower-case to ASCII ones.
uint64_t char_bits(std::string_view text) {
  uint64_t out = 0;
  unsigned char high = 0;
  for (const char b : text) {
    const auto c = static_cast<unsigned char>(b);
    high |= c;
    out |= kCharBits[c & 0x7F];
  }
  return high >= 0x80 ? ~uint64_t{0} : out;
}

// A query lower-cased, and as bytes when all of it is ASCII: each byte with the other case of a
// letter beside it (the same byte for any other character); and the set of its ASCII
// characters, which a candidate must hold to match.
struct Lowered {
  std::vector<char32_t> chars;
  std::optional<std::string> ascii;
  std::string ascii_upper;
  uint64_t needs = 0;
};

Lowered lowered(std::string_view query) {
  Lowered out{lower_chars(query), std::nullopt, {}, 0};
  for (const char32_t c : out.chars)
    if (c < 0x80)
      out.needs |= kCharBits[c];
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

Prepared prepare(std::string_view candidate) {
  const size_t name_start = name_start_of(candidate);
  const uint64_t name = char_bits(candidate.substr(name_start));
  // Big-endian, zero after the end: the numbers compare as the bytes do.
  std::array<unsigned char, 16> bytes{};
  std::memcpy(bytes.data(), candidate.data(), std::min(candidate.size(), bytes.size()));
  std::array<uint64_t, 2> head{};
  for (size_t i = 0; i < head.size(); ++i) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + 8 * i, 8);
    head[i] = std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
  }
  return {candidate, char_bits(candidate.substr(0, name_start)) | name, name, head,
          static_cast<uint32_t>(name_start)};
}

namespace {

const Prepared& prepared_of(const Prepared& p) {
  return p;
}
const Prepared& prepared_of(const Prepared* p) {
  return *p;
}

template <class Candidates>
std::vector<std::pair<const Prepared*, Match>> rank_prepared(std::string_view query,
                                                             const Candidates& candidates,
                                                             size_t ordered) {
  const Lowered chars = lowered(query);
  // Written in place: a call to grow the vector for each of 100,000 matches was a sixth of
  // ranking a short text.
  std::vector<std::pair<const Prepared*, Match>> ranked(candidates.size());
  size_t count = 0;
  for (const auto& each : candidates) {
    const Prepared& candidate = prepared_of(each);
    if (chars.chars.empty()) {
      ranked[count++] = {&candidate, Match{}};
      continue;
    }
    // Most candidates of a text of a few letters lack one of them: no need to read those.
    if ((chars.needs & ~candidate.chars) != 0)
      continue;
    const std::string_view text = candidate.text;
    const auto length_cost = int32_t(text.size() / 16);
    const size_t name_start = candidate.name_start;
    if (name_start == 0) {
      if (auto whole = greedy_lowered(chars, text, 0))
        ranked[count++] = {&candidate, Match{whole->position, whole->score - length_cost + 30}};
      continue;
    }
    // A match in the file name is a match of the whole path too (its last part), so the
    // whole path needs no pass: short texts, typed first, match most names.
    std::optional<Match> in_name;
    if ((chars.needs & ~candidate.name_chars) == 0)
      in_name = greedy_lowered(chars, text.substr(name_start), 0);
    if (in_name)
      ranked[count++] = {&candidate,
                         Match{name_start + in_name->position, in_name->score - length_cost + 30}};
    else if (auto whole = greedy_lowered(chars, text, name_start))
      ranked[count++] = {&candidate, Match{whole->position, whole->score - length_cost}};
  }
  ranked.resize(count);
  const auto better = [](const auto& a, const auto& b) {
    if (a.second.score != b.second.score)
      return a.second.score > b.second.score;
    // Most of a short text's matches score alike: the heads order nearly all of them.
    const std::array<uint64_t, 2>&x = a.first->head, &y = b.first->head;
    if (x[0] != y[0])
      return x[0] < y[0];
    if (x[1] != y[1])
      return x[1] < y[1];
    return a.first->text < b.first->text;
  };
  if (ordered < ranked.size())
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(ordered),
                      ranked.end(), better);
  else
    std::stable_sort(ranked.begin(), ranked.end(), better);
  return ranked;
}

} // namespace

std::vector<std::pair<const Prepared*, Match>> rank(std::string_view query,
                                                    std::span<const Prepared> candidates,
                                                    size_t ordered) {
  return rank_prepared(query, candidates, ordered);
}

std::vector<std::pair<const Prepared*, Match>> rank(std::string_view query,
                                                    std::span<const Prepared* const> candidates,
                                                    size_t ordered) {
  return rank_prepared(query, candidates, ordered);
}

std::vector<std::pair<std::string_view, Match>>
rank(std::string_view query, std::span<const std::string_view> candidates, size_t ordered) {
  std::vector<Prepared> prepared;
  prepared.reserve(candidates.size());
  for (std::string_view candidate : candidates)
    prepared.push_back(prepare(candidate));
  std::vector<std::pair<std::string_view, Match>> out;
  out.reserve(candidates.size());
  for (const auto& [candidate, match] : rank(query, prepared, ordered))
    out.emplace_back(candidate->text, match);
  return out;
}

} // namespace kelmo::fuzzy
