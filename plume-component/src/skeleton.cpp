/*
 * Draws a placeholder bar that pulses without end between full and half opacity, by running a
 * two-second animation through an easing that goes up and comes back.
 */
#include "plume_component/skeleton.h"

#include "plume_base/animation.h"
#include "plume_component/theme.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/div.h"

namespace plume_component::skeleton {

namespace {

// Up over the first half of the run and back down over the second.
float bounce_quad(float t) {
  using plume_base::animation::ease_in_out_quad;
  // Times 0.25 and 0.75 both give ease_in_out_quad(0.5). Both ends of the run give
  // ease_in_out_quad(0), so it repeats without a jump.
  return t < 0.5f ? ease_in_out_quad(2 * t) : ease_in_out_quad(2 * (1 - t));
}

} // namespace

uifw::AnyElement Skeleton::render(uifw::Window&, uifw::App& cx) && {
  uifw::Hsla color = theme::Theme::global(cx).colors.skeleton_background;
  if (lighter_)
    color = color.opacity(0.5f);
  uifw::Div bar = uifw::div().w_full().h(uifw::rems(1.0f)).bg(color);
  // Applied last, so the caller can replace the default size and colour.
  bar.style().refine(style_);
  return uifw::with_animation(
      std::move(bar), "skeleton",
      uifw::Animation{std::chrono::seconds(2), uifw::AnimationRepeat::Forever, bounce_quad},
      [](uifw::Div d, float delta) { return std::move(d).opacity(1.0f - 0.5f * delta); });
}

} // namespace plume_component::skeleton
