/*
 * Draws an inline token as a small bordered chip whose height and greatest width come from its
 * context, so that it fits the line it sits in.
 */
#include "plume_component/input/token.h"

#include "plume_component/theme.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace plume_component::input::token {

uifw::AnyElement InputToken::render(uifw::Window&, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  // Selection changes the fill and the border together. The border takes the selection colour at
  // full opacity, so the edge stays distinct even if the fill is translucent.
  const uifw::Hsla background =
      context_.selected ? theme.colors.selection_background : theme.colors.muted_background;
  const uifw::Hsla border =
      context_.selected ? theme.colors.selection_background.alpha(1.0f) : theme.colors.border;
  uifw::Div chip = uifw::div()
                       .id("input-token")
                       .flex()
                       .flex_row()
                       .items_center()
                       .px(uifw::rems(0.25f))
                       .gap(uifw::rems(0.25f))
                       .h(context_.line_height)
                       .max_w(context_.max_width)
                       .rounded(uifw::px(theme.radius))
                       .border_1()
                       .bg(background)
                       .border_color(border)
                       .text_color(theme.colors.foreground);
  if (context_.disabled)
    chip.opacity(0.5f);
  // A flex child does not normally shrink below its content. The zero minimum width allows it, so
  // a long label is truncated inside the chip.
  chip.child(uifw::div().min_w(uifw::px(0)).truncate().child(uifw::text(context_.token.label())));
  // Comes last, so the caller's style overrides the defaults above.
  chip.style().refine(style_);
  return uifw::AnyElement(std::move(chip));
}

} // namespace plume_component::input::token
