// The colours of diagnostics by severity: status colours of the highlight theme where set, the
// base colours and the 80/20 tint over the background where not.
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "plume_component/highlighter/diagnostic_styles.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme.h"
#include "plume_component/theme/registry.h"
#include "theme_testing.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"

namespace diagnostic_styles_test {
namespace {

using namespace plume_component;
using highlighter::diagnostic_styles::diagnostic_background;
using highlighter::diagnostic_styles::diagnostic_border;
using highlighter::diagnostic_styles::diagnostic_foreground;
using highlighter::diagnostic_styles::Severity;
using highlighter::registry::HighlightTheme;
using highlighter::registry::StatusColors;
using theme_testing::near;

// A theme on a light grey background with the four base colours and the given status colours.
theme::Theme theme_with(const StatusColors& status) {
  theme::ThemeColor colors{};
  // The colours sit at hues that are easy to tell apart, written in sixths of the circle: 0 is
  // red, 1/6 yellow, 3/6 cyan and 4/6 blue.
  colors.background = uifw::hsla(0, 0, 0.9f, 1);
  colors.base_red = uifw::hsla(0, 1, 0.5f, 1);
  colors.base_yellow = uifw::hsla(1.0f / 6, 1, 0.5f, 1);
  colors.base_blue = uifw::hsla(4.0f / 6, 1, 0.5f, 1);
  colors.base_cyan = uifw::hsla(3.0f / 6, 1, 0.5f, 1);
  theme::Theme t = theme::Theme::from(colors);
  highlighter::registry::HighlightThemeStyle style;
  style.status = status;
  // Set after Theme::from, so the theme carries exactly the status colours the test passed in,
  // whatever highlight theme it held before.
  t.highlight_theme =
      std::make_shared<const HighlightTheme>("test", theme::ThemeMode::Light, std::move(style));
  return t;
}

// 80 % of the background and 20 % of `tint`'s channels, with the background's alpha.
uifw::Hsla tinted(uifw::Hsla background, uifw::Hsla tint) {
  // The mix happens in RGB, as blending hues would give other colours. For the grey of 0.9 and
  // pure red, red is 0.8 x 0.9 + 0.2 x 1 = 0.92, and green and blue are 0.72.
  const uifw::Rgba b = background.to_rgba(), t = tint.to_rgba();
  uifw::Hsla out =
      uifw::Rgba{0.8f * b.r + 0.2f * t.r, 0.8f * b.g + 0.2f * t.g, 0.8f * b.b + 0.2f * t.b, 1}
          .to_hsla();
  // Overwrites the 1 passed above; the tint's own alpha plays no part in the result.
  out.a = background.a;
  return out;
}

// Each block builds a theme with different status colours set. The foreground falls back to the
// base colour, the border to the foreground, and the background to a tint made from the
// foreground.
TEST(DiagnosticStyles, StatusColoursWinAndTheBaseColoursFillIn) {
  const uifw::Hsla grey = uifw::hsla(0, 0, 0.9f, 1);
  {
    const theme::Theme t = theme_with({});
    const uifw::Hsla red = t.colors.base_red;
    EXPECT_EQ(diagnostic_foreground(Severity::Error, t), red);
    EXPECT_EQ(diagnostic_border(Severity::Error, t), red);
    EXPECT_TRUE(near(diagnostic_background(Severity::Error, t), tinted(grey, red)));
    EXPECT_EQ(diagnostic_foreground(Severity::Warning, t), t.colors.base_yellow);
    EXPECT_EQ(diagnostic_foreground(Severity::Information, t), t.colors.base_blue);
    EXPECT_EQ(diagnostic_foreground(Severity::Hint, t), t.colors.base_cyan);
  }
  {
    StatusColors s; // as the built-in dark theme: background and border only
    s.error_background = uifw::hsla(0, 0.5f, 0.2f, 0.4f);
    s.error_border = uifw::hsla(0, 0.6f, 0.3f, 1);
    const theme::Theme t = theme_with(s);
    // The fallbacks work field by field: a set background or border does not supply the
    // foreground.
    EXPECT_EQ(diagnostic_foreground(Severity::Error, t), t.colors.base_red);
    EXPECT_EQ(diagnostic_border(Severity::Error, t), *s.error_border);
    // A background from the theme is returned as it is, without the 80/20 mix, so exact equality
    // holds.
    EXPECT_EQ(diagnostic_background(Severity::Error, t), *s.error_background); // alpha included
  }
  {
    StatusColors s;
    s.warning = uifw::hsla(0.1f, 0.8f, 0.4f, 1);
    const theme::Theme t = theme_with(s);
    EXPECT_EQ(diagnostic_foreground(Severity::Warning, t), *s.warning);
    // With no border colour set, the border takes the status colour and not base_yellow.
    EXPECT_EQ(diagnostic_border(Severity::Warning, t), *s.warning);
    EXPECT_TRUE(near(diagnostic_background(Severity::Warning, t), tinted(grey, *s.warning)));
  }
  {
    StatusColors s; // a half-transparent status colour still tints at exactly 0.2
    // Were this alpha of about 0.5 multiplied in, the tint would weigh about 0.1 instead of 0.2.
    s.hint = uifw::hsla(0.5f, 1, 0.5f, 128.0f / 255);
    theme::Theme t = theme_with(s);
    // A background alpha other than 1 shows that the result takes its alpha from the background,
    // not from the hint colour or a constant.
    t.colors.background.a = 0.75f;
    const uifw::Hsla bg = diagnostic_background(Severity::Hint, t);
    EXPECT_TRUE(near(bg, tinted(t.colors.background, *s.hint)));
    EXPECT_EQ(bg.a, 0.75f);
  }
}

TEST(DiagnosticStyles, TheBuiltInDarkThemeGivesItsOwnErrorBackground) {
  uifw::TestApp t;
  uifw::install_platform(t.app(), std::make_shared<uifw::RecordingPlatform>());
  theme::registry::init(t.app());
  // The change to dark comes after the registry is initialised and before the global theme is
  // read, so the reference below is to the dark theme.
  theme::Theme::change(theme::ThemeMode::Dark, nullptr, t.app());
  const theme::Theme& dark = theme::Theme::global(t.app());
  const StatusColors& status = dark.highlight_theme->highlight.status;
  // Guards the dereference that follows, and makes the test fail if the built-in theme has no
  // error background.
  ASSERT_TRUE(status.error_background.has_value());
  EXPECT_EQ(diagnostic_background(Severity::Error, t.app()), *status.error_background);
  // Passing the app instead of a theme uses the global one. The expected value applies the same
  // fallback, so the check holds whether or not the dark theme sets an error colour.
  EXPECT_EQ(diagnostic_foreground(Severity::Error, t.app()),
            status.error.value_or(dark.colors.base_red));
}

} // namespace
} // namespace diagnostic_styles_test
