// Rasterising a window's last frame the way the desktop window paints its backing store: the
// scene painted into an image kept from frame to frame. A test capture (`Window::capture_image`)
// also copies the pixels out, unpremultiplied, into a fresh buffer, which a window never does;
// a frame benchmark counts drawing and rasterising, not that read-back.
#pragma once

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qt/scene_painter.h" // the framework's own painting of scenes (its source folder)
#include "uifw/platform.h"
#include "uifw/window.h"

// Paints the window's last drawn scene at its scale factor; returns a pixel, so that the
// painting cannot be optimised away.
inline uint32_t rasterise(uifw::Window& window, uifw::App& cx) {
  static QImage target;
  const float scale = window.scale_factor();
  const uifw::Size<uifw::Pixels> size = window.scene().viewport().size;
  const int w = std::max(1, static_cast<int>(std::ceil(size.width.value * scale)));
  const int h = std::max(1, static_cast<int>(std::ceil(size.height.value * scale)));
  if (target.width() != w || target.height() != h)
    target = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  // As the window does: not cleared when the scene's first quad paints every pixel opaque.
  if (!uifw::qt::covers_opaquely(window.scene(), static_cast<float>(w) / scale,
                                 static_cast<float>(h) / scale))
    target.fill(Qt::transparent);
  {
    QPainter painter(&target);
    uifw::qt::paint_scene(uifw::detail::app_renderer(cx), window.scene(), painter, scale);
  }
  return target.pixel(0, 0);
}
