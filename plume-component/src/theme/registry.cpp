#include "plume_component/theme/registry.h"

#include "plume_component/theme/schema.h"
#include "theme/builtin.h"

namespace plume_component::theme::registry {

using highlighter::registry::HighlightTheme;
using theme_color::ThemeColor;

kelmo_core::Result<DefaultThemeColors> read_default_theme_colors(std::string_view theme_set) {
  auto set = schema::read_theme_set(theme_set);
  if (!set)
    return std::move(set).error();
  DefaultThemeColors table;
  const ThemeColor zero{};
  for (const schema::ThemeConfig& config : set->themes) {
    auto colors = std::make_shared<ThemeColor>();
    colors->apply_config(config, zero);
    auto highlight = std::make_shared<HighlightTheme>();
    highlight->name = config.name;
    highlight->appearance = config.mode;
    if (config.highlight)
      highlight->style = *config.highlight;
    table[config.mode] = {std::move(colors), std::move(highlight)};
  }
  return table;
}

const DefaultThemeColors& default_theme_colors() {
  static const DefaultThemeColors table = [] {
    constexpr std::string_view kFailure = "Failed to parse themes/default.json";
    auto t = read_default_theme_colors(builtin_data("themes/default.json", kFailure));
    if (!t)
      fatal(std::string(kFailure) + ": " + t.error().to_string());
    return std::move(*t);
  }();
  return table;
}

namespace {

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
