#include "uifw/elements/img.h"

#include "uifw/window.h"

namespace uifw {

std::pair<LayoutId, Img::RequestLayoutState> Img::request_layout(const GlobalElementId*,
                                                                 Window& window, App&) {
  Style style = Style::refined(style_);
  if (image_) {
    // The image's own size where the style leaves a side open.
    if (style.size.width.is_auto && style.size.height.is_auto) {
      style.size.width = uifw::px(static_cast<float>(image_->width));
      style.size.height = uifw::px(static_cast<float>(image_->height));
    } else if (style.size.width.is_auto && image_->height > 0) {
      style.aspect_ratio = static_cast<float>(image_->width) / static_cast<float>(image_->height);
    } else if (style.size.height.is_auto && image_->height > 0) {
      style.aspect_ratio = static_cast<float>(image_->width) / static_cast<float>(image_->height);
    }
  }
  LayoutId id = window.request_layout(style, {});
  return {id, {std::move(style)}};
}

void Img::paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState& state, NoState&,
                Window& window, App&) {
  const Style& style = state.style;
  if (style.display == Display::None || style.visibility == Visibility::Hidden)
    return;
  auto to_px = [&](AbsoluteLength l) { return l.to_pixels(window.rem_size()); };
  Corners<Pixels> radii{to_px(style.corner_radii.top_left), to_px(style.corner_radii.top_right),
                        to_px(style.corner_radii.bottom_right),
                        to_px(style.corner_radii.bottom_left)};
  window.with_element_opacity(style.opacity, [&] {
    window.paint_box(style, bounds);
    window.paint_image(bounds, radii, image_);
  });
}

} // namespace uifw
