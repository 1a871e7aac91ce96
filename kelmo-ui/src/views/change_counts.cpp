/*
 * Shapes and draws the counts of added and removed lines, such as "+12 -3". The Counts element
 * shapes its text while layout is requested, because its size depends on it, and the same Shaped
 * value is then handed to paint. A count of zero has no text, and with two zeros there is no
 * element at all.
 */
#include "kelmo/views/change_counts.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "kelmo/views/text_line.h"
#include "uifw/window.h"

namespace kelmo::views::change_counts {

uifw::Pixels Shaped::width() const {
  // The gap is zero unless both texts exist, so it can be added unasked: widths 30 and 20 with a
  // gap of 8 make 58, and 30 alone stays 30.
  uifw::Pixels out = gap;
  for (const auto* line : {&added, &removed})
    if (*line)
      out += (*line)->width();
  return out;
}

void Shaped::paint(uifw::Point<uifw::Pixels> origin, uifw::Window& window) const {
  if (added) {
    added->paint(origin, line_height, window);
    origin.x += added->width() + gap;
  }
  if (removed)
    removed->paint(origin, line_height, window);
}

Shaped shape(uint32_t added, uint32_t removed, const Look& look, uifw::Window& window) {
  uifw::TextStyle style = window.text_style();
  if (look.text_size)
    style.font_size = *look.text_size;
  const uifw::Pixels rem = window.rem_size();
  // Each call overwrites the colour in the shared style, so a line must be shaped before the next
  // colour is set.
  auto line = [&](char sign, uint32_t n, uifw::Hsla colour) {
    style.color = colour;
    return text_line::shape(window, fmt::format("{}{}", sign, n), style);
  };
  Shaped out;
  if (added != 0)
    out.added = line('+', added, look.added);
  if (removed != 0)
    out.removed = line('-', removed, look.removed);
  out.gap = out.added && out.removed ? look.gap.to_pixels(rem) : uifw::px(0.0f);
  out.line_height = style.line_height_in_pixels(rem);
  return out;
}

namespace {

class Counts {
public:
  Counts(uint32_t added, uint32_t removed, const Look& look)
      : added_(added), removed_(removed), look_(look) {}

  // Shaped to be measured: the drawing uses them as they are.
  using RequestLayoutState = Shaped;
  using PrepaintState = uifw::NoState;
  std::optional<uifw::ElementId> id() const { return std::nullopt; }

  std::pair<uifw::LayoutId, RequestLayoutState>
  request_layout(const uifw::GlobalElementId*, uifw::Window& window, uifw::App&) {
    Shaped shaped = shape(added_, removed_, look_, window);
    uifw::Style layout;
    layout.size.width = shaped.width();
    layout.size.height = shaped.line_height;
    // Painting ignores the width it is given, so a shrunken box would let the text run over its
    // neighbour.
    layout.flex_shrink = 0.0f;
    return {window.request_layout(layout, {}), std::move(shaped)};
  }

  uifw::NoState prepaint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels>,
                         RequestLayoutState&, uifw::Window&, uifw::App&) {
    return {};
  }

  void paint(const uifw::GlobalElementId*, uifw::Bounds<uifw::Pixels> bounds,
             RequestLayoutState& shaped, uifw::NoState&, uifw::Window& window, uifw::App&) {
    shaped.paint(bounds.origin, window);
  }

private:
  uint32_t added_, removed_;
  Look look_;
};

} // namespace

std::optional<uifw::AnyElement> change_counts(uint32_t added, uint32_t removed, const Look& look) {
  if (added == 0 && removed == 0)
    return std::nullopt;
  return uifw::AnyElement(Counts(added, removed, look));
}

} // namespace kelmo::views::change_counts
