/*
 * Builds a panel that slides in from one edge of the window, with a header, a scrolling body and
 * an optional footer. Sheet::render assembles the panel and a backdrop, wraps the panel in the
 * slide animation, and hands both to the plume_base sheet, which is given the focus handle and the
 * closing callbacks. The close button only dispatches Cancel; the sheet is taken down through the
 * request_close callback, which calls WindowExt.
 */
#include "plume_component/sheet.h"

#include "plume_base/actions.h"
#include "plume_base/positioner.h"
#include "plume_base/sheet.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/icon.h"
#include "plume_component/scroll.h"
#include "plume_component/styled.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "plume_component/window_ext.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <chrono>

namespace plume_component::sheet {

namespace {

using uifw::Pixels;

// How far the panel travels inwards into its place as it appears.
constexpr float kSlideDistance = 100.0f;

// The sheet's edges inside the viewport: those the overlays keep clear, and with a frame of the
// window's own the frame's one-pixel line on each untiled side as well.
uifw::Edges<Pixels> sheet_insets(const uifw::Window& window) {
  uifw::Edges<Pixels> insets = plume_base::positioner::usable_insets(window);
  const uifw::WindowDecorations decorations = window.window_decorations();
  // Without client-side decorations there is no frame line to keep clear, so the overlay insets
  // are used as they are.
  if (decorations.kind != uifw::WindowDecorations::Kind::Client)
    return insets;
  const Pixels line = uifw::px(1);
  // With usable insets of 0 and only the left side tiled, the result is 1 at the top, right and
  // bottom and 0 at the left.
  insets.top = decorations.tiled_top ? insets.top : insets.top + line;
  insets.right = decorations.tiled_right ? insets.right : insets.right + line;
  insets.bottom = decorations.tiled_bottom ? insets.bottom : insets.bottom + line;
  insets.left = decorations.tiled_left ? insets.left : insets.left + line;
  return insets;
}

// The panel against its edge, `offset` moved along the edge's inset: its extent across the
// edge, its insets and the border on its inner side.
uifw::Div place(uifw::Div panel, SheetPlacement placement, uifw::DefiniteLength size,
                float title_bar, float offset) {
  const uifw::Length zero = uifw::px(0);
  // Only the inset on the sheet's own edge takes the offset, so the panel moves straight in from
  // that edge. Top adds the title bar height to it, Left and Right use that height as a fixed top,
  // and Bottom doesn't need it.
  switch (placement) {
  case SheetPlacement::Top:
    return std::move(panel)
        .h(size)
        .top(uifw::px(title_bar + offset))
        .left(zero)
        .right(zero)
        .border_b_1();
  case SheetPlacement::Bottom:
    return std::move(panel).h(size).bottom(uifw::px(offset)).left(zero).right(zero).border_t_1();
  case SheetPlacement::Left:
    return std::move(panel)
        .w(size)
        .top(uifw::px(title_bar))
        .left(uifw::px(offset))
        .bottom(zero)
        .border_r_1();
  // Right shares the return after the switch, which gives the function a result on every path.
  case SheetPlacement::Right:
    break;
  }
  return std::move(panel)
      .w(size)
      .top(uifw::px(title_bar))
      .right(uifw::px(offset))
      .bottom(zero)
      .border_l_1();
}

} // namespace

// The default handler does nothing, so render can pass on_close_ along without testing whether one
// was set.
Sheet::Sheet(uifw::App&)
    : on_close_([](const uifw::ClickEvent&, uifw::Window&, uifw::App&) {}),
      selection_scope_(plume_base::text_selection::TextSelectionScopeId::unique()) {}

uifw::AnyElement Sheet::render(uifw::Window& window, uifw::App& cx) && {
  using plume_base::styled::h_flex;
  using plume_base::styled::v_flex;
  const theme::Theme& theme = theme::Theme::global(cx);
  const uifw::Edges<Pixels> insets = sheet_insets(window);
  const uifw::Size<Pixels> viewport = window.viewport_size();
  // The backdrop and the base sheet share this area. A viewport 800 px wide with 1 px insets on
  // both sides gives a width of 798.
  const Pixels W = viewport.width - insets.left - insets.right;
  const Pixels H = viewport.height - insets.top - insets.bottom;
  const float title_bar = theme.sheet_margin_top;
  // Resolved to pixels here for the body content, so this space lies inside the scrolling area and
  // not around it.
  const float pl = styled::padding_px(style_.padding.left, window);
  const float pr = styled::padding_px(style_.padding.right, window);

  uifw::Div backdrop = uifw::div().w(W).h(H);
  // Without an overlay the backdrop is still built and passed on, only with a transparent fill.
  std::move(backdrop).bg(overlay ? theme.colors.overlay : theme.transparent);

  // An empty div stands in for a missing title. The header spreads its children apart, so the
  // close button needs a sibling before it to stay at the right end.
  uifw::Div header =
      h_flex()
          .justify_between()
          .w_full()
          .pt(uifw::rems(0.5f))
          .pr(uifw::rems(0.75f))
          .pb(uifw::rems(0.5f))
          .pl(uifw::rems(1.0f))
          .font_weight(uifw::FontWeight::semibold())
          .child(title_ ? std::move(*title_) : uifw::AnyElement(uifw::div()))
          .child(button::button::Button("close")
                     .variant(button::button::ButtonVariant::Kind::Ghost)
                     .icon(icon::IconName::Close)
                     .on_click([](const uifw::ClickEvent&, uifw::Window& w, uifw::App& app) {
                       // Goes through the action system, so the button takes the same route as
                       // anything else that dispatches Cancel.
                       w.dispatch_action(plume_base::actions::Cancel{}, app);
                     }));
  uifw::Div body_content = v_flex().w_full().h_full().pl(uifw::px(pl)).pr(uifw::px(pr));
  for (uifw::AnyElement& child : children_)
    std::move(body_content).child(std::move(child));
  // Growing from a basis of zero gives the body whatever height the header and footer leave. Its
  // content's height has no say in that, so long content scrolls instead of pushing the footer
  // out.
  uifw::Div body = uifw::div()
                       .flex_grow(1.0f)
                       .flex_shrink(1.0f)
                       .flex_basis(uifw::relative(0.0f))
                       .overflow_hidden()
                       .child(scroll::scrollable(std::move(body_content)));

  // Presses on the panel are its own, never the backdrop's.
  uifw::Div panel = v_flex()
                        .id("sheet-content")
                        .occlude()
                        .absolute()
                        .bg(theme::color::to_fill(theme.tokens.background.fill))
                        .border_color(theme.colors.border)
                        .shadow(styled::modal_panel_shadows(0.1f))
                        .refine_style(style_)
                        .child(std::move(header))
                        .child(std::move(body));
  // Added after the body, which puts it at the bottom of the column.
  if (footer_)
    std::move(panel).child(h_flex()
                               .justify_between()
                               .w_full()
                               .pt(uifw::rems(0.75f))
                               .pr(uifw::rems(1.0f))
                               .pb(uifw::rems(0.75f))
                               .pl(uifw::rems(1.0f))
                               .child(std::move(*footer_)));

  // The offset runs from -100 at the start through -50 halfway, at 75 ms, to 0 at the end. The
  // callback captures copies because it runs after this sheet has been consumed. It calls place on
  // the finished panel, so the extent, insets and border set there win over the same values in
  // style_.
  const uifw::Animation slide{std::chrono::milliseconds(150), uifw::AnimationRepeat::Once,
                              uifw::linear};
  uifw::AnyElement animated(uifw::with_animation(
      std::move(panel), "slide", slide,
      [placement = placement, size = size, title_bar](uifw::Div p, float delta) {
        return place(std::move(p), placement, size, title_bar,
                     kSlideDistance * delta - kSlideDistance);
      }));

  plume_base::sheet::Sheet base = plume_base::sheet::Sheet(cx)
                                      .focus_handle(focus_handle_)
                                      .request_close([](uifw::Window& w, uifw::App& app) {
                                        window_ext::WindowExt::close_sheet(w, app);
                                      })
                                      .on_close(std::move(on_close_));
  std::move(base).top(insets.top).left(insets.left).w(W).h(H);
  // Without an overlay the sheet isn't modal and a click outside doesn't close it, whatever
  // overlay_closable says. With an overlay that isn't closable it is modal, but outside clicks
  // still don't close it.
  base.modal = overlay;
  base.close_on_click_outside = overlay && overlay_closable;
  base.overlay.emplace(std::move(backdrop));
  // The marker wraps the animated panel as a whole, so the header, body and footer fall under one
  // text selection scope.
  base.content.emplace(
      plume_base::text_selection::TextSelectionScopeMarker(std::move(animated), selection_scope_));
  return std::move(base).render(window, cx);
}

} // namespace plume_component::sheet
