/*
 * Places project cards on a network map and picks the worktree rows a card shows. Dependency edges
 * become index pairs, the pairs give each project a layer, and the layers become columns from left
 * to right; projects without a usable edge go into a grid below. Row selection is separate: it
 * ranks a project's worktrees and cuts the list at a limit unless expanded. The functions keep no
 * state between calls, and indices refer to positions in the caller's nodes or worktrees.
 */
#include "kelmo/views/network/layout.h"

#include <algorithm>
#include <cmath>

#include "kelmo_core/paths.h"
#include "places.h"

namespace kelmo::views::network {

using kelmo_core::agent::AgentPhase;

// A card with no rows is as tall as one with a single row.
float card_height(size_t rows) {
  return kHeaderHeight + kRowHeight * static_cast<float>(std::max<size_t>(rows, 1)) +
         kCardPadBottom;
}

// Edges with an end that matches no project root, or with both ends in the same project, are
// dropped. Repeated pairs stay, which does no harm to the layering.
std::vector<std::pair<size_t, size_t>> edge_pairs(std::span<const ProjectNode> nodes,
                                                  std::span<const DepEdge> edges) {
  // Pointers into the caller's nodes, in node order, so a found index is also a node index.
  std::vector<const std::filesystem::path*> roots;
  roots.reserve(nodes.size());
  for (const ProjectNode& node : nodes)
    roots.push_back(&node.project.root);
  places::Index index(std::move(roots));
  std::vector<std::pair<size_t, size_t>> pairs;
  pairs.reserve(edges.size());
  for (const DepEdge& edge : edges) {
    const std::optional<size_t> from = index.find(edge.from);
    if (!from)
      continue;
    const std::optional<size_t> to = index.find(edge.to);
    if (to && *to != *from)
      pairs.emplace_back(*from, *to);
  }
  return pairs;
}

// Pushes each target at least one layer past its source until nothing moves, so without cycles a
// layer is the longest chain leading to the node. Pairs (1,2), (0,1) with n = 3 first give layers
// 0, 1, 1, then 0, 1, 2.
std::vector<size_t> layers(size_t n, std::span<const std::pair<size_t, size_t>> pairs) {
  std::vector<size_t> layer(n, 0);
  bool changed = true;
  for (size_t pass = 0; changed && pass < n; ++pass) {
    changed = false;
    for (const auto& [a, b] : pairs) {
      const size_t next = layer[a] + 1;
      // The cap below n stops a cycle from raising its layers forever; a chain without cycles
      // never needs more than n - 1.
      if (layer[b] < next && next < n) {
        layer[b] = next;
        changed = true;
      }
    }
  }
  return layer;
}

MapLayout layout(std::span<const ProjectNode> nodes, std::span<const size_t> rows,
                 std::span<const DepEdge> edges, float width) {
  MapLayout out;
  const size_t n = nodes.size();
  if (n == 0)
    return out;
  out.cards.resize(n);

  const std::vector<std::pair<size_t, size_t>> pairs = edge_pairs(nodes, edges);
  std::vector<bool> connected(n, false);
  for (const auto& [a, b] : pairs)
    connected[a] = connected[b] = true;
  const std::vector<size_t> layer = layers(n, pairs);

  // Layers in use, in order: their positions are the columns.
  std::vector<size_t> used;
  // A cycle can leave gaps: with n = 3 and pairs (0,1), (1,0) the layers in use are 1 and 2, which
  // become columns 0 and 1.
  for (size_t i = 0; i < n; ++i)
    if (connected[i])
      used.push_back(layer[i]);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());

  auto height_of = [&](size_t i) { return card_height(i < rows.size() ? rows[i] : 0); };

  std::vector<float> column_y(used.size(), kMarginTop);
  for (size_t i = 0; i < n; ++i) {
    if (!connected[i])
      continue;
    const size_t c =
        static_cast<size_t>(std::lower_bound(used.begin(), used.end(), layer[i]) - used.begin());
    const float h = height_of(i);
    out.cards[i] = {kMarginLeft + kLayerStep * static_cast<float>(c), column_y[c], h};
    column_y[c] += h + kLayerGap;
  }
  const float grid_top =
      used.empty() ? kMarginTop : *std::max_element(column_y.begin(), column_y.end()) + kLayerGap;

  // The masonry grid of the others: each card into the shortest column, ties to the left.
  const float fit = std::floor((width - 2 * kMarginLeft + kGridGap) / kGridStep);
  // Checked before the cast, since converting a NaN, infinite or negative float to size_t is
  // undefined. Such widths end up with one column.
  size_t columns = std::isfinite(fit) && fit > 0 ? static_cast<size_t>(std::min<float>(fit, n)) : 0;
  columns = std::clamp<size_t>(columns, 1, n);
  std::vector<float> grid_y(columns, grid_top);
  for (size_t i = 0; i < n; ++i) {
    if (connected[i])
      continue;
    const size_t c =
        static_cast<size_t>(std::min_element(grid_y.begin(), grid_y.end()) - grid_y.begin());
    const float h = height_of(i);
    out.cards[i] = {kMarginLeft + kGridStep * static_cast<float>(c), grid_y[c], h};
    grid_y[c] += h + kGridGap;
  }

  float right = 0.0f, bottom = 0.0f;
  for (const Placement& p : out.cards) {
    right = std::max(right, p.x + kCardWidth);
    bottom = std::max(bottom, p.y + p.height);
  }
  out.width = right + kRightSpace;
  out.height = bottom + kBottomSpace;
  return out;
}

ShownRows visible_rows(const ProjectNode& node, bool expanded) {
  const std::vector<WorktreeEntry>& wts = node.worktrees;
  ShownRows out;
  out.shown.reserve(wts.size());
  if (wts.size() <= 1) {
    if (!wts.empty())
      out.shown.push_back(0);
  } else {
    // The main worktree by components; when none is so, against the resolved root (the
    // worktrees' own paths come resolved from git). Each worktree's rank: 0 the main one, then
    // a busy agent, an idle agent, unfinished work, the rest.
    std::string root_room, room;
    // The view may point into root_room, so the worktree paths use their own buffer, room.
    std::string_view root = places::key_view(node.project.root.native(), root_room);
    std::vector<uint8_t> ranks(wts.size());
    const auto rank_all = [&] {
      bool found = false;
      for (size_t i = 0; i < wts.size(); ++i) {
        const WorktreeEntry& e = wts[i];
        if (!root.empty() && places::key_view(e.path.native(), room) == root) {
          ranks[i] = 0;
          found = true;
        } else if (e.agent) {
          ranks[i] = e.agent->state.phase != AgentPhase::Idle ? 1 : 2;
        } else {
          ranks[i] = e.change_count > 0 || e.ahead > 0 ? 3 : 4;
        }
      }
      return found;
    };
    if (!rank_all()) {
      auto resolved = kelmo_core::paths::canonical(node.project.root);
      root_room = resolved ? places::key_of(resolved->native()) : std::string();
      // Assigning root_room can invalidate the old view, so root is set again before ranking. If
      // resolving failed it is empty, and no worktree gets rank 0.
      root = root_room;
      rank_all();
    }
    // In rank order, keeping the worktrees' order within a rank.
    for (uint8_t r = 0; r <= 4; ++r)
      for (size_t i = 0; i < wts.size(); ++i)
        if (ranks[i] == r)
          out.shown.push_back(i);
  }
  if (!expanded && wts.size() > kRowLimit) {
    out.hidden = wts.size() - kRowLimit;
    out.shown.resize(kRowLimit);
  }
  return out;
}

// The extra row depends on the worktree total, not on hidden, so an expanded card over the limit
// keeps it too.
size_t card_rows(const ProjectNode& node, const ShownRows& rows) {
  return rows.shown.size() + (node.worktrees.size() > kRowLimit ? 1 : 0);
}

} // namespace kelmo::views::network
