/*
 * Draws progress as a ring with an arc on it, inside a base Progress that carries the value, label
 * and children. With a known value the arc grows from 0 to a value that moves by a transition;
 * while loading, a repeating animation moves both ends instead. Both cases go through ring_canvas,
 * whose first callback works out the radii for the box and whose second paints with them.
 */
#include "plume_component/progress/progress_circle.h"

#include "plume_base/animation.h"
#include "plume_base/motion.h"
#include "plume_base/plot/shape/arc.h"
#include "plume_base/progress.h"
#include "plume_component/theme.h"
#include "uifw/elements/animation.h"
#include "uifw/elements/canvas.h"

#include <algorithm>
#include <numbers>

namespace plume_component::progress::progress_circle {

namespace {

using plume_base::plot::shape::arc::Arc;

struct Ring {
  float inner = 0;
  float outer = 0;
};

// The faint full ring and, above 0, the arc from `start` to `end` percent, filling its box.
auto ring_canvas(uifw::Hsla color, float start, float end) {
  return uifw::canvas(
             [](uifw::Bounds<uifw::Pixels> b, uifw::Window&, uifw::App&) {
               const float w = b.size.width.value, h = b.size.height.value;
               const float stroke = stroke_width(w);
               const float centre = (std::min(w, h) - stroke) / 2;
               return Ring{centre - stroke / 2, centre + stroke / 2};
             },
             [color, start, end](uifw::Bounds<uifw::Pixels> b, Ring& ring, uifw::Window& window,
                                 uifw::App&) {
               constexpr float kTurn = 2 * std::numbers::pi_v<float>;
               Arc{0, 100, 0, kTurn, 0}.paint(color.opacity(0.2f), b, window, ring.inner,
                                              ring.outer);
               if (end > 0)
                 Arc{1, end, start / 100 * kTurn, end / 100 * kTurn, 0}.paint(
                     color, b, window, ring.inner, ring.outer);
             })
      .absolute()
      .size_full();
}

uifw::Length side(sizing::Size size) {
  using Kind = sizing::Size::Kind;
  switch (size.kind) {
  case Kind::XSmall:
    return uifw::rems(0.5f);
  case Kind::Small:
    return uifw::rems(0.75f);
  case Kind::Medium:
    return uifw::rems(1.0f);
  case Kind::Large:
    return uifw::rems(1.25f);
  case Kind::Pixels:
    break;
  }
  // A size of 24 pixels gives a side of 18.
  return uifw::px(0.75f * size.pixels);
}

} // namespace

float stroke_width(float width) {
  // A width of 20 gives 3; a width of 40 would give 6 and is held at 5.
  return std::min(0.15f * width, 5.0f);
}

uifw::AnyElement ProgressCircle::render(uifw::Window& window, uifw::App& cx) && {
  const theme::Theme& theme = theme::Theme::global(cx);
  const auto transition =
      plume_base::motion::Transition::with_duration(theme.motion.duration_normal)
          .with_easing(theme.motion.move_curve);
  // Only the drawn arc follows the transition; the base Progress below gets value_ at once.
  const float shown =
      plume_base::motion::transition_with_status(plume_base::motion::TransitionId(id_, "value"),
                                                 transition, value_, window, cx)
          .first;
  const uifw::Hsla color = color_.value_or(theme.colors.progress_bar_background);

  plume_base::progress::Progress progress =
      plume_base::progress::Progress(id_).value(value_).indeterminate(loading_);
  if (label_)
    progress.label(std::move(*label_));
  const uifw::Length length = side(size_);
  progress.flex()
      .items_center()
      .justify_center()
      .line_height(uifw::relative(1.0f))
      .w(length)
      .h(length);
  progress.style().refine(style_);
  progress.children(std::move(children_));

  if (!loading_)
    return std::move(progress).child(ring_canvas(color, 0, shown));

  return uifw::with_animation(
      std::move(progress), "progress-circle-loading",
      uifw::Animation{std::chrono::seconds(1), uifw::AnimationRepeat::Forever},
      [color](plume_base::progress::Progress p, float t) {
        using plume_base::animation::ease_in_out_quad;
        // The end runs over the whole second, while the start waits until t is 0.5 and then
        // catches up. At 0.75 the start is at 50 and the end at 87.5; at 1 both are at 100, so the
        // arc closes to nothing before the next round.
        const float start = 100 * ease_in_out_quad(std::clamp((t - 0.5f) * 2, 0.0f, 1.0f));
        return std::move(p).child(ring_canvas(color, start, 100 * ease_in_out_quad(t)));
      });
}

} // namespace plume_component::progress::progress_circle
