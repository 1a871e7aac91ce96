// The application's own accent colours for agent activity, success, warning and danger marks:
// fixed for dark and for light appearance, whatever colours the loaded theme has.
#pragma once

#include "uifw/color.h"

namespace kelmo::views::tokens {

// True while the application appearance is dark; the theme sync sets it (UI thread only).
// False until then, so the light values come first.
inline bool DARK = false;

uifw::Hsla ai();
uifw::Hsla ok();
uifw::Hsla warn();
uifw::Hsla danger();

} // namespace kelmo::views::tokens
