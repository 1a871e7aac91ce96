// What the Qt backend paints scenes with: the renderer's own painting, onto any QPainter. An
// image capture and a window's backing store both go through it, so they show the same pixels.
#pragma once

#include "uifw/renderer.h"

#include <cstdint>

class QPainter;
class QRawFont;
class QRect;

namespace uifw::qt {

// Paints `scene` with `painter` (set up for the target's device pixels) at `scale` device
// pixels per logical pixel, using and refreshing the renderer's caches.
void paint_scene(Renderer& renderer, const Scene& scene, QPainter& painter, float scale);

// Paints only the entries of `scene` that `drawn` marks (one flag an entry, in order), as
// paint_scene would paint them but clipped to `part` (device pixels); a frame painted in parts
// ends with end_scene_parts.
void paint_scene_part(Renderer& renderer, const Scene& scene, QPainter& painter, float scale,
                      const uint8_t* drawn, const QRect& part);
// Ends a frame painted in parts, `drawn` marking the entries any part painted: the renderer
// keeps what the other entries, still on the picture, would be painted from, and drops the
// rest of its caches as after a whole frame.
void end_scene_parts(Renderer& renderer, const Scene& scene, float scale, const uint8_t* drawn);

// The face a scene's glyph runs of `font` at `size` are drawn with.
QRawFont scene_font(Renderer& renderer, FontId font, Pixels size);

// Whether the first thing `scene` paints is an opaque colour over every pixel of a target of
// width x height logical pixels (a window's background, as a rule): the target need not be
// cleared before it, which spares a pass over the whole frame.
bool covers_opaquely(const Scene& scene, float width, float height);

} // namespace uifw::qt
