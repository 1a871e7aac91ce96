#include "plume_base/input/search.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "plume_base/utf8.h"

namespace plume_base::input::search {

namespace {

constexpr bool is_ascii_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

void fold_ascii(char* s, size_t n) {
  for (size_t i = 0; i < n; ++i)
    s[i] = is_ascii_upper(s[i]) ? char(s[i] | 0x20) : s[i];
}

// The first start in [at, last] of `block` where `pattern` (folded to ASCII lower case when
// folding) occurs. Candidates are the places whose first and last bytes match, sixteen at a
// time; each is then compared whole.
std::optional<size_t> find_in(const char* block, size_t at, size_t last, std::string_view pattern,
                              bool fold) {
  const size_t q = pattern.size();
  const auto is_letter = [](char c) { return c >= 'a' && c <= 'z'; };
  const char p0 = pattern.front(), pl = pattern.back();
  const char f0 = fold && is_letter(p0) ? 0x20 : 0, fl = fold && is_letter(pl) ? 0x20 : 0;
  const auto whole = [&](size_t i) {
    if (!fold)
      return std::memcmp(block + i, pattern.data(), q) == 0;
    for (size_t k = 0; k < q; ++k) {
      const char c = block[i + k];
      if ((is_ascii_upper(c) ? char(c | 0x20) : c) != pattern[k])
        return false;
    }
    return true;
  };
  size_t i = at;
  const __m128i first = _mm_set1_epi8(p0), final_byte = _mm_set1_epi8(pl);
  const __m128i fold_first = _mm_set1_epi8(f0), fold_final = _mm_set1_epi8(fl);
  for (; i + 15 <= last; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + q - 1));
    unsigned mask = unsigned(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, fold_first), first),
                                        _mm_cmpeq_epi8(_mm_or_si128(z, fold_final), final_byte))));
    while (mask != 0) {
      const size_t k = size_t(__builtin_ctz(mask));
      if (whole(i + k))
        return i + k;
      mask &= mask - 1;
    }
  }
  for (; i <= last; ++i)
    if (char(block[i] | f0) == p0 && char(block[i + q - 1] | fl) == pl && whole(i))
      return i;
  return std::nullopt;
}

// Finds the pattern in the text block by block: each block is copied out of the rope's chunks
// together with the pattern's length minus one byte of the block before, so that an occurrence
// across a chunk or block border is found whole.
class Scanner {
public:
  Scanner(const rope::Rope& text, std::string_view pattern, bool fold)
      : text_(text), pattern_(pattern), fold_(fold) {}

  // The first occurrence starting in [from, limit).
  std::optional<size_t> find(size_t from, size_t limit) {
    const size_t q = pattern_.size(), n = text_.len();
    if (q == 0 || q > n)
      return std::nullopt;
    limit = std::min(limit, n - q + 1);
    // Bytes an occurrence starting before `limit` can reach.
    const size_t reach = limit + q - 1;
    while (from < limit) {
      if (from < start_ || from + q > start_ + block_.size())
        fill(from, std::min(reach, from + std::max(kBlock, 4 * q)));
      const size_t end = std::min(block_.size(), reach - start_);
      if (std::optional<size_t> hit =
              find_in(block_.data(), from - start_, end - q, pattern_, fold_))
        return start_ + *hit;
      if (start_ + block_.size() >= reach)
        return std::nullopt;
      from = start_ + block_.size() - q + 1;
    }
    return std::nullopt;
  }

private:
  static constexpr size_t kBlock = 64 * 1024;

  void fill(size_t from, size_t end) {
    block_.resize(end - from);
    size_t at = 0;
    for (std::string_view piece : text_.chunks(from)) {
      const size_t take = std::min(piece.size(), block_.size() - at);
      std::memcpy(block_.data() + at, piece.data(), take);
      at += take;
      if (at == block_.size())
        break;
    }
    start_ = from;
  }

  const rope::Rope& text_;
  std::string_view pattern_;
  bool fold_;
  std::string block_;
  size_t start_ = 0;
};

// Leftmost, non-overlapping occurrences starting in [from, limit), appended to `out`; with
// `boundaries` only those that begin and end on character boundaries count (a pattern that is
// not valid UTF-8 could otherwise match inside a character).
void scan(Scanner& scanner, const rope::Rope& text, size_t q, size_t from, size_t limit,
          bool boundaries, Matches& out) {
  while (std::optional<size_t> at = scanner.find(from, limit)) {
    if (boundaries && !(text.is_char_boundary(*at) && text.is_char_boundary(*at + q))) {
      from = *at + 1;
      continue;
    }
    out.push_back({*at, *at + q});
    from = *at + q;
  }
}

std::string searched_pattern(std::string_view query, bool case_insensitive, bool& fold) {
  std::string pattern(query);
  fold = case_insensitive && std::any_of(pattern.begin(), pattern.end(), [](char c) {
           return is_ascii_upper(c) || (c >= 'a' && c <= 'z');
         });
  if (fold)
    fold_ascii(pattern.data(), pattern.size());
  return pattern;
}

} // namespace

Matches find_all(const rope::Rope& text, std::string_view query, bool case_insensitive) {
  bool fold = false;
  const std::string pattern = searched_pattern(query, case_insensitive, fold);
  Matches out;
  if (pattern.empty())
    return out;
  Scanner scanner(text, pattern, fold);
  scan(scanner, text, pattern.size(), 0, text.len(), !utf8::is_valid(pattern), out);
  return out;
}

// ---- SearchMatcher

void SearchMatcher::update_query(std::string_view query, bool case_insensitive) {
  pattern_ = searched_pattern(query, case_insensitive, fold_);
  recompute();
}

void SearchMatcher::recompute() {
  auto out = std::make_shared<Matches>();
  if (!pattern_.empty()) {
    Scanner scanner(text_, pattern_, fold_);
    scan(scanner, text_, pattern_.size(), 0, text_.len(), !utf8::is_valid(pattern_), *out);
  }
  finish_recompute(std::move(out));
}

void SearchMatcher::finish_recompute(std::shared_ptr<const Matches> matches) {
  matches_ = std::move(matches);
  const size_t n = matches_->size();
  current_match_index_ = keep_current_index_ && n > 0 ? std::min(current_match_index_, n - 1) : 0;
  keep_current_index_ = false;
}

void SearchMatcher::update(const rope::Rope& text) {
  rope::Rope old = std::exchange(text_, text);
  if (pattern_.empty() || !utf8::is_valid(pattern_)) {
    // Nothing to keep from the old occurrences (or a pattern whose boundary checks read past
    // the occurrence): unchanged text keeps them, any other is searched whole.
    if (old.common_prefix(text_) == old.len() && old.len() == text_.len())
      keep_current_index_ = false;
    else
      recompute();
    return;
  }
  rescan_changed(old);
}

void SearchMatcher::rescan_changed(const rope::Rope& old) {
  const size_t n_old = old.len(), n_new = text_.len(), shortest = std::min(n_old, n_new);
  const size_t p = std::min(old.common_prefix(text_), shortest);
  if (p == n_old && p == n_new) {
    keep_current_index_ = false;
    return;
  }
  const size_t s = std::min(old.common_suffix(text_), shortest - p);
  // The changed bytes are [p, n_old - s) of the old text and [p, new_end) of the new one; what
  // follows is the same text, moved by n_new - n_old bytes.
  const size_t new_end = n_new - s;
  const auto shift = [&](size_t offset) { return offset + n_new - n_old; };
  const size_t q = pattern_.size();
  static const Matches kNone;
  const Matches& before = matches_ ? *matches_ : kNone;

  auto out = std::make_shared<Matches>();
  out->reserve(before.size() + 1);
  // Occurrences that end before the change read only unchanged bytes and stay; the scan is in
  // the same state after the last of them in both texts.
  auto kept = std::upper_bound(before.begin(), before.end(), p,
                               [](size_t v, const ByteRange& m) { return v < m.end; });
  out->insert(out->end(), before.begin(), kept);
  size_t at = out->empty() ? 0 : out->back().end;
  // No occurrence starts between there and q - 1 bytes before the change: it would lie in the
  // unchanged bytes, and the old scan found none there.
  at = std::max(at, p >= q - 1 ? p - (q - 1) : 0);

  Scanner scanner(text_, pattern_, fold_);
  const auto take = [&](size_t start) {
    out->push_back({start, start + q});
    at = start + q;
  };
  const auto rest_of_old = [&](Matches::const_iterator from) {
    for (auto it = from; it != before.end(); ++it)
      out->push_back({shift(it->start), shift(it->end)});
  };
  for (;;) {
    if (at < new_end) {
      if (std::optional<size_t> m = scanner.find(at, new_end)) {
        take(*m);
        continue;
      }
      // Nothing starts in the changed bytes: scanning on from their end is the same scan.
      at = new_end;
    }
    // From here on the text is the old one, shifted. The old scan reached the same place in the
    // same state when no old occurrence straddles it; then its occurrences are ours.
    const size_t old_at = at - (n_new - n_old);
    auto next = std::lower_bound(before.begin(), before.end(), old_at,
                                 [](const ByteRange& m, size_t v) { return m.start < v; });
    if (next == before.begin() || std::prev(next)->end <= old_at) {
      rest_of_old(next);
      break;
    }
    // An old occurrence straddles it: new occurrences may start before its end; from its end on,
    // the old scan's state and ours agree unless one is found before.
    const size_t straddler_end = shift(std::prev(next)->end);
    if (std::optional<size_t> m = scanner.find(at, straddler_end)) {
      take(*m);
      continue;
    }
    rest_of_old(next);
    break;
  }
  finish_recompute(std::move(out));
}

void SearchMatcher::set_current_match_index(size_t index) {
  const size_t n = len();
  current_match_index_ = n == 0 ? 0 : std::min(index, n - 1);
}

void SearchMatcher::update_cursor_by_offset(size_t offset) {
  const size_t n = len();
  if (n == 0)
    return;
  const Matches& m = *matches_;
  auto it = std::lower_bound(m.begin(), m.end(), offset,
                             [](const ByteRange& r, size_t v) { return r.end < v; });
  current_match_index_ = it == m.end() ? n - 1 : size_t(it - m.begin());
}

std::optional<ByteRange> SearchMatcher::current() const {
  if (current_match_index_ >= len())
    return std::nullopt;
  return (*matches_)[current_match_index_];
}

std::optional<ByteRange> SearchMatcher::peek() const {
  const size_t n = len();
  if (n == 0)
    return std::nullopt;
  return (*matches_)[current_match_index_ + 1 >= n ? 0 : current_match_index_ + 1];
}

std::optional<ByteRange> SearchMatcher::next() {
  const size_t n = len();
  if (n == 0)
    return std::nullopt;
  current_match_index_ = current_match_index_ + 1 >= n ? 0 : current_match_index_ + 1;
  return (*matches_)[current_match_index_];
}

std::optional<ByteRange> SearchMatcher::next_back() {
  const size_t n = len();
  if (n == 0)
    return std::nullopt;
  current_match_index_ = current_match_index_ == 0 ? n - 1 : current_match_index_ - 1;
  return (*matches_)[current_match_index_];
}

std::string SearchMatcher::label() const {
  const size_t n = len();
  if (n == 0)
    return "0/0";
  return std::to_string(current_match_index_ + 1) + "/" + std::to_string(n);
}

// ---- SearchSession

void SearchSession::update_query(std::string_view new_query, bool new_case_insensitive) {
  if (new_query == query && new_case_insensitive == case_insensitive)
    return;
  query = std::string(new_query);
  case_insensitive = new_case_insensitive;
  matcher.update_query(query, case_insensitive);
}

} // namespace plume_base::input::search
