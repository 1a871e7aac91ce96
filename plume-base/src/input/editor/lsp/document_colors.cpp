/*
 * Turns a server's colour list into sorted HSLA entries, and picks out those that touch a span of
 * lines as byte ranges. Lsp stores the converted list and calls colors_for_lines on it, so
 * positions become offsets against the text passed at that moment.
 */
#include "plume_base/input/lsp/document_colors.h"

#include <algorithm>
#include <cmath>

#include "plume_base/input/rope_ext.h"

namespace plume_base::input::lsp::document_colors {

uifw::Hsla color_to_hsla(const protocol::Color& c) {
  const float r = c.red, g = c.green, b = c.blue;
  const float max = std::max({r, g, b}), min = std::min({r, g, b});
  const float delta = max - min;
  const float l = (max + min) * 0.5f;
  float s = 0;
  // Black and white would make the divisor zero, so their saturation stays 0.
  if (l != 0.0f && l != 1.0f)
    s = delta / (l < 0.5f ? 2 * l : 2 - 2 * l);
  float h = 0;
  if (delta != 0.0f) {
    if (max == r) {
      // Magenta-leaning reds come out negative: red 1, green 0, blue 0.5 gives -0.5, wrapped to
      // 5.5, and the division by 6 below makes it about 0.917.
      h = std::fmod((g - b) / delta, 6.0f);
      if (h < 0)
        h += 6.0f;
    } else if (max == g) {
      h = (b - r) / delta + 2;
    } else {
      h = (r - g) / delta + 4;
    }
    h /= 6.0f;
  }
  return {h, s, l, c.alpha};
}

std::optional<std::vector<DocumentColor>>
document_colors_from_response(const std::vector<protocol::ColorInformation>& colors) {
  // An oversized list is refused whole, not cut short; Lsp::apply_document_colors then keeps the
  // colours it had.
  if (colors.size() > kMaxDocumentColors)
    return std::nullopt;
  std::vector<DocumentColor> out;
  out.reserve(colors.size());
  for (const protocol::ColorInformation& info : colors)
    out.push_back({info.range, color_to_hsla(info.color)});
  // Stable, so colours with the same start keep the server's order.
  std::stable_sort(out.begin(), out.end(), [](const DocumentColor& a, const DocumentColor& b) {
    const protocol::Position &x = a.range.start, &y = b.range.start;
    return x.line != y.line ? x.line < y.line : x.character < y.character;
  });
  return out;
}

std::vector<std::pair<ByteRange, uifw::Hsla>>
colors_for_lines(const std::vector<DocumentColor>& colors, const rope::Rope& text,
                 uint32_t first_line, uint32_t last_line) {
  std::vector<std::pair<ByteRange, uifw::Hsla>> out;
  for (const DocumentColor& c : colors) {
    // Both line bounds are inclusive, and a range that merely crosses the span is kept.
    if (c.range.start.line > last_line || c.range.end.line < first_line)
      continue;
    const size_t start = rope_ext::position_to_offset(text, c.range.start);
    const size_t end = rope_ext::position_to_offset(text, c.range.end);
    // Ranges that are empty or reversed after conversion are dropped.
    if (start < end)
      out.push_back({{start, end}, c.color});
  }
  return out;
}

} // namespace plume_base::input::lsp::document_colors
