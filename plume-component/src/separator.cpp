/*
 * Draws a one-pixel rule along either axis, solid or dashed, with an optional label in its middle.
 * The rule and the label are children of one centring flex box, and the label comes second with a
 * background of its own, so that it interrupts the line.
 */
#include "plume_component/separator.h"

#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/text.h"
#include "uifw/scene.h"
#include "uifw/window.h"

namespace plume_component::separator {

uifw::AnyElement Separator::render(uifw::Window&, uifw::App& cx) && {
  using uifw::px;
  const theme::Theme& theme = theme::Theme::global(cx);
  const uifw::Hsla color = color_.value_or(theme.colors.border);
  const bool horizontal = axis_ == Axis::Horizontal;

  // Taken out of the flow, so the rule uses none of the space in which the label is centred.
  uifw::Div rule = uifw::div().absolute();
  if (horizontal)
    rule.w_full().h(px(1));
  else
    rule.w(px(1)).h_full();
  if (dashed_) {
    // One line stroked half a pixel in, so that its one-pixel width covers whole pixels.
    rule.child(uifw::canvas([](uifw::Bounds<uifw::Pixels>, uifw::Window&, uifw::App&) { return 0; },
                            [color, horizontal](uifw::Bounds<uifw::Pixels> b, int&, uifw::Window& w,
                                                uifw::App&) {
                              uifw::PathBuilder path;
                              if (horizontal) {
                                // With a top of 10 the stroke is centred on 10.5 and covers 10 to
                                // 11.
                                path.move_to({b.left(), b.top() + px(0.5f)});
                                path.line_to({b.right(), b.top() + px(0.5f)});
                              } else {
                                path.move_to({b.left() + px(0.5f), b.top()});
                                path.line_to({b.left() + px(0.5f), b.bottom()});
                              }
                              // Dashes of 4 px with gaps of 2 px repeat every 6 px, so a 60 px
                              // rule shows ten of them.
                              w.paint_stroke(path.build(), uifw::Fill(color),
                                             uifw::StrokeStyle{px(1), {px(4), px(2)}});
                            })
                   .size_full());
  } else {
    rule.bg(color);
  }

  uifw::Div box =
      uifw::div().flex().flex_shrink_0().items_center().justify_center().child(std::move(rule));
  // Refined after the defaults, so the caller's style wins over them.
  box.style().refine(style_);
  // The padding widens the label's background, which leaves a gap between the text and the line on
  // both sides.
  if (label_) {
    box.child(uifw::div()
                  .mx(uifw::auto_length())
                  .px(uifw::rems(0.5f))
                  .py(uifw::rems(0.25f))
                  .text_size(uifw::rems(0.75f))
                  .bg(theme::color::to_fill(theme.tokens.background.fill))
                  .text_color(theme.colors.muted_foreground)
                  .child(uifw::text(*label_)));
  }
  return box;
}

} // namespace plume_component::separator
