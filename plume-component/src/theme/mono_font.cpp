/*
 * Makes sure the theme's default monospace family is one that is installed. The entry point,
 * resolve_default_mono_font, acts only while the global theme still holds the built-in token
 * value, and takes its replacement from a search that runs once per process. That search goes from
 * the built-in family through kMonoCandidates to the system UI font.
 */
#include "plume_component/theme/mono_font.h"

#include <algorithm>
#include <mutex>

#include <spdlog/spdlog.h>

#include "plume_base/theme_tokens.h"
#include "plume_component/theme.h"
#include "plume_component/theme/system_font.h"
#include "quoted.h"

namespace plume_component::theme::mono_font {

namespace {

std::string default_mono_family() {
  return plume_base::theme_tokens::TypographyTokens{}.mono_font_family;
}

} // namespace

std::string first_installed(std::optional<std::string_view> preferred,
                            std::span<const std::string_view> candidates,
                            std::span<const std::string> installed) {
  const auto has = [&](std::string_view name) {
    return std::find(installed.begin(), installed.end(), name) != installed.end();
  };
  // With no installed names known, even the preferred family cannot be confirmed, so the system
  // font is the answer.
  if (installed.empty())
    return system_font::kSystemUiFont;
  if (preferred && has(*preferred))
    return std::string(*preferred);
  for (const std::string_view c : candidates)
    if (has(c))
      return std::string(c);
  return system_font::kSystemUiFont;
}

// Only the first call searches and may warn; later calls return the stored family, so fonts added
// afterwards go unnoticed.
const std::string& installed_default_mono_font_family(uifw::App& cx) {
  static std::once_flag once;
  static std::string family;
  std::call_once(once, [&] {
    const std::string preferred = default_mono_family();
    family = first_installed(preferred, kMonoCandidates, system_font::installed_font_names(cx));
    if (family != preferred)
      spdlog::warn("plume_component::theme::mono_font: Monospace font {} is not installed, using "
                   "{} instead.",
                   quoted(preferred), quoted(family));
  });
  return family;
}

void resolve_default_mono_font(uifw::App& cx) {
  // A family chosen by a config differs from the token value and is left alone.
  if (Theme::global(cx).mono_font_family != default_mono_family())
    return;
  const std::string& family = installed_default_mono_font_family(cx);
  Theme::global_mut(cx).mono_font_family = family;
}

} // namespace plume_component::theme::mono_font
