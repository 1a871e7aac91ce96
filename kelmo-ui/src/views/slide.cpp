/*
 * Turns animation progress between 0 and 1 into boxes that slide sideways or unfold downwards, and
 * times the redraws of repeating animations. Rows are first faded in one after another, then
 * passed as one column to the unfolding box, whose canvas measures the content for the next frame.
 * Repeating animations share one clock for the app; a painted tick element asks for a redraw at
 * that clock's next step, with at most one request waiting per window.
 */
#include "kelmo/views/slide.h"

#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace kelmo::views::slide {

namespace {

using uifw::px;

// Below this the content counts as hidden, from the upper one as fully shown.
constexpr float kHidden = 0.001f;
constexpr float kShown = 0.999f;

// Set once by the first call of elapsed_ms and held as an app global, so callers in different
// windows count from the same moment.
struct AnimationClock {
  std::optional<uifw::Instant> start;
};

// The windows with a tick redraw already on its way.
struct PendingTicks {
  std::set<uifw::WindowId> windows;
};

float clamp01(float p) {
  return std::clamp(p, 0.0f, 1.0f);
}

} // namespace

// The content keeps its full `width` while the box around it narrows, so it is cut off and not
// laid out anew. A width of 240 at position 0.25 leaves 60 px, showing the content's left end, or
// its right end with `align_right`.
uifw::AnyElement Slide::clip(const Slide& slide, bool align_right, uifw::AnyElement child,
                             float width) {
  const float p = clamp01(slide.position);
  uifw::Div inner = uifw::div().absolute().top(px(0)).bottom(px(0)).w(px(width));
  if (align_right)
    inner.right(px(0));
  else
    inner.left(px(0));
  return uifw::div()
      .relative()
      .h_full()
      .w(px(width * p))
      .overflow_hidden()
      .flex_none()
      .child(std::move(inner).child(std::move(child)));
}

std::optional<uifw::AnyElement> Reveal::wrap(const Reveal& reveal, uifw::AnyElement content) {
  const float p = clamp01(reveal.progress);
  // `force` keeps the content built at no height, so that it can still be measured before it
  // unfolds.
  if (p < kHidden && !reveal.force)
    return std::nullopt;
  // Measures the content's natural height for the next frame's unfolding.
  auto measure = uifw::canvas(
      [height = reveal.height](uifw::Bounds<uifw::Pixels> bounds, uifw::Window& window,
                               uifw::App&) {
        const float measured = bounds.size.height.value;
        // Differences of up to half a pixel are ignored, or rounding could ask for one frame after
        // another.
        if (std::abs(measured - *height) > 0.5f) {
          *height = measured;
          // The frame being drawn used the old height: one more.
          window.request_animation_frame();
        }
        return true;
      },
      [](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window&, uifw::App&) {});
  uifw::Div layer = uifw::div()
                        .relative()
                        .w_full()
                        .flex_none()
                        .child(std::move(content))
                        .child(std::move(measure).absolute().top(px(0)).left(px(0)).size_full());
  // A column, so that the layer keeps its natural height inside a shorter box.
  uifw::Div outer = uifw::div().flex().flex_col().w_full().flex_none();
  // At p = 0.5 a content of 200 px gets 100 px and an opacity of 0.75; it is opaque from two
  // thirds on. Once fully shown the box has no set height and follows its content.
  if (p < kShown)
    outer.h(px(p * *reveal.height)).overflow_hidden().opacity(std::min(1.5f * p, 1.0f));
  return std::move(outer).child(std::move(layer));
}

std::optional<uifw::AnyElement> Reveal::wrap_rows(const Reveal& reveal,
                                                  std::vector<uifw::AnyElement> rows) {
  if (clamp01(reveal.progress) < kHidden && !reveal.force)
    return std::nullopt;
  const float p = clamp01(reveal.rows_progress.value_or(reveal.progress));
  const float n = static_cast<float>(std::max<size_t>(rows.size(), 1));
  // Each row starts `step` after the one before, and `span` is what remains for its own fade. Four
  // rows give 0.12 and 0.64, so the last runs from 0.36 to 1. The cap of 0.5 / n keeps `span`
  // above a half, and so the division below sound.
  const float step = std::min(0.5f / n, 0.12f);
  const float span = 1.0f - (n - 1.0f) * step;
  uifw::Div column = uifw::div().flex().flex_col().w_full().gap(px(1));
  for (size_t i = 0; i < rows.size(); ++i) {
    const float t = p >= kShown ? 1.0f : clamp01((p - step * static_cast<float>(i)) / span);
    column.child(uifw::div()
                     .relative()
                     .w_full()
                     .opacity(t)
                     .top(px(-6.0f * (1.0f - t)))
                     .child(std::move(rows[i])));
  }
  return wrap(reveal, uifw::AnyElement(std::move(column)));
}

uint64_t elapsed_ms(uifw::App& cx) {
  AnimationClock& clock = cx.global_mut<AnimationClock>();
  const uifw::Instant now = cx.now();
  if (!clock.start)
    clock.start = now;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - *clock.start).count());
}

uifw::AnyElement tick() {
  return uifw::canvas(
             [](uifw::Bounds<uifw::Pixels>, uifw::Window&, uifw::App&) { return true; },
             [](uifw::Bounds<uifw::Pixels>, bool&, uifw::Window& window, uifw::App& cx) {
               // Several tick elements in one window lead to a single timer: only the first insert
               // succeeds.
               if (!cx.global_mut<PendingTicks>().windows.insert(window.window_id()).second)
                 return;
               // Every ticking window wakes on the same grid of the shared clock.
               const auto delay = std::chrono::milliseconds(kTickMs - elapsed_ms(cx) % kTickMs);
               window
                   .spawn(cx,
                          [delay](uifw::AsyncWindowContext acx) -> uifw::Async<void> {
                            co_await acx.foreground_executor().timer(delay);
                            acx.update([](uifw::Window& w, uifw::App& app) {
                              // Erased before the refresh, so that the coming paint can queue the
                              // next tick. When no tick element is painted any more, the chain
                              // ends by itself.
                              app.global_mut<PendingTicks>().windows.erase(w.window_id());
                              w.refresh();
                            });
                          })
                   .detach();
             })
      .absolute()
      .size(px(0));
}

} // namespace kelmo::views::slide
