// What the Qt backend paints scenes with: the renderer's own painting, onto any QPainter. An
// image capture and a window's backing store both go through it, so they show the same pixels.
#pragma once

#include "uifw/renderer.h"

class QPainter;

namespace uifw::qt {

// Paints `scene` with `painter` (set up for the target's device pixels) at `scale` device
// pixels per logical pixel, using and refreshing the renderer's caches.
void paint_scene(Renderer& renderer, const Scene& scene, QPainter& painter, float scale);

// Whether the first thing `scene` paints is an opaque colour over every pixel of a target of
// width x height logical pixels (a window's background, as a rule): the target need not be
// cleared before it, which spares a pass over the whole frame.
bool covers_opaquely(const Scene& scene, float width, float height);

} // namespace uifw::qt
