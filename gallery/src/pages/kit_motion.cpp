// "motion": the nine kinds of easing curve plotted from their own samples, and three springs
// moving from 0 to 1, shown as a trail of the frames of their first half second with the
// position at a fixed time drawn solid: critically damped, under-damped, and the switch's spring
// from the theme (whose small overshoot lies within its tolerance, so it settles first).
#include "chrome.h"
#include "kelmo/i18n.h"
#include "kelmo_gallery/page.h"
#include "plume_base/animation.h"
#include "plume_base/motion.h"
#include "plume_component/theme.h"
#include "uifw/elements/canvas.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
using namespace std::chrono_literals;
using plume_base::motion::Easing;
using plume_base::motion::Spring;
using plume_base::motion::SpringTransition;
using plume_base::motion::StepPosition;
using plume_component::theme::Theme;

// Draws the page afresh on each render from the theme and fixed numbers: no animation runs, so the
// picture does not depend on when it is taken. For the upper part, curves() supplies names with
// easings and plot() strokes each one, with plot_point() turning progress and eased value into
// pixels. For the lower part, spring_row() asks positions() for a spring's values at chosen times
// and dot() sets each value on a track. MotionPage puts both parts together, and kit_motion()
// describes the page to the gallery.
constexpr float kPlotWidth = 200, kPlotHeight = 120;
// The plots show eased values from -0.25 to 1.25, so curves that leave 0..1 stay in view.
constexpr float kLowest = -0.25f, kHighest = 1.25f;
// 240 steps over a plot 200 pixels wide put neighbouring samples about 0.83 pixels apart, so a
// jump in a curve comes out as a nearly upright stroke.
constexpr int kSamples = 240;

// The value 1 stands at the right end of the track, so an overshoot is drawn beyond it: 1.01 lies
// 7.6 pixels further right.
constexpr float kTrackWidth = 760, kDot = 14;
// The solid dot: this long after the target changed from 0 to 1.
constexpr Duration kFrozenAt = 120ms;
constexpr Duration kTrail = 500ms;

// The name is only the label under the plot; nothing derives the easing from it, so the two have
// to be changed together.
struct Curve {
  std::string name;
  Easing easing;
};

// The position in this list becomes the plot's id, from "curve-0" to "curve-8". The labels are
// written by hand, even for the curve taken from the theme, so a change of move_curve there needs
// a new label here.
std::vector<Curve> curves(const Theme& theme) {
  // Valid by construction.
  const auto made = [](keel::Result<Easing> e) { return std::move(e).value(); };
  // In the linear_stops entry two stops share the input 0.5, which makes the value drop from 0.8
  // to 0.2 at that point.
  return {
      {"linear", Easing::linear()},
      {"ease", Easing::ease()},
      {"ease-in", Easing::ease_in()},
      {"ease-out", Easing::ease_out()},
      {"ease-in-out", Easing::ease_in_out()},
      {"cubic-bezier(0.2, 0, 0, 1)", theme.motion.move_curve},
      {"steps(4, jump-end)", made(Easing::steps(4, StepPosition::JumpEnd))},
      {"linear(0, 0.8 50%, 0.2 50%, 1)",
       made(Easing::linear_stops({{0, 0}, {0.5f, 0.8f}, {0.5f, 0.2f}, {1, 1}}))},
      {"custom: ease_in_out_cubic", Easing::custom(plume_base::animation::ease_in_out_cubic)},
  };
}

// The eased value v at progress x, in a plot at `b`.
Point<Pixels> plot_point(Bounds<Pixels> b, float x, float v) {
  // kLowest falls on the bottom edge and kHighest on the top; y grows downwards, hence the
  // subtraction from bottom(). In a plot 120 high, v = 0 gives 0.25 / 1.5, 20 pixels above the
  // bottom, and v = 1 gives 1.25 / 1.5, 100 pixels above it. Nothing is clamped.
  const float y = (v - kLowest) / (kHighest - kLowest);
  return {b.left() + b.size.width * x, b.bottom() - b.size.height * y};
}

// The canvas has nothing to prepare, so its first callback returns a dummy int. The painting
// callback holds its own copy of the easing, because `curve` belongs to a list local to render().
Div plot(const Theme& theme, size_t index, const Curve& curve) {
  const Hsla line = theme.colors.chart_2, grid = theme.colors.border;
  auto painted =
      canvas([](Bounds<Pixels>, Window&, App&) { return 0; },
             [easing = curve.easing, line, grid](Bounds<Pixels> b, int&, Window& window, App&) {
               // The lines of 0 and 1, dashed.
               for (float level : {0.0f, 1.0f}) {
                 PathBuilder rule;
                 rule.move_to(plot_point(b, 0, level));
                 rule.line_to(plot_point(b, 1, level));
                 window.paint_stroke(rule.build(), Fill(grid), StrokeStyle{px(1), {px(4), px(3)}});
               }
               PathBuilder path;
               // The end is included, which gives 241 points with the first at exactly 0 and the
               // last at exactly 1.
               for (int i = 0; i <= kSamples; ++i) {
                 // Without the cast this would be an integer division, 0 for every sample but the
                 // last.
                 const float x = static_cast<float>(i) / kSamples;
                 const Point<Pixels> p = plot_point(b, x, easing.sample(x));
                 if (i == 0)
                   path.move_to(p);
                 else
                   path.line_to(p);
               }
               window.paint_stroke(path.build(), Fill(line), StrokeStyle{px(2), {}});
             })
          .w(px(kPlotWidth))
          .h(px(kPlotHeight));
  return div()
      .id(fmt::format("curve-{}", index))
      .flex_col()
      .gap(px(8))
      .p(px(10))
      .rounded(px(theme.radius))
      .border_1()
      .border_color(theme.colors.border)
      .child(std::move(painted))
      .child(div().whitespace_nowrap().text_size(px(12)).child(text(curve.name)));
}

struct SpringRow {
  std::string id;
  std::string name;
  Spring spring;
};

// Where a spring released from 0 towards 1 stands at each time in `at` (ascending), computed by
// the spring's own stepping.
std::vector<float> positions(const Spring& spring, const std::vector<Duration>& at) {
  // Only the time since the start counts, so a default instant will do and no clock is read.
  const Instant start{};
  SpringTransition state = SpringTransition::at_rest(0.0f, start);
  // Gives the resting spring its new target at the start itself, so the times in `at` count from
  // the release.
  state.advance(spring, 1.0f, start, false);
  std::vector<float> out;
  // One state is carried through the loop, each step going on from the one before, which is why
  // the order of the times matters.
  for (Duration t : at)
    out.push_back(state.advance(spring, 1.0f, start + t, false).value);
  return out;
}

// `value` marks the dot's centre, hence the half dot taken off: 0 gives a left edge of -7 and 1
// gives 753, centred on 760. The parent has to be a positioned box kTrackWidth wide.
Div dot(Hsla color, float value, float opacity) {
  return div()
      .absolute()
      .top(px(0))
      .left(px(kTrackWidth * value - kDot / 2))
      .size(px(kDot))
      .rounded_full()
      .bg(color)
      .opacity(opacity);
}

Div spring_row(const Theme& theme, const SpringRow& row) {
  std::vector<Duration> trail;
  // Takes every second frame interval, beginning with the resting position at 0.
  for (Duration t{}; t <= kTrail; t += 2 * kFrameInterval)
    trail.push_back(t);
  const std::vector<float> ghosts = positions(row.spring, trail);
  // A separate run, since kFrozenAt need not be one of the trail's times. One time in means one
  // value out, so front() has an element to return.
  const float frozen = positions(row.spring, {kFrozenAt}).front();

  const Hsla color = theme.colors.chart_2;
  // Rail and tick are centred on the dots: the rail covers 6 to 8 of the 14 pixels of height, and
  // the tick covers 759 to 761 across, around the place of value 1.
  Div track = div()
                  .relative()
                  .flex_none()
                  .w(px(kTrackWidth))
                  .h(px(kDot))
                  // The rail, and a tick at the target.
                  .child(div()
                             .absolute()
                             .top(px(kDot / 2 - 1))
                             .left(px(0))
                             .w(px(kTrackWidth))
                             .h(px(2))
                             .bg(theme.colors.border))
                  .child(div()
                             .absolute()
                             .top(px(-4))
                             .left(px(kTrackWidth - 1))
                             .w(px(2))
                             .h(px(kDot + 8))
                             .bg(theme.colors.muted_foreground));
  // The ghosts go in before the solid dot, so that it lies over them. Being translucent, they look
  // denser where the spring moves slowly and they overlap.
  for (float value : ghosts)
    track.child(dot(color, value, 0.3f));
  // Full opacity keeps the colour unmixed; the probes in kit_motion() pair this id with chart.2.
  track.child(dot(color, frozen, 1.0f).id(row.id));
  return div()
      .flex_row()
      .items_center()
      .gap(px(24))
      .child(div().w(px(300)).whitespace_nowrap().child(text(row.name)))
      .child(std::move(track));
}

struct MotionPage {
  AnyElement render(Window&, Context<MotionPage>& cx) {
    const Theme& theme = Theme::global(cx);

    Div grid = div().flex_row().flex_wrap().gap(px(16));
    const std::vector<Curve> all = curves(theme);
    for (size_t i = 0; i < all.size(); ++i)
      grid.child(plot(theme, i, all[i]));

    const Spring& switch_spring = theme.motion.spring_underdamped;
    // The ids must stay equal to those in the probes. The first two labels repeat their numbers by
    // hand, while the third is formatted from the spring's own fields and follows the theme.
    const SpringRow rows[] = {
        {"spring-critical", "damping 1, 280 ms", Spring{280ms}},
        {"spring-underdamped", "damping 0.85, 280 ms", Spring{280ms}.with_damping(0.85f)},
        {"spring-switch",
         fmt::format(
             "switch: damping {}, {} ms, epsilon {}", switch_spring.damping,
             std::chrono::duration_cast<std::chrono::milliseconds>(switch_spring.period).count(),
             switch_spring.epsilon),
         switch_spring},
    };
    Div springs = div().flex_col().gap(px(18));
    for (const SpringRow& row : rows)
      springs.child(spring_row(theme, row));

    return surface(theme, "motion-page")
        .gap(px(20))
        .child(heading(theme, "Motion",
                       "easing curves sampled from 0 to 1; springs released from 0 towards 1"))
        .child(std::move(grid))
        .child(caption(
            theme,
            fmt::format("Springs: the frames of the first {} ms, the position at "
                        "{} ms drawn solid",
                        std::chrono::duration_cast<std::chrono::milliseconds>(kTrail).count(),
                        std::chrono::duration_cast<std::chrono::milliseconds>(kFrozenAt).count())))
        .child(std::move(springs));
  }
};

} // namespace

// The messages are not used: the page's texts are fixed. There is no script either, as the frozen
// positions are computed and need no input or waiting.
Page kit_motion() {
  return Page{
      .name = "motion",
      .description = "the nine easing kinds plotted, and three springs frozen at a fixed time",
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<MotionPage>(MotionPage{});
      },
      .script = {},
      .probes = {{"motion-page", "background"},
                 {"spring-critical", "chart.2"},
                 {"spring-underdamped", "chart.2"},
                 {"spring-switch", "chart.2"}},
  };
}

} // namespace kelmo_gallery::page
