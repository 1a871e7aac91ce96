// How the project map's plane is shown: the zoom in force (fit to the viewport unless the user
// chose one, never enlarging by fit, always within 0.4 … 1.6), zooming about a pointer so that
// the point under it stays put, panning by dragging, the mapping from board units to the
// pixels of the map's scroll content, and the wires under the cards: an arrow per dependency
// between projects (dashed when declared by hand) and a wire ending in a dot per exchange going
// on between two agents, parallel ones fanned out 5 px apart.
//
// The arithmetic and the wire lists are pure; `paint_wires` paints a list on a canvas.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "kelmo/views/network/layout.h"
#include "uifw/color.h"
#include "uifw/geometry.h"
#include "uifw/input.h"

namespace uifw {
class Window;
}

namespace kelmo::views::network {

using state::network::Link;

// ---- Zoom

inline constexpr float kZoomMin = 0.4f, kZoomMax = 1.6f;
inline constexpr float kZoomInStep = 1.2f, kZoomOutStep = 0.8333333f;
// Of a line-based wheel step, for the Ctrl+wheel zoom.
inline constexpr float kWheelLine = 16.0f;

// Within 0.4 … 1.6; a value that is not a number gives `fallback` (itself clamped).
float clamp_zoom(float zoom, float fallback = 1.0f);

// The zoom that shows the whole plane of `first` (laid out for the tab's width) in a tab
// `width` wide and, once the viewport is known, `viewport_height` high: the smaller of the two
// fits, within 0.4 … 1.0. A tab or viewport without area gives 1.
float fit_zoom(float width, const MapLayout& first, std::optional<float> viewport_height);

// The scroll offset that keeps the content point under `pointer` (window pixels) in place when
// the zoom goes from `from` to `to` in a viewport at `origin`; each axis at most 0.
uifw::Point<uifw::Pixels> anchored_offset(uifw::Point<uifw::Pixels> pointer,
                                          uifw::Point<uifw::Pixels> origin,
                                          uifw::Point<uifw::Pixels> offset, float from, float to);

// The zoom after a Ctrl+wheel of `delta` at zoom `now`: × (1 + 0.004 per pixel upwards), a
// line counting 16 px; a delta that is not a number leaves the zoom as it is.
float wheel_zoom(float now, const uifw::ScrollDelta& delta);
// The zoom after a pinch step of `delta` (+0.25: a quarter larger) at zoom `now`.
float pinch_zoom(float now, float delta);

// ---- Board units to content pixels

// Where a layout point is drawn: (zoom × x, 60 + zoom × (y − 64)).
uifw::Point<float> to_content(float x, float y, float zoom);
// The scroll content: max(zoom × W, 400) wide, zoom × (H − 64) + 60 high.
uifw::Size<float> content_size(const MapLayout& layout, float zoom);

// ---- Panning

struct Pan {
  bool active = false;
  uifw::Point<uifw::Pixels> press{};  // the pointer at the press
  uifw::Point<uifw::Pixels> offset{}; // the scroll offset at the press
};
// The offset while dragging to `pointer`: the press's offset moved with the pointer, each axis
// within [−max, 0].
uifw::Point<uifw::Pixels> pan_offset(const Pan& pan, uifw::Point<uifw::Pixels> pointer,
                                     uifw::Size<uifw::Pixels> max);

// ---- Wires

// Where the agent wires of a worktree attach, in content pixels: the middle of its row, or of
// its card's header while the card hides it.
struct Anchor {
  const std::filesystem::path* path = nullptr; // the worktree's, in the network state
  float left = 0.0f, right = 0.0f, y = 0.0f;
};
// Every worktree of every card, cards and worktrees in order; `shown` holds each card's rows.
std::vector<Anchor> anchors(std::span<const ProjectNode> nodes, std::span<const ShownRows> shown,
                            const MapLayout& layout, float zoom);

struct Wire {
  bool link = false;      // an exchange between agents; else a dependency
  bool strong = false;    // exchanges always; dependencies declared by hand (drawn dashed)
  bool loop_back = false; // an exchange whose ends are both on right card edges
  uifw::Point<float> from{}, to{};
  uifw::Hsla color{}; // exchanges only: dependencies share one colour
  bool operator==(const Wire&) const = default;
};

// One arrow per edge whose ends are cards, from the user's header to the used one's, between the
// facing card edges.
std::vector<Wire> dependency_wires(std::span<const ProjectNode> nodes,
                                   std::span<const DepEdge> edges, const MapLayout& layout,
                                   float zoom);

// Exchanges going on: asks and tells running for less than 360 s (at `now`, seconds) and tells
// still pending, between the anchors holding their two folders (the longest holding path); one
// wire per exchange, fanned out 5 px down per wire already drawn between the same two points.
std::vector<Wire> agent_wires(std::span<const Link> links, std::span<const Anchor> anchors,
                              int64_t now, uifw::Hsla color);

// Paints the wires with `origin` (window pixels) as the content's top-left: dependencies 1.5 px
// in `dependency_color` with an arrowhead at the used end, exchanges 2.5 px with a dot at the
// asked end. A wire whose path cannot be built is left out.
void paint_wires(std::span<const Wire> wires, uifw::Point<uifw::Pixels> origin,
                 uifw::Hsla dependency_color, uifw::Window& window);

} // namespace kelmo::views::network
