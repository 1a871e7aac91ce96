// The theme registry: the built-in theme configs by mode and by name, an application global;
// and the built-in default colour sets and highlight themes, one pair per mode.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "keel/result.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme/theme.h"
#include "plume_component/theme/theme_color.h"

namespace uifw {
class App;
}

namespace plume_component::theme::schema {
struct ThemeConfig;
}

namespace plume_component::theme::registry {

using ConfigHandle = std::shared_ptr<const schema::ThemeConfig>;

struct ThemeRegistry {
  std::map<ThemeMode, ConfigHandle> default_themes;   // at most one config per mode
  std::map<std::string, ConfigHandle> themes_by_name; // the configs of default_themes

  // The registry global; stops when `init` has not run.
  static const ThemeRegistry& global(const uifw::App& cx);
  // The default config of a mode; a mode without one stops with "no entry found for key".
  const ConfigHandle& default_light_theme() const;
  const ConfigHandle& default_dark_theme() const;
};

// The registry of a theme text: every config becomes the default of its mode, whatever its
// "is_default" says, and a later config of a mode replaces an earlier one.
keel::Result<ThemeRegistry> read_theme_registry(std::string_view theme_set);

// Installs the registry of the built-in theme set and observes it for the application's life:
// each later change points the theme's configs at the registry's configs of the same names and
// re-applies the theme. Once, at the kit's start-up, before the theme is created.
void init(uifw::App& cx);

struct DefaultTheme {
  std::shared_ptr<const theme_color::ThemeColor> colors;
  std::shared_ptr<const highlighter::registry::HighlightTheme> highlight;
};

using DefaultThemeColors = std::map<ThemeMode, DefaultTheme>;

// Builds the table from a theme text: each config applied to an all-zero colour set with an
// all-zero fallback set, with a highlight theme of the config's name, mode and "highlight"
// (the empty style without one). A later config of a mode replaces an earlier one.
keel::Result<DefaultThemeColors> read_default_theme_colors(std::string_view theme_set);

// The table of the built-in theme set, built once on first use; a defect in the built-in
// set stops the program.
const DefaultThemeColors& default_theme_colors();

} // namespace plume_component::theme::registry
