/*
 * Renders a text label with an optional muted secondary part, highlighted search matches, or
 * bullets in place of the text. Matching compares case-folded code points, while the highlights
 * need byte ranges, so `fold` records where each code point began in the original text.
 */
#include "plume_component/label.h"

#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/text.h"
#include "uifw/window.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace plume_component::label {
namespace {

// The case-folded code points of `text` and the byte offset each starts at, plus the end.
struct Folded {
  std::vector<UChar32> chars;
  // One entry longer than `chars`, so the end of a match that reaches the end of the text can be
  // looked up too.
  std::vector<std::size_t> offsets;
};

Folded fold(std::string_view text) {
  Folded out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    out.offsets.push_back(static_cast<std::size_t>(i));
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT moves `i` forward and gives a negative value for malformed bytes, which is kept
    // unfolded. u_foldCase maps one code point to one, so both vectors stay in step.
    out.chars.push_back(c < 0 ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  out.offsets.push_back(text.size());
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes, so the two-byte "é" counts once.
std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++n;
  return n;
}

} // namespace

// Finds each start where the folded texts agree, overlaps included: "an" in "Banana" gives {1, 3}
// and {3, 5}, and "aa" in "aaa" gives {0, 2} and {1, 3}. A prefix match tests only the start. An
// empty search text gives no ranges.
std::vector<ByteSpan> match_ranges(std::string_view text, const HighlightsMatch& match) {
  std::vector<ByteSpan> out;
  if (match.text.empty())
    return out;
  const Folded hay = fold(text), needle = fold(match.text);
  const std::size_t n = hay.chars.size(), m = needle.chars.size();
  auto matches_at = [&](std::size_t at) {
    return at + m <= n && std::equal(needle.chars.begin(), needle.chars.end(),
                                     hay.chars.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const std::size_t last_start = match.kind == HighlightsMatch::Kind::Prefix ? 0 : n;
  for (std::size_t at = 0; at <= last_start && at < n; ++at)
    if (matches_at(at))
      out.push_back({hay.offsets[at], hay.offsets[at + m]});
  return out;
}

std::string Label::full_text() const {
  return secondary_ ? text_ + " " + *secondary_ : text_;
}

uifw::AnyElement Label::render(uifw::Window&, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  std::string full = full_text();
  std::vector<uifw::Highlight> ranges;
  // One bullet stands for each code point, the secondary part included. No ranges are added, since
  // they would be byte offsets into the hidden text, and each bullet takes three bytes.
  if (masked_) {
    std::string bullets;
    for (std::size_t i = count_chars(full); i > 0; --i)
      bullets += "•";
    full = std::move(bullets);
  } else {
    // The muted range begins at the joining space: "Name" with "opt" gives {0, 4} and {4, 8}.
    if (secondary_) {
      ranges.push_back({0, text_.size(), {}});
      uifw::HighlightStyle muted;
      muted.color = theme.colors.muted_foreground;
      ranges.push_back({text_.size(), full.size(), muted});
    }
    if (highlights_) {
      uifw::HighlightStyle blue;
      blue.color = theme.colors.base_blue;
      // Searches the joined text, so a match may run from the primary part into the secondary one.
      for (ByteSpan r : match_ranges(full, *highlights_))
        ranges.push_back({r.start, r.end, blue});
    }
  }
  uifw::Div box = uifw::div()
                      .line_height(uifw::rems(1.25f))
                      .text_color(theme.colors.foreground)
                      .child(uifw::StyledText(std::move(full)).with_highlights(std::move(ranges)));
  box.style().refine(style_);
  return box;
}

} // namespace plume_component::label
