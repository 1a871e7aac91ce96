// Rasterising a window's last frame the way the desktop window does: into a picture kept from
// frame to frame, repainted only where the scene changed (the framework's frame painter). A test
// capture (`Window::capture_image`) repaints everything and copies the pixels out, unpremultiplied,
// into a fresh buffer, which a window never does; a frame benchmark counts drawing and
// rasterising, not that read-back.
#pragma once

#include <QImage>

#include <cstdint>

#include "qt/frame_painter.h" // the framework's own painting of windows (its source folder)
#include "uifw/platform.h"
#include "uifw/window.h"

// The picture the frames are painted into: one window's, as on the desktop.
inline uifw::qt::FramePainter& bench_picture() {
  static uifw::qt::FramePainter picture;
  return picture;
}

// Brings the picture up to the window's last drawn scene at its scale factor; returns a pixel,
// so that the painting cannot be optimised away.
inline uint32_t rasterise(uifw::Window& window, uifw::App& cx) {
  uifw::qt::FramePainter& picture = bench_picture();
  picture.paint(uifw::detail::app_renderer(cx), window.scene(), window.scale_factor());
  return picture.picture().pixel(0, 0);
}

// The same, painting the whole picture again (a frame after a scroll or a resize): what
// rasterising every glyph of the frame costs.
inline uint32_t rasterise_all(uifw::Window& window, uifw::App& cx) {
  bench_picture().forget();
  return rasterise(window, cx);
}
