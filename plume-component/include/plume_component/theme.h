// The application theme: the one `Theme` global of the component layer, which the kit's
// widgets and the application's views read in place while they render. Nothing observes it;
// every operation that changes it copies it into the base layer's theme and redraws every
// window. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "plume_base/theme_tokens.h"
#include "plume_component/highlighter/registry.h"
#include "plume_component/theme/motion.h"
#include "plume_component/theme/schema.h"
#include "plume_component/theme/theme.h"
#include "plume_component/theme/theme_color.h"

namespace uifw {
class App;
class Window;
} // namespace uifw

namespace plume_component::theme {

using color::Hsla;
using highlighter::registry::HighlightTheme;
using schema::ThemeConfig;
using theme_color::ThemeColor;
using theme_color::ThemeTokens;

// Defaults of the notification stack; nothing changes them.
struct NotificationSettings {
  uint8_t placement = 1; // anchor corner: 0 top-left, 1 top-right, 2 bottom-left, ...
  std::array<float, 4> margins{50, 16, 16, 16}; // top, right, bottom, left
  float width = 382;
  uint64_t max_items = 10;
  uint8_t delivery = 0; // 0 in the window, 1 as a system notification, 2 both
};

struct Theme {
  ThemeColor colors;
  ThemeTokens tokens; // always the tokens of `colors`
  ThemeMode mode = ThemeMode::Light;
  std::string font_family = ".SystemUIFont";
  float font_size = 16; // also each window's rem size
  std::string mono_font_family;
  float mono_font_size = 13;
  float radius = 6;
  float radius_lg = 8;
  bool shadow = true;
  Hsla transparent{}; // all zero, always
  std::shared_ptr<const HighlightTheme> highlight_theme;
  std::shared_ptr<const ThemeConfig> light_theme; // applied in light mode
  std::shared_ptr<const ThemeConfig> dark_theme;  // applied in dark mode
  motion::MotionTokens motion;
  NotificationSettings notification;
  float sheet_margin_top = 34;
  bool focus_ring = true;
  uint8_t scrollbar_mode = 0; // handed to the base layer's scrollbars

  // A theme with the given colours, their solid tokens, two separate empty configs, the
  // built-in light highlight theme, the default motion tokens and the defaults above.
  static Theme from(const ThemeColor& colors);
  // `from` an all-zero colour set.
  static Theme make_default();

  // Makes `config` the config of its mode and takes from it the highlight theme, the fonts,
  // sizes, radii and shadow switch it sets, its colours (derived from the built-in set of its
  // mode where it leaves them out) and its mode. Resolves no font and redraws nothing.
  void apply_config(std::shared_ptr<const ThemeConfig> config);

  // ---- Changes: each ends by syncing the base layer and redrawing every window.
  // Switches to `mode`, re-applying its config even when it is the current one. The first call
  // creates the global from the registry's default configs. `window` is not consulted.
  static void change(ThemeMode mode, uifw::Window* window, uifw::App& cx);
  // `change` to the mode of the desktop's appearance.
  static void sync_system_appearance(uifw::Window* window, uifw::App& cx);
  // Stores the scrollbar show code as given; the theme must exist.
  static void set_scrollbar_mode(uint8_t mode, uifw::App& cx);

  // Replaces the base layer's theme with one built from this global.
  static void sync_base(uifw::App& cx);
  // The base layer's design tokens for this theme.
  plume_base::theme_tokens::SemanticThemeTokens semantic_tokens() const;
  // The base layer's default type scale with this theme's fonts and base and code sizes.
  plume_base::theme_tokens::TypographyTokens typography_tokens() const;

  // The global; stops when it was not created yet.
  static const Theme& global(const uifw::App& cx);
  static Theme& global_mut(uifw::App& cx);
};

// The ease-out quartic of the plots' appear transition: 1 - (1 - t)^4, not clamped.
float plot_appear_easing(float t);

} // namespace plume_component::theme
