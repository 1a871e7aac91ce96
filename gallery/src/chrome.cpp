/*
 * Builds the pieces the gallery pages have in common. The element functions take their colours
 * from the theme passed in and return a Div by value, so a page goes on chaining children and
 * style onto the result; nothing is kept between calls. The heading passes its description through
 * caption, which gives both the same muted style. The last function works on a test window instead
 * of building an element.
 */
#include "chrome.h"

#include "uifw/elements/text.h"
#include "uifw/window.h"

namespace kelmo_gallery::page {

using namespace uifw;

Div surface(const plume_component::theme::Theme& theme, std::string id) {
  return div()
      .id(std::move(id))
      .size_full()
      .flex_col()
      .gap(px(16))
      .p(px(24))
      .bg(theme.colors.background)
      .text_color(theme.colors.foreground)
      .font_family(theme.font_family)
      .text_size(px(13));
}

Div heading(const plume_component::theme::Theme& theme, std::string title,
            std::string description) {
  return div()
      .flex_row()
      .items_end()
      .gap(px(12))
      .whitespace_nowrap()
      .child(
          div().text_size(px(18)).font_weight(FontWeight::semibold()).child(text(std::move(title))))
      .child(caption(theme, std::move(description)));
}

Div list_frame(const plume_component::theme::Theme& theme, std::string id) {
  return div()
      .id(std::move(id))
      .w(px(290))
      .h(px(560))
      .border_1()
      .border_color(theme.colors.border)
      .rounded(px(6))
      .overflow_hidden();
}

Div field_frame(const plume_component::theme::Theme& theme, std::string id, Pixels width) {
  return div()
      .id(std::move(id))
      .w(width)
      .px(px(8))
      .py(px(6))
      .rounded(px(theme.radius))
      .border_1()
      .border_color(theme.colors.input_border);
}

Div caption(const plume_component::theme::Theme& theme, std::string label) {
  return div()
      .whitespace_nowrap()
      .text_size(px(12))
      .text_color(theme.colors.muted_foreground)
      .child(text(std::move(label)));
}

void activate(TestWindow& window) {
  // Activation only starts work; running until parked lets it settle, so a script's next step sees
  // an active window.
  window.update([](Window& w, App& cx) { w.set_window_active(true, cx); });
  window.run_until_parked();
}

} // namespace kelmo_gallery::page
