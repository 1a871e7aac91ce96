#include "kelmo/fuzzy.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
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

// Whether a character matched at byte `i` (not 0) of `bytes` starts a word, as the scores count
// it: after a separator, or an upper-case letter after a lower-case one.
[[gnu::always_inline]] inline bool starts_word(const unsigned char* bytes, size_t i) {
  const unsigned char prev = bytes[i - 1];
  return is_separator(prev) || (prev >= 'a' && prev <= 'z' && is_ascii_upper(bytes[i]));
}

// The first byte from `i` on that is `a`, `b` or not ASCII; `size` when there is none. Eight
// bytes are tested at a time: a path's bytes are mostly skipped, and one at a time the scan
// was most of a ranking.
[[gnu::always_inline]] inline size_t skip_to(const unsigned char* bytes, size_t i, size_t size,
                                             unsigned char a, unsigned char b) {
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

// A match and the byte offset of its last matched character, where a longer text's match
// carries on from.
struct Found {
  Match match;
  size_t last = 0;
};

// The score a character matched at byte `i` of `bytes` adds after an earlier match at `last`
// (SIZE_MAX for none), with the word-start bonus `bonus`; before `name_start` (in the folders)
// it scores less.
[[gnu::always_inline]] inline int32_t ascii_char_score(const unsigned char* bytes, size_t i,
                                                       size_t last, size_t name_start,
                                                       int32_t bonus) {
  int32_t score = i < name_start ? 1 : 9;
  if (i == 0)
    return score + bonus;
  if (last == i - 1)
    score += 8;
  if (starts_word(bytes, i))
    score += bonus;
  return score;
}

// The match below for an ASCII query over a candidate that is ASCII up to where it is decided,
// read byte by byte: most paths are, and decoding each character is most of the cost of
// ranking a large tree. Past a byte of another character it gives up (NotAscii), since a few
// such characters lower-case to ASCII ones. Between matches only the bytes are compared with
// the wanted one in either case; the neighbour that decides a word start is read on a match.
// How far an ASCII greedy match got: the query's characters taken, their score, where the
// first and the last were taken (SIZE_MAX for none).
struct Progress {
  size_t taken = 0;
  int32_t score = 0;
  size_t position = 0;
  size_t last = SIZE_MAX;
};

// `progress` carried on over the bytes [from, to) of `bytes`, where the characters before `from`
// that `progress` did not take hold none of the next wanted one. NoMatch: the bytes ran out first.
Ascii greedy_ascii_on(const Lowered& lowered, const unsigned char* bytes, size_t from, size_t to,
                      size_t name_start, Progress& progress) {
  const std::string& query = *lowered.ascii;
  size_t i = from;
  for (size_t& j = progress.taken; j < query.size(); ++j) {
    const auto lower = static_cast<unsigned char>(query[j]);
    const auto upper = static_cast<unsigned char>(lowered.ascii_upper[j]);
    i = skip_to(bytes, i, to, lower, upper);
    if (i == to)
      return Ascii::NoMatch;
    if (bytes[i] >= 0x80)
      return Ascii::NotAscii;
    if (j == 0)
      progress.position = i;
    progress.score += ascii_char_score(bytes, i, progress.last, name_start, j == 0 ? 16 : 8);
    progress.last = i++;
  }
  return Ascii::Matched;
}

Ascii greedy_ascii(const Lowered& lowered, std::string_view candidate, size_t name_start,
                   Found& found) {
  Progress progress;
  const Ascii out =
      greedy_ascii_on(lowered, reinterpret_cast<const unsigned char*>(candidate.data()), 0,
                      candidate.size(), name_start, progress);
  found = {{progress.position, progress.score}, progress.last};
  return out;
}

// Where the file name starts: after the last "/", or at 0.
size_t name_start_of(std::string_view candidate) {
  const void* slash = memrchr(candidate.data(), '/', candidate.size());
  return slash == nullptr ? 0 : size_t(static_cast<const char*>(slash) - candidate.data()) + 1;
}

// The match of an already lower-cased query (not empty), the file name starting at
// `name_start`.
std::optional<Found> greedy_lowered(const Lowered& lowered, std::string_view candidate,
                                    size_t name_start) {
  if (lowered.ascii) {
    Found fast;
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
        return Found{match, i};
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
  const std::optional<Found> found = greedy_lowered(chars, candidate, name_start_of(candidate));
  return found ? std::optional<Match>(found->match) : std::nullopt;
}

namespace {

// What a byte counts as for word starts: a separator, a lower-case or an upper-case letter.
constexpr uint8_t kSeparator = 1, kLower = 2, kUpper = 4;
constexpr std::array<uint8_t, 256> kByteKinds = [] {
  std::array<uint8_t, 256> kinds{};
  for (char c : {' ', '-', '.', '/', '_'})
    kinds[static_cast<unsigned char>(c)] = kSeparator;
  for (int c = 0; c < 26; ++c) {
    kinds['a' + c] = kLower;
    kinds['A' + c] = kUpper;
  }
  return kinds;
}();

// The character sets of a text (see `Prepared`): the characters in it, the ones whose first
// place starts a word, and whether it has a byte outside ASCII.
struct Sets {
  uint64_t chars = 0;
  uint64_t initials = 0;
  bool ascii = true;
};

// The sets of the bytes [from, to) of `bytes`, the first of them starting a word. Without a
// branch on the bytes: which character comes first is anyone's guess, and the guesses missed
// were most of preparing a tree.
Sets sets_of(const unsigned char* bytes, size_t from, size_t to) {
  uint64_t chars = 0, initials = 0;
  unsigned char high = 0;
  uint8_t before = kSeparator;
  for (size_t i = from; i < to; ++i) {
    const unsigned char b = bytes[i];
    high |= b;
    const uint8_t kind = kByteKinds[b];
    // A separator before, or an upper-case letter after a lower-case one.
    const unsigned word = (before & kSeparator) | ((before & kLower) >> 1 & (kind & kUpper) >> 2);
    const uint64_t starts = uint64_t{0} - uint64_t{word};
    const uint64_t fresh = kCharBits[b & 0x7F] & ~chars;
    chars |= fresh;
    initials |= fresh & starts;
    before = kind;
  }
  return {chars, initials, high < 0x80};
}

// A candidate whose folders (the text before `name_start`) have the sets `folders`. A character
// missing from the folders first comes in the name, where it starts a word as it would in the
// name alone (the name follows a "/").
Prepared prepared_from(std::string_view candidate, size_t name_start, const Sets& folders) {
  const Sets name = sets_of(reinterpret_cast<const unsigned char*>(candidate.data()), name_start,
                            candidate.size());
  // Every bit for a text with a byte that is not ASCII, since a few other characters
  // lower-case to ASCII ones; such a text is matched in full.
  constexpr uint64_t kAll = ~uint64_t{0};
  const bool ascii = folders.ascii && name.ascii;
  return {candidate,
          ascii ? folders.chars | name.chars : kAll,
          name.ascii ? name.chars : kAll,
          ascii ? name.initials : 0,
          ascii ? folders.initials | (name.initials & ~folders.chars) : 0,
          static_cast<uint32_t>(name_start)};
}

} // namespace

Prepared prepare(std::string_view candidate) {
  const size_t name_start = name_start_of(candidate);
  return prepared_from(
      candidate, name_start,
      sets_of(reinterpret_cast<const unsigned char*>(candidate.data()), 0, name_start));
}

namespace {

// The indices of `texts` in ascending byte order of the texts. Sorting whole paths that share
// long folders was several times the rest of preparing a tree; a tree lists its files by
// folder, so its folders are put in order, each folder's files by their names, and the files
// of a folder are merged with the folders it holds: those hold paths that begin with the
// folder, so one of its names goes before all of a held folder's paths or after all of them.
// A folder here is the text up to the name with its last "/" (empty for none), so the folders
// a folder holds are the ones it is a prefix of, and follow it in order.
// `name_starts` are where the texts' names start.
std::vector<uint32_t> byte_order(std::span<const std::string_view> texts,
                                 std::span<const uint32_t> name_starts) {
  const size_t n = texts.size();
  // The folders of each run of texts that share them.
  std::vector<std::string_view> runs;
  std::vector<uint32_t> run_of(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view folder = texts[i].substr(0, name_starts[i]);
    if (runs.empty() || runs.back() != folder)
      runs.push_back(folder);
    run_of[i] = static_cast<uint32_t>(runs.size() - 1);
  }
  std::vector<uint32_t> sorted_runs(runs.size());
  std::iota(sorted_runs.begin(), sorted_runs.end(), 0u);
  std::sort(sorted_runs.begin(), sorted_runs.end(),
            [&](uint32_t a, uint32_t b) { return runs[a] < runs[b]; });
  std::vector<std::string_view> folders; // each once, in order
  std::vector<uint32_t> folder_of_run(runs.size());
  for (const uint32_t run : sorted_runs) {
    if (folders.empty() || folders.back() != runs[run])
      folders.push_back(runs[run]);
    folder_of_run[run] = static_cast<uint32_t>(folders.size() - 1);
  }
  // Past the last folder each folder holds.
  std::vector<uint32_t> held_end(folders.size(), static_cast<uint32_t>(folders.size()));
  std::vector<uint32_t> open;
  for (uint32_t f = 0; f < folders.size(); ++f) {
    while (!open.empty() && !folders[f].starts_with(folders[open.back()])) {
      held_end[open.back()] = f;
      open.pop_back();
    }
    open.push_back(f);
  }
  // The files of each folder, together, by name.
  std::vector<uint32_t> first(folders.size() + 1, 0);
  for (size_t i = 0; i < n; ++i)
    ++first[folder_of_run[run_of[i]] + 1];
  std::partial_sum(first.begin(), first.end(), first.begin());
  std::vector<uint32_t> files(n);
  {
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (size_t i = 0; i < n; ++i)
      files[next[folder_of_run[run_of[i]]]++] = static_cast<uint32_t>(i);
  }
  const auto name = [&](uint32_t i) { return texts[i].substr(name_starts[i]); };
  // By their first eight bytes as a number first: most names differ there, and comparing
  // the names themselves was most of the sorting.
  std::vector<std::pair<uint64_t, uint32_t>> keyed;
  for (size_t f = 0; f < folders.size(); ++f) {
    keyed.clear();
    for (uint32_t at = first[f]; at < first[f + 1]; ++at) {
      const std::string_view text = name(files[at]);
      uint64_t key = 0;
      for (size_t b = 0; b < 8; ++b)
        key = key << 8 | (b < text.size() ? static_cast<unsigned char>(text[b]) : 0u);
      keyed.emplace_back(key, files[at]);
    }
    const auto before = [&](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : name(a.second) < name(b.second);
    };
    // A tree lists a folder's names in order but for their case: mostly in order already.
    if (!std::is_sorted(keyed.begin(), keyed.end(), before))
      std::sort(keyed.begin(), keyed.end(), before);
    for (uint32_t at = first[f]; at < first[f + 1]; ++at)
      files[at] = keyed[at - first[f]].second;
  }
  std::vector<uint32_t> order;
  order.reserve(n);
  // A folder's files and, in among them, the folders it holds directly with theirs.
  const auto emit = [&](const auto& self, uint32_t f) -> void {
    uint32_t file = first[f];
    for (uint32_t held = f + 1; held < held_end[f]; held = held_end[held]) {
      const std::string_view rest = folders[held].substr(folders[f].size());
      for (; file < first[f + 1] && name(files[file]) < rest; ++file)
        order.push_back(files[file]);
      self(self, held);
    }
    for (; file < first[f + 1]; ++file)
      order.push_back(files[file]);
  };
  for (uint32_t f = 0; f < folders.size(); f = held_end[f])
    emit(emit, f);
  return order;
}

} // namespace

Candidates::Candidates(std::span<const std::string_view> texts) {
  size_t bytes = 0;
  for (std::string_view text : texts)
    bytes += text.size();
  block_ = std::make_unique_for_overwrite<char[]>(std::max<size_t>(bytes, 1));
  prepared_.reserve(texts.size());
  std::vector<std::string_view> copies;
  std::vector<uint32_t> name_starts;
  copies.reserve(texts.size());
  name_starts.reserve(texts.size());
  char* at = block_.get();
  // The files of a folder come one after another in a tree: its sets are read once.
  std::string_view last_folders;
  Sets folders;
  uint32_t folder = 0;
  for (std::string_view text : texts) {
    std::memcpy(at, text.data(), text.size());
    const std::string_view copy(at, text.size());
    at += text.size();
    const size_t name_start = name_start_of(copy);
    if (copy.substr(0, name_start) != last_folders || prepared_.empty()) {
      last_folders = copy.substr(0, name_start);
      folders = sets_of(reinterpret_cast<const unsigned char*>(copy.data()), 0, name_start);
      ++folder;
    }
    prepared_.push_back(prepared_from(copy, name_start, folders));
    prepared_.back().folder = folder;
    copies.push_back(copy);
    name_starts.push_back(static_cast<uint32_t>(name_start));
  }
  places_.resize(texts.size());
  const std::vector<uint32_t> order = byte_order(copies, name_starts);
  for (size_t place = 0; place < order.size(); ++place)
    places_[order[place]] = static_cast<uint32_t>(place);
}

namespace {

using Kept = Narrowing::Kept;
using Ranked = std::pair<const Prepared*, Match>;

// The score of a match whose characters scored `points`: a match inside the file name wins 30
// points, long paths lose a point per 16 bytes.
int32_t ranked_score(int32_t points, bool in_name, const Prepared& candidate) {
  return points - int32_t(candidate.text.size() / 16) + (in_name ? 30 : 0);
}

// Whether a kept match lies in the file name: it was matched there first, so one that starts
// in the name stays in it; a path without a folder is all name.
bool lies_in_name(const Kept& kept, const Prepared& candidate) {
  return kept.position >= candidate.name_start;
}

// How far an ASCII text got over the folders of the candidates last matched, which the files of
// a folder share: the files after the first are matched over their names only.
struct FolderProgress {
  uint32_t folder = kNoFolder;
  Ascii result = Ascii::NoMatch;
  Progress progress;
};

// The match of a lowered text (not empty) over the whole path, where the folders' characters
// score less than the file name's.
[[gnu::always_inline]] inline std::optional<Kept>
whole_match(const Lowered& chars, const Prepared& candidate, uint32_t index,
            FolderProgress& folders) {
  // A path without a folder is all name.
  const bool in_name = candidate.name_start == 0;
  if (chars.ascii && candidate.folder != kNoFolder && candidate.chars != ~uint64_t{0} &&
      !in_name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(candidate.text.data());
    const size_t name_start = candidate.name_start;
    if (folders.folder != candidate.folder) {
      folders = {candidate.folder, Ascii::NoMatch, {}};
      folders.result = greedy_ascii_on(chars, bytes, 0, name_start, name_start, folders.progress);
    }
    Progress progress = folders.progress;
    if (folders.result == Ascii::NoMatch &&
        greedy_ascii_on(chars, bytes, name_start, candidate.text.size(), name_start, progress) !=
            Ascii::Matched)
      return std::nullopt;
    return Kept{index, ranked_score(progress.score, false, candidate),
                static_cast<uint32_t>(progress.position), static_cast<uint32_t>(progress.last)};
  }
  const std::optional<Found> whole = greedy_lowered(chars, candidate.text, candidate.name_start);
  if (!whole)
    return std::nullopt;
  return Kept{index, ranked_score(whole->match.score, in_name, candidate),
              static_cast<uint32_t>(whole->match.position), static_cast<uint32_t>(whole->last)};
}

// The match of a lowered text (not empty) over one candidate, found from its start. A match in
// the file name is a match of the whole path too (its last part), so a name that matches spares
// the pass over the whole path: short texts, typed first, match most names.
[[gnu::always_inline]] inline std::optional<Kept>
match_of(const Lowered& chars, const Prepared& candidate, uint32_t index, FolderProgress& folders) {
  // Most candidates of a text of a few letters lack one of them: no need to read those.
  if ((chars.needs & ~candidate.chars) != 0)
    return std::nullopt;
  const size_t name_start = candidate.name_start;
  if (name_start > 0 && (chars.needs & ~candidate.name_chars) == 0)
    if (const std::optional<Found> in_name =
            greedy_lowered(chars, candidate.text.substr(name_start), 0))
      return Kept{index, ranked_score(in_name->match.score, true, candidate),
                  static_cast<uint32_t>(name_start + in_name->match.position),
                  static_cast<uint32_t>(name_start + in_name->last)};
  return whole_match(chars, candidate, index, folders);
}

// Carries an ASCII match of an ASCII candidate on over the added characters (lower case, and
// each in upper case): each is taken at its earliest place after the one before, as matching
// the whole text again would take it. False when one is missing.
bool carry_on(Kept& kept, const Prepared& candidate, std::string_view lower,
              std::string_view upper) {
  // Within the name, or over the whole path with the folders' characters scoring less.
  const bool name = lies_in_name(kept, candidate);
  const size_t base = name ? candidate.name_start : 0;
  const size_t name_start = name ? 0 : candidate.name_start;
  const auto* bytes = reinterpret_cast<const unsigned char*>(candidate.text.data()) + base;
  const size_t size = candidate.text.size() - base;
  size_t last = kept.last - base;
  for (size_t j = 0; j < lower.size(); ++j) {
    const size_t i = skip_to(bytes, last + 1, size, static_cast<unsigned char>(lower[j]),
                             static_cast<unsigned char>(upper[j]));
    if (i == size)
      return false;
    kept.score += ascii_char_score(bytes, i, last, name_start, 8);
    last = i;
  }
  kept.last = static_cast<uint32_t>(base + last);
  return true;
}

bool better(const Ranked& a, const Ranked& b) {
  if (a.second.score != b.second.score)
    return a.second.score > b.second.score;
  return a.first->text < b.first->text;
}

// `better` for candidates of one `Candidates`: an equal score is decided by their places in
// byte order, without reading the texts (ties are many: most files of a tree score alike for
// a short text, and comparing their paths was half of picking the best).
struct BetterIn {
  const Prepared* base;
  std::span<const uint32_t> places;
  bool operator()(const Ranked& a, const Ranked& b) const {
    if (a.second.score != b.second.score)
      return a.second.score > b.second.score;
    return places[static_cast<size_t>(a.first - base)] < places[static_cast<size_t>(b.first - base)];
  }
};

} // namespace

std::vector<std::pair<const Prepared*, Match>> rank(std::string_view query,
                                                    std::span<const Prepared> candidates,
                                                    size_t ordered) {
  const Lowered chars = lowered(query);
  // Written in place: a call to grow the vector for each of 100,000 matches was a sixth of
  // ranking a short text.
  std::vector<Ranked> ranked(candidates.size());
  size_t count = 0;
  FolderProgress folders;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Prepared& candidate = candidates[i];
    if (chars.chars.empty())
      ranked[count++] = {&candidate, Match{}};
    else if (const std::optional<Kept> kept =
                 match_of(chars, candidate, static_cast<uint32_t>(i), folders))
      ranked[count++] = {&candidate, Match{kept->position, kept->score}};
  }
  ranked.resize(count);
  if (ordered < ranked.size())
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(ordered),
                      ranked.end(), better);
  else
    std::stable_sort(ranked.begin(), ranked.end(), better);
  return ranked;
}

Narrowing Narrowing::of(std::string_view query, const Candidates& from) {
  const std::span<const Prepared> candidates = from.prepared();
  Narrowing out;
  out.query_ = std::string(query);
  const Lowered chars = lowered(query);
  // The empty text matches every candidate alike: nothing to keep.
  if (chars.chars.empty())
    return out;
  // One letter, digit or separator is scored from the candidates' sets when asked: the first
  // letter typed matches most of a tree, and keeping its matches would read every text.
  if (chars.ascii && chars.ascii->size() == 1 && chars.needs != 0) {
    out.by_initials_ = true;
    return out;
  }
  // Room for all, not filled first: most short texts match most of a tree.
  out.kept_.reserve(candidates.size());
  FolderProgress folders;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (const std::optional<Kept> kept =
            match_of(chars, candidates[i], static_cast<uint32_t>(i), folders))
      out.kept_.push_back(*kept);
  return out;
}

Narrowing Narrowing::extended(std::string_view longer, const Candidates& from) const {
  // The empty text and a text scored from the sets kept nothing to carry on.
  if (by_initials_ || lowered(query_).chars.empty())
    return of(longer, from);
  const std::span<const Prepared> candidates = from.prepared();
  Narrowing out;
  out.query_ = std::string(longer);
  const Lowered chars = lowered(longer);
  // An ASCII text lower-cases byte for byte, so the added characters follow the kept ones.
  const bool ascii = chars.ascii.has_value();
  const std::string_view lower =
      ascii ? std::string_view(*chars.ascii).substr(query_.size()) : std::string_view();
  const std::string_view upper =
      ascii ? std::string_view(chars.ascii_upper).substr(query_.size()) : std::string_view();
  out.kept_.reserve(kept_.size());
  FolderProgress folders;
  for (Kept kept : kept_) {
    const Prepared& candidate = candidates[kept.candidate];
    // A candidate with other characters, where a few lower-case to ASCII ones, is matched again.
    if (!ascii || candidate.chars == ~uint64_t{0}) {
      if (const std::optional<Kept> again = match_of(chars, candidate, kept.candidate, folders))
        out.kept_.push_back(*again);
      continue;
    }
    if ((chars.needs & ~candidate.chars) != 0)
      continue;
    const bool was_in_name = lies_in_name(kept, candidate);
    if (carry_on(kept, candidate, lower, upper)) {
      out.kept_.push_back(kept);
    } else if (was_in_name && candidate.name_start > 0) {
      // The name lost the match; the whole path may still hold it, taken from the start.
      if (const std::optional<Kept> whole =
              whole_match(chars, candidate, kept.candidate, folders))
        out.kept_.push_back(*whole);
    }
  }
  return out;
}

std::vector<std::pair<const Prepared*, Match>> Narrowing::best(const Candidates& from,
                                                              size_t count) const {
  const std::span<const Prepared> candidates = from.prepared();
  const BetterIn better_in{candidates.data(), from.places()};
  // The best `count` so far in a heap whose top is the worst of them: most matches score below
  // it and are passed over without reading their candidate.
  std::vector<Ranked> heap;
  if (count == 0)
    return heap;
  heap.reserve(count);
  // The lowest score still taken once the heap is full.
  int32_t floor = INT32_MIN;
  const auto offer = [&](const Prepared& candidate, Match match) {
    const Ranked entry{&candidate, match};
    if (heap.size() < count) {
      heap.push_back(entry);
      std::push_heap(heap.begin(), heap.end(), better_in);
    } else if (better_in(entry, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), better_in);
      heap.back() = entry;
      std::push_heap(heap.begin(), heap.end(), better_in);
    } else {
      return;
    }
    if (heap.size() == count)
      floor = heap.front().second.score;
  };
  const Lowered chars = lowered(query_);
  if (chars.chars.empty()) {
    for (const Prepared& candidate : candidates)
      offer(candidate, Match{});
  } else if (by_initials_) {
    // The character's first place decides: in the name when it holds the character (a path
    // without a folder is all name), a word start there adding the first character's bonus.
    const uint64_t bit = chars.needs;
    FolderProgress folders;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const Prepared& candidate = candidates[i];
      if (candidate.chars == ~uint64_t{0}) {
        if (const std::optional<Kept> kept =
                match_of(chars, candidate, static_cast<uint32_t>(i), folders))
          if (kept->score >= floor)
            offer(candidate, Match{kept->position, kept->score});
        continue;
      }
      if ((candidate.chars & bit) == 0)
        continue;
      const bool name = candidate.name_start == 0 || (candidate.name_chars & bit) != 0;
      const int32_t points = name ? 9 + ((candidate.name_initials & bit) != 0 ? 16 : 0)
                                  : 1 + ((candidate.initials & bit) != 0 ? 16 : 0);
      const int32_t score = ranked_score(points, name, candidate);
      if (score >= floor)
        offer(candidate, Match{0, score});
    }
    // Where the chosen few match: found by matching them.
    for (Ranked& ranked : heap)
      if (const std::optional<Kept> kept =
              match_of(chars, *ranked.first,
                       static_cast<uint32_t>(ranked.first - candidates.data()), folders))
        ranked.second.position = kept->position;
  } else {
    for (const Kept& kept : kept_)
      if (kept.score >= floor)
        offer(candidates[kept.candidate], Match{kept.position, kept.score});
  }
  std::sort_heap(heap.begin(), heap.end(), better_in);
  return heap;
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
