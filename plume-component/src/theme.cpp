/*
 * Keeps one application-wide theme and carries changes to it into the base layer and the open
 * windows. A change edits the global theme inside a shared helper, which reconciles tokens with
 * colours, optionally applies the config of the current mode and resolves fonts, then publishes a
 * derived base theme and refreshes the windows. The theme must exist before it is edited:
 * switching the mode creates it when missing, while setting the scrollbar mode expects it to be
 * there. The base theme is rebuilt from scratch at each sync.
 */
#include "plume_component/theme.h"

#include <chrono>

#include "plume_base/plot.h"
#include "plume_base/theme.h"
#include "plume_component/text.h"
#include "plume_component/theme/mono_font.h"
#include "plume_component/theme/registry.h"
#include "plume_component/theme/system_font.h"
#include "uifw/check.h"
#include "uifw/platform.h"
#include "uifw/window.h"

namespace plume_component::theme {

namespace {

using plume_base::motion::Spring;
using plume_base::motion::Transition;
using plume_base::plot::PlotMotion;
using plume_base::plot::PlotTheme;
using plume_base::theme_tokens::SemanticThemeTokens;
using plume_base::theme_tokens::ShadowTokens;
using plume_base::theme_tokens::TypographyTokens;
namespace base = plume_base;

// Creates the global on first use, from the registry's default configs.
void ensure_global(uifw::App& cx) {
  if (cx.has_global<Theme>())
    return;
  // The default theme holds two empty configs, so the registry's are put in before the global is
  // set; their values reach the colours and fonts only when apply_config runs.
  Theme theme = Theme::make_default();
  const auto& registry = registry::ThemeRegistry::global(cx);
  theme.light_theme = registry.default_light_theme();
  theme.dark_theme = registry.default_dark_theme();
  cx.set_global(std::move(theme));
}

// The sequence every change runs: make the change, bring tokens and colours back into step,
// re-apply the mode's config and resolve the fonts (when `apply`), sync the base layer and
// redraw every window.
template <class Change> void update(uifw::App& cx, bool apply, Change change) {
  {
    Theme& theme = Theme::global_mut(cx);
    // Both copies must be taken before the change runs, since reconcile is given the state from
    // before it.
    const ThemeColor previous_colors = theme.colors;
    const ThemeTokens previous_tokens = theme.tokens;
    change(theme);
    theme.tokens.reconcile(theme.colors, previous_colors, previous_tokens);
    if (apply)
      theme.apply_config(theme.mode == ThemeMode::Dark ? theme.dark_theme : theme.light_theme);
  }
  if (apply) {
    // Fonts come after apply_config, which may just have written new family names, and before
    // sync_base, which copies those names into the base theme.
    system_font::resolve_default_font(cx);
    mono_font::resolve_default_mono_font(cx);
  }
  Theme::sync_base(cx);
  for (const uifw::WindowHandle window : cx.windows())
    cx.update_window(window, [](uifw::Window& w, uifw::App&) { w.refresh(); });
}

base::scrollbar::ScrollbarThumbStyle thumb(const Theme& t, const color::Background& fill) {
  base::scrollbar::ScrollbarThumbStyle style;
  style.corner_radius = uifw::Pixels(t.radius);
  style.fill = color::to_fill(fill);
  return style;
}

} // namespace

// The two configs start empty but not null, because apply_config dereferences the one it is given.
// The highlight theme starts as the light one whatever the colours are.
Theme Theme::from(const ThemeColor& colors) {
  Theme t;
  t.colors = colors;
  t.tokens = ThemeTokens::from(colors);
  t.mono_font_family = TypographyTokens{}.mono_font_family;
  t.light_theme = std::make_shared<const ThemeConfig>();
  t.dark_theme = std::make_shared<const ThemeConfig>();
  t.highlight_theme = HighlightTheme::default_light();
  t.motion = motion::MotionTokens::make_default();
  return t;
}

Theme Theme::make_default() {
  return from(ThemeColor{});
}

// Optional settings the config leaves out keep their present value: if the light config set
// font_size to 14 and the dark one has none, switching to dark stays at 14. The config is taken by
// value so that c stays valid while the slot holding it is reassigned.
void Theme::apply_config(std::shared_ptr<const ThemeConfig> config) {
  const ThemeConfig& c = *config;
  if (c.highlight)
    highlight_theme = std::make_shared<const HighlightTheme>(c.name, c.mode, *c.highlight);
  const auto builtin = c.mode == ThemeMode::Dark ? ThemeColor::dark() : ThemeColor::light();
  if (c.font_size)
    font_size = *c.font_size;
  if (c.font_family)
    font_family = *c.font_family;
  if (c.mono_font_family)
    mono_font_family = *c.mono_font_family;
  if (c.mono_font_size)
    mono_font_size = *c.mono_font_size;
  if (c.radius)
    radius = static_cast<float>(*c.radius);
  if (c.radius_lg)
    radius_lg = static_cast<float>(*c.radius_lg);
  if (c.shadow)
    shadow = *c.shadow;
  tokens = colors.apply_config(c, *builtin);
  // The mode follows the config, not the slot it came from, and the config is then stored in the
  // slot of that mode.
  mode = c.mode;
  (c.mode == ThemeMode::Dark ? dark_theme : light_theme) = std::move(config);
}

void Theme::change(ThemeMode mode, uifw::Window*, uifw::App& cx) {
  ensure_global(cx);
  update(cx, true, [mode](Theme& t) { t.mode = mode; });
}

void Theme::sync_system_appearance(uifw::Window*, uifw::App& cx) {
  // The desktop reports one appearance for the application and all its windows.
  const bool dark =
      uifw::platform(cx).desktop_settings().appearance == uifw::WindowAppearance::Dark;
  change(dark ? ThemeMode::Dark : ThemeMode::Light, nullptr, cx);
}

void Theme::set_scrollbar_mode(uint8_t mode, uifw::App& cx) {
  update(cx, false, [mode](Theme& t) { t.scrollbar_mode = mode; });
}

void Theme::sync_base(uifw::App& cx) {
  const Theme& t = global(cx);
  const motion::MotionTokens& m = t.motion;
  base::theme::Theme b;
  b.tokens = t.semantic_tokens();

  PlotMotion plot = PlotMotion::make_default();
  plot.spring = Spring{m.duration_fast, 1.0f, 0.001f, true}.with_epsilon(0.1f);
  // Enter and exit follow the theme's fast duration, while the appear animation runs a fixed
  // second on its own curve.
  plot =
      plot.with_enter(Transition::with_duration(m.duration_fast).with_easing(m.enter_curve))
          .with_exit(Transition::with_duration(m.duration_fast).with_easing(m.exit_curve))
          .with_appear(Transition::with_duration(std::chrono::seconds(1)).ease(plot_appear_easing));
  b.plot = PlotTheme{}.with_motion(std::move(plot));

  b.scrollbar_track.background = t.colors.scrollbar_background;
  // Hover and active are copied before the border line below, so only the active track gets that
  // border colour.
  b.scrollbar_track_hover = b.scrollbar_track;
  b.scrollbar_track_active = b.scrollbar_track;
  b.scrollbar_track_active.border_color = t.colors.border;
  b.scrollbar_thumb = thumb(t, t.tokens.scrollbar_thumb_background.fill);
  b.scrollbar_thumb_hover = thumb(t, t.tokens.scrollbar_thumb_hover_background.fill);
  b.scrollbar_thumb_active = b.scrollbar_thumb_hover;
  using std::chrono::milliseconds;
  b.scrollbar_timings = {std::chrono::seconds(2), milliseconds(300), milliseconds(500),
                         milliseconds(300)};
  b.scrollbar_slide = false;
  b.scrollbar_slide_on_thumb_hover = t.scrollbar_mode == 1;
  b.scrollbar_show_mode = t.scrollbar_mode;

  b.border = t.colors.border;
  b.drag_border = t.colors.drag_border;
  b.mode = static_cast<uint8_t>(t.mode);
  cx.set_global(std::move(b));
  // Every text view takes its look from the theme just synced.
  text::install_text_view_defaults(global(cx), cx);
}

SemanticThemeTokens Theme::semantic_tokens() const {
  SemanticThemeTokens s;
  s.shadows = shadow ? ShadowTokens::elevations(transparent.alpha(0.18f)) : ShadowTokens{};
  s.typography = typography_tokens();
  s.colors = {
      .background = colors.background,
      .foreground = colors.foreground,
      .popover = colors.popover_background,
      .popover_foreground = colors.popover_foreground,
      .primary = colors.primary_background,
      .primary_foreground = colors.primary_foreground,
      .secondary = colors.secondary_background,
      .secondary_foreground = colors.secondary_foreground,
      .muted = colors.muted_background,
      .muted_foreground = colors.muted_foreground,
      .accent = colors.accent_background,
      .accent_foreground = colors.accent_foreground,
      .danger = colors.danger_background,
      .danger_foreground = colors.danger_foreground,
      .border = colors.border,
      .input = colors.input_border,
      .ring = colors.ring,
      .selection = colors.selection_background,
  };
  s.radius_none = 0;
  // With radius 6, small is 3 and extra large is 12; radius_lg is set on its own and does not
  // scale with them.
  s.radius_sm = radius * 0.5f;
  s.radius_md = radius;
  s.radius_lg = radius_lg;
  s.radius_xl = radius * 2.0f;
  // A theme with square corners keeps them here too: radius 0 gives 0, and any other radius gives
  // 9999.
  s.radius_full = radius == 0.0f ? radius : 9999.0f;
  return s; // the spacing scale is fixed
}

TypographyTokens Theme::typography_tokens() const {
  TypographyTokens t;
  t.font_family = font_family;
  t.mono_font_family = mono_font_family;
  t.base.size = font_size;
  t.code.size = mono_font_size;
  return t;
}

const Theme& Theme::global(const uifw::App& cx) {
  return cx.global<Theme>();
}

Theme& Theme::global_mut(uifw::App& cx) {
  uifw::check(cx.has_global<Theme>(), "the theme has not been created");
  return cx.global_mut<Theme>();
}

// Computes 1 - (1 - t)^4, fast at first and slow at the end: 0 gives 0, 0.5 gives 0.9375 and 1
// gives 1.
float plot_appear_easing(float t) {
  const float u = 1.0f - t;
  float v = u * u;
  v = v * v;
  return 1.0f - v;
}

} // namespace plume_component::theme
