// The loading and progress indicators as drawn: the progress circle's ring, sweep and what it
// reports, the spinner's turn, the skeleton's pulse and the dropdown caret.
#include <gtest/gtest.h>

#include "kit_window.h"
#include "plume_base/animation.h"
#include "plume_component/progress/progress_circle.h"
#include "plume_component/select.h"
#include "plume_component/skeleton.h"
#include "plume_component/spinner.h"
#include "plume_component/theme.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace uifw;
using namespace std::chrono_literals;
using plume_component::progress::progress_circle::ProgressCircle;
using plume_component::skeleton::Skeleton;
using plume_component::spinner::Spinner;
using plume_component::theme::Theme;
using KitSize = plume_component::sizing::Size;

constexpr float kPi = std::numbers::pi_v<float>;

// `build`'s element at (20, 20) on the theme's background.
std::unique_ptr<KitWindow> kit_with(std::function<AnyElement(Window&, App&)> build) {
  // The window keeps `build` and calls it again for later frames. What a test captures by
  // reference is read afresh then, which is how the tests change a value between frames, and it
  // has to outlive the window. Aligning to the start keeps the element at its own size instead of
  // stretching it over the column.
  return std::make_unique<KitWindow>([build = std::move(build)](Window& w, App& cx) -> AnyElement {
    return div()
        .size_full()
        .p(px(20))
        .flex()
        .flex_col()
        .items_start()
        .bg(Theme::global(cx).colors.background)
        .child(build(w, cx));
  });
}

// The clock moves first, so the frame is drawn at the new time. With 0 ms the frame just picks up
// changed inputs, which starts an animation at the present moment.
void frame_after(KitWindow& kit, Duration d) {
  kit.t.advance_clock(d);
  kit.window->update([](Window& w, App& cx) { w.draw(cx); });
}

// Empty has two sources: an indicator that reports no value, and no indicator at all. The second
// also records a failure, so the two can be told apart.
std::optional<float> reported_value(KitWindow& kit) {
  return kit.update([](Window& w, App&) {
    for (const AccessibilityNode& n : w.accessibility_nodes())
      if (n.role == Role::ProgressIndicator)
        return n.value;
    ADD_FAILURE() << "no progress indicator";
    return std::optional<float>();
  });
}

// The percent where the value arc ends: the angle of the point where its outer edge turns in.
std::optional<float> arc_end_percent(KitWindow& kit, Bounds<Pixels> box) {
  return kit.update([&](Window& w, App&) -> std::optional<float> {
    // The scene is expected to hold the track's path first and the value's arc second; with fewer
    // than two paths there is no arc to measure.
    auto paths = w.scene().primitives<PathPrimitive>();
    if (paths.size() < 2)
      return std::nullopt;
    const Path& arc = paths[1]->path;
    // `v` counts verbs and `p` is the index of the current verb's first point. The two advance
    // differently, as a cubic owns three points and a close none. The first straight line is the
    // arc's end, where the outline crosses from one edge to the other.
    for (size_t v = 0, p = 0; v < arc.verbs().size(); ++v) {
      if (arc.verbs()[v] == Path::Verb::Line) {
        const Point<Pixels> at = arc.points()[p];
        // With y pointing down, atan2 is 0 at three o'clock and grows clockwise; the added quarter
        // turn moves 0 to twelve o'clock. A point straight left of the centre gives pi, then 1.5
        // pi, which is 75 %.
        float angle =
            std::atan2(at.y.value - box.center().y.value, at.x.value - box.center().x.value) +
            kPi / 2;
        // The upper left quarter comes out negative: a point as far left as up gives -0.75 pi,
        // then -0.25 pi, and a full turn more makes 1.75 pi, which is 87.5 %.
        if (angle < 0)
          angle += 2 * kPi;
        return angle / (2 * kPi) * 100;
      }
      p += arc.verbs()[v] == Path::Verb::Cubic ? 3 : arc.verbs()[v] == Path::Verb::Close ? 0 : 1;
    }
    return std::nullopt;
  });
}

// Fractions are cut off, so x 22.5 reads pixel 22. The whole window is captured for each call.
Rgba pixel_at(KitWindow& kit, float x, float y) {
  Image image = kit.update([](Window& w, App&) { return w.capture_image(); });
  return image.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

} // namespace

TEST(ProgressCircle, SizesStrokesAndTheClosedRing) {
  struct Case {
    KitSize size;
    float side;
    float stroke;
  };
  // A size in pixels gives a ring three quarters as wide: 20 makes 15, and 160/3 makes 40. The
  // strokes are 15 % of the side, 2.25 for 15 and 2.4 for 16, up to a limit of 5: a side of 40
  // would otherwise get 6.
  for (const Case& c : {Case{KitSize::px(20), 15, 2.25f}, Case{KitSize::px(160.0f / 3), 40, 5},
                        Case{KitSize::Medium, 16, 2.4f}}) {
    auto kit = kit_with(
        [&](Window&, App&) -> AnyElement { return ProgressCircle("p").size(c.size).value(100); });
    const Bounds<Pixels> box =
        *kit->update([](Window& w, App&) { return w.element_bounds_by_id("p"); });
    EXPECT_FLOAT_EQ(box.size.width.value, c.side);
    EXPECT_FLOAT_EQ(plume_component::progress::progress_circle::stroke_width(c.side), c.stroke);
  }
  EXPECT_FLOAT_EQ(plume_component::progress::progress_circle::stroke_width(20), 3.0f);

  // A 40 px ring: 5 px wide, closed at twelve o'clock, faint where the value has not come.
  for (float value : {100.0f, 40.0f}) {
    auto kit = kit_with([&](Window&, App&) -> AnyElement {
      return ProgressCircle("p").w(px(40)).h(px(40)).value(value);
    });
    const Bounds<Pixels> box =
        *kit->update([](Window& w, App&) { return w.element_bounds_by_id("p"); });
    const Hsla bar = Theme::global(kit->t.app()).colors.progress_bar_background;
    const Rgba full = bar.to_rgba();
    // Colours match when no channel is off by 0.06 or more. The faint track must therefore differ
    // from the full bar by at least that in one channel, or the check at nine o'clock could not
    // tell them apart.
    const auto near = [](Rgba a, Rgba b) {
      return std::abs(a.r - b.r) < 0.06f && std::abs(a.g - b.g) < 0.06f &&
             std::abs(a.b - b.b) < 0.06f;
    };
    const float cx = box.center().x.value;
    // Twelve o'clock, just right of the joint, in the middle of the stroke.
    EXPECT_EQ(near(pixel_at(*kit, cx + 1, box.top().value + 2.5f), full), true);
    // Nine o'clock is at 75 %: full at 100, faint at 40.
    EXPECT_EQ(near(pixel_at(*kit, box.left().value + 2.5f, box.center().y.value), full),
              value == 100.0f);
    // The stroke is 5 px: inside it at 4, background at 6.
    EXPECT_FALSE(near(pixel_at(*kit, box.right().value - 4.5f, box.center().y.value),
                      Theme::global(kit->t.app()).colors.background.to_rgba()));
    // The box spans x 20 to 60 and the stroke 55 to 60. The sample above falls into pixel 55, the
    // innermost of the stroke; this one falls into pixel 53, clear of its edge.
    EXPECT_TRUE(near(pixel_at(*kit, box.right().value - 6.5f, box.center().y.value),
                     Theme::global(kit->t.app()).colors.background.to_rgba()));
  }
}

TEST(ProgressCircle, ANewValueSweepsWithTheMoveCurveWhileTheReportedValueJumps) {
  // Both variables are read by reference in the builder, so assigning them and drawing a frame is
  // all it takes to change the circle.
  float value = 20;
  bool loading = false;
  auto kit = kit_with([&](Window&, App&) -> AnyElement {
    return ProgressCircle("p").size(KitSize::px(64)).value(value).loading(loading);
  });
  const Bounds<Pixels> box =
      *kit->update([](Window& w, App&) { return w.element_bounds_by_id("p"); });
  // The first value is shown at once, without a sweep up from 0.
  EXPECT_NEAR(*arc_end_percent(*kit, box), 20, 0.1f);

  value = 80;
  // This frame sees the new value and starts the sweep. The 90 ms below count from here.
  frame_after(*kit, 0ms);
  EXPECT_EQ(reported_value(*kit), std::optional<float>(80.0f));
  frame_after(*kit, 90ms);
  // The sweep lasts 180 ms, so 90 ms is half its time, hence the 0.5. The curve turns that into
  // the share of the 60 percent points between 20 and 80.
  const float eased = plume_base::animation::cubic_bezier_at(0.2f, 0, 0, 1, 0.5f);
  EXPECT_NEAR(*arc_end_percent(*kit, box), 20 + 60 * eased, 0.5f);
  frame_after(*kit, 90ms);
  EXPECT_NEAR(*arc_end_percent(*kit, box), 80, 0.1f);
  // Once the sweep has arrived the circle must stop asking for frames, or the window would go on
  // redrawing a still picture.
  EXPECT_FALSE(kit->update([](Window& w, App&) { return w.needs_frame(); }));

  loading = true;
  frame_after(*kit, 0ms);
  EXPECT_EQ(reported_value(*kit), std::nullopt) << "loading reports no value";
  EXPECT_TRUE(kit->update([](Window& w, App&) { return w.needs_frame(); })) << "it spins";
}

// The first spinner is left plain and serves for the rotation; the second has a coloured icon and
// a colour of its own, to see which wins.
TEST(Spinner, TurnsOncePerCycleEasedAndTakesItsColour) {
  const Hsla red = hsla(0, 1, 0.5f, 1);
  auto kit = kit_with([&](Window&, App&) -> AnyElement {
    return div().flex().gap(px(8)).child(Spinner()).child(
        Spinner()
            .icon(plume_component::icon::Icon::build(plume_component::icon::IconName::Loader)
                      .text_color(hsla(0.6f, 1, 0.5f, 1)))
            .color(red));
  });
  const auto sprites = [&] {
    return kit->update([](Window& w, App&) {
      std::vector<MonochromeSprite> out;
      // Copied, so the result does not point into a scene that the next frame replaces.
      for (const MonochromeSprite* s : w.scene().primitives<MonochromeSprite>())
        out.push_back(*s);
      return out;
    });
  };
  EXPECT_EQ(sprites()[1].color, red) << "the spinner's colour wins over the icon's";
  struct Step {
    Duration after;
    float rotation;
  };
  // The waits add up to 200, 400 and 800 ms, one cycle. At a quarter of the time the turn is an
  // eighth, not a quarter: 2 * 0.25 * 0.25 = 0.125 of 2 pi. Half way it is pi, and at the end it
  // is back at 0.
  for (const Step& s : {Step{200ms, 0.25f * kPi}, Step{200ms, kPi}, Step{400ms, 0.0f}}) {
    frame_after(*kit, s.after);
    EXPECT_NEAR(sprites()[0].transformation.rotation, s.rotation, 1e-4f);
  }
}

TEST(Skeleton, PulsesKeepsAnExplicitHeightAndTheLighterOneIsHalfAsStrong) {
  auto kit = kit_with([&](Window&, App&) -> AnyElement {
    return div()
        .w(px(200))
        .flex_col()
        .gap(px(8))
        .child(div().id("plain").child(Skeleton()))
        .child(div().id("lighter").child(Skeleton().lighter(true).h(px(40))));
  });
  const Hsla color = Theme::global(kit->t.app()).colors.skeleton_background;
  const auto drawn = [&](const char* id) {
    return kit->update([&](Window& w, App&) {
      const Bounds<Pixels> box = *w.element_bounds_by_id(id);
      // The pulse sits in the entry's opacity and not in the quad's colour, so entries are walked
      // and the two are multiplied into the strength seen. The bar is recognised by filling its
      // wrapper exactly.
      for (const Scene::Entry& e : w.scene().entries())
        if (const Quad* q = std::get_if<Quad>(&e.primitive); q && q->bounds == box)
          return std::pair(q->background.solid.a * e.opacity, q->bounds.size.height.value);
      ADD_FAILURE() << "no bar in " << id;
      return std::pair(0.0f, 0.0f);
    });
  };
  EXPECT_FLOAT_EQ(drawn("plain").second, 16.0f);
  EXPECT_FLOAT_EQ(drawn("lighter").second, 40.0f);
  struct Step {
    Duration after;
    float opacity;
  };
  // One pulse takes two seconds: full, half after one second, full again. The lighter bar halves
  // that once more, so at its faintest it has a quarter of the theme colour's alpha.
  for (const Step& s : {Step{0ms, 1.0f}, Step{1s, 0.5f}, Step{1s, 1.0f}}) {
    frame_after(*kit, s.after);
    EXPECT_NEAR(drawn("plain").first, color.a * s.opacity, 1e-4f);
    EXPECT_NEAR(drawn("lighter").first, color.a * 0.5f * s.opacity, 1e-4f);
  }
}

// Small draws at 14 px, while Large and 40 px both stop at 16. The first two carets inherit the
// row's text colour; the third has its own, which wins.
TEST(Caret, TakesTheTextColourAndNeverOutgrowsTheMediumIcon) {
  const Hsla text = hsla(0.3f, 0.8f, 0.4f, 1);
  auto kit = kit_with([&](Window&, App&) -> AnyElement {
    return div()
        .flex()
        .gap(px(4))
        .text_color(text)
        .child(plume_component::select::Caret().size(KitSize::Small))
        .child(plume_component::select::Caret().size(KitSize::Large))
        .child(plume_component::select::Caret().size(KitSize::px(40)).color(hsla(0, 1, 0.5f, 1)));
  });
  kit->update([&](Window& w, App&) {
    auto sprites = w.scene().primitives<MonochromeSprite>();
    // Inside a lambda an ASSERT leaves just the lambda. That is enough here, as it guards the
    // indexing that follows.
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[0]->svg.key, "icons/chevron-down.svg");
    EXPECT_FLOAT_EQ(sprites[0]->bounds.size.width.value, 14.0f);
    EXPECT_FLOAT_EQ(sprites[1]->bounds.size.width.value, 16.0f);
    EXPECT_FLOAT_EQ(sprites[2]->bounds.size.width.value, 16.0f);
    EXPECT_EQ(sprites[0]->color, text);
    EXPECT_EQ(sprites[2]->color, hsla(0, 1, 0.5f, 1));
  });
}
