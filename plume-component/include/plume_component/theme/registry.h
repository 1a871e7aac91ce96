// The built-in default colour sets and highlight themes, one pair per mode.
#pragma once

#include <map>
#include <memory>
#include <string_view>

#include "kelmo_core/result.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme/theme.h"
#include "plume_component/theme/theme_color.h"

namespace plume_component::theme::registry {

struct DefaultTheme {
  std::shared_ptr<const theme_color::ThemeColor> colors;
  std::shared_ptr<const highlighter::registry::HighlightTheme> highlight;
};

using DefaultThemeColors = std::map<ThemeMode, DefaultTheme>;

// Builds the table from a theme text: each config applied to an all-zero colour set with an
// all-zero fallback set, with a highlight theme of the config's name, mode and "highlight"
// (the empty style without one). A later config of a mode replaces an earlier one.
kelmo_core::Result<DefaultThemeColors> read_default_theme_colors(std::string_view theme_set);

// The table of the built-in theme set, built once on first use; a defect in the built-in
// set stops the program.
const DefaultThemeColors& default_theme_colors();

} // namespace plume_component::theme::registry
