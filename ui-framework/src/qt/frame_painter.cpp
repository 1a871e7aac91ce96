/*
 * Brings a retained picture up to date by comparing hashes of the new scene's entries with those
 * of the last frame. paint() fixes the picture size, then mark() fills next_ and holding_,
 * changed_areas() compares next_ with marks_, and the result is either a few clipped passes or
 * paint_whole(). Only after painting do next_ and holding_ swap into marks_ and held_, so during a
 * frame the old and new descriptions exist side by side. Index i in next_, drawn_ and drawn_any_
 * means entry i of the scene.
 */
#include "qt/frame_painter.h"

#include "qt/scene_painter.h"

#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace uifw::qt {

namespace {

// A 64-bit hash fed word by word (the mixing of MurmurHash3's 64-bit body).
class EntryHash {
public:
  // The state is rotated and multiplied after each word, so the result depends on order: the same
  // values fed in another sequence give another hash.
  void word(uint64_t v) {
    v *= 0x87c37b91114253d5ull;
    v = std::rotl(v, 31);
    v *= 0x4cf5ad432745937full;
    h_ ^= v;
    h_ = std::rotl(h_, 27) * 5 + 0x52dce729;
  }
  // Two floats share one word, a in the high half and b in the low. Bit patterns are hashed, not
  // values, so 0.0 and -0.0 differ; that costs a repaint at most.
  void f(float a, float b = 0.0f) {
    word(static_cast<uint64_t>(std::bit_cast<uint32_t>(a)) << 32 | std::bit_cast<uint32_t>(b));
  }
  void px(Pixels a, Pixels b = Pixels{}) { f(a.value, b.value); }
  void point(Point<Pixels> p) { px(p.x, p.y); }
  void bounds(const Bounds<Pixels>& b) {
    px(b.origin.x, b.origin.y);
    px(b.size.width, b.size.height);
  }
  void colour(const Hsla& c) {
    f(c.h, c.s);
    f(c.l, c.a);
  }
  void corners(const Corners<Pixels>& c) {
    px(c.top_left, c.top_right);
    px(c.bottom_right, c.bottom_left);
  }
  void fill(const Fill& fill) {
    word(static_cast<uint64_t>(fill.kind) << 32 | static_cast<uint64_t>(fill.color_space));
    colour(fill.solid);
    // A solid fill stops here, so leftover angle or stop values in it cannot cause a repaint.
    if (fill.kind == Fill::Kind::Solid)
      return;
    f(fill.angle);
    for (const LinearColorStop& s : fill.stops) {
      colour(s.color);
      f(s.percentage);
    }
  }
  // The length goes in first, so two arrays hashed in a row cannot trade elements unnoticed. The
  // tail is padded with zeros to a full word: 12 bytes feed the length, one whole word and one
  // word holding the last 4 bytes. Elements are read as raw memory, so their type must have no
  // padding bytes.
  void bytes(const void* data, std::size_t n) {
    word(n);
    const auto* p = static_cast<const unsigned char*>(data);
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      word(v);
    }
    uint64_t rest = 0;
    std::memcpy(&rest, p, n);
    word(rest);
  }
  uint64_t value() const {
    uint64_t h = h_;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
  }

  // Each add() overload has to feed every field that affects the pixels. A field added to a
  // primitive but not here would let a changed entry count as unchanged and leave its old pixels
  // standing.
  void add(const Quad& q) {
    bounds(q.bounds);
    corners(q.corner_radii);
    fill(q.background);
    px(q.border_widths.top, q.border_widths.right);
    px(q.border_widths.bottom, q.border_widths.left);
    colour(q.border_color);
  }
  void add(const Shadow& s) {
    bounds(s.bounds);
    corners(s.corner_radii);
    colour(s.color);
    px(s.blur_radius);
  }
  void add(const PathPrimitive& p) {
    bytes(p.path.verbs().data(), p.path.verbs().size() * sizeof(Path::Verb));
    bytes(p.path.points().data(), p.path.points().size() * sizeof(Point<Pixels>));
    fill(p.fill);
    // Hashing the presence flag keeps a path without a stroke apart from one whose stroke has zero
    // width.
    word(p.stroke.has_value());
    if (p.stroke) {
      px(p.stroke->width);
      bytes(p.stroke->dash_pattern.data(), p.stroke->dash_pattern.size() * sizeof(Pixels));
    }
  }
  void add(const Underline& u) {
    point(u.origin);
    px(u.width, u.thickness);
    colour(u.color);
    word(u.wavy);
  }
  void add(const Strikethrough& s) {
    point(s.origin);
    px(s.width, s.thickness);
    colour(s.color);
  }
  void add(const GlyphRun& run) {
    word(static_cast<uint64_t>(run.font_id) << 32 | std::bit_cast<uint32_t>(run.font_size.value));
    point(run.origin);
    colour(run.color);
    bytes(run.glyph_ids.data(), run.glyph_ids.size() * sizeof(uint32_t));
    bytes(run.positions.data(), run.positions.size() * sizeof(Point<Pixels>));
  }
  void add(const MonochromeSprite& s) {
    bounds(s.bounds);
    colour(s.color);
    bytes(s.svg.key.data(), s.svg.key.size());
    word(reinterpret_cast<uintptr_t>(s.svg.bytes.get()));
    f(s.transformation.rotation);
    f(s.transformation.scale.width, s.transformation.scale.height);
    point(s.transformation.translation);
  }
  void add(const PolychromeSprite& s) {
    bounds(s.bounds);
    corners(s.corner_radii);
    // The address stands for the image's contents, which are not read. New contents are noticed
    // only when they arrive in a new object.
    word(reinterpret_cast<uintptr_t>(s.image.get()));
    f(s.source.origin.x, s.source.origin.y);
    f(s.source.size.width, s.source.size.height);
  }

private:
  uint64_t h_ = 0x9E3779B97F4A7C15ull;
};

QRectF frame_rect(const Bounds<Pixels>& b) {
  return {b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value};
}

// What an entry's hash names by address (an image, an SVG document), or null.
std::shared_ptr<const void> named_by_address(const Primitive& prim) {
  // Each primitive whose add() hashes a pointer needs a branch here, or that address could be
  // reused while its hash is still being compared.
  if (const auto* image = std::get_if<PolychromeSprite>(&prim))
    return image->image;
  if (const auto* icon = std::get_if<MonochromeSprite>(&prim))
    return icon->svg.bytes;
  return nullptr;
}

} // namespace

// Writes one mark per entry, in scene order. The areas are clipped to picture_, so the picture
// must already have its new size.
void FramePainter::mark(Renderer& renderer, const Scene& scene, float scale,
                        std::vector<Mark>& out) {
  const QRect whole = picture_.rect();
  out.clear();
  out.reserve(scene.entries().size());
  // Only the new scene's pictures are collected here; held_ still keeps the last frame's alive, so
  // a new image cannot sit at an address that an old hash names.
  holding_.clear();
  for (const Scene::Entry& e : scene.entries()) {
    if (std::shared_ptr<const void> named = named_by_address(e.primitive))
      holding_.push_back(std::move(named));
    EntryHash hash;
    // The type index separates primitives of different types that happen to feed the same words.
    hash.word(e.primitive.index());
    hash.bounds(e.content_mask);
    hash.f(e.opacity);
    // The logical rectangle the primitive's pixels lie in (antialiasing aside).
    bool whole_rows = false;
    QRectF reach = std::visit(
        [&](const auto& prim) -> QRectF {
          using T = std::decay_t<decltype(prim)>;
          hash.add(prim);
          if constexpr (std::is_same_v<T, Quad>) {
            whole_rows = prim.background.kind != Fill::Kind::Solid;
            return frame_rect(prim.bounds);
          } else if constexpr (std::is_same_v<T, PolychromeSprite>) {
            whole_rows = true;
            return frame_rect(prim.bounds);
          } else if constexpr (std::is_same_v<T, Shadow>) {
            whole_rows = true;
            // The blur reaches 1.5 times its radius past the shape, rounded to device pixels.
            const double e = std::ceil(prim.blur_radius.value * scale * 1.5) / scale + 1;
            // With a blur radius of 5 at scale 1.5, e is ceil(11.25) / 1.5 + 1 = 9 logical pixels
            // on every side.
            return frame_rect(prim.bounds).adjusted(-e, -e, e, e);
          } else if constexpr (std::is_same_v<T, PathPrimitive>) {
            whole_rows = prim.fill.kind != Fill::Kind::Solid;
            const double w = prim.stroke ? 2.0 * prim.stroke->width.value : 0.0;
            return frame_rect(prim.path.bounds()).adjusted(-w, -w, w, w);
          } else if constexpr (std::is_same_v<T, Underline>) {
            // A wavy line is drawn within a band of six times its thickness from just above
            // the run.
            const double t = std::max(1.0f, prim.thickness.value);
            // For a thickness of 2 at y = 100 a straight line covers 98 to 102 and a wavy one 98
            // to 111. Thinner lines count as 1 above the origin.
            return QRectF(prim.origin.x.value, prim.origin.y.value - t, prim.width.value,
                          prim.wavy ? 6 * t + 1 : t + prim.thickness.value);
          } else if constexpr (std::is_same_v<T, Strikethrough>) {
            return QRectF(prim.origin.x.value, prim.origin.y.value, prim.width.value,
                          prim.thickness.value);
          } else if constexpr (std::is_same_v<T, GlyphRun>) {
            // Without glyphs there is no first position to start from; the empty rectangle means
            // the run never causes a repaint.
            if (prim.positions.empty())
              return {};
            // Reaches are in logical units, so cached entries stay valid when the scale changes.
            const auto key = std::pair(static_cast<uint32_t>(prim.font_id), prim.font_size.value);
            auto it = reach_.find(key);
            if (it == reach_.end()) {
              // Ink may start left of the pen and end past the widest advance; accents rise
              // over the ascent. Half an em more each way keeps clear of outliers.
              const QRawFont font = scene_font(renderer, prim.font_id, prim.font_size);
              const float em = prim.font_size.value;
              const float wide = static_cast<float>(font.maxCharWidth());
              const float ascent = static_cast<float>(font.ascent());
              const float descent = static_cast<float>(font.descent());
              // For a size of 16 with ascent 15, descent 4 and widest advance 20, the reach is 16
              // left, 24 up, 28 right and 12 down.
              it = reach_
                       .emplace(key, Reach{em, std::max(ascent, em) + em / 2,
                                           std::max(wide, em) + em / 2, descent + em / 2})
                       .first;
            }
            // Positions are relative to the run's origin and may come in any order, so both
            // extremes are tracked on each axis.
            float lo_x = prim.positions.front().x.value, hi_x = lo_x;
            float lo_y = prim.positions.front().y.value, hi_y = lo_y;
            for (const Point<Pixels>& p : prim.positions) {
              lo_x = std::min(lo_x, p.x.value);
              hi_x = std::max(hi_x, p.x.value);
              lo_y = std::min(lo_y, p.y.value);
              hi_y = std::max(hi_y, p.y.value);
            }
            const Reach& r = it->second;
            const float x = prim.origin.x.value, y = prim.origin.y.value;
            return QRectF(QPointF(x + lo_x - r.left, y + lo_y - r.up),
                          QPointF(x + hi_x + r.right, y + hi_y + r.down));
          } else {
            // A new primitive type fails to compile here until it gets a branch of its own above.
            static_assert(std::is_same_v<T, MonochromeSprite>);
            whole_rows = true;
            const QRectF r = frame_rect(prim.bounds);
            if (prim.transformation.is_identity())
              return r;
            // Turned and scaled about its centre: within the circle through its corners.
            const Transformation& t = prim.transformation;
            // The circle holds the icon at any angle, so the rotation itself is not needed. A 30
            // by 40 icon at scale 2 has a radius of 50 / 2 * 2 = 50. Absolute values are taken
            // because a mirrored icon has a negative scale.
            const double radius = std::hypot(r.width(), r.height()) / 2 *
                                  std::max(std::fabs(t.scale.width), std::fabs(t.scale.height));
            const QPointF c = r.center() + QPointF(t.translation.x.value, t.translation.y.value);
            return QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
          }
        },
        e.primitive);
    reach = reach.intersected(frame_rect(e.content_mask));
    QRect area;
    // An entry masked away entirely keeps an empty area. Otherwise QRect's second corner is
    // inclusive, so the plain ceil already adds the extra pixel: a reach from 10.2 to 20.5 at
    // scale 2 gives pixels 19 to 41, while the ink ends in pixel 40.
    if (!reach.isEmpty()) {
      // Outward to device pixels, and one more for antialiasing.
      const QRect device(QPoint(static_cast<int>(std::floor(reach.left() * scale)) - 1,
                                static_cast<int>(std::floor(reach.top() * scale)) - 1),
                         QPoint(static_cast<int>(std::ceil(reach.right() * scale)),
                                static_cast<int>(std::ceil(reach.bottom() * scale))));
      area = device.intersected(whole);
    }
    // Entries with an empty area are recorded too, since marks are matched to entries by index.
    out.push_back({hash.value(), area, whole_rows});
  }
}

std::vector<QRect> FramePainter::changed_areas(const std::vector<Mark>& next) const {
  const std::vector<Mark>& last = marks_;
  // The unchanged head and tail, then the middle matched in order by hash.
  std::size_t head = 0;
  while (head < last.size() && head < next.size() && last[head].hash == next[head].hash)
    ++head;
  std::size_t tail = 0;
  // Subtracting the head keeps the tail from counting an entry twice: going from A A to A, the
  // head takes one A, the tail gets none, and the second old A is left over as removed.
  while (tail < last.size() - head && tail < next.size() - head &&
         last[last.size() - 1 - tail].hash == next[next.size() - 1 - tail].hash)
    ++tail;
  const std::size_t last_end = last.size() - tail, next_end = next.size() - tail;
  std::vector<QRect> areas;
  auto add = [&](const QRect& r) {
    if (!r.isEmpty())
      areas.push_back(r);
  };
  std::vector<uint8_t> matched(last_end - head, 0);
  if (head < last_end && head < next_end) {
    std::unordered_map<uint64_t, std::vector<std::size_t>> at;
    for (std::size_t i = head; i < last_end; ++i)
      at[last[i].hash].push_back(i);
    std::unordered_map<uint64_t, std::size_t> used; // per hash, candidates passed so far
    std::size_t after = head;                       // old entries before this are behind
    // Greedy matching that never goes backwards, because a changed painting order can change
    // pixels. From A B C to C A B, C matches the last old entry, and A and B then count as
    // changed. A poor match only enlarges the repaint.
    for (std::size_t j = head; j < next_end; ++j) {
      auto it = at.find(next[j].hash);
      bool found = false;
      if (it != at.end()) {
        std::size_t& k = used[next[j].hash];
        // after only grows, so a candidate skipped here can never be used later, and k need not go
        // back.
        while (k < it->second.size() && it->second[k] < after)
          ++k;
        if (k < it->second.size()) {
          matched[it->second[k] - head] = 1;
          after = it->second[k] + 1;
          ++k;
          found = true;
        }
      }
      if (!found)
        add(next[j].area);
    }
  } else {
    // Only additions or only removals remain, so there is nothing to match.
    for (std::size_t j = head; j < next_end; ++j)
      add(next[j].area);
  }
  // An unmatched old entry's place must be repainted to erase it. An entry that moved therefore
  // gives two rectangles, its new place and its old one.
  for (std::size_t i = head; i < last_end; ++i)
    if (!matched[i - head])
      add(last[i].area);

  // Rectangles that touch or nearly touch become one; many become their bounding box.
  constexpr int kNear = 8;
  constexpr std::size_t kMost = 12;
  // The scan restarts after each merge, since the grown rectangle may now reach one it missed
  // before. A rectangle ending at pixel 99 joins one starting at 107, but not one starting at 108.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < areas.size() && !merged; ++i)
      for (std::size_t j = i + 1; j < areas.size(); ++j)
        if (areas[i].adjusted(-kNear, -kNear, kNear, kNear).intersects(areas[j])) {
          areas[i] = areas[i].united(areas[j]);
          areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
          break;
        }
  }
  // A part cutting through what is drawn row by row from a gradient or an image widens to
  // all of its width (which may reach more of them).
  for (QRect& r : areas) {
    // Repeats until nothing widens, and ends because r only grows towards marks that lie inside
    // the picture.
    for (bool widened = true; widened;) {
      widened = false;
      for (const Mark& m : next)
        if (m.whole_rows && m.area.intersects(r) &&
            (m.area.left() < r.left() || m.area.right() > r.right())) {
          r.setLeft(std::min(r.left(), m.area.left()));
          r.setRight(std::max(r.right(), m.area.right()));
          widened = true;
        }
    }
  }
  if (areas.size() > kMost) {
    QRect all;
    for (const QRect& r : areas)
      all = all.united(r);
    areas = {all};
  }
  return areas;
}

std::vector<QRect> FramePainter::paint(Renderer& renderer, const Scene& scene, float scale) {
  const Size<Pixels> size = scene.viewport().size;
  const QSize device(std::max(1, static_cast<int>(std::ceil(size.width.value * scale))),
                     std::max(1, static_cast<int>(std::ceil(size.height.value * scale))));
  // Hashes hold logical units and do not show a new scale. A viewport 200 wide at scale 1 and one
  // 100 wide at scale 2 give the same device width, so the scale is compared as well.
  const bool resized = picture_.size() != device || scale_ != scale;
  if (resized) {
    // The new image's pixels are uninitialised; clearing valid_ forces the full repaint that fills
    // them.
    picture_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    scale_ = scale;
    valid_ = false;
    drop_layer();
    layer_ = QImage();
  }
  mark(renderer, scene, scale, next_);
  // The layer serves only frames that begin with its entries; the first that does not ends it.
  if (!layer_marks_.empty() &&
      (next_.size() < layer_marks_.size() ||
       !std::equal(layer_marks_.begin(), layer_marks_.end(), next_.begin(),
                   [](uint64_t kept, const Mark& m) { return kept == m.hash; })))
    drop_layer();
  std::vector<QRect> areas;
  bool whole = !valid_;
  if (!whole) {
    areas = changed_areas(next_);
    // Overlapping areas are counted twice, which only favours a full repaint. For 1000 by 800
    // pixels, parts are used up to a sum of 400000.
    int64_t changed = 0;
    for (const QRect& r : areas)
      changed += static_cast<int64_t>(r.width()) * r.height();
    // Past half the picture, one pass over everything costs less than the parts.
    whole = 2 * changed > static_cast<int64_t>(device.width()) * device.height();
  }
  // The size is taken back from the rounded device size, so a partly covered last row or column of
  // pixels counts too.
  const bool opaque = covers_opaquely(scene, static_cast<float>(device.width()) / scale,
                                      static_cast<float>(device.height()) / scale);
  if (whole) {
    paint_whole(renderer, scene, scale, opaque);
    areas = {picture_.rect()};
  } else if (!areas.empty()) {
    const std::size_t n = next_.size();
    drawn_any_.assign(n, 0);
    QPainter p(&picture_);
    for (const QRect& r : areas) {
      drawn_.assign(n, 0);
      for (std::size_t i = 0; i < n; ++i)
        if (next_[i].area.intersects(r))
          drawn_[i] = drawn_any_[i] = 1;
      p.save();
      // Source mode replaces pixels; blending transparent over them would leave the old ones. An
      // opaque scene overwrites them anyway.
      if (!opaque) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(r, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      // Clipped to whole device pixels, under the same transform as a whole repaint: every
      // pixel inside comes out as that would paint it.
      paint_scene_part(renderer, scene, p, scale, drawn_.data(), r);
      p.restore();
    }
    end_scene_parts(renderer, scene, scale, drawn_any_.data());
  }
  std::swap(marks_, next_);
  std::swap(held_, holding_);
  valid_ = true;
  return areas;
}

// Compares next_ with marks_, so it must run before paint() swaps them.
void FramePainter::paint_whole(Renderer& renderer, const Scene& scene, float scale,
                               bool opaque) {
  const std::size_t n = next_.size();
  if (!layer_marks_.empty()) {
    // Into the picture's own pixels (the layer has its size): the layer stays for the next
    // frame.
    std::memcpy(picture_.bits(), layer_.constBits(), static_cast<std::size_t>(layer_.sizeInBytes()));
    paint_entries(renderer, scene, scale, layer_marks_.size(), n);
    // The leading entries came from the copy, so only those after the layer are flagged as drawn.
    drawn_any_.assign(n, 0);
    std::fill(drawn_any_.begin() + static_cast<std::ptrdiff_t>(layer_marks_.size()),
              drawn_any_.end(), 1);
    end_scene_parts(renderer, scene, scale, drawn_any_.data());
    return;
  }
  if (!opaque)
    picture_.fill(Qt::transparent);
  // The leading entries painted as the last frame painted them. When they are most of the
  // frame, something went over them: the picture they leave is kept for the frames after.
  std::size_t same = 0;
  // After a resize or forget() the old marks do not describe these pixels, so same stays 0 and no
  // layer is made.
  if (valid_)
    while (same < marks_.size() && same < n && marks_[same].hash == next_[same].hash)
      ++same;
  // A layer is kept from three quarters of the entries upwards: of 40 entries, 30 unchanged ones
  // are enough and 29 are not.
  if (same == 0 || same == n || 4 * same < 3 * n) {
    QPainter p(&picture_);
    paint_scene(renderer, scene, p, scale);
    return;
  }
  // The picture must be copied between the two passes, while it holds the leading entries and
  // nothing above them.
  paint_entries(renderer, scene, scale, 0, same);
  // Copied into the layer's own pixels, kept from the last layer: new pixels would cost the
  // frame the system's first touch of each of their pages.
  if (layer_.size() != picture_.size())
    layer_ = QImage(picture_.size(), picture_.format());
  std::memcpy(layer_.bits(), picture_.constBits(), static_cast<std::size_t>(picture_.sizeInBytes()));
  layer_marks_.clear();
  layer_held_.clear();
  // The layer holds its own references because held_ is replaced every frame, while the layer may
  // last for many.
  for (std::size_t i = 0; i < same; ++i) {
    layer_marks_.push_back(next_[i].hash);
    if (std::shared_ptr<const void> named = named_by_address(scene.entries()[i].primitive))
      layer_held_.push_back(std::move(named));
  }
  paint_entries(renderer, scene, scale, same, n);
  drawn_any_.assign(n, 1);
  end_scene_parts(renderer, scene, scale, drawn_any_.data());
}

// The painter is local, so it has finished with the picture on return, before a caller copies the
// pixels.
void FramePainter::paint_entries(Renderer& renderer, const Scene& scene, float scale,
                                 std::size_t from, std::size_t to) {
  drawn_.assign(next_.size(), 0);
  std::fill(drawn_.begin() + static_cast<std::ptrdiff_t>(from),
            drawn_.begin() + static_cast<std::ptrdiff_t>(to), 1);
  QPainter p(&picture_);
  paint_scene_part(renderer, scene, p, scale, drawn_.data(), picture_.rect());
}

// Hashes and references go together: with the references gone, a reused address could match an old
// hash.
void FramePainter::drop_layer() {
  layer_marks_.clear();
  layer_held_.clear();
}

} // namespace uifw::qt
