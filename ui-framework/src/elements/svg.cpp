#include "uifw/elements/svg.h"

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
                Window& window, App&) {
  const Style& style = state.style;
  if (style.display == Display::None || style.visibility == Visibility::Hidden)
    return;
  if (!source_.bytes)
    return; // nothing loaded for the path
  SvgSource source = source_;
  if (source.key.empty())
    source.key = "svg:" + std::to_string(std::hash<std::string>()(*source.bytes));
  Hsla color = style.text.color.value_or(window.text_style().color);
  window.with_element_opacity(
      style.opacity, [&] { window.paint_svg(bounds, std::move(source), transformation_, color); });
}

} // namespace uifw
