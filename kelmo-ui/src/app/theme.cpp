/*
 * Applies the dark or light theme named by KELMO_THEME, or follows the system for any other value
 * or none, then copies the resulting mode into views::tokens::DARK, so the copy must come last.
 */
#include "kelmo/app/theme.h"

#include "kelmo/views/tokens.h"
#include "plume_component/theme.h"

#include <cstdlib>
#include <string_view>

namespace kelmo::app {

void sync_theme(uifw::Window* window, uifw::App& cx) {
  using plume_component::theme::Theme;
  using plume_component::theme::ThemeMode;
  const char* fixed = std::getenv("KELMO_THEME");
  const std::string_view mode = fixed ? fixed : "";
  if (mode == "dark")
    Theme::change(ThemeMode::Dark, window, cx);
  else if (mode == "light")
    Theme::change(ThemeMode::Light, window, cx);
  else
    Theme::sync_system_appearance(window, cx);
  views::tokens::DARK = Theme::global(cx).mode == ThemeMode::Dark;
}

} // namespace kelmo::app
