/*
 * Draws tooltips, animates them in or between triggers, and connects a trigger element to the
 * window's shared tooltip overlay. Hovering a trigger sends the overlay a request holding a
 * builder and the trigger's last measured bounds. The builder produces a Tooltip view, and
 * render_tooltip wraps a view in the motion that suits the transition.
 */
#include "plume_component/tooltip.h"

#include "plume_base/animation.h"
#include "plume_base/motion.h"
#include "plume_base/styled.h"
#include "plume_component/root.h"
#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "uifw/elements/canvas.h"
#include "uifw/window.h"

#include <chrono>
#include <cmath>

namespace plume_component::tooltip {

namespace {

using plume_base::motion::EffectTransition;
using plume_base::tooltip::TooltipOverlay;
using plume_base::tooltip::TooltipRequest;
using uifw::rems;

constexpr uifw::Duration kEnter = std::chrono::milliseconds(150);
constexpr uifw::Duration kSlide = std::chrono::milliseconds(200);
constexpr float kRise = 4.0f;
// A replacement this far up or down is somewhere else: it appears without gliding.
constexpr float kSameRow = 10.0f;

std::vector<uifw::BoxShadow> medium_shadow() {
  const uifw::Hsla shade = uifw::black().alpha(0.1f);
  return {
      uifw::BoxShadow{shade, {uifw::px(0), uifw::px(4)}, uifw::px(6), uifw::px(-1)},
      uifw::BoxShadow{shade, {uifw::px(0), uifw::px(2)}, uifw::px(4), uifw::px(-2)},
  };
}

} // namespace

Tooltip Tooltip::element(ElementBuilder builder) {
  return Tooltip(std::move(builder));
}

// Content supplied as an element builder passes through unchanged; only text content is rebound to
// kept state.
uifw::AnyView Tooltip::build(Tooltip tooltip, uifw::Window& window, uifw::App& cx) {
  // The layer builds a new tooltip every time it renders: a text view keeps its state under the
  // layer, where the builder runs, rather than under the new tooltip's element id, which would
  // make a new state (and another render when its parse lands) every frame.
  if (text::Text* words = std::get_if<text::Text>(&tooltip.content_))
    *words = words->with_kept_state(window, cx);
  return cx.new_entity<Tooltip>(std::move(tooltip));
}

uifw::AnyElement Tooltip::render(uifw::Window& window, uifw::Context<Tooltip>& cx) {
  const theme::Theme& theme = theme::Theme::global(cx);
  const uifw::AbsoluteLength radius = uifw::px(theme.radius);
  uifw::Div panel = plume_base::styled::h_flex()
                        .id("tooltip-popup")
                        .role(uifw::Role::Tooltip)
                        .items_center()
                        .justify_between()
                        .gap(rems(0.75f))
                        .font_family(theme.font_family)
                        .text_size(rems(0.875f))
                        .text_color(theme.colors.popover_foreground)
                        .m(rems(0.75f))
                        .py(rems(0.125f))
                        .px(rems(0.5f))
                        .bg(theme::color::to_fill(theme.tokens.popover_background.fill))
                        .border_1()
                        .border_color(theme.colors.border)
                        .rounded(radius)
                        .shadow(medium_shadow());
  // The caller's style is merged after the defaults above, so whatever it sets wins over them.
  panel.style().refine(style_);

  uifw::Div content = uifw::div();
  if (const text::Text* words = std::get_if<text::Text>(&content_))
    content.child(*words);
  else
    content.child(std::get<ElementBuilder>(content_)(window, cx));
  panel.child(std::move(content));

  // An explicit badge takes precedence; the key binding is looked up only when there is none.
  // Working on a copy leaves kbd_ intact for the next render, since the badge is moved into the
  // panel. An action without a binding simply shows no badge.
  std::optional<kbd::Kbd> badge = kbd_;
  if (!badge && action_)
    badge = kbd::Kbd::binding_for_action(action_->action, action_->context, window, cx);
  if (badge)
    panel.child(uifw::div()
                    .text_size(rems(0.75f))
                    .text_color(theme.colors.muted_foreground)
                    .flex_shrink_0()
                    .child(std::move(*badge)));
  return panel;
}

// The motion goes on an outer div, leaving the view itself untouched. The transition's sequence is
// part of the animation's element id, so a new sequence starts a new animation instead of
// continuing a finished one.
uifw::AnyElement render_tooltip(uifw::AnyView view, const TooltipTransition& transition,
                                uifw::Window&, uifw::App& cx) {
  uifw::Div wrapper = uifw::div().child(std::move(view));
  if (transition.kind == TooltipTransition::Kind::Appear)
    return EffectTransition::with_duration(kEnter)
        .ease(plume_base::animation::ease_out_cubic)
        .slide_y(kRise, 0.0f)
        .fade(0.0f, 1.0f)
        .apply(std::move(wrapper), uifw::ElementId("tooltip-enter", transition.sequence), cx);
  // Compares top edges, not centres. Moving from y 100 to y 109 gives 9 and still glides, while y
  // 110 gives 10 and the tooltip appears in place.
  const float rise = (transition.to.origin.y - transition.from.origin.y).value;
  if (std::abs(rise) >= kSameRow)
    return wrapper;
  // The new tooltip is already laid out at its destination, so the slide starts at the offset back
  // to the old centre and ends at 0. Going from centre 50 to centre 120 starts at -70.
  const float from_x = (transition.from.center().x - transition.to.center().x).value;
  return EffectTransition::with_duration(kSlide)
      .ease(plume_base::animation::ease_in_out_cubic)
      .slide_x(from_x, 0.0f)
      .apply(std::move(wrapper), uifw::ElementId("tooltip-slide", transition.sequence), cx);
}

namespace detail {

// The returned canvas has to be placed inside the trigger, because its layout is what fills in the
// bounds that the hover listener reads. The bounds live in a shared pointer held by both closures,
// and stay default-constructed until the first measurement.
uifw::AnyElement attach_managed_tooltip(uifw::Interactivity& interactivity,
                                        std::optional<OverlaySide> placement,
                                        TooltipBuilder builder) {
  auto bounds = std::make_shared<uifw::Bounds<uifw::Pixels>>();
  auto& hover = interactivity.listeners().hover;
  // Drops every hover listener registered earlier on this element, so other hover handling must be
  // added after this call.
  hover.clear();
  hover.push_back([bounds, placement, builder = std::move(builder)](
                      bool hovered, uifw::Window& window, uifw::App& cx) {
    std::optional<uifw::Entity<TooltipOverlay>> overlay =
        root::WindowState::tooltip_overlay(window, cx);
    // A window without a tooltip overlay ignores the hover.
    if (!overlay)
      return;
    // The builder is copied into each request, as the same listener can fire many times. The
    // bounds are read at hover time, so they reflect the latest layout.
    overlay->update(cx, [&](TooltipOverlay& o, uifw::Context<TooltipOverlay>& ocx) {
      if (hovered)
        o.request_show(TooltipRequest{builder, *bounds, placement}, window, ocx);
      else
        o.request_hide(window, ocx);
    });
  });
  // A left press calls hide directly instead of going through request_hide, whichever trigger the
  // overlay is currently serving.
  interactivity.listeners().mouse_down.emplace_back(
      uifw::MouseButton::Left,
      [](const uifw::MouseDownEvent&, uifw::Window& window, uifw::App& cx) {
        if (std::optional<uifw::Entity<TooltipOverlay>> overlay =
                root::WindowState::tooltip_overlay(window, cx))
          overlay->update(
              cx, [](TooltipOverlay& o, uifw::Context<TooltipOverlay>& ocx) { o.hide(ocx); });
      });
  return uifw::canvas(
             [bounds](uifw::Bounds<uifw::Pixels> measured, uifw::Window&, uifw::App&) {
               *bounds = measured;
               // Placeholder for the canvas's state; the paint step ignores it.
               return true;
             },
             [](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window&, uifw::App&) {})
      .absolute()
      .top(uifw::px(0))
      .left(uifw::px(0))
      .size_full();
}

} // namespace detail

TooltipBuilder ComponentTooltip::text_builder() const {
  // Text and action are captured by copy, so the builder can run repeatedly and outlive this
  // object. The text must be set before this is called, as it is dereferenced here.
  return [words = *text, action = action](uifw::Window& window, uifw::App& cx) {
    Tooltip tooltip(words);
    if (action)
      tooltip.action(*action);
    return Tooltip::build(std::move(tooltip), window, cx);
  };
}

} // namespace plume_component::tooltip
