#include "uifw/renderer.h"

#include "qt/qt_text_system.h"
#include "qt/scene_painter.h"
#include "qt/unpremultiply.h"
#include "uifw/elements/img.h"
#include "uifw/text.h"

#include <QBuffer>
#include <QGlyphRun>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <tuple>
#include <unordered_map>

namespace uifw {

Rgba Image::pixel(uint32_t x, uint32_t y) const {
  uint32_t v = argb(x, y);
  return {static_cast<float>((v >> 16) & 0xFF) / 255.0f,
          static_cast<float>((v >> 8) & 0xFF) / 255.0f, static_cast<float>(v & 0xFF) / 255.0f,
          static_cast<float>(v >> 24) / 255.0f};
}

namespace {

QColor qcolor(const Hsla& c) {
  Rgba r = c.to_rgba();
  return QColor::fromRgbF(r.r, r.g, r.b, std::clamp(r.a, 0.0f, 1.0f));
}

QRectF qrect(const Bounds<Pixels>& b) {
  return {b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value};
}

QPointF qpoint(const Point<Pixels>& p) {
  return {p.x.value, p.y.value};
}

// A rounded rectangle with its own radius per corner (radii already fit the rectangle).
QPainterPath rounded_rect(const QRectF& r, const Corners<Pixels>& radii) {
  QPainterPath path;
  qreal tl = radii.top_left.value, tr = radii.top_right.value;
  qreal br = radii.bottom_right.value, bl = radii.bottom_left.value;
  if (tl <= 0 && tr <= 0 && br <= 0 && bl <= 0) {
    path.addRect(r);
    return path;
  }
  path.moveTo(r.left() + tl, r.top());
  path.lineTo(r.right() - tr, r.top());
  if (tr > 0)
    path.arcTo(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr, 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  if (br > 0)
    path.arcTo(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  if (bl > 0)
    path.arcTo(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  path.lineTo(r.left(), r.top() + tl);
  if (tl > 0)
    path.arcTo(r.left(), r.top(), 2 * tl, 2 * tl, 180, -90);
  path.closeSubpath();
  return path;
}

// A fill as a brush over `area`. A gradient angle is CSS's: degrees clockwise from "to top",
// with the gradient line long enough that the corners get the end colours.
QBrush brush(const Fill& fill, const QRectF& area) {
  if (fill.kind == Fill::Kind::Solid)
    return QBrush(qcolor(fill.solid));
  double a = fill.angle * std::numbers::pi / 180.0;
  QPointF dir(std::sin(a), -std::cos(a));
  double len = std::fabs(area.width() * dir.x()) + std::fabs(area.height() * dir.y());
  QPointF c = area.center();
  QLinearGradient g(c - dir * (len / 2), c + dir * (len / 2));
  for (const LinearColorStop& s : fill.stops)
    g.setColorAt(std::clamp(s.percentage, 0.0f, 1.0f), qcolor(s.color));
  return QBrush(g);
}

QPainterPath qpath(const Path& path) {
  QPainterPath out;
  const auto& pts = path.points();
  std::size_t k = 0;
  for (Path::Verb v : path.verbs()) {
    switch (v) {
    case Path::Verb::Move:
      out.moveTo(qpoint(pts[k++]));
      break;
    case Path::Verb::Line:
      out.lineTo(qpoint(pts[k++]));
      break;
    case Path::Verb::Cubic:
      out.cubicTo(qpoint(pts[k]), qpoint(pts[k + 1]), qpoint(pts[k + 2]));
      k += 3;
      break;
    case Path::Verb::Close:
      out.closeSubpath();
      break;
    }
  }
  return out;
}

// Three box blurs over an 8-bit alpha image approximate a Gaussian of deviation `sigma`.
void blur_alpha(QImage& img, double sigma) {
  if (sigma <= 0)
    return;
  int w = img.width(), h = img.height();
  int radius = std::max(1, static_cast<int>(std::lround(std::sqrt(4.0 * sigma * sigma + 1) / 2)));
  std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
  auto pass = [&](auto get, auto set, int n) {
    // Running sum over a window of 2r+1 with edges clamped to zero.
    int sum = 0;
    int window = 2 * radius + 1;
    for (int i = 0; i < n; ++i)
      line[static_cast<std::size_t>(i)] = get(i);
    for (int i = 0; i < radius && i < n; ++i)
      sum += line[static_cast<std::size_t>(i)];
    for (int i = 0; i < n; ++i) {
      int add = i + radius, drop = i - radius - 1;
      if (add < n)
        sum += line[static_cast<std::size_t>(add)];
      if (drop >= 0)
        sum -= line[static_cast<std::size_t>(drop)];
      set(i, sum / window);
    }
  };
  // The rows' addresses taken once: asking the image for each pixel's row costs more than the
  // blur's own arithmetic.
  uchar* const bits = img.bits();
  const qsizetype stride = img.bytesPerLine();
  for (int round = 0; round < 3; ++round) {
    for (int y = 0; y < h; ++y) {
      uchar* row = bits + y * stride;
      pass([&](int i) { return row[i]; }, [&](int i, int v) { row[i] = static_cast<uchar>(v); }, w);
    }
    for (int x = 0; x < w; ++x) {
      uchar* column = bits + x;
      pass([&](int i) { return column[i * stride]; },
           [&](int i, int v) { column[i * stride] = static_cast<uchar>(v); }, h);
    }
  }
}

} // namespace

struct Renderer::Impl {
  std::shared_ptr<TextSystem> text_system;
  QImage target; // reused while the frame size stays

  // Blurred rounded rectangles, as alpha masks: the nine-patch of a shadow's corners, or a
  // whole small shadow. Keyed by size (0 x 0 for a nine-patch), radii and blur, in device
  // pixels.
  using ShadowKey = std::tuple<int, int, int, int, int, int, int>;
  struct Patch {
    QImage mask;
    int slice = 0; // corner size of a nine-patch, 0 for a whole shadow
    bool used = true;
    // The mask in the colour it was last drawn in (a shadow keeps its colour frame after frame).
    QImage tinted{};
    QRgb tint = 0;
  };
  std::map<ShadowKey, Patch> shadows;
  // Whole large shadows in their colour, put together from their nine pieces at the device size
  // they are drawn at: keyed by the pieces' key, that size and the colour.
  using WholeKey = std::tuple<ShadowKey, int, int, QRgb>;
  struct Whole {
    QImage image;
    bool used = true;
  };
  std::map<WholeKey, Whole> whole_shadows;

  struct SvgMask {
    QImage mask;
    bool used = true;
  };
  std::map<std::tuple<std::string, int, int>, SvgMask> svg_masks;
  std::size_t svg_rasterizations = 0;

  struct Decoded {
    std::shared_ptr<const RenderImage> source;
    QImage image;
    bool used = true;
    // The whole image enlarged to the device size it was last drawn at: a picture stretched
    // over a large area, drawn frame after frame, is then copied instead of filtered again.
    QImage enlarged{};
  };
  std::unordered_map<const RenderImage*, Decoded> images;

  qt::QtTextSystem& qt_text() { return static_cast<qt::QtTextSystem&>(text_system->platform()); }

  // Paints the entries `drawn` marks (all when null), one flag an entry, clipped to `part`
  // (device pixels) when given.
  void paint(const Scene& scene, QPainter& p, float scale, const uint8_t* drawn = nullptr,
             const QRect* part = nullptr);
  // Marks as used what the entries `drawn` leaves out would use: those stay on the picture
  // from an earlier frame and will be painted again from the same cache entries.
  void keep(const Scene& scene, float scale, const uint8_t* drawn);
  void draw(QPainter& p, float scale, const Quad& q);
  void draw(QPainter& p, float scale, const Shadow& s);
  void draw(QPainter& p, float scale, const PathPrimitive& path);
  void draw(QPainter& p, float scale, const Underline& u);
  void draw(QPainter& p, float scale, const Strikethrough& s);
  void draw(QPainter& p, float scale, const GlyphRun& run);
  void draw(QPainter& p, float scale, const MonochromeSprite& s);
  void draw(QPainter& p, float scale, const PolychromeSprite& s);
  void evict_unused();
};

void Renderer::Impl::paint(const Scene& scene, QPainter& p, float scale, const uint8_t* drawn,
                           const QRect* part) {
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                   QPainter::TextAntialiasing);
  p.scale(scale, scale);
  const QRectF only = part ? QRectF(part->x() / scale, part->y() / scale, part->width() / scale,
                                    part->height() / scale)
                           : QRectF();
  std::optional<Bounds<Pixels>> clip;
  const std::vector<Scene::Entry>& entries = scene.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (drawn && !drawn[i])
      continue;
    const Scene::Entry& e = entries[i];
    if (clip != e.content_mask) {
      clip = e.content_mask;
      p.setClipRect(qrect(*clip));
      if (part)
        p.setClipRect(only, Qt::IntersectClip);
    }
    p.setOpacity(e.opacity);
    std::visit([&](const auto& prim) { draw(p, scale, prim); }, e.primitive);
  }
}

namespace {

// Whether `r` falls on whole device pixels under the painter's transform (a scale, as a frame
// paints). The antialiased fill of such a rectangle covers each pixel inside it wholly and none
// outside: a plain rectangle fill blends the same colour into the same pixels at full coverage,
// at a fraction of a path's cost.
bool on_device_pixels(const QPainter& p, const QRectF& r) {
  const QTransform& t = p.transform();
  if (t.type() > QTransform::TxScale)
    return false;
  const QRectF d = t.mapRect(r);
  auto whole = [](qreal v) { return v == std::floor(v); };
  return whole(d.left()) && whole(d.top()) && whole(d.right()) && whole(d.bottom());
}

} // namespace

void Renderer::Impl::draw(QPainter& p, float, const Quad& q) {
  QRectF r = qrect(q.bounds);
  Corners<Pixels> radii = q.corner_radii.clamp_radii_for_quad_size(q.bounds.size);
  const bool square = radii == Corners<Pixels>{};
  const bool filled =
      !q.background.solid.is_transparent() || q.background.kind != Fill::Kind::Solid;
  if (filled && square && q.background.kind == Fill::Kind::Solid && on_device_pixels(p, r))
    p.fillRect(r, qcolor(q.background.solid));
  else if (filled)
    p.fillPath(rounded_rect(r, radii), brush(q.background, r));
  const Edges<Pixels>& w = q.border_widths;
  if (q.border_color.is_transparent() ||
      (w.top <= px(0.0f) && w.right <= px(0.0f) && w.bottom <= px(0.0f) && w.left <= px(0.0f)))
    return;
  // The border is the outer shape minus the inner one, whose corners shrink by the widths.
  Bounds<Pixels> inner_bounds = q.bounds.inset(w);
  QPainterPath ring = rounded_rect(r, radii);
  if (!inner_bounds.is_empty()) {
    auto shrink = [](Pixels r, Pixels a, Pixels b) { return (r - a.max(b)).max(px(0.0f)); };
    Corners<Pixels> inner{
        shrink(radii.top_left, w.top, w.left), shrink(radii.top_right, w.top, w.right),
        shrink(radii.bottom_right, w.bottom, w.right), shrink(radii.bottom_left, w.bottom, w.left)};
    // The inner shape lies inside the outer one, so the even-odd rule leaves the ring (far
    // cheaper than a path subtraction).
    ring.addPath(
        rounded_rect(qrect(inner_bounds), inner.clamp_radii_for_quad_size(inner_bounds.size)));
    ring.setFillRule(Qt::OddEvenFill);
  }
  p.fillPath(ring, qcolor(q.border_color));
}

namespace {

// Where a shadow's mask comes from and where it lands, in device pixels.
struct ShadowGeometry {
  Renderer::Impl::ShadowKey key;
  double blur = 0;
  int extent = 0; // of the blur beyond the shape
  int slice = 0;
  bool nine_patch = false;
  int shape_w = 0, shape_h = 0;
  QRect whole; // the whole shadow as drawn from a nine-patch
};

ShadowGeometry shadow_geometry(const Shadow& s, float scale) {
  ShadowGeometry g;
  g.blur = s.blur_radius.value * scale;
  g.extent = static_cast<int>(std::ceil(g.blur * 1.5));
  auto dev = [&](Pixels v) { return static_cast<int>(std::lround(v.value * scale)); };
  int radius = std::max({dev(s.corner_radii.top_left), dev(s.corner_radii.top_right),
                         dev(s.corner_radii.bottom_right), dev(s.corner_radii.bottom_left)});
  g.slice = radius + 2 * g.extent;
  int width = dev(s.bounds.size.width), height = dev(s.bounds.size.height);
  g.nine_patch = width >= 2 * (radius + g.extent) && height >= 2 * (radius + g.extent);
  // A nine-patch is drawn from a square just big enough to hold the corners.
  g.shape_w = g.nine_patch ? 2 * (radius + g.extent) + 1 : width;
  g.shape_h = g.nine_patch ? 2 * (radius + g.extent) + 1 : height;
  g.key = {g.nine_patch ? 0 : width,
           g.nine_patch ? 0 : height,
           dev(s.corner_radii.top_left),
           dev(s.corner_radii.top_right),
           dev(s.corner_radii.bottom_right),
           dev(s.corner_radii.bottom_left),
           static_cast<int>(std::lround(g.blur * 4))};
  double e = g.extent / static_cast<double>(scale);
  QRectF target = qrect(s.bounds).adjusted(-e, -e, e, e);
  const int left = static_cast<int>(std::lround(target.left() * scale));
  const int top = static_cast<int>(std::lround(target.top() * scale));
  g.whole = QRect(left, top, static_cast<int>(std::lround(target.right() * scale)) - left,
                  static_cast<int>(std::lround(target.bottom() * scale)) - top);
  return g;
}

} // namespace

void Renderer::Impl::draw(QPainter& p, float scale, const Shadow& s) {
  const ShadowGeometry g = shadow_geometry(s, scale);
  const double blur = g.blur;
  const int extent = g.extent, slice = g.slice, shape_w = g.shape_w, shape_h = g.shape_h;
  const bool nine_patch = g.nine_patch;
  const ShadowKey& key = g.key;
  auto it = shadows.find(key);
  if (it == shadows.end()) {
    QImage mask(shape_w + 2 * extent, shape_h + 2 * extent, QImage::Format_Alpha8);
    mask.fill(0);
    {
      QPainter mp(&mask);
      mp.setRenderHint(QPainter::Antialiasing);
      Corners<Pixels> r{
          px(static_cast<float>(std::get<2>(key))), px(static_cast<float>(std::get<3>(key))),
          px(static_cast<float>(std::get<4>(key))), px(static_cast<float>(std::get<5>(key)))};
      QRectF shape(extent, extent, shape_w, shape_h);
      mp.fillPath(rounded_rect(
                      shape, r.clamp_radii_for_quad_size({px(float(shape_w)), px(float(shape_h))})),
                  Qt::black);
    }
    blur_alpha(mask, blur / 2.0);
    it = shadows.emplace(key, Patch{std::move(mask), nine_patch ? slice : 0, true}).first;
  }
  it->second.used = true;
  Patch& patch = it->second;
  // Tint: the colour through the mask, made again only when the colour changes.
  const QColor colour = qcolor(s.color);
  if (patch.tinted.isNull() || patch.tint != colour.rgba()) {
    patch.tinted = QImage(patch.mask.size(), QImage::Format_ARGB32_Premultiplied);
    patch.tinted.fill(colour);
    QPainter tp(&patch.tinted);
    tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tp.drawImage(0, 0, patch.mask);
    patch.tint = colour.rgba();
  }
  const QImage& tinted = patch.tinted;
  if (!patch.slice) {
    double e = extent / static_cast<double>(scale);
    p.drawImage(qrect(s.bounds).adjusted(-e, -e, e, e), tinted);
    return;
  }
  // The whole shadow at its device size: nine pieces, the corners as they are, the edges and
  // the centre stretched from a slice one pixel long (the same along its length, so sampled
  // without filtering), put together once; every frame that draws the same shadow then copies
  // it in one piece at a whole device pixel instead of stretching the pieces again.
  const int left = g.whole.left(), top = g.whole.top();
  const int whole_w = g.whole.width(), whole_h = g.whole.height();
  if (whole_w <= 0 || whole_h <= 0)
    return;
  auto whole = whole_shadows.find({key, whole_w, whole_h, colour.rgba()});
  if (whole == whole_shadows.end()) {
    QImage image(whole_w, whole_h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter wp(&image);
      const int n = patch.mask.width(), k = patch.slice;
      const int xs[4] = {0, k, whole_w - k, whole_w};
      const int ys[4] = {0, k, whole_h - k, whole_h};
      const int sx[4] = {0, k, n - k, n};
      const int sy[4] = {0, k, n - k, n};
      for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
          const QRect dst(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
          const QRect src(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
          if (dst.width() > 0 && dst.height() > 0)
            wp.drawImage(dst, tinted, src);
        }
    }
    whole =
        whole_shadows
            .emplace(WholeKey{key, whole_w, whole_h, colour.rgba()}, Whole{std::move(image), true})
            .first;
  }
  whole->second.used = true;
  p.save();
  p.resetTransform(); // the clip stays where it is, in device pixels
  p.drawImage(QPoint(left, top), whole->second.image);
  p.restore();
}

void Renderer::Impl::draw(QPainter& p, float, const PathPrimitive& prim) {
  QPainterPath path = qpath(prim.path);
  QRectF area = path.boundingRect();
  if (!prim.stroke) {
    p.fillPath(path, brush(prim.fill, area));
    return;
  }
  QPen pen(brush(prim.fill, area), prim.stroke->width.value, Qt::SolidLine, Qt::FlatCap,
           Qt::MiterJoin);
  if (!prim.stroke->dash_pattern.empty() && prim.stroke->width > px(0.0f)) {
    // Qt measures dashes in multiples of the pen width.
    QList<qreal> dashes;
    for (Pixels d : prim.stroke->dash_pattern)
      dashes << std::max(0.0f, d.value) / prim.stroke->width.value;
    if (dashes.size() % 2)
      dashes << dashes;
    pen.setDashPattern(dashes);
  }
  p.strokePath(path, pen);
}

void Renderer::Impl::draw(QPainter& p, float, const Underline& u) {
  QColor color = qcolor(u.color);
  if (!u.wavy) {
    p.fillRect(QRectF(qpoint(u.origin), QSizeF(u.width.value, u.thickness.value)), color);
    return;
  }
  // Half-waves of a width proportional to the thickness, as a stroked curve.
  double t = std::max(1.0f, u.thickness.value);
  double half = 2.0 * t + 1.0, amp = t * 1.5;
  double y = u.origin.y.value + amp;
  QPainterPath wave;
  double x = u.origin.x.value, end = x + u.width.value;
  wave.moveTo(x, y);
  for (int k = 0; x < end; ++k) {
    double next = std::min(end, x + half);
    wave.quadTo((x + next) / 2, y + (k % 2 ? amp : -amp) * 2 * ((next - x) / half), next, y);
    x = next;
  }
  // The caps stay within the run, so neighbouring runs keep their own underlines.
  p.save();
  p.setClipRect(QRectF(u.origin.x.value, u.origin.y.value - t, u.width.value, 2 * amp + 3 * t),
                Qt::IntersectClip);
  p.strokePath(wave, QPen(color, t, Qt::SolidLine, Qt::RoundCap));
  p.restore();
}

void Renderer::Impl::draw(QPainter& p, float, const Strikethrough& s) {
  p.fillRect(QRectF(qpoint(s.origin), QSizeF(s.width.value, s.thickness.value)), qcolor(s.color));
}

void Renderer::Impl::draw(QPainter& p, float, const GlyphRun& run) {
  QGlyphRun glyphs;
  glyphs.setRawFont(qt_text().raw_font(run.font_id, run.font_size));
  QList<quint32> ids(run.glyph_ids.begin(), run.glyph_ids.end());
  QList<QPointF> positions;
  positions.reserve(static_cast<qsizetype>(run.positions.size()));
  for (const Point<Pixels>& pt : run.positions)
    positions << qpoint(pt);
  glyphs.setGlyphIndexes(ids);
  glyphs.setPositions(positions);
  p.setPen(qcolor(run.color));
  p.drawGlyphRun(qpoint(run.origin), glyphs);
}

void Renderer::Impl::draw(QPainter& p, float scale, const MonochromeSprite& s) {
  int w = std::max(1, static_cast<int>(std::lround(s.bounds.size.width.value * scale)));
  int h = std::max(1, static_cast<int>(std::lround(s.bounds.size.height.value * scale)));
  // The key holds the pixel size, which already reflects the scale.
  std::tuple<std::string, int, int> key{s.svg.key, w, h};
  auto it = svg_masks.find(key);
  if (it == svg_masks.end()) {
    ++svg_rasterizations;
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    if (s.svg.bytes) {
      QSvgRenderer svg(QByteArray::fromRawData(s.svg.bytes->data(),
                                               static_cast<qsizetype>(s.svg.bytes->size())));
      if (svg.isValid()) {
        QPainter mp(&mask);
        mp.setRenderHint(QPainter::Antialiasing);
        svg.render(&mp, QRectF(0, 0, w, h));
      }
    }
    it = svg_masks.emplace(std::move(key), SvgMask{std::move(mask), true}).first;
  }
  it->second.used = true;
  QImage tinted(w, h, QImage::Format_ARGB32_Premultiplied);
  tinted.fill(qcolor(s.color));
  {
    QPainter tp(&tinted);
    tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tp.drawImage(0, 0, it->second.mask);
  }
  QRectF r = qrect(s.bounds);
  if (s.transformation.is_identity()) {
    p.drawImage(r, tinted);
    return;
  }
  p.save();
  p.translate(r.center() + qpoint(s.transformation.translation));
  p.rotate(s.transformation.rotation * 180.0 / std::numbers::pi);
  p.scale(s.transformation.scale.width, s.transformation.scale.height);
  p.drawImage(QRectF(-r.width() / 2, -r.height() / 2, r.width(), r.height()), tinted);
  p.restore();
}

void Renderer::Impl::draw(QPainter& p, float scale, const PolychromeSprite& s) {
  auto it = images.find(s.image.get());
  if (it == images.end()) {
    QImage view(s.image->rgba.data(), static_cast<int>(s.image->width),
                static_cast<int>(s.image->height), static_cast<qsizetype>(s.image->width) * 4,
                QImage::Format_RGBA8888);
    it = images
             .emplace(
                 s.image.get(),
                 Decoded{s.image, view.convertToFormat(QImage::Format_ARGB32_Premultiplied), true})
             .first;
  }
  Decoded& decoded = it->second;
  decoded.used = true;
  QRectF r = qrect(s.bounds);
  QRectF source = s.source.is_empty() ? QRectF(decoded.image.rect())
                                      : QRectF(s.source.origin.x, s.source.origin.y,
                                               s.source.size.width, s.source.size.height);
  const QImage* drawn = &decoded.image;
  // The whole image enlarged on both axes: filtered once at this size, then copied.
  const QSize device(static_cast<int>(std::lround(r.width() * scale)),
                     static_cast<int>(std::lround(r.height() * scale)));
  if (s.source.is_empty() && device.width() > decoded.image.width() &&
      device.height() > decoded.image.height()) {
    if (decoded.enlarged.size() != device)
      decoded.enlarged =
          decoded.image.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    drawn = &decoded.enlarged;
    source = QRectF(decoded.enlarged.rect());
  } else {
    decoded.enlarged = QImage();
  }
  Corners<Pixels> radii = s.corner_radii.clamp_radii_for_quad_size(s.bounds.size);
  if (radii == Corners<Pixels>{}) {
    p.drawImage(r, *drawn, source);
    return;
  }
  p.save();
  p.setClipPath(rounded_rect(r, radii), Qt::IntersectClip);
  p.drawImage(r, *drawn, source);
  p.restore();
}

void Renderer::Impl::keep(const Scene& scene, float scale, const uint8_t* drawn) {
  const std::vector<Scene::Entry>& entries = scene.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (drawn[i])
      continue;
    const Primitive& prim = entries[i].primitive;
    if (const auto* s = std::get_if<Shadow>(&prim)) {
      const ShadowGeometry g = shadow_geometry(*s, scale);
      auto patch = shadows.find(g.key);
      if (patch == shadows.end())
        continue;
      patch->second.used = true;
      auto whole =
          whole_shadows.find({g.key, g.whole.width(), g.whole.height(), qcolor(s->color).rgba()});
      if (whole != whole_shadows.end())
        whole->second.used = true;
    } else if (const auto* m = std::get_if<MonochromeSprite>(&prim)) {
      int w = std::max(1, static_cast<int>(std::lround(m->bounds.size.width.value * scale)));
      int h = std::max(1, static_cast<int>(std::lround(m->bounds.size.height.value * scale)));
      auto mask = svg_masks.find({m->svg.key, w, h});
      if (mask != svg_masks.end())
        mask->second.used = true;
    } else if (const auto* image = std::get_if<PolychromeSprite>(&prim)) {
      auto decoded = images.find(image->image.get());
      if (decoded != images.end())
        decoded->second.used = true;
    }
  }
}

void Renderer::Impl::evict_unused() {
  auto sweep = [](auto& map) {
    for (auto it = map.begin(); it != map.end();) {
      if (!it->second.used) {
        it = map.erase(it);
      } else {
        it->second.used = false;
        ++it;
      }
    }
  };
  sweep(shadows);
  sweep(whole_shadows);
  sweep(svg_masks);
  sweep(images);
}

void qt::paint_scene(Renderer& renderer, const Scene& scene, QPainter& painter, float scale) {
  renderer.impl().paint(scene, painter, scale);
  renderer.impl().evict_unused();
}

void qt::paint_scene_part(Renderer& renderer, const Scene& scene, QPainter& painter, float scale,
                          const uint8_t* drawn, const QRect& part) {
  renderer.impl().paint(scene, painter, scale, drawn, &part);
}

void qt::end_scene_parts(Renderer& renderer, const Scene& scene, float scale,
                         const uint8_t* drawn) {
  renderer.impl().keep(scene, scale, drawn);
  renderer.impl().evict_unused();
}

QRawFont qt::scene_font(Renderer& renderer, FontId font, Pixels size) {
  return renderer.impl().qt_text().raw_font(font, size);
}

bool qt::covers_opaquely(const Scene& scene, float width, float height) {
  const std::vector<Scene::Entry>& entries = scene.entries();
  if (entries.empty() || entries.front().opacity < 1.0f)
    return false;
  const auto* quad = std::get_if<Quad>(&entries.front().primitive);
  if (!quad || quad->background.kind != Fill::Kind::Solid ||
      quad->background.solid.to_rgba().a < 1.0f || quad->corner_radii != Corners<Pixels>{})
    return false;
  auto covers = [&](const Bounds<Pixels>& b) {
    return b.origin.x.value <= 0.0f && b.origin.y.value <= 0.0f &&
           b.origin.x.value + b.size.width.value >= width &&
           b.origin.y.value + b.size.height.value >= height;
  };
  return covers(quad->bounds) && covers(entries.front().content_mask);
}

Renderer::Renderer(std::shared_ptr<TextSystem> text_system) : impl_(std::make_unique<Impl>()) {
  impl_->text_system = std::move(text_system);
}

Renderer::~Renderer() = default;

Image Renderer::render(const Scene& scene, float scale) {
  qt::ensure_gui_application();
  Size<Pixels> size = scene.viewport().size;
  int w = std::max(1, static_cast<int>(std::ceil(size.width.value * scale)));
  int h = std::max(1, static_cast<int>(std::ceil(size.height.value * scale)));
  QImage& target = impl_->target;
  if (target.width() != w || target.height() != h)
    target = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  if (!qt::covers_opaquely(scene, static_cast<float>(w) / scale, static_cast<float>(h) / scale))
    target.fill(Qt::transparent);
  {
    QPainter p(&target);
    qt::paint_scene(*this, scene, p, scale);
  }
  // Most rows are copied as they are: a test that captures every frame would otherwise spend
  // more on the conversion than on the painting.
  Image out{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
  out.pixels.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y)
    qt::append_unpremultiplied(reinterpret_cast<const QRgb*>(target.constScanLine(y)),
                               static_cast<std::size_t>(w), out.pixels);
  return out;
}

namespace {

// A view of the image's pixels; valid while the image is.
QImage as_qimage(const Image& image) {
  return QImage(reinterpret_cast<const uchar*>(image.pixels.data()), static_cast<int>(image.width),
                static_cast<int>(image.height), static_cast<qsizetype>(image.width) * 4,
                QImage::Format_ARGB32);
}

} // namespace

std::string Renderer::encode_png(const Image& image) {
  qt::ensure_gui_application();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  as_qimage(image).save(&buffer, "PNG");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool Renderer::write_png(const Image& image, const std::string& path, std::string* error) {
  qt::ensure_gui_application();
  QImage q = as_qimage(image);
  std::string tmp = path + ".tmp";
  if (!q.save(QString::fromStdString(tmp), "PNG")) {
    if (error)
      *error = "the PNG could not be written to " + tmp;
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    if (error)
      *error = "the PNG could not be moved into place";
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

std::shared_ptr<const RenderImage> decode_image(const std::string& bytes, std::string* error,
                                                uint32_t max_side) {
  qt::ensure_gui_application();
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (max_side != 0) {
    QSize size = reader.size();
    if (!size.isValid() || static_cast<uint32_t>(size.width()) > max_side ||
        static_cast<uint32_t>(size.height()) > max_side) {
      if (error)
        *error = size.isValid() ? "the image is larger than allowed" : "the image size is unknown";
      return nullptr;
    }
  }
  QImage decoded = reader.read();
  if (decoded.isNull()) {
    if (error)
      *error = reader.errorString().toStdString();
    return nullptr;
  }
  QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
  auto out = std::make_shared<RenderImage>();
  out->width = static_cast<uint32_t>(rgba.width());
  out->height = static_cast<uint32_t>(rgba.height());
  out->rgba.resize(static_cast<std::size_t>(out->width) * out->height * 4);
  for (int y = 0; y < rgba.height(); ++y)
    std::copy(rgba.constScanLine(y), rgba.constScanLine(y) + out->width * 4,
              out->rgba.begin() + static_cast<std::ptrdiff_t>(y) * out->width * 4);
  return out;
}

void Renderer::drop_image(const RenderImage& image) {
  impl_->images.erase(&image);
}

std::size_t Renderer::cached_images() const {
  return impl_->images.size();
}

std::size_t Renderer::cached_svg_masks() const {
  return impl_->svg_masks.size();
}

std::size_t Renderer::svg_rasterizations() const {
  return impl_->svg_rasterizations;
}

std::size_t Renderer::cached_shadow_patches() const {
  return impl_->shadows.size();
}

} // namespace uifw
