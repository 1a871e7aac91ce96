/*
 * Picks the foreground, border and background colours of a diagnostic from the theme's highlight
 * status colours, with the theme's base colours behind them. One helper gathers the optional
 * colours and the base for a severity, and each public function then applies its own order of
 * fallbacks. The overloads that take the app use the global theme.
 */
#include "plume_component/highlighter/diagnostic_styles.h"

#include <algorithm>
#include <optional>

#include "plume_component/theme.h"

namespace plume_component::highlighter::diagnostic_styles {

namespace {

struct StatusOf {
  std::optional<uifw::Hsla> color, background, border;
  uifw::Hsla base;
};

StatusOf status_of(Severity severity, const theme::Theme& theme) {
  const registry::StatusColors* s =
      theme.highlight_theme ? &theme.highlight_theme->highlight.status : nullptr;
  // A default set stands in when there is no highlight theme, so the switch needs no null test.
  const registry::StatusColors none{};
  if (!s)
    s = &none;
  switch (severity) {
  case Severity::Error:
    return {s->error, s->error_background, s->error_border, theme.colors.base_red};
  case Severity::Warning:
    return {s->warning, s->warning_background, s->warning_border, theme.colors.base_yellow};
  case Severity::Information:
    return {s->info, s->info_background, s->info_border, theme.colors.base_blue};
  case Severity::Hint:
    // Hint leaves the switch for the final return, which also covers a value outside the
    // enumerators.
    break;
  }
  return {s->hint, s->hint_background, s->hint_border, theme.colors.base_cyan};
}

} // namespace

uifw::Hsla diagnostic_foreground(Severity severity, const theme::Theme& theme) {
  const StatusOf s = status_of(severity, theme);
  return s.color.value_or(s.base);
}

uifw::Hsla diagnostic_border(Severity severity, const theme::Theme& theme) {
  const StatusOf s = status_of(severity, theme);
  // A missing border takes the status colour before the base colour.
  return s.border.value_or(s.color.value_or(s.base));
}

uifw::Hsla diagnostic_background(Severity severity, const theme::Theme& theme) {
  const StatusOf s = status_of(severity, theme);
  if (s.background)
    return *s.background;
  const uifw::Hsla bg = theme.colors.background;
  const uifw::Rgba b = bg.to_rgba();
  // Only the colour channels of this tint are read below; the weights do the blending, so a
  // background channel of 0.5 and a tint of 1.0 give 0.6.
  const uifw::Rgba t = diagnostic_foreground(severity, theme).alpha(0.2f).to_rgba();
  const uifw::Rgba mixed{0.8f * b.r + 0.2f * t.r, 0.8f * b.g + 0.2f * t.g, 0.8f * b.b + 0.2f * t.b,
                         bg.a};
  uifw::Hsla out = mixed.to_hsla();
  // The result keeps the background's own alpha.
  out.a = bg.a;
  return out;
}

uifw::Hsla diagnostic_foreground(Severity severity, const uifw::App& cx) {
  return diagnostic_foreground(severity, theme::Theme::global(cx));
}
uifw::Hsla diagnostic_background(Severity severity, const uifw::App& cx) {
  return diagnostic_background(severity, theme::Theme::global(cx));
}
uifw::Hsla diagnostic_border(Severity severity, const uifw::App& cx) {
  return diagnostic_border(severity, theme::Theme::global(cx));
}

} // namespace plume_component::highlighter::diagnostic_styles
