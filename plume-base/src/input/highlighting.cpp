/*
 * Completes an editor style by filling each unset colour from the theme, either one passed in or
 * the app's global one.
 */
#include "plume_base/input/highlighting.h"

#include "plume_base/theme.h"
#include "uifw/check.h"

namespace plume_base::input::highlighting {

void stop_if_borrowed(bool borrowed) {
  uifw::check(!borrowed, "already borrowed");
}

InputEditorStyle InputEditorStyle::resolved(const theme_tokens::ColorTokens& theme) const {
  // Zero alpha means unset, so a fully transparent colour cannot be chosen.
  auto own_or = [](uifw::Hsla own, uifw::Hsla fallback) { return own.a != 0.0f ? own : fallback; };
  InputEditorStyle r = *this;
  r.foreground = own_or(foreground, theme.foreground);
  r.muted_foreground = own_or(muted_foreground, theme.muted_foreground);
  r.background = own_or(background, theme.background);
  r.indent_guide = own_or(indent_guide, theme.border);
  uifw::Hsla accent = theme.accent;
  accent.a = 0.4f;
  r.selection = own_or(selection, accent);
  // Uses the resolved foreground, so a custom text colour carries over to the cursor.
  r.cursor = own_or(cursor, r.foreground);
  return r;
}

InputEditorStyle InputEditorStyle::resolved(const uifw::App& cx) const {
  return resolved(theme::Theme::global(cx).tokens.colors);
}

} // namespace plume_base::input::highlighting
