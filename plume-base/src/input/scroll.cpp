// Scrolling a text field: the one clamping gate, scrolling an offset into view, and where an
// offset was drawn. Nothing here lays text out: it reads the last painted frame.
#include "plume_base/input/scroll.h"

#include <algorithm>
#include <cmath>

#include "plume_base/input/state.h"
#include "uifw/app.h"
#include "uifw/window.h"

namespace plume_base::input {

namespace scroll {

using uifw::Pixels;
using uifw::px;

// Scroll offsets run from 0 down into negatives as the view moves right. With text_align 0,
// content 500 wide in a 200 viewport allows -300 to 0, so x = -350 becomes -300; content narrower
// than the viewport allows 0 alone.
Pixels clamp_horizontal_scroll_offset(uint8_t text_align, Pixels x, Pixels content_width,
                                      Pixels viewport_width) {
  // A nonzero alignment may scroll 1.5 pixels further, the same margin that scroll_to_with_padding
  // keeps beside the caret in centred text.
  float e = text_align != 0 ? -1.5f : 0.0f;
  // Taking the minimum with e keeps lowest at or below 0 when the content fits; std::clamp is
  // undefined if its lower bound exceeds its upper one.
  float lowest = std::min(e, viewport_width.value - content_width.value + e);
  return px(std::clamp(x.value, lowest, 0.0f));
}

// Half the visible rows caps the result, so the padding cannot exceed half of a small view. With
// 20 pixel lines, 1 row gives 10, 23 rows give 20, and 24 rows give 60.
Pixels cursor_surrounding_padding(bool auto_grow, size_t visible_rows, Pixels line_height) {
  if (auto_grow)
    return line_height;
  Pixels base = visible_rows < 24 ? line_height : line_height * 3.0f;
  return std::min(line_height * (static_cast<float>(visible_rows) * 0.5f), base);
}

} // namespace scroll

namespace state {

using scroll::ScrollDirection;
using uifw::Pixels;
using uifw::Point;
using uifw::px;

// Without an offset, the current one is clamped again, which brings it back into range after the
// content or the bounds have changed size.
template <class M>
void InputBaseState<M>::update_scroll_offset(std::optional<Point<Pixels>> offset, Cx& cx) {
  Point<Pixels> current = scroll_handle.offset();
  Point<Pixels> next = offset.value_or(current);
  if constexpr (kMultiLine) {
    // Content 1000 high in a 300 high input gives -700, the offset at which the last row touches
    // the bottom. Content that fits gives 0.
    float lowest = std::min(0.0f, input_bounds.size.height.value - scroll_size.height.value);
    next.y = px(std::clamp(next.y.value, lowest, 0.0f));
  } else {
    next.y = px(0);
  }
  next.x = scroll::clamp_horizontal_scroll_offset(text_align, next.x, scroll_size.width,
                                                  input_bounds.size.width);
  // An unchanged offset neither touches the handle nor asks for a repaint. on_scroll_wheel relies
  // on this: it compares offsets to learn whether the field moved.
  if (next == current)
    return;
  scroll_handle.set_offset(next);
  cx.notify();
}

// Works out the smallest move that shows the offset and leaves it in pending_scroll; the scroll
// handle itself is not changed here. With no painted frame the request is dropped.
template <class M>
void InputBaseState<M>::scroll_to_with_padding(size_t offset, ScrollDirection direction,
                                               bool padding, Cx& cx) {
  if (!last_layout || !last_bounds)
    return;
  float h = last_layout->line_height.value;
  float height = last_bounds->size.height.value;
  // A field without rows has nowhere to scroll to.
  if (!(h > 0) || !(height > 0))
    return;
  Point<Pixels> current = scroll_handle.offset();
  float x0 = current.x.value, y0 = current.y.value;

  // Callers may pass an offset past the end of the text; it is taken as the end.
  rope::Point point = text.offset_to_point(std::min(offset, text.len()));
  float x = x0;
  // If the row has no laid-out line, or the line gives no position for the column, x keeps its
  // current value and only the vertical part is worked out.
  if (const line_layout::LineLayout* line = last_layout->line(point.row))
    if (auto at = line->position_for_index(point.column, layout_params(), false)) {
      float margin = 10.0f;
      if (last_layout->align == uifw::TextAlign::Center)
        margin = 1.5f;
      else if (last_layout->align == uifw::TextAlign::Right)
        margin = 0.0f;
      float caret_x = at->x.value;
      float width = last_bounds->size.width.value - last_layout->content_origin.x.value;
      // The visible span is -x0 to width - x0. With width 200, margin 10 and x0 = 0, a caret at
      // 250 gives x = -60, which puts it 10 pixels inside the right edge.
      if (caret_x - margin < -x0)
        x = margin - caret_x;
      else if (caret_x + margin > width - x0)
        x = -(caret_x + margin - width);
    }

  // The row's top is counted in display rows, not buffer rows, each taken to be one line height
  // tall.
  float top =
      static_cast<float>(display_map.buffer_pos_to_display_pos(point.row, point.column).first) * h;
  // A pad of one line height puts the row flush with the edge it is scrolled to. A pad of three
  // leaves two more rows between it and that edge.
  float pad = h;
  if constexpr (M::kCodeEditor)
    if (padding && !std::holds_alternative<AutoGrowLayout>(layout))
      pad = scroll::cursor_surrounding_padding(false, static_cast<size_t>(std::floor(height / h)),
                                               px(h))
                .value;
  float y = y0;
  if (top + h - pad < -y0)
    y = pad - top - h;
  else if (top + pad > height - y0)
    y = height - top - pad;
  // A direction forbids movement the other way: TowardEnd may only lower y and TowardStart may
  // only raise it. Any other value takes the result as it is.
  if (direction == ScrollDirection::TowardEnd)
    y = std::min(y0, y);
  else if (direction == ScrollDirection::TowardStart)
    y = std::max(y0, y);

  x = std::min(x, 0.0f);
  float lowest = std::min(0.0f, input_bounds.size.height.value - scroll_size.height.value);
  y = std::clamp(y, lowest, 0.0f);
  pending_scroll = Point<Pixels>{px(x), px(y)};
  cx.notify();
}

// The result holds the index among the laid-out lines, not the buffer row, then the wrapped row
// inside that line and a position that includes the content origin. An offset no laid-out line can
// place gives nullopt.
template <class M>
std::optional<scroll::OffsetPosition>
InputBaseState<M>::line_and_position_for_offset(size_t offset) const {
  if (!last_layout || !last_layout->layouts)
    return std::nullopt;
  const auto& layouts = *last_layout->layouts;
  Pixels h = last_layout->line_height;
  Pixels top = last_layout->content_origin.y;
  // Both arrays are indexed by i, so the shorter one bounds the loop.
  size_t count = std::min(layouts.size(), last_layout->line_starts.size());
  for (size_t i = 0; i < count; ++i) {
    size_t start = last_layout->line_starts[i];
    // An offset above the laid-out lines is not in them; only lines at or before it can hold it.
    if (offset >= start)
      if (auto at = layouts[i].position_for_index(offset - start, layout_params(), false)) {
        // With 20 pixel rows, a y of 40 is row 2. A line height of 0 gives row 0 instead of
        // dividing by zero.
        size_t row = h.value > 0 ? static_cast<size_t>(std::floor(at->y / h)) : 0;
        return scroll::OffsetPosition{i, row, {at->x + last_layout->content_origin.x, top + at->y}};
      }
    // A line without rows still takes up one row, so the lines below it keep their place.
    top += h * static_cast<float>(std::max<size_t>(layouts[i].rows().size(), 1));
  }
  return std::nullopt;
}

template <class M>
void InputBaseState<M>::on_scroll_wheel(const uifw::ScrollWheelEvent& event, uifw::Window& window,
                                        Cx& cx) {
  // Before the first layout the window's text style supplies the line height, so a delta given in
  // lines can still be turned into pixels.
  const Pixels lh = last_layout ? last_layout->line_height
                                : window.text_style().line_height_in_pixels(window.rem_size());
  const Point<Pixels> delta = event.delta.to_pixels(lh);
  const Point<Pixels> before = scroll_handle.offset();
  Point<Pixels> next{before.x + delta.x, before.y};
  if constexpr (kMultiLine)
    next.y = before.y + delta.y;
  update_scroll_offset(next, cx);
  // A field at its end lets the page scroll on.
  if (scroll_handle.offset() != before)
    window.stop_propagation();
  // The text has moved under the pointer, so the hovered diagnostic may no longer be the one
  // beneath it.
  if (hovered_diagnostic) {
    hovered_diagnostic.reset();
    cx.notify();
  }
  // The edit menu hides while a touch scroll is under way and returns when it ends. Other phases
  // leave it alone, and a repaint is requested only when its state flips.
  if (touch_range) {
    bool shown = edit_menu_visible;
    if (event.touch_phase == uifw::TouchPhase::Started ||
        event.touch_phase == uifw::TouchPhase::Moved)
      shown = false;
    else if (event.touch_phase == uifw::TouchPhase::Ended)
      shown = true;
    if (shown != edit_menu_visible) {
      edit_menu_visible = shown;
      cx.notify();
    }
  }
}

// The template bodies live in this source file, so other translation units can link only to the
// modes instantiated here. A new mode needs its own line below.
#define PLUME_SCROLL_INSTANTIATE(M)                                                                \
  template void InputBaseState<M>::on_scroll_wheel(const uifw::ScrollWheelEvent&, uifw::Window&,   \
                                                   Cx&);                                           \
  template void InputBaseState<M>::update_scroll_offset(std::optional<Point<Pixels>>, Cx&);        \
  template void InputBaseState<M>::scroll_to_with_padding(size_t, ScrollDirection, bool, Cx&);     \
  template std::optional<scroll::OffsetPosition> InputBaseState<M>::line_and_position_for_offset(  \
      size_t) const;
PLUME_SCROLL_INSTANTIATE(mode::InputMode)
PLUME_SCROLL_INSTANTIATE(mode::TextareaMode)
PLUME_SCROLL_INSTANTIATE(mode::EditorMode)
#undef PLUME_SCROLL_INSTANTIATE

} // namespace state
} // namespace plume_base::input
