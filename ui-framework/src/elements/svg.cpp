#include "uifw/elements/svg.h"

#include "uifw/assets.h"
#include "uifw/window.h"

#include <functional>

namespace uifw {

std::pair<LayoutId, Svg::RequestLayoutState> Svg::request_layout(const GlobalElementId*,
                                                                 Window& window, App&) {
  Style style = Style::refined(style_);
  LayoutId id = window.request_layout(style, {});
  return {id, {std::move(style)}};
}

void Svg::paint(const GlobalElementId*, Bounds<Pixels> bounds, RequestLayoutState& state, NoState&,
                Window& window, App& cx) {
  const Style& style = state.style;
  if (style.display == Display::None || style.visibility == Visibility::Hidden)
    return;
  if (!source_.bytes && !source_.key.empty())
    source_.bytes = load_asset(cx, source_.key);
  if (!source_.bytes)
    return; // no such asset
  // An element is painted once, so its source moves to the scene rather than being copied.
  SvgSource source = std::move(source_);
  if (source.key.empty())
    source.key = "svg:" + std::to_string(std::hash<std::string>()(*source.bytes));
  // The inherited text style is built only when the icon has no colour of its own.
  Hsla color = style.text.color ? *style.text.color : window.text_style().color;
  window.with_element_opacity(
      style.opacity, [&] { window.paint_svg(bounds, std::move(source), transformation_, color); });
}

} // namespace uifw
