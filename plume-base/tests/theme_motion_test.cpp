// The base theme's default, its global, its token constructors and the motion records it holds.
#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plume_base/animation.h"
#include "plume_base/theme.h"
#include "uifw/test_app.h"

namespace theme_motion_test {

namespace {

using namespace std::chrono_literals;
using plume_base::motion::Easing;
using plume_base::motion::Spring;
using plume_base::motion::Transition;
using plume_base::theme::Theme;
using plume_base::theme_tokens::ColorTokens;
using plume_base::theme_tokens::ShadowTokens;

// Theme::global is read while nothing is installed, and the result is copied into a local, so the
// default checks below describe that first read and not the theme changed at the end.
TEST(BaseTheme, ReadingBeforeAnyInstallGivesTheLightDefaultAndInstallsNothing) {
  uifw::TestApp t;
  const Theme theme = Theme::global(t.app());
  // The read must leave no global behind. This has to be checked before global_mut further down,
  // because that call does install one.
  EXPECT_FALSE(t.app().has_global<Theme>());
  const auto& tok = theme.tokens;
  EXPECT_EQ(tok.colors, ColorTokens::light());
  // Lightness 1 with alpha 1 is opaque white, whatever the hue.
  EXPECT_EQ(tok.colors.background, (uifw::Hsla{0, 0, 1, 1}));
  EXPECT_EQ(tok.typography.font_family, ".SystemUIFont");
  EXPECT_EQ(tok.typography.mono_font_family, "Menlo");
  EXPECT_EQ(tok.typography.code.size, 13);
  EXPECT_EQ(tok.typography.code.line_height, 20);
  for (const auto& step : {tok.typography.xs, tok.typography.sm, tok.typography.base,
                           tok.typography.lg, tok.typography.xl, tok.typography.code})
    EXPECT_EQ(step.weight, 400);
  const float radii[] = {tok.radius_none, tok.radius_sm, tok.radius_md,
                         tok.radius_lg,   tok.radius_xl, tok.radius_full};
  // One comparison of whole vectors covers both the values and their order from none to full.
  EXPECT_EQ(std::vector<float>(std::begin(radii), std::end(radii)),
            (std::vector<float>{0, 3, 6, 8, 12, 9999}));
  EXPECT_TRUE(tok.shadows.sm.empty() && tok.shadows.md.empty() && tok.shadows.lg.empty());
  EXPECT_EQ(theme.scrollbar_timings[0], 2s);
  EXPECT_EQ(theme.scrollbar_timings[1], 0s);
  EXPECT_FALSE(theme.scrollbar_thumb.fill.has_value());
  EXPECT_FALSE(theme.border.has_value());
  EXPECT_EQ(theme.mode, 0);

  // Mutable access is what installs the theme: afterwards has_global is true, and a fresh read
  // sees the mode written through the returned reference.
  Theme::global_mut(t.app()).mode = 1;
  EXPECT_TRUE(t.app().has_global<Theme>());
  EXPECT_EQ(Theme::global(t.app()).mode, 1);
}

TEST(BaseTheme, OnlyTheLightSelectionIsTranslucent) {
  const ColorTokens c = ColorTokens::light();
  // The list is written by hand, so a colour added to ColorTokens is not covered until it is added
  // here too. The selection is left out because it has its own alpha below.
  const uifw::Hsla all[] = {c.background, c.foreground,         c.popover,   c.popover_foreground,
                            c.primary,    c.primary_foreground, c.secondary, c.secondary_foreground,
                            c.muted,      c.muted_foreground,   c.accent,    c.accent_foreground,
                            c.danger,     c.danger_foreground,  c.border,    c.input,
                            c.ring};
  for (const auto& colour : all)
    EXPECT_EQ(colour.a, 1.0f);
  EXPECT_EQ(c.selection.a, 0.3f);
  const uifw::Rgba blue = c.selection.to_rgba();
  // The colour is held as HSLA, so its RGB channels come back from a float conversion. Scaled to
  // 0..255, a tolerance of 0.5 still pins the byte: red has to land within 84.5 to 85.5 for 0x55.
  EXPECT_NEAR(blue.r * 255, 0x55, 0.5);
  EXPECT_NEAR(blue.g * 255, 0xA0, 0.5);
  EXPECT_NEAR(blue.b * 255, 0xFC, 0.5);
}

TEST(BaseTheme, ElevationsHoldOneShadowEachInTheColour) {
  const uifw::Hsla c{0, 0, 0, 0.18f};
  const ShadowTokens s = ShadowTokens::elevations(c);
  // The rows point into `s` instead of copying its lists, so `s` has to outlive the table.
  struct Want {
    const std::vector<uifw::BoxShadow>* list;
    float y, blur, spread;
  };
  for (const Want& w : {Want{&s.sm, 1, 2, 0}, Want{&s.md, 4, 8, -2}, Want{&s.lg, 12, 24, -4}}) {
    // This must be an ASSERT, since front() on an empty vector is undefined.
    ASSERT_EQ(w.list->size(), 1u);
    const uifw::BoxShadow& b = w.list->front();
    EXPECT_EQ(b.color, c);
    EXPECT_EQ(b.offset.x.value, 0);
    EXPECT_EQ(b.offset.y.value, w.y);
    EXPECT_EQ(b.blur_radius.value, w.blur);
    EXPECT_EQ(b.spread_radius.value, w.spread);
  }
}

TEST(Motion, CubicBezierRejectsOnlyBadXOrNonFiniteNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x1, y1, x2, y2;
    bool ok;
  };
  // Both x values must lie in 0..1 with the ends allowed, as the accepted row with x 0 and 1
  // shows. The y values may overshoot, such as -3 and 4, but have to be finite: NaN in y1 or
  // infinity in y2 is refused.
  for (const Case& c :
       {Case{0.16f, 1, 0.3f, 1, true}, Case{0, -3, 1, 4, true}, Case{0.2f, -3, 0.5f, 4, true},
        Case{1.2f, 0, 0.5f, 1, false}, Case{0.2f, 0, -0.1f, 1, false},
        Case{0.2f, nan, 0.5f, 1, false}, Case{0.2f, 0, 0.5f, inf, false}}) {
    SCOPED_TRACE(testing::Message() << c.x1 << " " << c.y1 << " " << c.x2 << " " << c.y2);
    const auto e = Easing::cubic_bezier(c.x1, c.y1, c.x2, c.y2);
    // Stops the case here on a mismatch, so that neither the value of a failed result nor the
    // error of a good one is read below.
    ASSERT_EQ(e.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(e->kind(), Easing::Kind::CubicBezier);
      EXPECT_EQ(e->bezier(), (std::array<float, 4>{c.x1, c.y1, c.x2, c.y2}));
    } else {
      EXPECT_EQ(e.error().to_string(), "InvalidBezierControlPoint");
    }
  }
}

TEST(Motion, SpringSettersKeepTheOtherFieldsAndRefuseBadValues) {
  // Each setter returns a spring that the next one continues from. The duration and the last
  // field, which no setter here touches, must come through unchanged.
  const Spring s = Spring{280ms}.with_damping(0.85f).with_epsilon(0.1f);
  EXPECT_EQ(s, (Spring{280ms, 0.85f, 0.1f, true}));
  // Negative zero counts as non-negative and is accepted. It also compares equal to 0.0f, so this
  // check does not tell which sign is stored.
  EXPECT_EQ(Spring{1s}.with_damping(-0.0f).damping, 0.0f);
  // EXPECT_DEATH runs the statement in a child process, so the abort does not end this test, and
  // matches the text as a pattern against what the child wrote to stderr.
  EXPECT_DEATH(Spring{1s}.with_damping(-0.5f), "spring damping must be finite and non-negative");
  EXPECT_DEATH(Spring{1s}.with_damping(std::numeric_limits<float>::infinity()),
               "spring damping must be finite and non-negative");
  // Zero is allowed for damping but not for epsilon, and negative zero is refused with it because
  // it is not greater than zero.
  EXPECT_DEATH(Spring{1s}.with_epsilon(0.0f),
               "spring epsilon must be finite and greater than zero");
  EXPECT_DEATH(Spring{1s}.with_epsilon(-0.0f),
               "spring epsilon must be finite and greater than zero");
}

TEST(Motion, TransitionsEaseOutCubicUntilTheirEasingIsReplaced) {
  const Transition t = Transition::with_duration(200ms);
  EXPECT_EQ(t.duration, 200ms);
  EXPECT_EQ(t.delay, 0ms);
  // The custom function is dereferenced next, so the kind has to be settled first.
  ASSERT_EQ(t.easing.kind(), Easing::Kind::Custom);
  EXPECT_FLOAT_EQ((*t.easing.function())(0.5f), plume_base::animation::ease_out_cubic(0.5f));
  // Ease-out cubic is 1 - (1 - x)^3, so 0.5 gives 1 - 0.125 = 0.875. The fixed number catches an
  // error that the comparison with the library's own function would share.
  EXPECT_FLOAT_EQ((*t.easing.function())(0.5f), 0.875f);

  // Copies share the custom function; replacing it leaves the original alone.
  const Transition copy = t;
  EXPECT_EQ(copy.easing.function(), t.easing.function());
  // ease returns a new transition: at 0.5 the new one gives 0.5 * 0.5 = 0.25, while `t` still
  // gives 0.875.
  const Transition squared = t.ease([](float x) { return x * x; });
  EXPECT_FLOAT_EQ((*squared.easing.function())(0.5f), 0.25f);
  EXPECT_FLOAT_EQ((*t.easing.function())(0.5f), 0.875f);
}

TEST(Motion, DefaultPlotMotionSnaps) {
  const auto m = plume_base::plot::PlotMotion::make_default();
  // A duration of zero leaves no time to animate in, yet the easing is still a custom one and not
  // an unset kind.
  for (const Transition* t : {&m.enter, &m.appear, &m.exit}) {
    EXPECT_EQ(t->duration, 0ms);
    EXPECT_EQ(t->easing.kind(), Easing::Kind::Custom);
  }
  EXPECT_EQ(m.spring, (Spring{0ms, 1.0f, 0.001f, true}));
}

} // namespace

} // namespace theme_motion_test
