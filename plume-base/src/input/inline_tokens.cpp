/*
 * Keeps tokens, spans of the text that are handled as one unit, in step with edits. The store
 * replaces its span list on each edit and reports the tokens it took out and put in, with offsets
 * relative to the start of the edit. Lookups search the spans by their ends, so the list has to
 * stay in text order. Ranges can then be adjusted against the same list so that they don't cut
 * through a token.
 */
#include "plume_base/input/inline_tokens.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "uifw/check.h"

namespace plume_base::input::inline_tokens {

namespace {

// Offsets are text positions, far below the limits: an overflow is a programming error.
int64_t to_relative(size_t offset, size_t base, const char* what) {
  // Both values are checked against the int64_t limit before the casts, so the difference can't
  // overflow. It is negative when offset lies before base.
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int64_t>::max());
  uifw::check(offset <= kMax && base <= kMax, what);
  return static_cast<int64_t>(offset) - static_cast<int64_t>(base);
}

size_t shifted(size_t offset, int64_t delta, const char* what) {
  if (delta >= 0) {
    uifw::check(offset <= std::numeric_limits<size_t>::max() - size_t(delta), what);
    return offset + size_t(delta);
  }
  // For a negative delta, the check covers the case where the unsigned subtraction would wrap
  // below zero.
  uifw::check(offset >= size_t(-delta), what);
  return offset - size_t(-delta);
}

constexpr const char* kStart = "valid token start";
constexpr const char* kEnd = "valid token end";

// The first span whose end is greater than `offset` (ends are sorted).
std::vector<InlineTokenSpan>::const_iterator
first_ending_after(const std::vector<InlineTokenSpan>& spans, size_t offset) {
  // A span that ends exactly at the offset is passed over: with spans 2..5 and 8..9, offset 5
  // finds 8..9.
  return std::partition_point(spans.begin(), spans.end(),
                              [&](const InlineTokenSpan& s) { return s.range.end <= offset; });
}

} // namespace

InlineToken::InlineToken(std::string first, std::string second, std::string label)
    : first_(std::make_shared<const std::string>(std::move(first))),
      second_(std::make_shared<const std::string>(std::move(second))),
      label_(std::make_shared<const std::string>(std::move(label))) {}

bool InlineToken::operator==(const InlineToken& other) const {
  return first() == other.first() && second() == other.second() && label() == other.label();
}

// Hashes the same three strings that operator== compares, so equal tokens hash alike. The seed is
// mixed into each step, which makes the order of the strings count.
size_t InlineToken::hash() const {
  std::hash<std::string> h;
  size_t seed = h(first());
  for (const std::string* s : {&second(), &label()})
    seed ^= h(*s) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

InputContent::InputContent(std::string plain)
    : text(std::make_shared<const std::string>(std::move(plain))) {}

InputContent::InputContent(const char* plain) : InputContent(std::string(plain)) {}

InputContent::InputContent(std::string text, std::vector<InlineTokenSpan> tokens)
    : text(std::make_shared<const std::string>(std::move(text))), tokens(std::move(tokens)) {}

// Sorts the old spans into three groups: those ending before the edit stay, those it touches are
// dropped whole, and later ones move by the change in length. Replacing 4..6 with 5 bytes gives a
// delta of 3, so a span at 10..12 moves to 13..15. An empty result means that no token came or
// went, though spans may still have moved.
std::optional<TokenDelta> InlineTokenStore::replace(ByteRange edit, size_t inserted_len,
                                                    const std::vector<InlineTokenSpan>& new_spans) {
  const size_t removed_len = edit.end > edit.start ? edit.end - edit.start : 0;
  const int64_t delta = to_relative(inserted_len, removed_len, kEnd);

  TokenDelta result;
  std::vector<InlineTokenSpan> kept;
  kept.reserve(spans_.size() + new_spans.size());
  for (InlineTokenSpan& span : spans_) {
    // A span that ends right where the edit starts is kept, so typing directly after a token
    // leaves it whole.
    if (span.range.end <= edit.start) {
      kept.push_back(std::move(span));
    } else if (span.range.start < edit.end) {
      // The relative start may be negative: an insertion at 5 inside the span 3..7 records it as
      // -2..2.
      result.removed.push_back({span.token, to_relative(span.range.start, edit.start, kStart),
                                to_relative(span.range.end, edit.start, kEnd)});
    } else {
      span.range = {shifted(span.range.start, delta, kStart), shifted(span.range.end, delta, kEnd)};
      kept.push_back(std::move(span));
    }
  }
  for (const InlineTokenSpan& span : new_spans) {
    kept.push_back({span.token,
                    {shifted(edit.start, to_relative(span.range.start, 0, kStart), kStart),
                     shifted(edit.start, to_relative(span.range.end, 0, kEnd), kEnd)}});
    result.inserted.push_back({span.token, to_relative(span.range.start, 0, kStart),
                               to_relative(span.range.end, 0, kEnd)});
  }
  // The kept spans are still in order; only the new ones, appended at the back, have to be sorted
  // into place.
  if (!new_spans.empty())
    std::stable_sort(kept.begin(), kept.end(),
                     [](const InlineTokenSpan& a, const InlineTokenSpan& b) {
                       return a.range.start < b.range.start;
                     });
  spans_ = std::move(kept);
  if (result.removed.empty() && result.inserted.empty())
    return std::nullopt;
  return result;
}

// An empty range moves only when it lies strictly inside a token, and then to the token's end:
// with a span 3..7, 5..5 becomes 7..7 while 3..3 stays. A backwards range collapses to its start
// first. Any other range grows over the tokens it cuts, so 5..9 becomes 3..9.
ByteRange normalize_token_range(const InlineTokenStore* store, ByteRange range) {
  if (range.start >= range.end) {
    const size_t at = range.start;
    if (store) {
      auto span = first_ending_after(store->spans(), at);
      if (span != store->spans().end() && span->range.start < at)
        return {span->range.end, span->range.end};
    }
    return {at, at};
  }
  if (!store)
    return range;
  ByteRange out = range;
  const auto& spans = store->spans();
  if (auto s = first_ending_after(spans, range.start);
      s != spans.end() && s->range.start < range.start)
    out.start = s->range.start;
  if (auto e = first_ending_after(spans, range.end); e != spans.end() && e->range.start < range.end)
    out.end = e->range.end;
  return out;
}

} // namespace plume_base::input::inline_tokens
