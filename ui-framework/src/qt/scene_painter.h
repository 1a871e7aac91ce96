// What the Qt backend paints scenes with: the renderer's own painting, onto any QPainter. An
// image capture and a window's backing store both go through it, so they show the same pixels.
#pragma once

#include "uifw/renderer.h"

class QPainter;

namespace uifw::qt {

// Paints `scene` with `painter` (set up for the target's device pixels) at `scale` device
// pixels per logical pixel, using and refreshing the renderer's caches.
void paint_scene(Renderer& renderer, const Scene& scene, QPainter& painter, float scale);

} // namespace uifw::qt
