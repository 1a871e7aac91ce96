/*
 * Summarises and searches the session logs held in an index, limited to chosen folders.
 * expand_roots turns the folders asked for into roots, under_any decides for each working folder
 * of a file whether its share counts, and summarize merges the shares that do. The full-text
 * search splits the query into words, tests them against each message's lowered text, keeps the
 * best matches in a bounded heap and cuts snippets for those alone. The index is only read here,
 * and the search holds pointers into it until its hits are built.
 */
#include "kelmo_core/claude_sessions/search.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "keel/text.h"

namespace kelmo_core::claude_sessions {
namespace text = keel::text;

namespace fs = std::filesystem;

namespace {

// With no roots the answer is false, so an empty folder list matches nothing.
bool under_any(const fs::path& folder, const std::vector<fs::path>& roots) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return paths::starts_with(folder, root); });
}

// In UTF-8 every byte after a character's first has the bit pattern 10xxxxxx.
bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The start of the character that byte i falls in.
size_t char_start(std::string_view s, size_t i) {
  // An index at or past the end comes back unchanged, so the size of the text can be passed as an
  // end offset.
  while (i > 0 && i < s.size() && is_continuation(s[i]))
    --i;
  return i;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '/' || c == '.' || c == '`';
}

// The query's words, ASCII letters in lower case.
std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < query.size()) {
    size_t len = 0;
    // Decoding whole characters lets a space that takes several bytes separate words too. A query
    // of nothing but spaces gives an empty list.
    const char32_t c = text::decode_at(query, i, &len);
    if (text::is_unicode_space(c)) {
      i += len;
      continue;
    }
    size_t end = i;
    while (end < query.size()) {
      const char32_t d = text::decode_at(query, end, &len);
      if (text::is_unicode_space(d))
        break;
      end += len;
    }
    std::string w(query.substr(i, end - i));
    for (char& ch : w)
      if (ch >= 'A' && ch <= 'Z')
        ch = static_cast<char>(ch + ('a' - 'A'));
    words.push_back(std::move(w));
    i = end;
  }
  return words;
}

// Whether `needle` (not empty) occurs in `hay`. Every query word is looked for in every
// message, so this is the search's inner loop: 16 positions at a time, a position is a
// candidate when both the needle's first and last bytes sit there, and only candidates are
// compared whole. The positions too near the end for a 16-byte load are tried one by one
// (memmem's set-up would cost more than they do: the texts are short).
bool contains(std::string_view hay, std::string_view needle) {
  const size_t n = hay.size(), k = needle.size();
  if (k > n)
    return false;
  const char* h = hay.data();
  size_t i = 0;
#ifdef __SSE2__
  // A one-byte needle skips this block, because the length k - 2 below would wrap around. With k =
  // 2 that length is 0 and a candidate is already a match.
  if (k > 1) {
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    // The second load reads up to i + k - 1 + 16, which must stay within the text. For n = 40 and
    // k = 5 the blocks start at 0 and 16, and the loop below tries 32 to 35.
    for (; i + k - 1 + 16 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + k - 1));
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask != 0) {
        const auto bit = static_cast<size_t>(__builtin_ctz(mask));
        if (std::memcmp(h + i + bit + 1, needle.data() + 1, k - 2) == 0)
          return true;
        // Clears the lowest set bit, so the next round takes the next candidate.
        mask &= mask - 1;
      }
    }
  }
#endif
  // Goes on from where the blocks stopped, and does the whole search for a one-byte needle or a
  // build without SSE2.
  for (; i + k <= n; ++i)
    if (h[i] == needle.front() && std::memcmp(h + i + 1, needle.data() + 1, k - 1) == 0)
      return true;
  return false;
}

} // namespace

// Each folder is followed by its canonical form, so a log that recorded either spelling is found.
// A folder that cannot be resolved still counts as given, and paths that compare equal are added
// once.
std::vector<fs::path> expand_roots(const std::vector<fs::path>& folders) {
  std::vector<fs::path> roots;
  auto add = [&](const fs::path& p) {
    if (std::none_of(roots.begin(), roots.end(),
                     [&](const fs::path& r) { return paths::equal(r, p); }))
      roots.push_back(p);
  };
  for (const fs::path& folder : folders) {
    add(folder);
    if (auto real = paths::canonical(folder))
      add(*real);
  }
  return roots;
}

// Empty when none of the file's folders lies under the roots. `prompts` adds up just the matching
// folders while `total_prompts` is the whole file's count, so the two differ when a session also
// worked elsewhere.
std::optional<SessionSummary> summarize(const fs::path& file, const FileState& state,
                                        const std::vector<fs::path>& roots,
                                        std::optional<std::string> title) {
  std::optional<SessionSummary> out;
  // Points into `state` rather than at a copy, so `state` must stay unchanged during the loop.
  const std::string* first_prompt_ts = nullptr;
  for (const auto& [dir, acc] : state.dirs) {
    if (!under_any(dir, roots))
      continue;
    // The first matching folder seeds the summary. The title is moved out here, which is sound
    // because this branch runs at most once.
    if (!out) {
      out.emplace();
      out->session_id = session_id_of(file, state);
      out->file = file;
      out->title = std::move(title);
      out->started = acc.first_ts;
      out->ended = acc.last_ts;
      out->last_cwd = dir;
      out->total_prompts = state.prompts;
      out->codex = state.codex;
    }
    if (acc.first_ts < out->started)
      out->started = acc.first_ts;
    // Strictly later, so of two folders with the same last timestamp the one met first remains
    // `last_cwd`.
    if (acc.last_ts > out->ended) {
      out->ended = acc.last_ts;
      out->last_cwd = dir;
    }
    out->branches.insert(acc.branches.begin(), acc.branches.end());
    out->cwds.insert(dir);
    out->prompts += acc.prompts;
    if (acc.first_prompt && (!first_prompt_ts || acc.first_prompt->first < *first_prompt_ts)) {
      first_prompt_ts = &acc.first_prompt->first;
      out->first_prompt = acc.first_prompt->second;
    }
  }
  return out;
}

// For a Codex session a name listed in `thread_names` wins over the title stored with the file.
std::optional<std::string> SessionIndex::title_of(const fs::path& file,
                                                  const FileState& state) const {
  if (state.codex) {
    if (auto it = thread_names.find(session_id_of(file, state)); it != thread_names.end())
      return it->second;
  }
  return state.title;
}

// Spawned sessions are left out, as are those without a prompt under the given folders. The newest
// end comes first, and the id settles ties so that the order is stable between calls.
std::vector<SessionSummary>
SessionIndex::sessions_under(const std::vector<fs::path>& folders) const {
  const std::vector<fs::path> roots = expand_roots(folders);
  std::vector<SessionSummary> out;
  for (const auto& [file, state] : files) {
    if (state.spawned)
      continue;
    auto summary = summarize(file, state, roots, title_of(file, state));
    if (summary && summary->prompts != 0)
      out.push_back(std::move(*summary));
  }
  std::stable_sort(out.begin(), out.end(), [](const SessionSummary& a, const SessionSummary& b) {
    if (a.ended != b.ended)
      return a.ended > b.ended;
    return a.session_id < b.session_id;
  });
  return out;
}

// The first file with this id decides. Unlike the listing, this also finds spawned sessions and
// those without prompts.
std::optional<SessionSummary> SessionIndex::session(std::string_view id) const {
  for (const auto& [file, state] : files) {
    if (session_id_of(file, state) != id)
      continue;
    // The session's own folders serve as roots, so summarize covers the whole file.
    std::vector<fs::path> own;
    for (const auto& entry : state.dirs)
      own.push_back(entry.first);
    return summarize(file, state, own, title_of(file, state));
  }
  return std::nullopt;
}

std::vector<SessionHit> SessionIndex::search(const std::vector<fs::path>& folders,
                                             std::string_view query, size_t max) const {
  // `order` below holds views into these strings, so `words` must outlive it and stay unchanged.
  const std::vector<std::string> words = query_words(query);
  if (words.empty())
    return {};
  // Longer words first: they rule a message out sooner. Every word must match anyway.
  std::vector<std::string_view> order(words.begin(), words.end());
  std::stable_sort(order.begin(), order.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  const std::vector<fs::path> roots = expand_roots(folders);

  // Only the best `max` matches are kept, newest first, equal timestamps by line and then in
  // the order met: a heap whose top is the worst kept match. Most matches lose against that
  // top at once, so there is no sort of every match.
  struct Found {
    // Borrowed from the index, so that moving entries around the heap copies no text.
    const fs::path* file;
    const FileState* state;
    const Message* message;
    size_t seq; // order met
  };
  // `seq` differs for each match, so two different matches never compare as equal and the result
  // does not depend on how the heap moves them.
  const auto better = [](const Found& a, const Found& b) {
    const std::string_view ta = a.message->ts(), tb = b.message->ts();
    if (ta != tb)
      return ta > tb;
    if (a.message->line() != b.message->line())
      return a.message->line() < b.message->line();
    return a.seq < b.seq;
  };
  std::vector<Found> found;
  size_t seq = 0;
  // With `max` at 0 the heap would stay empty and front() would have nothing to return, so the
  // scan is skipped.
  if (max > 0) {
    for (const auto& [file, state] : files) {
      if (state.spawned)
        continue;
      for (const auto& [dir, acc] : state.dirs) {
        if (!under_any(dir, roots))
          continue;
        for (const Message& m : acc.messages) {
          const std::string_view lower = m.lower();
          if (!std::all_of(order.begin(), order.end(),
                           [&](std::string_view w) { return contains(lower, w); }))
            continue;
          const Found f{&file, &state, &m, seq++};
          // With `max` 2 and matches from 10:00 and 12:00 kept, the top is 10:00. One from 11:00
          // replaces it, one from 09:00 is dropped.
          if (found.size() < max) {
            found.push_back(f);
            std::push_heap(found.begin(), found.end(), better);
          } else if (better(f, found.front())) {
            // pop_heap moves the worst match to the back, where it is overwritten before the heap
            // is restored.
            std::pop_heap(found.begin(), found.end(), better);
            found.back() = f;
            std::push_heap(found.begin(), found.end(), better);
          }
        }
      }
    }
  }
  // The snippets come after the selection: only the kept hits need them.
  std::sort_heap(found.begin(), found.end(), better);

  std::vector<SessionHit> hits;
  hits.reserve(found.size());
  for (const Found& f : found) {
    const Message& m = *f.message;
    // Centred on the first word as typed, not on the longest one that leads `order`.
    Snippet s = snippet(m.text(), m.lower(), words.front());
    hits.push_back({session_id_of(*f.file, *f.state), *f.file, title_of(*f.file, *f.state),
                    m.role(), std::string(m.ts()), m.line(), std::move(s.text), s.match_range,
                    f.state->codex});
  }
  return hits;
}

// Offsets found in `lower` are applied to `text`, so the two must line up byte for byte. A word
// that does not occur is treated as if it were found at 0.
Snippet snippet(std::string_view text, std::string_view lower, std::string_view word) {
  const size_t at = lower.find(word);
  const size_t found = at == std::string_view::npos ? 0 : at;
  const size_t match_start = char_start(text, std::min(found, text.size()));
  const size_t match_end = char_start(text, std::min(found + word.size(), text.size()));

  // Up to 12 characters of context before the match, counted in characters, not bytes.
  size_t start = match_start;
  int back = 0;
  while (start > 0 && back < 12) {
    start = char_start(text, start - 1);
    ++back;
  }
  // If that lands inside a word, the rest of the word is dropped, but never any of the match. In
  // "the configuration parser" with the match at 18, 12 back is 6, inside "configuration", so the
  // start moves on to the space at 17.
  if (start != 0 && is_word_char(text[start - 1]))
    while (start < match_start && is_word_char(text[start]))
      ++start;

  // Up to 80 characters after the match, each taken with its continuation bytes so that none is
  // split.
  size_t end = match_end;
  for (int ahead = 0; ahead < 80 && end < text.size(); ++ahead) {
    size_t len = 1;
    while (end + len < text.size() && is_continuation(text[end + len]))
      ++len;
    end += len;
  }

  Snippet out;
  const std::string_view ellipsis = "…";
  const size_t lead = start != 0 ? ellipsis.size() : 0;
  if (start != 0)
    out.text += ellipsis;
  // One byte replaces one byte, which keeps the match offsets right.
  for (char c : text.substr(start, end - start))
    out.text += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
  if (end < text.size())
    out.text += ellipsis;
  // Byte offsets within the snippet, shifted by the leading ellipsis. In the example above its 3
  // UTF-8 bytes turn 18 - 17 into 4, and the range is 4 to 10.
  out.match_range = {match_start - start + lead, match_end - start + lead};
  return out;
}

} // namespace kelmo_core::claude_sessions
