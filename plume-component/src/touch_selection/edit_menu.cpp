/*
 * Builds a floating bar of action buttons, placed above an anchor and centred on it. Each item
 * becomes a button with separators between neighbours, and the bar can report its own measured
 * bounds through an optional callback.
 */
#include "plume_component/touch_selection/edit_menu.h"

#include "plume_base/positioner.h"
#include "plume_component/button/button.h"
#include "plume_component/separator.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"

namespace plume_component::touch_selection::edit_menu {

using button::button::Button;
using button::button::ButtonVariant;
using button::button::CornerRadius;
using button::button::CustomButtonColors;

uifw::AnyElement EditMenu::render(uifw::Window&, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  uifw::Div bar =
      uifw::div().id(id_).relative().flex().flex_row().items_stretch().overflow_hidden();
  bar = styled::popover_style(std::move(bar), cx);
  // Set after popover_style so that this radius is the one that holds.
  bar.rounded(uifw::px(theme.radius_lg));
  CustomButtonColors colors;
  // A transparent base lets the bar's own background show through; hover and press share the
  // accent colour.
  colors.color = theme.transparent;
  colors.foreground = theme.colors.popover_foreground;
  colors.hover = theme.colors.accent_background;
  colors.active = theme.colors.accent_background;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i > 0)
      bar.child(separator::Separator::vertical().h_full());
    // Only the outer ends of the bar are rounded. With three items the flags are {true, false,
    // false, true}, then all false, then {false, true, true, false}; a single item gets all four.
    const bool first = i == 0, last = i + 1 == items_.size();
    // Ids are positions, so an item that moves in the list takes on the id of the button
    // previously there.
    bar.child(Button(uifw::ElementId(i))
                  .label(items_[i].label)
                  .size(sizing::Size::Large)
                  .px(uifw::rems(0.75f))
                  .variant(ButtonVariant::custom_colors(colors))
                  .rounded(CornerRadius::px(theme.radius_lg))
                  .corners({first, last, last, first})
                  .on_click([action = items_[i].action](const uifw::ClickEvent&, uifw::Window& w,
                                                        uifw::App& app) { (*action)(w, app); }));
  }
  // The canvas is absolute and fills the relative bar, so it measures the bar without taking part
  // in its row layout. The callback runs on each layout pass, not only when the bounds change.
  if (on_bounds_)
    bar.child(uifw::canvas(
                  [on_bounds = on_bounds_](uifw::Bounds<uifw::Pixels> b, uifw::Window& w,
                                           uifw::App& app) {
                    (*on_bounds)(b, w, app);
                    // Unused placeholder state for the paint step.
                    return 0;
                  },
                  [](uifw::Bounds<uifw::Pixels>, int, uifw::Window&, uifw::App&) {})
                  .absolute()
                  .inset_0());
  return uifw::AnyElement(plume_base::positioner::Positioner::anchored(anchor_)
                              .side(plume_base::positioner::OverlaySide::Top)
                              .align(plume_base::positioner::OverlayAlign::Center)
                              .gap(uifw::px(8))
                              .margin(uifw::px(4))
                              .block_mouse(true)
                              .child(std::move(bar)));
}

} // namespace plume_component::touch_selection::edit_menu
