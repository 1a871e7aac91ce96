// The frame of a window that draws its own (client-side decorations): a transparent margin of
// the shadow size around the content, a one-pixel border and a drop shadow, resize cursors near
// the edges and corners, and an interactive resize started by a left press there. Edges the
// window is tiled against get no margin, border or resize zone, and the shadow is drawn only
// while no edge is tiled. Under the desktop's own decorations the border adds nothing.
#pragma once

#include "uifw/element.h"
#include "uifw/elements/div.h"
#include "uifw/geometry.h"
#include "uifw/style.h"
#include "uifw/window.h"

#include <optional>
#include <utility>
#include <vector>

namespace plume_component::window_border {

using uifw::ResizeEdge;

// The edges a window is tiled against.
struct Tiling {
  bool top = false;
  bool left = false;
  bool right = false;
  bool bottom = false;

  static Tiling of(const uifw::WindowDecorations& decorations) {
    return {decorations.tiled_top, decorations.tiled_left, decorations.tiled_right,
            decorations.tiled_bottom};
  }
  bool any() const { return top || left || right || bottom; }
  bool all() const { return top && left && right && bottom; }
};

// The cursor shown over the resize zone of `edge`.
uifw::CursorStyle resize_cursor(ResizeEdge edge);

// The edge a press at `pointer` resizes from, if any. `insets` are the content's distances from
// the window's edges (the shadow size on untiled edges, 0 on tiled ones), `window_size` the
// whole window's, `margin` half the thickness of each resize band.
std::optional<ResizeEdge> resize_edge(uifw::Edges<uifw::Pixels> insets, Tiling tiling,
                                      uifw::Point<uifw::Pixels> pointer,
                                      uifw::Size<uifw::Pixels> window_size, uifw::Pixels margin);

// The resize cursor zones over a content area at (insets.left, insets.top): an absolutely
// positioned container as large as the window holding one zone per untiled edge and per corner
// whose two edges are untiled, each 2 * margin thick and showing its edge's cursor. Zones have
// the element ids "resize-top", "resize-bottom", "resize-left", "resize-right",
// "resize-top-left", "resize-top-right", "resize-bottom-left" and "resize-bottom-right".
uifw::Div resize_hit_zones(uifw::Edges<uifw::Pixels> insets, Tiling tiling,
                           uifw::Size<uifw::Pixels> window_size, uifw::Pixels margin);

// Wraps a window's whole content. Under the desktop's decorations a single child is returned
// as it is and several share a container of the window's size.
class WindowBorder : public uifw::ParentElement<WindowBorder> {
public:
  // `shadow_size` is also the client inset of the window; `resize_margin` is half the
  // thickness of each resize zone.
  WindowBorder(uifw::Pixels shadow_size, uifw::Pixels resize_margin)
      : shadow_size_(shadow_size), resize_margin_(resize_margin) {}

  uifw::AnyElement render(uifw::Window& window, uifw::App& cx) &&;

private:
  uifw::Pixels shadow_size_;
  uifw::Pixels resize_margin_;
};

} // namespace plume_component::window_border
