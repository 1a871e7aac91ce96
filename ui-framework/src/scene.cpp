/*
 * Records what a frame draws as a flat list of entries, and builds paths. Between begin and
 * finish, insert stamps each primitive with the mask and opacity on top of two stacks;
 * begin_deferred and end_deferred divert primitives into buckets, which finish sorts by priority
 * and appends after the ordinary entries. PathBuilder turns quadratics and arcs into cubics, so a
 * path holds only moves, lines, cubics and closes. The lists of glyph runs go back to a per-thread
 * pool when the scene begins again.
 */
#include "uifw/scene.h"

#include "glyph_lists.h"
#include "uifw/check.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace uifw {

// ---- Path

Bounds<Pixels> Path::bounds() const {
  // Control points count as well, so the box can be larger than the curve but still contains it.
  if (points_.empty())
    return {};
  Point<Pixels> lo = points_.front(), hi = points_.front();
  for (const Point<Pixels>& p : points_) {
    lo = lo.min(p);
    hi = hi.max(p);
  }
  return Bounds<Pixels>::from_corners(lo, hi);
}

Path Path::translated(Point<Pixels> by) const {
  Path out = *this;
  for (Point<Pixels>& p : out.points_)
    p += by;
  return out;
}

PathBuilder& PathBuilder::move_to(Point<Pixels> p) {
  // Most paths are a few segments (a lane of the commit graph, a chevron): room for them at
  // once, instead of growing both lists from one entry at every segment.
  if (path_.verbs_.capacity() == 0) {
    path_.verbs_.reserve(4);
    path_.points_.reserve(8);
  }
  path_.verbs_.push_back(Path::Verb::Move);
  path_.points_.push_back(p);
  current_ = start_ = p;
  return *this;
}

PathBuilder& PathBuilder::line_to(Point<Pixels> p) {
  if (path_.verbs_.empty())
    move_to(current_);
  path_.verbs_.push_back(Path::Verb::Line);
  path_.points_.push_back(p);
  current_ = p;
  return *this;
}

PathBuilder& PathBuilder::quad_to(Point<Pixels> control, Point<Pixels> to) {
  // The cubic with the same curve: controls two thirds of the way to the quadratic's control.
  Point<Pixels> a = current_ + (control - current_) * (2.0f / 3.0f);
  // In one dimension, from 0 with control 3 to 6: a is 0 + 3 * 2/3 = 2 and b is 6 - 3 * 2/3 = 4.
  Point<Pixels> b = to + (control - to) * (2.0f / 3.0f);
  return cubic_to(a, b, to);
}

PathBuilder& PathBuilder::cubic_to(Point<Pixels> control_a, Point<Pixels> control_b,
                                   Point<Pixels> to) {
  if (path_.verbs_.empty())
    move_to(current_);
  path_.verbs_.push_back(Path::Verb::Cubic);
  path_.points_.insert(path_.points_.end(), {control_a, control_b, to});
  current_ = to;
  return *this;
}

// x_rotation is in radians. Equal endpoints add nothing, and a zero radius gives a straight line.
PathBuilder& PathBuilder::arc_to(Point<Pixels> radii, float x_rotation, bool large_arc, bool sweep,
                                 Point<Pixels> to) {
  // Endpoint to centre parameterisation, as SVG implementations do it.
  double x1 = current_.x.value, y1 = current_.y.value;
  double x2 = to.x.value, y2 = to.y.value;
  if (x1 == x2 && y1 == y2)
    return *this;
  double rx = std::fabs(radii.x.value), ry = std::fabs(radii.y.value);
  if (rx == 0.0 || ry == 0.0)
    return line_to(to);
  double cos_phi = std::cos(x_rotation), sin_phi = std::sin(x_rotation);
  double dx = (x1 - x2) / 2.0, dy = (y1 - y2) / 2.0;
  double x1p = cos_phi * dx + sin_phi * dy;
  double y1p = -sin_phi * dx + cos_phi * dy;
  // Above 1 the radii are too small to span both endpoints, so both grow by the same factor until
  // they just do. Endpoints 10 apart with radii of 2 give 25 / 4 = 6.25, a factor of 2.5 and radii
  // of 5.
  double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1.0) {
    double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After such growth num is zero but for rounding, which can make it slightly negative; the max
  // keeps sqrt from returning NaN.
  double coef = std::sqrt(std::max(0.0, num / den));
  // Two ellipses pass through both endpoints; the sign picks the centre that suits the two flags.
  if (large_arc == sweep)
    coef = -coef;
  double cxp = coef * rx * y1p / ry;
  double cyp = -coef * ry * x1p / rx;
  double cx = cos_phi * cxp - sin_phi * cyp + (x1 + x2) / 2.0;
  double cy = sin_phi * cxp + cos_phi * cyp + (y1 + y2) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double theta = angle(1.0, 0.0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  constexpr double kTau = 2.0 * std::numbers::pi;
  // atan2 gives the shorter way round; a full turn is added or taken off when that runs against
  // sweep. With sweep set, -90 degrees becomes 270.
  if (!sweep && delta > 0.0)
    delta -= kTau;
  else if (sweep && delta < 0.0)
    delta += kTau;

  // One cubic per quarter turn at most keeps the error far below a pixel.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (kTau / 4.0) - 1e-9)));
  double step = delta / segments;
  // Length of the control arms relative to the derivative: for a quarter turn, 4/3 * tan(22.5
  // degrees), about 0.552. It takes the sign of step, so arcs of either direction work.
  double k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto on_ellipse = [&](double t) {
    double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return std::pair{cx + cos_phi * ex - sin_phi * ey, cy + sin_phi * ex + cos_phi * ey};
  };
  auto derivative = [&](double t) {
    double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return std::pair{cos_phi * ex - sin_phi * ey, sin_phi * ex + cos_phi * ey};
  };
  auto pt = [](double x, double y) { return Point<Pixels>{px(float(x)), px(float(y))}; };
  double t0 = theta;
  for (int i = 0; i < segments; ++i) {
    double t1 = t0 + step;
    auto [ax, ay] = on_ellipse(t0);
    auto [bx, by] = on_ellipse(t1);
    auto [dax, day] = derivative(t0);
    auto [dbx, dby] = derivative(t1);
    // The last piece ends exactly on `to`, so rounding leaves no gap before the next segment.
    Point<Pixels> end = i + 1 == segments ? to : pt(bx, by);
    cubic_to(pt(ax + k * dax, ay + k * day), pt(bx - k * dbx, by - k * dby), end);
    t0 = t1;
  }
  return *this;
}

PathBuilder& PathBuilder::close() {
  if (!path_.verbs_.empty()) {
    path_.verbs_.push_back(Path::Verb::Close);
    // A segment added after closing starts from the subpath's first point.
    current_ = start_;
  }
  return *this;
}

Path PathBuilder::build() {
  return std::move(path_);
}

// ---- Glyph lists

namespace detail {

namespace {

// The two vectors are parallel: the lists at one index came from the same run and are taken
// together. `room` sums the capacities of both kinds, so space for one glyph counts twice against
// the budget.
struct GlyphLists {
  // Glyphs the kept lists have room for, at most: enough for the text of a full window's
  // frames, without holding on to a burst of text long after.
  static constexpr std::size_t kBudget = 1 << 18;
  std::vector<std::vector<uint32_t>> ids;
  std::vector<std::vector<Point<Pixels>>> positions;
  std::size_t room = 0;
};

// One pool a thread, so no lock is needed.
GlyphLists& glyph_lists() {
  thread_local GlyphLists lists;
  return lists;
}

} // namespace

void recycle_glyph_lists(GlyphRun& run) {
  GlyphLists& kept = glyph_lists();
  const std::size_t room = run.glyph_ids.capacity() + run.positions.capacity();
  // A run whose lists aren't kept still owns them, and frees them when it is destroyed.
  if (room == 0 || kept.room + room > GlyphLists::kBudget)
    return;
  kept.room += room;
  run.glyph_ids.clear();
  run.positions.clear();
  kept.ids.push_back(std::move(run.glyph_ids));
  kept.positions.push_back(std::move(run.positions));
}

void take_glyph_lists(GlyphRun& run, std::size_t count) {
  GlyphLists& kept = glyph_lists();
  if (!kept.ids.empty()) {
    run.glyph_ids = std::move(kept.ids.back());
    run.positions = std::move(kept.positions.back());
    kept.ids.pop_back();
    kept.positions.pop_back();
    // Must come before the reserve calls: they may grow the lists, and more would be subtracted
    // than was added when the lists were kept.
    kept.room -= run.glyph_ids.capacity() + run.positions.capacity();
  }
  run.glyph_ids.reserve(count);
  run.positions.reserve(count);
}

} // namespace detail

// ---- Scene

void Scene::begin(Bounds<Pixels> viewport) {
  viewport_ = viewport;
  for (Entry& e : entries_)
    if (GlyphRun* run = std::get_if<GlyphRun>(&e.primitive))
      detail::recycle_glyph_lists(*run);
  entries_.clear();
  deferred_.clear();
  deferring_.reset();
  // Each stack keeps a base entry, so back() is valid even when nothing has been pushed.
  masks_.assign(1, viewport);
  opacities_.assign(1, 1.0f);
}

void Scene::insert(Primitive primitive) {
  Bounds<Pixels> mask = masks_.back();
  float opacity = opacities_.back();
  // Nothing of it could show, so it isn't recorded; a glyph run's lists are still returned to the
  // pool.
  if (mask.is_empty() || opacity <= 0.0f) {
    if (GlyphRun* run = std::get_if<GlyphRun>(&primitive))
      detail::recycle_glyph_lists(*run);
    return;
  }
  // Built in place: a primitive moved once more is a large part of recording a small one.
  std::vector<Entry>& into = deferring_ ? deferred_[deferring_->bucket].entries : entries_;
  into.emplace_back(std::move(primitive), mask, opacity);
}

void Scene::push_content_mask(Bounds<Pixels> mask) {
  // Intersecting with the enclosing mask means a nested mask can only narrow what shows.
  masks_.push_back(masks_.back().intersect(mask));
}

void Scene::pop_content_mask() {
  check(masks_.size() > 1, "content mask popped more often than pushed");
  masks_.pop_back();
}

void Scene::push_opacity(float opacity) {
  // Nested opacities multiply: 0.5 inside 0.5 records 0.25.
  opacities_.push_back(opacities_.back() * std::clamp(opacity, 0.0f, 1.0f));
}

void Scene::pop_opacity() {
  check(opacities_.size() > 1, "opacity popped more often than pushed");
  opacities_.pop_back();
}

void Scene::begin_deferred(int32_t priority) {
  check(!deferring_, "deferred draws do not nest");
  deferred_.push_back({priority, {}});
  // The stacks are set aside until end_deferred, so deferred content starts from the whole
  // viewport at full opacity, free of the clipping and fading around it.
  deferring_ = Saved{std::move(masks_), std::move(opacities_), deferred_.size() - 1};
  masks_.assign(1, viewport_);
  opacities_.assign(1, 1.0f);
}

void Scene::end_deferred() {
  check(deferring_.has_value(), "end_deferred without begin_deferred");
  masks_ = std::move(deferring_->masks);
  opacities_ = std::move(deferring_->opacities);
  deferring_.reset();
}

void Scene::finish() {
  check(!deferring_, "frame finished while deferring");
  // Stable, so buckets of equal priority stay in recording order: priorities 1, 0, 1 come out as
  // 0, the first 1, the second 1.
  std::stable_sort(deferred_.begin(), deferred_.end(),
                   [](const Deferred& a, const Deferred& b) { return a.priority < b.priority; });
  for (Deferred& d : deferred_)
    for (Entry& e : d.entries)
      entries_.push_back(std::move(e));
  deferred_.clear();
}

} // namespace uifw
