// How far a text field may scroll and how much room it keeps around the caret.
#pragma once

#include <cstddef>
#include <cstdint>

#include "uifw/geometry.h"

namespace plume_base::input::scroll {

// Which way a scroll into view may move the content vertically: a caret moving down never
// scrolls the view up.
enum class ScrollDirection : uint8_t { TowardStart, TowardEnd, Either };

// Where an offset was drawn in the last frame.
struct OffsetPosition {
  size_t line_index = 0;              // among the laid-out lines
  size_t row = 0;                     // wrap row within that line
  uifw::Point<uifw::Pixels> position; // relative to the text area
  bool operator==(const OffsetPosition&) const = default;
};

// x clamped to [min(e, viewport width - content width + e), 0], where e is -1.5 (the caret's
// width) when the text is aligned other than left, else 0.
uifw::Pixels clamp_horizontal_scroll_offset(uint8_t text_align, uifw::Pixels x,
                                            uifw::Pixels content_width,
                                            uifw::Pixels viewport_width);

// The code editor's vertical margin around the caret: a line in an auto-grow layout, else the
// smaller of half the visible height and one line (under 24 visible rows) or three.
uifw::Pixels cursor_surrounding_padding(bool auto_grow, size_t visible_rows,
                                        uifw::Pixels line_height);

} // namespace plume_base::input::scroll
