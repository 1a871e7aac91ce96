// The application theme: its defaults, configs applied to it, the changes that switch it, the
// base layer's copy, the default fonts and the registry.
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "plume_base/theme.h"
#include "plume_component/theme.h"
#include "plume_component/theme/mono_font.h"
#include "plume_component/theme/registry.h"
#include "theme_testing.h"
#include "uifw/elements/div.h"
#include "uifw/platform.h"
#include "uifw/test_app.h"
#include "uifw/test_window.h"
#include "uifw/text.h"

namespace {

using namespace std::chrono_literals;
using plume_component::theme::Theme;
using plume_component::theme::ThemeColor;
using plume_component::theme::ThemeConfig;
using plume_component::theme::ThemeMode;
using plume_component::theme::ThemeTokens;
using plume_component::theme::color::identical;
using plume_component::theme::registry::ThemeRegistry;
namespace registry = plume_component::theme::registry;
namespace schema = plume_component::theme::schema;
using BaseTheme = plume_base::theme::Theme;

// Compares by index, so a colour added to ThemeColor is covered as soon as kCount includes it.
bool same_colors(const ThemeColor& a, const ThemeColor& b) {
  for (size_t i = 0; i < ThemeColor::kCount; ++i)
    if (!identical(a.at(i), b.at(i)))
      return false;
  return true;
}

// Uses the colours' count for the tokens too, which relies on there being one token for each
// colour index.
bool same_tokens(const ThemeTokens& a, const ThemeTokens& b) {
  for (size_t i = 0; i < ThemeColor::kCount; ++i)
    if (!(a.at(i) == b.at(i)))
      return false;
  return true;
}

// The reader takes a whole theme set, so the single theme is wrapped in one and taken out again.
// The result is a shared pointer, which lets tests check that a theme holds this very object and
// not an equal one.
std::shared_ptr<const ThemeConfig> config(const std::string& json) {
  auto set = schema::read_theme_set(R"({"name": "t", "themes": [)" + json + "]}");
  EXPECT_TRUE(set.ok()) << set.error().to_string();
  return std::make_shared<const ThemeConfig>(set->themes.at(0));
}

uifw::Font font(const std::string& family) {
  uifw::Font f;
  f.family = family;
  return f;
}

// Log lines written while it lives, as "level message".
class LogCapture {
public:
  // Remembers the current default logger before replacing it. The level is debug, so trace lines
  // are not captured.
  LogCapture() : previous_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink->set_pattern("%l %v");
    auto logger = std::make_shared<spdlog::logger>("test", sink);
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
  }
  // Puts the old logger back while out_ still exists, because the sink writes to that stream by
  // reference and members are destroyed only after this body.
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  std::string text() const { return out_.str(); }

private:
  std::shared_ptr<spdlog::logger> previous_;
  std::ostringstream out_;
};

// A view that counts its renders and remembers the background it read from the theme.
struct Probe {
  int renders = 0;
  plume_component::theme::Hsla background{};
  uifw::AnyElement render(uifw::Window&, uifw::Context<Probe>& cx) {
    ++renders;
    background = Theme::global(cx).colors.background;
    return uifw::div();
  }
};

// An application of the test platform with the desktop's settings under the test's control,
// the registry read and the theme created as the kit's start-up does.
struct Kit {
  uifw::TestApp t;
  std::shared_ptr<uifw::RecordingPlatform> platform = std::make_shared<uifw::RecordingPlatform>();

  // With create_theme false the Theme global stays unset, for tests that watch its creation or
  // need only the registry. Queued work is run to the end here, so a test starts from a settled
  // application.
  explicit Kit(bool create_theme = true) {
    uifw::install_platform(t.app(), platform);
    registry::init(t.app());
    if (create_theme)
      Theme::change(ThemeMode::Light, nullptr, t.app());
    t.run_until_parked();
  }
  uifw::App& cx() { return t.app(); }
  const Theme& theme() { return Theme::global(cx()); }
  const ThemeRegistry& reg() { return ThemeRegistry::global(cx()); }
};

TEST(AppTheme, DefaultIsAllZeroWithTwoSeparateEmptyConfigs) {
  const Theme t = Theme::make_default();
  EXPECT_TRUE(same_colors(t.colors, ThemeColor{}));
  EXPECT_TRUE(same_tokens(t.tokens, ThemeTokens::from(ThemeColor{})));
  ASSERT_TRUE(t.light_theme && t.dark_theme);
  // Compares pointers: the two configs have equal contents but must be separate objects.
  EXPECT_NE(t.light_theme, t.dark_theme);
  // The config in the dark slot is Light as well, so the mode of an empty config does not tell
  // which slot it came from.
  for (const auto& c : {t.light_theme, t.dark_theme}) {
    EXPECT_EQ(c->name, "");
    EXPECT_EQ(c->mode, ThemeMode::Light);
    EXPECT_FALSE(c->highlight || c->font_family || c->radius || c->shadow);
  }
  EXPECT_EQ(t.mode, ThemeMode::Light);
  EXPECT_EQ(t.font_family, ".SystemUIFont");
  EXPECT_EQ(t.mono_font_family, "Menlo");
  EXPECT_EQ(t.font_size, 16);
  EXPECT_EQ(t.mono_font_size, 13);
  EXPECT_EQ(t.radius, 6);
  EXPECT_EQ(t.radius_lg, 8);
  EXPECT_TRUE(t.shadow && t.focus_ring);
  EXPECT_EQ(t.highlight_theme,
            plume_component::highlighter::registry::HighlightTheme::default_light());
  EXPECT_EQ(t.sheet_margin_top, 34);
  EXPECT_EQ(t.notification.margins, (std::array<float, 4>{50, 16, 16, 16}));
  EXPECT_EQ(t.notification.width, 382);
  EXPECT_EQ(t.notification.max_items, 10u);
}

TEST(AppTheme, ApplyingConfigsKeepsWhatTheyLeaveOut) {
  Theme t = Theme::make_default();
  t.font_family = "Inter"; // as the font resolver leaves it
  const auto dark = config(R"({"name": "D", "mode": "dark", "radius": 6, "radius.lg": 12,
                                "shadow": false, "highlight": {"editor.background": "#000000", "syntax": {}}})");
  // Kept to show that a dark config replaces the dark slot and leaves the light one pointing at
  // the same object.
  const auto light_before = t.light_theme;
  t.apply_config(dark);
  EXPECT_EQ(t.mode, ThemeMode::Dark);
  EXPECT_EQ(t.dark_theme, dark);
  EXPECT_EQ(t.light_theme, light_before);
  EXPECT_EQ(t.radius, 6.0f);
  EXPECT_EQ(t.radius_lg, 12.0f);
  EXPECT_FALSE(t.shadow);
  EXPECT_EQ(t.font_family, "Inter");
  ASSERT_TRUE(t.highlight_theme);
  // The highlight section has no name of its own; name and appearance come from the config around
  // it.
  EXPECT_EQ(t.highlight_theme->name, "D");
  EXPECT_EQ(t.highlight_theme->appearance, ThemeMode::Dark);
  const auto highlight = t.highlight_theme;

  // A light config without a highlight keeps the dark one's highlight theme; colours it leaves
  // out come from the built-in light set, and the tokens follow the colours.
  const auto light = config(R"({"name": "L", "mode": "light", "font.size": 14,
                                 "colors": {"background": "#ff0000"}})");
  t.apply_config(light);
  EXPECT_EQ(t.mode, ThemeMode::Light);
  EXPECT_EQ(t.light_theme, light);
  EXPECT_EQ(t.dark_theme, dark);
  EXPECT_EQ(t.highlight_theme, highlight);
  EXPECT_EQ(t.font_size, 14);
  // The light config gives no large radius, so the 12 set by the dark config stays instead of
  // falling back to the default 8.
  EXPECT_EQ(t.radius_lg, 12.0f);
  // Pure red, #ff0000, is hue 0, saturation 1 and lightness 0.5; the comparison allows for
  // rounding in the conversion.
  EXPECT_TRUE(theme_testing::near(t.colors.background, {0, 1, 0.5f, 1}));
  EXPECT_TRUE(identical(t.colors.foreground, ThemeColor::light()->foreground));
  EXPECT_TRUE(same_tokens(t.tokens, ThemeTokens::from(t.colors)));
  EXPECT_EQ(t.transparent, (plume_component::theme::Hsla{}));
}

TEST(AppTheme, FirstChangeToDarkCreatesTheThemeFromTheRegistry) {
  Kit kit(false);
  // Makes sure that the change below has to create the global and is not updating an existing one.
  EXPECT_FALSE(kit.cx().has_global<Theme>());
  Theme::change(ThemeMode::Dark, nullptr, kit.cx());
  const Theme& t = kit.theme();
  EXPECT_EQ(t.mode, ThemeMode::Dark);
  EXPECT_EQ(t.light_theme, kit.reg().default_light_theme());
  EXPECT_EQ(t.dark_theme, kit.reg().default_dark_theme());
  EXPECT_EQ(t.dark_theme->name, "Default Dark");

  ThemeColor want_colors;
  // One call does both jobs: it fills want_colors from the config, with the built-in dark set as
  // the fallback, and returns the matching tokens.
  const ThemeTokens want_tokens =
      want_colors.apply_config(*kit.reg().default_dark_theme(), *ThemeColor::dark());
  EXPECT_TRUE(same_colors(t.colors, want_colors));
  EXPECT_TRUE(same_tokens(t.tokens, want_tokens));
  EXPECT_EQ(t.highlight_theme->name, "Default Dark");

  // The base layer follows at once, with the radius scale of radii 6 and 8.
  const BaseTheme base = BaseTheme::global(kit.cx());
  EXPECT_EQ(base.mode, 1);
  const auto& r = base.tokens;
  // From the radius of 6 come 3 (half), 6 and 12 (double); the 8 is the separate large radius.
  EXPECT_EQ((std::vector<float>{r.radius_none, r.radius_sm, r.radius_md, r.radius_lg, r.radius_xl,
                                r.radius_full}),
            (std::vector<float>{0, 3, 6, 8, 12, 9999}));
  EXPECT_TRUE(identical(base.tokens.colors.background, t.colors.background));
}

// Everything the base theme takes from the component theme.
void expect_base_matches(uifw::App& cx) {
  const Theme& t = Theme::global(cx);
  const BaseTheme b = BaseTheme::global(cx);
  EXPECT_EQ(b.tokens, t.semantic_tokens());
  // The base layer keeps the mode as a plain number, so the enum is cast for the comparison; Dark
  // is 1.
  EXPECT_EQ(b.mode, static_cast<uint8_t>(t.mode));
  EXPECT_EQ(b.border, t.colors.border);
  EXPECT_EQ(b.drag_border, t.colors.drag_border);
  EXPECT_EQ(b.scrollbar_show_mode, t.scrollbar_mode);
  // Scrollbar mode 1 is the one that makes the bar slide when the thumb is hovered; the plain
  // slide flag stays off in every mode checked here.
  EXPECT_EQ(b.scrollbar_slide_on_thumb_hover, t.scrollbar_mode == 1);
  EXPECT_FALSE(b.scrollbar_slide);
  for (const auto* track :
       {&b.scrollbar_track, &b.scrollbar_track_hover, &b.scrollbar_track_active})
    EXPECT_EQ(track->background, t.colors.scrollbar_background);
  // Of the three track states, only the active one has a border.
  EXPECT_FALSE(b.scrollbar_track.border_color || b.scrollbar_track_hover.border_color);
  EXPECT_EQ(b.scrollbar_track_active.border_color, t.colors.border);
  EXPECT_EQ(b.scrollbar_thumb.fill,
            plume_component::theme::color::to_fill(t.tokens.scrollbar_thumb_background.fill));
  // Hover and active share one token, so a pressed thumb looks the same as a hovered one.
  for (const auto* thumb : {&b.scrollbar_thumb_hover, &b.scrollbar_thumb_active})
    EXPECT_EQ(thumb->fill, plume_component::theme::color::to_fill(
                               t.tokens.scrollbar_thumb_hover_background.fill));
  for (const auto* thumb :
       {&b.scrollbar_thumb, &b.scrollbar_thumb_hover, &b.scrollbar_thumb_active}) {
    EXPECT_EQ(thumb->corner_radius, uifw::Pixels(t.radius));
    EXPECT_FALSE(thumb->thickness || thumb->inset || thumb->min_length);
  }
  EXPECT_EQ(b.scrollbar_timings, (std::array<uifw::Duration, 4>{2s, 300ms, 500ms, 300ms}));
}

TEST(AppTheme, BaseThemeFollowsEveryChange) {
  Kit kit;
  expect_base_matches(kit.cx());
  Theme::change(ThemeMode::Dark, nullptr, kit.cx());
  expect_base_matches(kit.cx());

  // This has to be a copy: a reference to the global would show the new values after the change,
  // and the comparisons below would prove nothing.
  const Theme before = kit.theme();
  Theme::set_scrollbar_mode(1, kit.cx());
  const Theme& after = kit.theme();
  EXPECT_EQ(after.scrollbar_mode, 1);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.font_family, before.font_family);
  EXPECT_EQ(after.mono_font_family, before.mono_font_family);
  EXPECT_EQ(after.light_theme, before.light_theme);
  EXPECT_EQ(after.dark_theme, before.dark_theme);
  EXPECT_EQ(after.radius, before.radius);
  EXPECT_TRUE(same_colors(after.colors, before.colors));
  EXPECT_TRUE(same_tokens(after.tokens, before.tokens));
  expect_base_matches(kit.cx());
  EXPECT_EQ(BaseTheme::global(kit.cx()).scrollbar_show_mode, 1);

  // Assigning the field tells no one, so the test calls the sync itself. The theme is dark at this
  // point, which makes the switch to light a real change.
  kit.platform->settings.appearance = uifw::WindowAppearance::Light;
  Theme::sync_system_appearance(nullptr, kit.cx());
  EXPECT_EQ(kit.theme().mode, ThemeMode::Light);
  EXPECT_EQ(kit.theme().scrollbar_mode, 1); // a mode change keeps the scrollbar code
  expect_base_matches(kit.cx());
  Theme::set_scrollbar_mode(0, kit.cx());
  expect_base_matches(kit.cx());
}

TEST(AppTheme, AGradientThumbTokenReachesTheBaseScrollbar) {
  Kit kit;
  // The raw string needs the delimiter j because the gradient's closing bracket is followed by a
  // quote, which would end a plain raw string early.
  const auto gradient = config(R"j({"name": "G", "mode": "light", "colors": {
      "scrollbar.thumb.background": "linear-gradient(90deg, #ff0000, #0000ff)"}})j");
  // Replaces the config behind the theme's back; the change below names the mode already in force
  // and must apply the new config all the same.
  Theme::global_mut(kit.cx()).light_theme = gradient;
  Theme::change(ThemeMode::Light, nullptr, kit.cx());
  const auto fill = BaseTheme::global(kit.cx()).scrollbar_thumb.fill;
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->kind, uifw::Fill::Kind::LinearGradient);
  EXPECT_EQ(fill->angle, 90);
}

TEST(AppTheme, AnAppearanceChangeRendersEveryWindowOnce) {
  Kit kit;
  // Connects the desktop's settings to the theme, so that change_settings below drives the whole
  // path from the platform to the windows.
  kit.platform->on_settings_changed(
      [&](const uifw::DesktopSettings&) { Theme::sync_system_appearance(nullptr, kit.cx()); });
  std::vector<uifw::Entity<Probe>> probes;
  std::vector<uifw::TestWindow> windows;
  for (int i = 0; i < 2; ++i) {
    windows.emplace_back(
        kit.t, kit.cx().open_window(uifw::WindowOptions{}, [&](uifw::Window&, uifw::App& cx) {
          probes.push_back(cx.new_entity<Probe>(Probe{}));
          return probes.back();
        }));
    windows.back().run_until_parked();
  }
  // Opening a window renders its probe, so the counts are cleared to leave only the renders caused
  // by the appearance change.
  for (auto& p : probes)
    p.update(kit.cx(), [](Probe& probe, uifw::Context<Probe>&) { probe.renders = 0; });

  // Works on a copy, so the platform still holds the old settings when it is handed the new ones.
  auto settings = kit.platform->settings;
  settings.appearance = uifw::WindowAppearance::Dark;
  kit.platform->change_settings(settings);
  for (auto& w : windows)
    w.run_until_parked();

  EXPECT_EQ(kit.theme().mode, ThemeMode::Dark);
  for (auto& p : probes) {
    // Zero would mean a window left with old colours, and two a wasted render.
    EXPECT_EQ(p.read(kit.cx()).renders, 1);
    // Shows that the one render took place after the theme had changed, not before it.
    EXPECT_TRUE(identical(p.read(kit.cx()).background, kit.theme().colors.background));
  }
}

TEST(AppTheme, SemanticTokensFollowRadiiShadowAndFonts) {
  Theme t = Theme::make_default();
  t.radius = 0;
  t.radius_lg = 8;
  t.font_size = 20;
  t.mono_font_size = 14;
  t.font_family = "Inter";
  auto s = t.semantic_tokens();
  // A radius of 0 squares off everything derived from it, even the full radius, which is 9999 for
  // a radius of 6. The large radius has its own field and stays 8.
  EXPECT_EQ((std::vector<float>{s.radius_none, s.radius_sm, s.radius_md, s.radius_lg, s.radius_xl,
                                s.radius_full}),
            (std::vector<float>{0, 0, 0, 8, 0, 0}));
  EXPECT_EQ(s.typography.font_family, "Inter");
  EXPECT_EQ(s.typography.base, (plume_base::theme_tokens::TypeScaleStep{20, 24, 400}));
  EXPECT_EQ(s.typography.code, (plume_base::theme_tokens::TypeScaleStep{14, 20, 400}));
  EXPECT_EQ(s.typography.sm, (plume_base::theme_tokens::TypeScaleStep{14, 20, 400}));
  ASSERT_EQ(s.shadows.lg.size(), 1u);
  EXPECT_EQ(s.shadows.lg[0].color, (uifw::Hsla{0, 0, 0, 0.18f}));
  EXPECT_EQ(s.spacing_xxl, 32);

  // Negative zero compares equal to zero, so it must also turn the full radius off and not give
  // 9999.
  t.radius = -0.0f;
  EXPECT_EQ(t.semantic_tokens().radius_full, 0.0f);
  // Turning shadows off empties the lists of all three sizes instead of leaving transparent
  // shadows in them.
  t.shadow = false;
  s = t.semantic_tokens();
  EXPECT_TRUE(s.shadows.sm.empty() && s.shadows.md.empty() && s.shadows.lg.empty());
}

TEST(AppTheme, BasePlotMotionComesFromTheMotionTokens) {
  Kit kit;
  const auto plot = BaseTheme::global(kit.cx()).plot.motion;
  EXPECT_EQ(plot.enter.duration, 120ms);
  EXPECT_EQ(plot.exit.duration, 120ms);
  EXPECT_EQ(plot.enter.easing.bezier(), (std::array<float, 4>{0.16f, 1, 0.3f, 1}));
  EXPECT_EQ(plot.exit.easing.bezier(), (std::array<float, 4>{0.4f, 0, 1, 1}));
  EXPECT_EQ(plot.appear.duration, 1s);
  // This easing is a function and not a Bezier curve, so its presence is asserted before it is
  // called.
  ASSERT_TRUE(plot.appear.easing.function());
  // 1 - (1 - 0.5)^4 = 1 - 0.0625 = 0.9375, a value that a float holds exactly.
  EXPECT_EQ((*plot.appear.easing.function())(0.5f), 0.9375f);
  EXPECT_EQ(plot.spring, (plume_base::motion::Spring{120ms, 1.0f, 0.1f, true}));
}

TEST(MotionTokens, Defaults) {
  const auto m = plume_component::theme::motion::MotionTokens::make_default();
  EXPECT_EQ((std::vector<uifw::Duration>{m.duration_instant, m.duration_fast, m.duration_normal,
                                         m.duration_slow}),
            (std::vector<uifw::Duration>{0ms, 120ms, 180ms, 280ms}));
  EXPECT_EQ(m.spring_underdamped, (plume_base::motion::Spring{280ms, 0.85f, 0.1f, true}));
  EXPECT_EQ(m.spring_critical, (plume_base::motion::Spring{180ms, 1.0f, 0.001f, true}));
  EXPECT_EQ(m.move_curve.bezier(), (std::array<float, 4>{0.2f, 0, 0, 1}));
  // The curves are live easings, sampled by the kit's solver.
  EXPECT_NEAR(m.move_curve.sample(0.5f), 0.8778f, 1e-3f);
  // An end point has to be met exactly so that an animation finishes on its target, whereas the
  // sample in mid-curve above has a tolerance.
  EXPECT_EQ(m.enter_curve.sample(1.0f), 1.0f);
  EXPECT_EQ(m.exit_curve.sample(0.0f), 0.0f);
  EXPECT_EQ(m.ratio_low, 0.25f);
  EXPECT_EQ(m.ratio_high, 0.5f);
}

TEST(MotionTokens, PlotAppearEasingIsAnUnclampedQuartic) {
  struct Case {
    float t, want;
  };
  // The values follow 1 - (1 - t)^4. For 0.25 that is 1 - 0.31640625 = 0.68359375. Inputs outside
  // 0 to 1 are not clamped: 2 gives 1 - 1 = 0 and -1 gives 1 - 16 = -15.
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{0.5f, 0.9375f}, Case{0.25f, 0.68359375f},
                        Case{2, 0}, Case{-1, -15}}) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(plume_component::theme::plot_appear_easing(c.t), c.want);
  }
}

// ---- Fonts

TEST(DefaultFonts, FirstInstalledPrefersThenWalksTheCandidates) {
  using plume_component::theme::mono_font::first_installed;
  // The order matters: with both installed and the preferred family missing, Monaco wins over
  // Courier New.
  const std::string_view candidates[] = {"Monaco", "Courier New"};
  struct Case {
    std::vector<std::string> installed;
    std::optional<std::string_view> preferred;
    std::string want;
  };
  for (const Case& c : {
           // The cases cover a preferred family that is installed, then falling back to the first
           // and to the second candidate. After them, "menlo" does not match "Menlo", as case
           // counts, and an empty list ends at the system name. In the last, Menlo is installed
           // but neither preferred nor a candidate, so Monaco is chosen.
           Case{{"Inter", "Menlo", "Monaco"}, "Menlo", "Menlo"},
           Case{{"Inter", "Monaco", "Courier New"}, "Menlo", "Monaco"},
           Case{{"Courier New"}, "Menlo", "Courier New"},
           Case{{"Inter", "menlo"}, "Menlo", ".SystemUIFont"},
           Case{{}, "Menlo", ".SystemUIFont"},
           Case{{"Monaco", "Menlo"}, std::nullopt, "Monaco"},
       }) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(first_installed(c.preferred, candidates, c.installed), c.want);
  }
}

TEST(DefaultFonts, DefaultsResolveToInstalledFamiliesAndCodeStaysMonospaced) {
  Kit kit;
  const Theme& t = kit.theme();
  // This machine's UI family stands for ".SystemUIFont".
  EXPECT_EQ(t.font_family, "Inter");
  uifw::TextSystem& text = kit.cx().text_system();
  const auto id = text.font_id(font(t.mono_font_family));
  // If the text system had substituted another family, the name it reports would differ from the
  // one asked for.
  EXPECT_EQ(text.family_name(id), t.mono_font_family);
  const auto advance = [&](char32_t c) { return text.advance(id, uifw::Pixels(13), c).value; };
  // Without this, a font that reports zero for every glyph would pass the equal-width checks
  // below.
  EXPECT_GT(advance(U'i'), 0.0f);
  // A narrow and a wide letter take the same width only in a monospaced font.
  EXPECT_EQ(advance(U'i'), advance(U'W'));
  EXPECT_EQ(advance(U'.'), advance(U'm'));
  EXPECT_EQ(t.mono_font_family,
            plume_component::theme::mono_font::installed_default_mono_font_family(kit.cx()));
  EXPECT_EQ(BaseTheme::global(kit.cx()).tokens.typography.mono_font_family, t.mono_font_family);
}

TEST(DefaultFonts, OnlyTheDefaultNamesAreReplaced) {
  Kit kit;
  // Copied now, because the loop below changes the theme. It is what the default name "Menlo"
  // resolves to on this machine.
  const std::string machine_mono = kit.theme().mono_font_family;
  struct Case {
    std::string json;
    std::string font, mono;
  };
  for (const Case& c : {
           Case{R"({"name": "A", "font.family": "Noto Serif", "mono_font.family": "Menlo"})",
                "Noto Serif", machine_mono},
           Case{R"({"name": "B", "font.family": ".SystemUIFont", "mono_font.family": "Hack"})",
                "Inter", "Hack"},
       }) {
    SCOPED_TRACE(c.json);
    // A fresh capture for each case, so lines logged by the first cannot satisfy or break the
    // checks of the second.
    LogCapture log;
    Theme::global_mut(kit.cx()).light_theme = config(c.json);
    Theme::change(ThemeMode::Light, nullptr, kit.cx());
    EXPECT_EQ(kit.theme().font_family, c.font);
    EXPECT_EQ(kit.theme().mono_font_family, c.mono);
    // The monospace family was chosen once; choosing it again logs nothing.
    EXPECT_EQ(log.text().find("Monospace font"), std::string::npos);
    // The UI font line must appear exactly when a name was resolved: not in case A, which names
    // Noto Serif, but in case B, which asks for the system font.
    EXPECT_EQ(log.text().find("UI font") != std::string::npos, c.font == "Inter");
  }
}

// ---- Registry

TEST(ThemeRegistry, InitHoldsTheBuiltInDefaultsByModeAndName) {
  Kit kit(false);
  const ThemeRegistry& r = kit.reg();
  ASSERT_EQ(r.default_themes.size(), 2u);
  EXPECT_EQ(r.default_light_theme()->name, "Default Light");
  EXPECT_EQ(r.default_dark_theme()->name, "Default Dark");
  ASSERT_EQ(r.themes_by_name.size(), 2u);
  // Compares pointers, so the lookup by name and the lookup by mode must lead to the same config
  // object.
  EXPECT_EQ(r.themes_by_name.at("Default Light"), r.default_light_theme());
  EXPECT_EQ(r.themes_by_name.at("Default Dark"), r.default_dark_theme());
}

TEST(ThemeRegistry, TheLastConfigOfAModeIsItsDefault) {
  const auto r = registry::read_theme_registry(R"({"name": "s", "themes": [
      {"name": "A", "mode": "light", "is_default": true},
      {"name": "B", "mode": "light", "is_default": false}]})");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  // The later entry replaces the earlier one of the same mode, and is_default has no say: A is
  // marked as default, yet B is taken.
  EXPECT_EQ(r->default_light_theme()->name, "B");
  // The name map is left with the winner of each mode, so A cannot be found by name either.
  EXPECT_EQ(r->themes_by_name.size(), 1u);
  EXPECT_FALSE(r->themes_by_name.contains("A"));
  // The set has no dark theme, and asking for one ends the process. The death test runs the call
  // in a child process and matches the message on its error output.
  EXPECT_DEATH(r->default_dark_theme(), "no entry found for key");
  EXPECT_FALSE(registry::read_theme_registry("{").ok());
}

TEST(ThemeRegistry, AChangedRegistryReappliesTheTheme) {
  Kit kit;
  uifw::TestWindow window(
      kit.t, kit.cx().open_window(uifw::WindowOptions{}, [](uifw::Window&, uifw::App& cx) {
        return cx.new_entity<Probe>(Probe{});
      }));
  window.run_until_parked();
  // Reads the count of drawn frames inside a window update, so the test can compare it before and
  // after the reload.
  const auto frames = [&] {
    return window.update([](uifw::Window& w, uifw::App&) { return w.frames_drawn(); });
  };
  const uint64_t before = frames();

  LogCapture log;
  // Init's own filling of the registry did not call the observer.
  kit.t.run_until_parked();
  EXPECT_EQ(log.text().find("Reload active theme"), std::string::npos);

  // The registry gets a new config under the light name; the theme takes it.
  const auto replacement = config(R"({"name": "Default Light", "mode": "light", "radius": 2})");
  // The name is the link: the active light config is called "Default Light", so putting another
  // object under that name is enough for the theme to pick it up.
  kit.cx().update_global<ThemeRegistry>(
      [&](ThemeRegistry& r, uifw::App&) { r.themes_by_name["Default Light"] = replacement; });
  // The application's queued work goes first, so the observer has reapplied the theme by the time
  // the window is given its turn to draw.
  kit.t.run_until_parked();
  window.run_until_parked();
  EXPECT_EQ(kit.theme().light_theme, replacement);
  EXPECT_EQ(kit.theme().dark_theme, kit.reg().default_dark_theme());
  EXPECT_EQ(kit.theme().mode, ThemeMode::Light);
  EXPECT_EQ(kit.theme().radius, 2);
  EXPECT_NE(log.text().find("info plume_component::theme::registry: Reload active theme: "
                            "\"Default Light\""),
            std::string::npos)
      << log.text();
  // The reload must redraw the window, and do so with a single frame.
  EXPECT_EQ(frames(), before + 1);
}

} // namespace
