// What the virtualised lists share: a box whose rows are laid out by hand, each as a root of its
// own, and painted clipped to the box's padding box.
#pragma once

#include "uifw/element.h"
#include "uifw/interactive.h"
#include "uifw/scroll_handle.h"
#include "uifw/style.h"

#include <optional>
#include <vector>

namespace uifw::detail {

// The element's content box: its bounds less border and padding.
Bounds<Pixels> content_box(Window& window, LayoutId layout_id, Bounds<Pixels> bounds);

// Paints the box (background, border, listeners; wheel scrolling through `scroll` when given),
// then the rows clipped to its padding box.
void paint_placed_rows(Interactivity& interactivity, Interactivity::Prepainted& prepainted,
                       Style& style, const std::optional<ScrollHandle>& scroll,
                       Bounds<Pixels> bounds, LayoutId layout_id, std::vector<AnyElement>& rows,
                       Window& window, App& cx);

} // namespace uifw::detail
