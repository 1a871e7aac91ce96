/*
 * Classifies characters and finds grapheme, line and word boundaries with ICU, in UTF-8 byte
 * offsets. The string functions run a break iterator cached per thread over the text and collect
 * what it reports. The rope overloads cut a window out of the rope, call the string functions on
 * it and shift the results back to rope offsets. An ICU failure ends the process instead of
 * reaching the caller.
 */
#include "plume_base/unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace plume_base::unicode {

namespace {

// One opened break iterator per kind and thread, pointed at each call's text in turn.
class BreakIterators {
public:
  BreakIterators() = default;
  // The destructor closes the iterators, so a copy would close them a second time.
  BreakIterators(const BreakIterators&) = delete;
  BreakIterators& operator=(const BreakIterators&) = delete;
  ~BreakIterators() {
    for (UBreakIterator* it : iterators_)
      if (it)
        ubrk_close(it);
  }
  UBreakIterator* get(UBreakIteratorType kind) {
    UBreakIterator*& it = iterators_[kind];
    if (!it) {
      UErrorCode status = U_ZERO_ERROR;
      // Opened without text; with_iterator attaches one before each use.
      it = ubrk_open(kind, "", nullptr, 0, &status);
      if (U_FAILURE(status))
        fail("ubrk_open", status);
    }
    return it;
  }
  [[noreturn]] static void fail(const char* what, UErrorCode status) {
    std::fprintf(stderr, "unicode: %s failed: %s\n", what, u_errorName(status));
    std::abort();
  }

private:
  // Indexed directly by the iterator kind, whose highest value used here is UBRK_SENTENCE. Null
  // means not opened yet.
  UBreakIterator* iterators_[UBRK_SENTENCE + 1] = {};
};

// An iterator carries its text and position, so threads cannot share one. For the same reason a
// callback must not start another pass of the same kind: that would repoint the iterator in
// mid-loop.
thread_local BreakIterators iterators;

// Calls use(iterator) with this thread's iterator of the kind pointed at the (non-empty) text.
template <class Use> auto with_iterator(UBreakIteratorType kind, std::string_view text, Use use) {
  // ICU reports boundaries as int32_t, so a longer text would have offsets that do not fit.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    BreakIterators::fail("segmenting a window of 2 GiB or more", U_INDEX_OUTOFBOUNDS_ERROR);
  UBreakIterator* it = iterators.get(kind);
  UErrorCode status = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
  // ICU calls do nothing when handed a failed status, so the one check below also covers
  // utext_openUTF8.
  ubrk_setUText(it, &ut, &status);
  if (U_FAILURE(status))
    BreakIterators::fail("ubrk_setUText", status);
  // The UText refers to the caller's bytes without copying them, so the iterator may be used only
  // inside this call and the result must not depend on it.
  auto result = use(it);
  utext_close(&ut);
  return result;
}

// Calls visit(boundary, rule status) for every boundary after the start of the text.
template <class Visit>
void each_boundary(UBreakIteratorType kind, std::string_view text, Visit visit) {
  if (text.empty())
    return;
  with_iterator(kind, text, [&](UBreakIterator* it) {
    ubrk_first(it);
    for (int32_t at = ubrk_next(it); at != UBRK_DONE; at = ubrk_next(it))
      visit(static_cast<size_t>(at), ubrk_getRuleStatus(it));
    // with_iterator stores the callback's result in a variable, so the callback has to return
    // something.
    return 0;
  });
}

ByteRange window(const rope::Rope& text, ByteRange range) {
  size_t end = text.clip(range.end, rope::Direction::Forward);
  // Taking the smaller value keeps start from passing end when the range is reversed: {9, 4} clips
  // both ends from 4.
  size_t start = text.clip(std::min(range.start, end), rope::Direction::Backward);
  return {start, end};
}

} // namespace

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphabetic(char32_t c) {
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_numeric(char32_t c) {
  // Goes by general category, so "½" and the Roman numeral "Ⅷ" count as well as decimal digits.
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::vector<size_t> grapheme_ends(std::string_view text) {
  std::vector<size_t> ends;
  each_boundary(UBRK_CHARACTER, text, [&](size_t at, int32_t) { ends.push_back(at); });
  return ends;
}

std::vector<LineBreak> line_breaks(std::string_view text) {
  std::vector<LineBreak> breaks;
  each_boundary(UBRK_LINE, text, [&](size_t at, int32_t status) {
    // The hard statuses form a half-open range. "ab\ncd" gives a hard break at 3, after the
    // newline.
    breaks.push_back({at, status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT});
  });
  return breaks;
}

std::optional<size_t> last_line_break_at_or_before(std::string_view text, size_t offset) {
  if (text.empty() || offset == 0)
    return std::nullopt;
  if (offset >= text.size())
    return text.size(); // the end of the text is always one
  // The last boundary before the next character's start (a position inside a character would
  // be taken as that character's start).
  size_t next = offset + 1;
  // ubrk_preceding looks strictly before its argument, so next must be past the character at
  // offset. In "ab éd" with offset 3, next moves from 4, inside the "é", to 5, and the break at 3
  // is found.
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
    ++next;
  int32_t at = with_iterator(UBRK_LINE, text, [&](UBreakIterator* it) {
    return ubrk_preceding(it, static_cast<int32_t>(next));
  });
  // The start of the text does not count as a break: "ab cd" with offset 2 finds only 0 and gives
  // nothing.
  if (at == UBRK_DONE || at <= 0)
    return std::nullopt;
  return static_cast<size_t>(at);
}

std::vector<ByteRange> word_segments(std::string_view text) {
  std::vector<ByteRange> segments;
  size_t start = 0;
  each_boundary(UBRK_WORD, text, [&](size_t at, int32_t) {
    // Segments adjoin and cover the whole text, spaces included: "a b" gives {0, 1}, {1, 2}, {2,
    // 3}.
    segments.push_back({start, at});
    start = at;
  });
  return segments;
}

std::vector<size_t> grapheme_ends(const rope::Rope& text, ByteRange range) {
  ByteRange w = window(text, range);
  // Only the window's text is examined, so its end is reported as a boundary whatever follows it
  // in the rope.
  std::vector<size_t> ends = grapheme_ends(text.text_in(w));
  for (size_t& e : ends)
    e += w.start;
  return ends;
}

std::vector<LineBreak> line_breaks(const rope::Rope& text, ByteRange range) {
  ByteRange w = window(text, range);
  std::vector<LineBreak> breaks = line_breaks(text.text_in(w));
  for (LineBreak& b : breaks)
    b.offset += w.start;
  return breaks;
}

std::vector<ByteRange> word_segments(const rope::Rope& text, ByteRange range) {
  ByteRange w = window(text, range);
  std::vector<ByteRange> segments = word_segments(text.text_in(w));
  for (ByteRange& s : segments) {
    s.start += w.start;
    s.end += w.start;
  }
  return segments;
}

} // namespace plume_base::unicode
