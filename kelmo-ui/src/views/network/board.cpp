/*
 * Computes the geometry of the project map and paints its wires. `anchors` turns the laid out
 * cards into one point pair per worktree, `agent_wires` joins links to those anchors by folder,
 * and `dependency_wires` joins whole projects by their roots; `paint_wires` then shifts the
 * results by the board's origin and draws them. Anchors and wires are in content coordinates with
 * the zoom already applied, so all of one frame must come from the same layout and zoom. The
 * remaining functions work out zoom and scroll offsets from input. Nothing is kept between calls.
 */
#include "kelmo/views/network/board.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "kelmo_core/paths.h"
#include "places.h"
#include "uifw/scene.h"
#include "uifw/window.h"

namespace kelmo::views::network {

namespace fs = std::filesystem;
using kelmo_net::ledger::LinkAction;
using kelmo_net::ledger::LinkStatus;
using uifw::Pixels;
using uifw::Point;
using uifw::px;

namespace {

// Content y of the map's top margin, and of the layout's top row.
constexpr float kContentTop = 60.0f;
constexpr float kHeaderMiddle = kHeaderHeight / 2.0f;
constexpr float kMinContentWidth = 400.0f;
// Age in seconds at which a running link stops being drawn: one of 359 still shows, one of 360
// does not.
constexpr int64_t kLiveLinkSecs = 360;
// Vertical step between wires that would otherwise lie exactly on each other.
constexpr float kFanOut = 5.0f;

constexpr float kDependencyStroke = 1.5f;
constexpr float kAgentStroke = 2.5f;
constexpr float kArrowLength = 8.0f, kArrowHalfWidth = 4.5f;
constexpr float kDotRadius = 4.0f;
// How far a quarter circle's cubic puts its control points along the tangents, per radius.
constexpr float kCircleKappa = 0.5522848f;

// The horizontal pull of a wire's control points: half the run, at least 48, towards the end.
float pull(Point<float> from, Point<float> to) {
  // A run of 200 gives 100, a run of 60 gives the minimum of 48, and the same run leftwards gives
  // -48. The minimum keeps a visible bend between ends that are nearly above each other.
  const float c = std::max(std::fabs(to.x - from.x) * 0.5f, 48.0f);
  return to.x < from.x ? -c : c;
}

Point<Pixels> at(Point<Pixels> origin, float x, float y) {
  return {origin.x + px(x), origin.y + px(y)};
}

bool finite(Point<float> p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

// NaN needs its own test, as it compares false with both limits and `std::clamp` would hand it
// back. Infinities are simply cut to the limits.
float clamp_zoom(float zoom, float fallback) {
  if (std::isnan(zoom))
    zoom = std::isnan(fallback) ? 1.0f : fallback;
  return std::clamp(zoom, kZoomMin, kZoomMax);
}

// The zoom at which the first layout fits the given width and, if known, height. It never
// enlarges: the result is at most 1.
float fit_zoom(float width, const MapLayout& first, std::optional<float> viewport_height) {
  // Written as "not greater than zero" so that NaN sizes are caught along with zero and negative
  // ones.
  if (!(width > 0.0f) || (viewport_height && !(*viewport_height > 0.0f)))
    return 1.0f;
  const float across = width / first.width;
  // The height is that of the content at zoom 1, with the layout's margin swapped for the
  // content's own; the floor of 1 prevents a division by zero. Without a viewport height the value
  // 1 leaves the decision to the width.
  const float down =
      viewport_height ? *viewport_height / std::max(first.height - kMarginTop + kContentTop, 1.0f)
                      : 1.0f;
  return std::clamp(std::min(across, down), kZoomMin, 1.0f);
}

// Scroll offsets are zero or negative here. The distance from the content's corner to the pointer
// is scaled by the zoom ratio: with the pointer at 100, an offset of -50 and a zoom from 1 to 2,
// the result is 100 - 150 * 2 = -200. Results above 0 are cut to 0; the far limit is not applied
// here.
Point<Pixels> anchored_offset(Point<Pixels> pointer, Point<Pixels> origin, Point<Pixels> offset,
                              float from, float to) {
  const float m = to / std::max(from, 0.01f);
  auto axis = [m](Pixels d, Pixels o) { return std::min(d - (d - o) * m, px(0.0f)); };
  return {axis(pointer.x - origin.x, offset.x), axis(pointer.y - origin.y, offset.y)};
}

// Each pixel of wheel travel changes the zoom by 0.4 percent of its present value: 100 pixels give
// a factor of 1.4, -100 give 0.6. A large negative travel makes the factor negative, which the
// clamp turns into the minimum zoom.
float wheel_zoom(float now, const uifw::ScrollDelta& delta) {
  const float amount = delta.to_pixels(px(kWheelLine)).y.value;
  if (!std::isfinite(amount))
    return clamp_zoom(now);
  return clamp_zoom(now * (1.0f + 0.004f * amount), now);
}

float pinch_zoom(float now, float delta) {
  // A delta that is not finite leaves the zoom as it was, apart from the clamp. Otherwise the
  // delta is a relative change: 0.1 makes the zoom a tenth larger.
  if (!std::isfinite(delta))
    return clamp_zoom(now);
  return clamp_zoom(now * (1.0f + delta), now);
}

// Only the part below the margin scales: a layout y of `kMarginTop` lands on `kContentTop` at
// every zoom, so the space above the cards keeps its height.
Point<float> to_content(float x, float y, float zoom) {
  return {zoom * x, kContentTop + zoom * (y - kMarginTop)};
}

// The height is the layout's bottom sent through the same mapping as `to_content`; change the two
// together, or the scroll range no longer matches what is drawn.
uifw::Size<float> content_size(const MapLayout& layout, float zoom) {
  return {std::max(zoom * layout.width, kMinContentWidth),
          zoom * (layout.height - kMarginTop) + kContentTop};
}

// Works from the offset and pointer at the press, not from the last move, so rounding and clamping
// do not add up over a drag. From -30, a move of -100 with a limit of 80 stops at -80, and a move
// of +50 stops at 0.
Point<Pixels> pan_offset(const Pan& pan, Point<Pixels> pointer, uifw::Size<Pixels> max) {
  auto axis = [](Pixels start, Pixels moved, Pixels limit) {
    // A negative limit is raised to 0 first, because `std::clamp` requires its lower bound not to
    // exceed the upper.
    return std::clamp(start + moved, -limit.max(px(0.0f)), px(0.0f));
  };
  return {axis(pan.offset.x, pointer.x - pan.press.x, max.width),
          axis(pan.offset.y, pointer.y - pan.press.y, max.height)};
}

// The anchors point at the paths inside `nodes`, which must outlive them unchanged. Projects
// without a card in the layout get none.
std::vector<Anchor> anchors(std::span<const ProjectNode> nodes, std::span<const ShownRows> shown,
                            const MapLayout& layout, float zoom) {
  std::vector<Anchor> out;
  for (size_t p = 0; p < nodes.size() && p < layout.cards.size(); ++p) {
    const Placement& card = layout.cards[p];
    const std::vector<WorktreeEntry>& wts = nodes[p].worktrees;
    // Each worktree's shown position, or none while the card hides it.
    std::vector<std::optional<size_t>> position(wts.size());
    // Turns the list of shown worktrees round into a position per worktree: shown {2, 0} of three
    // gives {1, none, 0}. Indices past the worktree list are ignored.
    if (p < shown.size())
      for (size_t k = 0; k < shown[p].shown.size(); ++k)
        if (shown[p].shown[k] < wts.size())
          position[shown[p].shown[k]] = k;
    for (size_t w = 0; w < wts.size(); ++w) {
      // A hidden worktree is anchored at its card's header, so its wires still have a place to
      // end.
      const float y = position[w]
                          ? card.y + kHeaderHeight + kRowHeight * static_cast<float>(*position[w]) +
                                kRowHeight / 2.0f
                          : card.y + kHeaderMiddle;
      out.push_back(Anchor{&wts[w].path, zoom * card.x, zoom * (card.x + kCardWidth),
                           to_content(0.0f, y, zoom).y});
    }
  }
  return out;
}

std::vector<Wire> dependency_wires(std::span<const ProjectNode> nodes,
                                   std::span<const DepEdge> edges, const MapLayout& layout,
                                   float zoom) {
  // Kept in the order of `nodes`, since a position found in the index is used directly as the
  // card's index.
  std::vector<const fs::path*> roots;
  roots.reserve(nodes.size());
  for (const ProjectNode& node : nodes)
    roots.push_back(&node.project.root);
  places::Index index(std::move(roots));
  std::vector<Wire> out;
  for (const DepEdge& edge : edges) {
    const std::optional<size_t> from = index.find(edge.from);
    if (!from || *from >= layout.cards.size())
      continue;
    const std::optional<size_t> to = index.find(edge.to);
    if (!to || *to >= layout.cards.size())
      continue;
    const Placement& a = layout.cards[*from];
    const Placement& b = layout.cards[*to];
    // The wire runs between the facing sides: right edge to left edge if the target card lies
    // further right, else left edge to right edge.
    const bool rightwards = a.x < b.x;
    const float from_x = rightwards ? a.x + kCardWidth : a.x;
    const float to_x = rightwards ? b.x : b.x + kCardWidth;
    // The colour stays empty, as `paint_wires` draws these wires in the dependency colour it is
    // given. `strong` marks a manual edge, drawn dashed.
    out.push_back(Wire{.link = false,
                       .strong = edge.manual,
                       .loop_back = false,
                       .from = to_content(from_x, a.y + kHeaderMiddle, zoom),
                       .to = to_content(to_x, b.y + kHeaderMiddle, zoom),
                       .color = {}});
  }
  return out;
}

// Draws only live asks and tells whose two folders both lead to an anchor; all other links are
// dropped. Wires come out in the order of the links, which also decides how equal ones fan out.
std::vector<Wire> agent_wires(std::span<const Link> links, std::span<const Anchor> anchors,
                              int64_t now, uifw::Hsla color) {
  // Anchors by their path's key; the later of equal ones wins. The keys are the paths' own
  // texts where they spell their keys, else built into `rooms` (which keeps their places).
  std::deque<std::string> rooms;
  std::unordered_map<std::string_view, size_t> by_key;
  by_key.reserve(anchors.size());
  for (size_t i = 0; i < anchors.size(); ++i) {
    std::string room;
    const std::string_view key = places::key_view(anchors[i].path->native(), room);
    // The key was built into `room`, which dies with this pass, so the map must view the string
    // stored in `rooms` instead.
    if (key.data() == room.data())
      by_key[rooms.emplace_back(std::move(room))] = i;
    else
      by_key[key] = i;
  }
  // The anchor of the longest path holding `dir` (by components, else once resolved); each
  // folder is looked up once, as many exchanges share their folders.
  std::unordered_map<std::string_view, const Anchor*> held;
  held.reserve(links.size());
  auto find_holder = [&](const fs::path& dir) -> const Anchor* {
    auto walk = [&](std::string_view key) -> const Anchor* {
      // Cuts one component at a time: /a/b/c, /a/b, /a, then /. The root keeps its slash and ends
      // the walk by its length of 1; a key without a slash ends it at once.
      for (;;) {
        if (auto hit = by_key.find(key); hit != by_key.end())
          return &anchors[hit->second];
        const size_t slash = key.rfind('/');
        if (slash == std::string_view::npos || key.size() <= 1)
          return nullptr;
        key = key.substr(0, slash == 0 ? 1 : slash);
      }
    };
    std::string room;
    if (const Anchor* a = walk(places::key_view(dir.native(), room)))
      return a;
    // Resolving is left to folders whose own text matches nothing, as when a link leads into a
    // worktree.
    auto resolved = kelmo_core::paths::canonical(dir);
    return resolved ? walk(places::key_of(resolved->native())) : nullptr;
  };
  // By the folder's text, which the links keep for the whole call.
  auto holder = [&](const fs::path& dir) -> const Anchor* {
    // A failed search is remembered as null too, so a folder outside all worktrees is not resolved
    // again for every link.
    auto [at, fresh] = held.try_emplace(dir.native(), nullptr);
    if (fresh)
      at->second = find_holder(dir);
    return at->second;
  };

  std::vector<Wire> out;
  out.reserve(links.size());
  // Per (start, end) cut to whole pixels.
  struct EndsHash {
    size_t operator()(const std::array<long long, 4>& e) const {
      size_t h = 0;
      for (const long long v : e)
        h = h * 1000003u ^ std::hash<long long>{}(v);
      return h;
    }
  };
  std::unordered_map<std::array<long long, 4>, float, EndsHash> fan;
  fan.reserve(links.size());
  for (const Link& link : links) {
    const bool exchange = link.action == LinkAction::Ask || link.action == LinkAction::Tell;
    // A running link is live by age: with now at 1000, one from 700 is drawn and one from 640 is
    // not. A pending tell is live however old it is.
    const bool live = (link.status == LinkStatus::Running && now - link.ts < kLiveLinkSecs) ||
                      (link.action == LinkAction::Tell && link.status == LinkStatus::Pending);
    if (!exchange || !live)
      continue;
    const Anchor* a = holder(link.from_workdir);
    const Anchor* b = holder(link.to_workdir);
    if (!a || !b)
      continue;
    Wire w{.link = true, .strong = true, .loop_back = false, .from = {}, .to = {}, .color = color};
    // Target wholly to the right: right edge to left edge. Overlapping in x: both ends on the
    // right edges, joined by a loop. Wholly to the left: left edge to right edge.
    if (b->left > a->right) {
      w.from = {a->right, a->y};
      w.to = {b->left, b->y};
    } else if (b->right >= a->left) {
      w.from = {a->right, a->y};
      w.to = {b->right, b->y};
      w.loop_back = true;
    } else {
      w.from = {a->left, a->y};
      w.to = {b->right, b->y};
    }
    // Both folders can share one anchor, or two hidden worktrees one header; such a wire has no
    // length and is left out.
    if (w.from == w.to)
      continue;
    const auto cut = [](float v) { return static_cast<long long>(std::trunc(v)); };
    // The key is taken before the shift, so repeats find the same entry: the first wire is moved
    // by 0, the second by 5, the third by 10. A wire the other way has its own key.
    float& offset = fan[{cut(w.from.x), cut(w.from.y), cut(w.to.x), cut(w.to.y)}];
    w.from.y += offset;
    w.to.y += offset;
    offset += kFanOut;
    out.push_back(w);
  }
  return out;
}

void paint_wires(std::span<const Wire> wires, Point<Pixels> origin, uifw::Hsla dependency_color,
                 uifw::Window& window) {
  // A curve stays within the box of its ends and control points; with its arrowhead or dot and
  // its stroke it keeps within this much more. Wires wholly outside the visible part of the
  // board are not built: a large board shows a few of its wires at a time.
  constexpr float kReach = kArrowLength + kDotRadius;
  const uifw::Bounds<Pixels> seen = window.content_mask();
  for (const Wire& w : wires) {
    // Has to come before the bounds and paths are computed, which need real numbers.
    if (!finite(w.from) || !finite(w.to))
      continue;
    float out = pull(w.from, w.to), in = -out; // the control points' x offsets
    // Both control points go right, which makes the loop bulge out beside the cards: ends 40 apart
    // give 62, and from about 107 apart the cap of 72 applies.
    if (w.link && w.loop_back)
      out = in = std::min(std::fabs(w.to.y - w.from.y) * 0.15f + 56.0f, 72.0f);
    const float left = std::min({w.from.x, w.to.x, w.from.x + out, w.to.x + in});
    const float right = std::max({w.from.x, w.to.x, w.from.x + out, w.to.x + in});
    const float top = std::min(w.from.y, w.to.y), bottom = std::max(w.from.y, w.to.y);
    if (!uifw::Bounds<Pixels>::from_corners(at(origin, left - kReach, top - kReach),
                                            at(origin, right + kReach, bottom + kReach))
             .intersects(seen))
      continue;
    const Point<Pixels> from = at(origin, w.from.x, w.from.y);
    const Point<Pixels> to = at(origin, w.to.x, w.to.y);
    uifw::PathBuilder curve;
    curve.move_to(from);
    curve.cubic_to(at(origin, w.from.x + out, w.from.y), at(origin, w.to.x + in, w.to.y), to);
    if (w.link) {
      window.paint_stroke(curve.build(), w.color, uifw::StrokeStyle{px(kAgentStroke), {}});
      // The dot as four quarter circles, each its usual cubic: arcs take trigonometry, and a
      // board draws a few hundred dots a frame.
      const float x = w.to.x, y = w.to.y, r = kDotRadius, k = kCircleKappa * kDotRadius;
      uifw::PathBuilder dot;
      dot.move_to(at(origin, x - r, y))
          .cubic_to(at(origin, x - r, y - k), at(origin, x - k, y - r), at(origin, x, y - r))
          .cubic_to(at(origin, x + k, y - r), at(origin, x + r, y - k), at(origin, x + r, y))
          .cubic_to(at(origin, x + r, y + k), at(origin, x + k, y + r), at(origin, x, y + r))
          .cubic_to(at(origin, x - k, y + r), at(origin, x - r, y + k), at(origin, x - r, y))
          .close();
      window.paint_path(dot.build(), w.color);
      continue;
    }
    uifw::StrokeStyle stroke{px(kDependencyStroke), {}};
    if (w.strong)
      stroke.dash_pattern = {px(5.0f), px(4.0f)};
    window.paint_stroke(curve.build(), dependency_color, std::move(stroke));
    // The base of the arrowhead lies back along the direction of travel. Equal x counts as
    // rightwards, as in `pull`, so the head lines up with the curve, which reaches its end
    // horizontally.
    const float back = w.to.x < w.from.x ? kArrowLength : -kArrowLength;
    uifw::PathBuilder head;
    head.move_to(to)
        .line_to(at(origin, w.to.x + back, w.to.y - kArrowHalfWidth))
        .line_to(at(origin, w.to.x + back, w.to.y + kArrowHalfWidth))
        .close();
    window.paint_path(head.build(), dependency_color);
  }
}

} // namespace kelmo::views::network
