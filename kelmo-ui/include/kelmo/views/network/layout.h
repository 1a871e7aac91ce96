// The project map's plane: where each project card stands, which worktree rows a card shows
// and in what order, and the card geometry the board's painter shares with the layout (a card
// drawn with other heights no longer lines up with its placement and its wires).
//
// Projects that depend on others stand in layers: a used project one column right of every
// project that uses it. Projects without any dependency are packed below them in a masonry
// grid, each card into the shortest column. Everything here is a pure function of its
// arguments, in board units (pixels at zoom 1).
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "kelmo/state/network.h"

namespace kelmo::views::network {

using state::network::DepEdge;
using state::network::ProjectNode;
using state::network::WorktreeEntry;

// ---- Card geometry, in board units

inline constexpr float kCardWidth = 264.0f;
inline constexpr float kHeaderHeight = 54.0f;
inline constexpr float kRowHeight = 48.0f; // a worktree row or the expander row
inline constexpr float kCardPadBottom = 8.0f;
inline constexpr float kMarginLeft = 32.0f; // x of the first column
inline constexpr float kMarginTop = 64.0f;  // y of the first card of every layered column
inline constexpr float kLayerStep = 344.0f; // layered columns, left edge to left edge
inline constexpr float kLayerGap = 28.0f;   // between cards of one layered column
inline constexpr float kGridStep = 288.0f;  // grid columns, left edge to left edge
inline constexpr float kGridGap = 24.0f;    // between cards of one grid column
inline constexpr float kRightSpace = 32.0f;
inline constexpr float kBottomSpace = 192.0f;
// How many worktree rows a collapsed card shows.
inline constexpr size_t kRowLimit = 6;

// 62 + 48 per row; a card without rows is as high as one with one.
float card_height(size_t rows);

// ---- Layout

// A card's top-left corner and its height.
struct Placement {
  float x = 0.0f, y = 0.0f, height = 0.0f;
  bool operator==(const Placement&) const = default;
};

struct MapLayout {
  std::vector<Placement> cards{}; // one per node, in node order
  float width = kMarginLeft;      // of the whole plane
  float height = kBottomSpace;
};

// The dependency edges as (user, used) node indices, in edge order: each end is the first node
// whose root is the same place as the edge's (by components; when none matches so, by the
// resolved paths). Edges with an end on no node, or both ends on one node, are left out.
std::vector<std::pair<size_t, size_t>> edge_pairs(std::span<const ProjectNode> nodes,
                                                  std::span<const DepEdge> edges);

// Every node's layer: 0, raised to one more than the layer of each node using it, in passes
// over the pairs while a pass changes something and fewer than `n` passes ran; no layer passes
// n - 1. A cycle thus ends with the layers the passes reached.
std::vector<size_t> layers(size_t n, std::span<const std::pair<size_t, size_t>> pairs);

// Places the cards: `rows` holds each node's row count (`card_rows`), `width` is the room the
// grid of unconnected cards may fill. Connected nodes stand in columns by their layers in use
// (empty layers skipped), in node order within a column; the grid starts 28 below the lowest
// layered column (at 64 without one) with as many columns as fit (at least one, at most one per
// node).
MapLayout layout(std::span<const ProjectNode> nodes, std::span<const size_t> rows,
                 std::span<const DepEdge> edges, float width);

// ---- A card's rows

struct ShownRows {
  std::vector<size_t> shown{}; // indices into the node's worktrees, in the order drawn
  size_t hidden = 0;           // worktrees left out of a collapsed card
  bool operator==(const ShownRows&) const = default;
};

// The main worktree first, then those with a busy agent, an idle agent, unfinished work (changes
// or commits ahead) and the rest, each kind in list order; a collapsed card of more than six
// shows the first six. The agent's phase is the entry's, in which stale work already reads idle.
ShownRows visible_rows(const ProjectNode& node, bool expanded);

// The rows a card is laid out with: the shown worktrees, plus the expander row of a project of
// more than six worktrees (there whether the card is expanded or not).
size_t card_rows(const ProjectNode& node, const ShownRows& rows);

} // namespace kelmo::views::network
