// A label: a text with an optional secondary part in the muted colour, matches of a search text
// highlighted in blue, or the whole shown as bullets.
#pragma once

#include "uifw/element.h"
#include "uifw/style.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace uifw {
class Window;
class App;
} // namespace uifw

namespace plume_component::label {

// A text to highlight: only where the label starts with it, or at every occurrence.
struct HighlightsMatch {
  enum class Kind : uint8_t { Prefix, Full };
  std::string text;
  Kind kind = Kind::Full;

  static HighlightsMatch prefix(std::string text) { return {std::move(text), Kind::Prefix}; }
  static HighlightsMatch full(std::string text) { return {std::move(text), Kind::Full}; }
};

struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteSpan&) const = default;
};

// The byte ranges of `text` that `match` highlights, compared case-insensitively code point by
// code point (simple Unicode case folding), so every range starts and ends on a character
// boundary of `text`. Overlapping occurrences count; an empty match text marks nothing.
std::vector<ByteSpan> match_ranges(std::string_view text, const HighlightsMatch& match);

class Label : public uifw::Styled<Label> {
public:
  explicit Label(std::string text) : text_(std::move(text)) {}

  uifw::StyleRefinement& style() { return style_; }
  // Shown after the main text and a space, in the muted colour.
  Label&& secondary(std::string text) {
    secondary_ = std::move(text);
    return std::move(*this);
  }
  Label&& highlights(HighlightsMatch match) {
    highlights_ = std::move(match);
    return std::move(*this);
  }
  // One bullet per character instead of the text, and no highlights.
  Label&& masked(bool on) {
    masked_ = on;
    return std::move(*this);
  }

  // The main text, or the main text, a space and the secondary text.
  std::string full_text() const;
  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::StyleRefinement style_;
  std::string text_;
  std::optional<std::string> secondary_;
  std::optional<HighlightsMatch> highlights_;
  bool masked_ = false;
};

} // namespace plume_component::label
