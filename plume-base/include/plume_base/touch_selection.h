// The geometry of touch selection handles, shared by the window text selection and the text
// fields: which end a handle moves, the grab offset of a dragged handle, the in-view test of a
// caret, and the snapshot the touch overlay draws its handles and edit menu from.
#pragma once

#include "uifw/color.h"
#include "uifw/geometry.h"

#include <cstdint>
#include <optional>

namespace uifw {
class Window;
}

namespace plume_base::touch_selection {

// Which end of a selection a handle moves.
enum class SelectionEdge : uint8_t { Start, End };

// A handle being dragged.
struct EdgeDrag {
  // The handle's centre minus the pointer at the moment of grabbing; added to every later
  // pointer position so that the selection end follows the handle, not the finger.
  uifw::Point<uifw::Pixels> offset{};
  SelectionEdge edge = SelectionEdge::Start;

  static EdgeDrag begin(SelectionEdge edge, uifw::Bounds<uifw::Pixels> handle,
                        uifw::Point<uifw::Pixels> pointer);
  bool operator==(const EdgeDrag&) const = default;
};

// A handle's drawing: a 2 px stem along the caret and a 10 px round knob above the caret for the
// start, below it for the end.
struct TouchHandle {
  static void paint(SelectionEdge edge, uifw::Bounds<uifw::Pixels> caret, uifw::Hsla color,
                    uifw::Window& window);
};

// What the touch overlay draws from.
struct TouchSelectionSnapshot {
  uifw::Bounds<uifw::Pixels> start_caret{};
  uifw::Bounds<uifw::Pixels> end_caret{};
  std::optional<SelectionEdge> dragging_edge;
  bool start_visible = false;
  bool end_visible = false;
  bool edit_menu_shown = false;

  // The union of the visible carets; none when neither is visible.
  std::optional<uifw::Bounds<uifw::Pixels>> bounds() const;
  // A collapsed selection: both carets are the same rectangle.
  bool is_empty() const { return start_caret == end_caret; }
  bool operator==(const TouchSelectionSnapshot&) const = default;
};

// Whether a caret shows in a viewport: strictly overlapping it vertically, and its x between the
// viewport's left and right edges inclusive (the caret's width is not tested).
bool caret_in_view(uifw::Bounds<uifw::Pixels> caret, uifw::Bounds<uifw::Pixels> viewport);

} // namespace plume_base::touch_selection
