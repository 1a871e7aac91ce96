/*
 * Turns the built-in theme set into two tables: configs by mode and by name, held as an app
 * global, and resolved colours with highlight styles by mode, held in a function static. init
 * fills the global and then observes it, so that a later change to the registry re-applies the
 * active theme. The colour accessors at the end use only the static table and need no app. A
 * built-in set that cannot be read ends in fatal.
 */
#include "plume_component/theme/registry.h"

#include <spdlog/spdlog.h>

#include "plume_component/theme.h"
#include "plume_component/theme/schema.h"
#include "quoted.h"
#include "theme/builtin.h"
#include "uifw/app.h"

namespace plume_component::theme::registry {

using highlighter::registry::HighlightTheme;
using theme_color::ThemeColor;

keel::Result<DefaultThemeColors> read_default_theme_colors(std::string_view theme_set) {
  auto set = schema::read_theme_set(theme_set);
  if (!set)
    return std::move(set).error();
  DefaultThemeColors table;
  // Serves as the fallback set, so a key that a config omits and whose rule is "default" gets the
  // value-initialised colour.
  const ThemeColor zero{};
  for (const schema::ThemeConfig& config : set->themes) {
    auto colors = std::make_shared<ThemeColor>();
    // Only the colours written into *colors are kept here; the returned tokens are dropped.
    colors->apply_config(config, zero);
    auto highlight = std::make_shared<HighlightTheme>();
    highlight->name = config.name;
    highlight->appearance = config.mode;
    if (config.highlight)
      highlight->highlight = *config.highlight;
    // A later config of the same mode replaces the earlier one: of two dark themes, the second
    // stays.
    table[config.mode] = {std::move(colors), std::move(highlight)};
  }
  return table;
}

const DefaultThemeColors& default_theme_colors() {
  // The static initialiser runs on the first call only, and the returned reference stays valid
  // afterwards.
  static const DefaultThemeColors table = [] {
    constexpr std::string_view kFailure = "Failed to parse themes/default.json";
    auto t = read_default_theme_colors(builtin_data("themes/default.json", kFailure));
    if (!t)
      fatal(std::string(kFailure) + ": " + t.error().to_string());
    return std::move(*t);
  }();
  return table;
}

const ThemeRegistry& ThemeRegistry::global(const uifw::App& cx) {
  return cx.global<ThemeRegistry>();
}

namespace {

const ConfigHandle& default_of(const ThemeRegistry& registry, ThemeMode mode) {
  const auto it = registry.default_themes.find(mode);
  if (it == registry.default_themes.end())
    fatal("no entry found for key");
  return it->second;
}

// Re-applies the theme with the registry's configs of the names the theme holds.
void reload(uifw::App& cx) {
  if (!cx.has_global<Theme>())
    return;
  const Theme& theme = Theme::global(cx);
  const ThemeMode mode = theme.mode;
  // The names are copied because the assignments below replace the handles they are read from, and
  // the log line still needs them.
  const std::string light_name = theme.light_theme->name;
  const std::string dark_name = theme.dark_theme->name;
  const auto& by_name = ThemeRegistry::global(cx).themes_by_name;
  // A name the registry does not hold leaves the theme's present config in place.
  if (const auto it = by_name.find(light_name); it != by_name.end())
    Theme::global_mut(cx).light_theme = it->second;
  if (const auto it = by_name.find(dark_name); it != by_name.end())
    Theme::global_mut(cx).dark_theme = it->second;
  spdlog::info("plume_component::theme::registry: Reload active theme: {}",
               quoted(mode == ThemeMode::Dark ? dark_name : light_name));
  // The change redraws every window.
  Theme::change(mode, nullptr, cx);
}

} // namespace

const ConfigHandle& ThemeRegistry::default_light_theme() const {
  return default_of(*this, ThemeMode::Light);
}

const ConfigHandle& ThemeRegistry::default_dark_theme() const {
  return default_of(*this, ThemeMode::Dark);
}

keel::Result<ThemeRegistry> read_theme_registry(std::string_view theme_set) {
  auto set = schema::read_theme_set(theme_set);
  if (!set)
    return std::move(set).error();
  ThemeRegistry registry;
  for (schema::ThemeConfig& config : set->themes) {
    // Taken out first, because the next statement moves the config away.
    const ThemeMode mode = config.mode;
    registry.default_themes[mode] = std::make_shared<const schema::ThemeConfig>(std::move(config));
  }
  // Names come from the configs left in default_themes: with two light themes A and B, in that
  // order, only B can be found by name. Both maps share one config object.
  for (const auto& [mode, config] : registry.default_themes)
    registry.themes_by_name[config->name] = config;
  return registry;
}

void init(uifw::App& cx) {
  cx.update([](uifw::App& cx) {
    cx.set_global(ThemeRegistry{});
    constexpr std::string_view kFailure = "failed to parse default theme.";
    auto registry = read_theme_registry(builtin_data("themes/default.json", kFailure));
    if (!registry)
      fatal(std::string(kFailure) + ": " + registry.error().to_string());
    cx.global_mut<ThemeRegistry>() = std::move(*registry);
    cx.observe_global<ThemeRegistry>(reload).detach();
  });
}

namespace {

// Shared by the accessors below; a mode the built-in set does not contain is fatal.
const DefaultTheme& entry(ThemeMode mode) {
  const auto& table = default_theme_colors();
  const auto it = table.find(mode);
  if (it == table.end())
    fatal("no entry found for key");
  return it->second;
}

} // namespace
} // namespace plume_component::theme::registry

namespace plume_component::theme::theme_color {

// The handle shares the table's colours, so no copy is made per call.
std::shared_ptr<const ThemeColor> ThemeColor::light() {
  return registry::entry(ThemeMode::Light).colors;
}

std::shared_ptr<const ThemeColor> ThemeColor::dark() {
  return registry::entry(ThemeMode::Dark).colors;
}

} // namespace plume_component::theme::theme_color

namespace plume_component::highlighter::registry {

std::shared_ptr<const HighlightTheme> HighlightTheme::default_light() {
  return theme::registry::entry(theme::ThemeMode::Light).highlight;
}

} // namespace plume_component::highlighter::registry
