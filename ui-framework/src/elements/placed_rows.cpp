/*
 * Derives the area a box's rows occupy from its computed layout, then paints the box and its
 * already prepainted rows under one shared opacity.
 */
#include "elements/placed_rows.h"

#include "uifw/window.h"

namespace uifw::detail {

Bounds<Pixels> content_box(Window& window, LayoutId layout_id, Bounds<Pixels> bounds) {
  const layout::Layout& l = window.layout(layout_id);
  // A box 100px wide with 1px borders and 8px padding leaves 82px for rows.
  return bounds.inset(l.border + l.padding);
}

void paint_placed_rows(Interactivity& interactivity, Interactivity::Prepainted& prepainted,
                       Style& style, const std::optional<ScrollHandle>& scroll,
                       Bounds<Pixels> bounds, LayoutId layout_id, std::vector<AnyElement>& rows,
                       Window& window, App& cx) {
  if (style.display == Display::None || prepainted.hidden)
    return;
  interactivity.paint(prepainted, style, scroll, false, scroll.has_value(), window, cx);
  // Only the border comes off, so rows scrolled partly out still show across the padding.
  Bounds<Pixels> clip = bounds.inset(window.layout(layout_id).border);
  window.with_element_opacity(style.opacity, [&] {
    // Painted outside the content mask, which would cut off the border.
    window.paint_box(style, bounds);
    window.with_text_style(style.text, [&] {
      window.with_content_mask(clip, [&] {
        for (AnyElement& row : rows)
          row.paint(window, cx);
      });
    });
  });
}

} // namespace uifw::detail
