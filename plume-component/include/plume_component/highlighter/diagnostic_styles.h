// The colours a diagnostic is shown in, by severity: its text, background and border. They come
// from the status colours of the theme's highlight theme ("error", "error.background",
// "error.border", ...) and, where those are unset, from the theme's base colour of the severity
// (red, yellow, blue, cyan) and its background.
#pragma once

#include "plume_base/input/diagnostics.h"
#include "uifw/color.h"

namespace uifw {
class App;
}

namespace plume_component::theme {
struct Theme;
}

namespace plume_component::highlighter::diagnostic_styles {

using plume_base::input::diagnostics::Severity;

// The status colour, else the base colour.
uifw::Hsla diagnostic_foreground(Severity severity, const uifw::App& cx);
// The status background as written; else the foreground at 20 % over the theme's background,
// with the background's alpha.
uifw::Hsla diagnostic_background(Severity severity, const uifw::App& cx);
// The status border, else the status colour, else the base colour.
uifw::Hsla diagnostic_border(Severity severity, const uifw::App& cx);

// The same against a given theme.
uifw::Hsla diagnostic_foreground(Severity severity, const theme::Theme& theme);
uifw::Hsla diagnostic_background(Severity severity, const theme::Theme& theme);
uifw::Hsla diagnostic_border(Severity severity, const theme::Theme& theme);

} // namespace plume_component::highlighter::diagnostic_styles
