/*
 * Replaces the theme's generic UI font name with the concrete family that the text system resolves
 * it to. The theme changes only if it still holds the generic name and the resolved family is
 * among the installed fonts.
 */
#include "plume_component/theme/system_font.h"

#include <algorithm>
#include <mutex>

#include <spdlog/spdlog.h>

#include "plume_component/theme.h"
#include "quoted.h"
#include "uifw/app.h"
#include "uifw/text.h"

namespace plume_component::theme::system_font {

const std::vector<std::string>& installed_font_names(uifw::App& cx) {
  static std::once_flag once;
  static std::vector<std::string> names;
  // The list is read once per process, so fonts added later are not seen.
  std::call_once(once, [&] { names = cx.text_system().all_font_names(); });
  return names;
}

void resolve_default_font(uifw::App& cx) {
  if (Theme::global(cx).font_family != kSystemUiFont)
    return;
  const auto& installed = installed_font_names(cx);
  if (installed.empty())
    return;
  uifw::TextSystem& text = cx.text_system();
  uifw::Font system_ui;
  system_ui.family = kSystemUiFont;
  const std::string family = text.family_name(text.font_id(system_ui));
  if (family.empty() || family == kSystemUiFont)
    return;
  // The match is exact, including case; otherwise the theme keeps the generic name.
  if (std::find(installed.begin(), installed.end(), family) == installed.end())
    return;
  spdlog::info("plume_component::theme::system_font: UI font {} resolves to {}, naming it on the "
               "theme.",
               quoted(kSystemUiFont), quoted(family));
  Theme::global_mut(cx).font_family = family;
}

} // namespace plume_component::theme::system_font
