/*
 * Shows a key binding as a small badge such as `Ctrl+Shift+P`. The lookup functions find the
 * binding with the highest precedence for an action, either for a named context, for a focus
 * handle, or globally, and `badge` turns the result into an optional Kbd. Rendering then formats
 * the stored keystroke and, unless the frame is off, draws a box around it.
 */
#include "plume_component/kbd.h"

#include "plume_component/theme.h"
#include "plume_component/theme/color.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"
#include "uifw/window.h"

#include <array>
#include <cctype>
#include <utility>

namespace plume_component::kbd {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kKeyNames = {{
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"enter", "Enter"},
    {"escape", "Esc"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"space", "Space"},
    {"pageup", "Page Up"},
    {"pagedown", "Page Down"},
}};

// The table is searched for an exact match first, so "pageup" gives "Page Up". Names outside it
// follow the general rule: "a" gives "A" and "f5" gives "F5". An empty key stays empty.
std::string key_text(std::string_view key) {
  for (auto [name, shown] : kKeyNames)
    if (key == name)
      return std::string(shown);
  // A one-character key is upper-cased whole; any other name gets its first letter upper-cased.
  std::string out(key);
  // The cast to unsigned char is required, as std::toupper is undefined for negative values, which
  // a plain char may hold.
  if (!out.empty())
    out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Takes the lookup result as it comes, so the callers need no null check of their own.
std::optional<Kbd> badge(const uifw::KeyBinding* binding) {
  if (!binding)
    return std::nullopt;
  return Kbd::from_binding(*binding);
}

} // namespace

Kbd Kbd::from_binding(const uifw::KeyBinding& binding) {
  return Kbd(binding.keystroke);
}

// A given context is tried in the global keymap first. The window's own lookup follows when there
// is no context, no keymap or no result for that context.
std::optional<Kbd> Kbd::binding_for_action(const uifw::AnyAction& action,
                                           std::optional<std::string_view> context,
                                           const uifw::Window& window, const uifw::App& cx) {
  if (context) {
    if (const auto* keymap = cx.try_global<uifw::Keymap>())
      if (auto found = keymap->highest_precedence_binding_in(action, *context))
        return badge(*found);
  }
  return badge(window.highest_precedence_binding(action, cx));
}

std::optional<Kbd> Kbd::binding_for_action_in(const uifw::AnyAction& action,
                                              const uifw::FocusHandle& handle,
                                              const uifw::Window& window, const uifw::App& cx) {
  return badge(window.highest_precedence_binding_for(action, handle, cx));
}

// Needs no window: it asks the keymap with an empty context. Without a keymap there is no badge.
std::optional<Kbd> Kbd::global_binding_for_action(const uifw::AnyAction& action,
                                                  const uifw::App& cx) {
  const auto* keymap = cx.try_global<uifw::Keymap>();
  return keymap ? badge(keymap->highest_precedence_binding(action, {})) : std::nullopt;
}

// The order is fixed whatever the order of pressing: Ctrl, Alt, Shift, Super, then the key.
// Control and shift with "p" give "Ctrl+Shift+P".
std::string Kbd::format(const uifw::Keystroke& keystroke) {
  std::string out;
  // Writes the separator only between parts, so control with an empty key gives "Ctrl" and no
  // trailing plus.
  auto add = [&](std::string_view part) {
    if (part.empty())
      return;
    if (!out.empty())
      out += '+';
    out += part;
  };
  const uifw::Modifiers& m = keystroke.modifiers;
  if (m.control)
    add("Ctrl");
  if (m.alt)
    add("Alt");
  if (m.shift)
    add("Shift");
  if (m.platform)
    add("Super");
  add(key_text(keystroke.key));
  return out;
}

uifw::AnyElement Kbd::render(uifw::Window&, uifw::App& cx) && {
  std::string shown = format(keystroke_);
  // Without a frame the bare text is returned, and neither the outline nor `style_` has any
  // effect.
  if (!framed_)
    return uifw::text(std::move(shown));
  const theme::Theme& theme = theme::Theme::global(cx);
  uifw::Div box = uifw::div().text_color(theme.colors.muted_foreground);
  if (outline_) {
    box.border_1()
        .border_color(theme.colors.border)
        .bg(theme::color::to_fill(theme.tokens.background.fill));
  } else {
    box.bg(theme::color::to_fill(theme.tokens.muted_background.fill));
  }
  const uifw::AbsoluteLength radius = uifw::px(theme.radius / 2);
  box.py(uifw::rems(0.125f))
      .px(uifw::rems(0.25f))
      .min_w(uifw::rems(1.25f))
      .text_center()
      .rounded(radius)
      .line_height(uifw::relative(1.0f))
      .text_size(uifw::rems(0.75f))
      .whitespace_normal()
      .flex_shrink_0()
      .child(uifw::text(std::move(shown)));
  // The caller's style goes on last and so wins over the defaults set above.
  box.style().refine(style_);
  return box;
}

} // namespace plume_component::kbd
