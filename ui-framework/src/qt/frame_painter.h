// A window's picture kept from one frame to the next and brought up to each new scene by
// repainting only where the scene changed. A caret's blink, a keystroke in one field or a hover
// elsewhere changes a few primitives; repainting the whole window for them spends nearly all of
// the frame on glyphs that are already on the picture.
//
// Each scene entry is summed up by a hash of everything that decides its pixels (the primitive,
// its mask and opacity) and the device rectangle it can touch. The entries of the last frame and
// of the new one are matched in order; where an entry has no equal partner (added, removed or
// changed), its rectangle is repainted: every entry reaching into it is painted again, in order,
// clipped to it. Outside those rectangles every pixel is painted by the same entries in the same
// order as before, so it is what a whole repaint would make. A new size or scale, or a change
// over most of the window, repaints everything.
//
// A change over most of the window that leaves a long run of leading entries as they were (a
// dialog and its backdrop fading in over a still window) keeps the picture as those entries
// left it, the layer under the change; while later frames begin with the same entries, their
// whole repaints start from a copy of it and paint only the entries after them. The layer is
// what painting those entries in order makes, so the pixels are a whole repaint's.
#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "uifw/renderer.h"

namespace uifw::qt {

class FramePainter {
public:
  // Brings the picture up to `scene` at `scale` device pixels per logical pixel; the device
  // rectangles painted again (none when nothing changed, the whole picture on a full repaint).
  std::vector<QRect> paint(Renderer& renderer, const Scene& scene, float scale);
  // The picture, premultiplied ARGB at device size.
  const QImage& picture() const { return picture_; }
  // The next paint repaints everything.
  void forget() {
    valid_ = false;
    drop_layer();
  }

private:
  struct Mark {
    uint64_t hash = 0;
    QRect area; // device pixels it may touch, inside the picture
    // Drawn from a gradient or an image sampled in steps along each row from where the row's
    // span starts: a part must hold its whole width for the pixels to come out the same.
    bool whole_rows = false;
  };
  void mark(Renderer& renderer, const Scene& scene, float scale, std::vector<Mark>& out);
  std::vector<QRect> changed_areas(const std::vector<Mark>& next) const;
  // Paints the whole picture for `scene`, from the kept layer when the scene begins with its
  // entries, keeping a new layer when the scene begins with most of the last frame's.
  void paint_whole(Renderer& renderer, const Scene& scene, float scale, bool opaque);
  // Paints entries [from, to) of `scene` over the whole picture, in order.
  void paint_entries(Renderer& renderer, const Scene& scene, float scale, std::size_t from,
                     std::size_t to);
  void drop_layer();

  QImage picture_;
  float scale_ = 0;
  bool valid_ = false;
  std::vector<Mark> marks_;
  // What the last frame's images and SVG documents were: their addresses are in its hashes,
  // so they must not be freed and reused by other pictures while those hashes stand.
  std::vector<std::shared_ptr<const void>> held_;
  std::vector<std::shared_ptr<const void>> holding_;
  std::vector<Mark> next_;
  std::vector<uint8_t> drawn_, drawn_any_;
  // The layer: the picture after the leading entries whose marks `layer_marks_` holds (none:
  // no layer; its pixels stay allocated for the next), and the images and SVG documents those
  // entries' hashes name.
  QImage layer_;
  std::vector<uint64_t> layer_marks_;
  std::vector<std::shared_ptr<const void>> layer_held_;
  // Per face and size: how far its glyphs' ink can reach from their pen positions.
  struct Reach {
    float left, up, right, down;
  };
  std::map<std::pair<uint32_t, float>, Reach> reach_;
};

} // namespace uifw::qt
